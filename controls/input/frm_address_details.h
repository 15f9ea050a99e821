#pragma once
// frmAddressDetails: the "Edit Address Information" dialog, one box per field of an address
// (street lines, "City", "State / Province", "Zip / Postal Code", "Country / Region"). A
// field box writes its text, as typed, to the address object when it is validated (the
// focus leaves it) after the user edited it; the street box writes its lines to Addr1 to
// Addr4 the same way. OK writes what was edited and not yet written, then closes; Cancel
// (and the Esc key) closes without writing more. Values written stay written either way.
//
// The street box holds at most four lines: Enter on its fourth line is refused, and lines
// pasted beyond the fourth are joined to the fourth with a blank, so nothing typed is lost.
//
// The dialog is shown by a ModalRunner that the face installs (a modal Qt dialog); without
// one, ShowDetails fills the boxes and returns at once.
//
// Threads: belongs to the thread that made it.
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "controls/input/address_object.h"

namespace corvalin::controls {

class frmAddressDetails {
  public:
    static constexpr const char* kCaption = "Edit Address Information";
    enum FieldBox { kCity = 0, kState = 1, kPostalCode = 2, kCountry = 3 };
    static constexpr std::array<int, 4> kMaxLength = {31, 21, 13, 31};
    static constexpr std::array<const char*, 4> kLabels = {"City", "State / Province",
                                                           "Zip / Postal Code", "Country / Region"};
    static constexpr const char* kStreetLabel = "Address";

    // Shows `dialog` modal over `owner` (the host's form; a QWidget* in the Qt faces) and
    // returns when it is closed.
    using ModalRunner = std::function<void(frmAddressDetails& dialog, void* owner)>;

    void SetModalRunner(ModalRunner runner) { runner_ = std::move(runner); }

    // Fills the boxes from the address, keeps it, shows the dialog modal; False when closed.
    // Errors of the address object reach the caller.
    bool ShowDetails(const std::shared_ptr<AddressObject>& address, void* owner);

    // --- what the face reports ---
    const std::string& StreetText() const { return streetText_; }  // lines joined by CR LF
    const std::string& FieldText(int box) const { return fieldTexts_.at(box); }
    void StreetEdited(const std::string& text);
    void FieldEdited(int box, const std::string& text);
    void StreetValidated();
    void FieldValidated(int box);
    // Enter typed in the street box holding `text`: True lets it insert a line break.
    static bool StreetAcceptsEnter(const std::string& text);
    void Ok();
    void Cancel();
    bool IsOpen() const { return open_; }

    const std::shared_ptr<AddressObject>& Address() const { return address_; }

  private:
    std::shared_ptr<AddressObject> address_;
    std::string streetText_;
    std::array<std::string, 4> fieldTexts_;
    bool streetEdited_ = false;
    std::array<bool, 4> fieldEdited_{};
    bool open_ = false;
    ModalRunner runner_;
};

}  // namespace corvalin::controls
