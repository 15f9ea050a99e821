#pragma once
// plAddress ("pelorBase7.plAddress"): one postal address of an accounting record shown and
// edited as free text of up to seven lines:
//
//   123 Main St                 street lines (Addr1 to Addr4, empty ones left out)
//   Springfield, IL 62701       City, State and PostalCode
//   USA                         Country
//
// When the user leaves the box after changing the text, the text is parsed back into the
// address object: the state or province is the last word (searching from the last line
// back) that is the name or the two-letter code of a United States or Canadian state,
// province or territory; the words before it on its line are the city (a trailing comma
// dropped), the words after it the postal code, the next line the country, and the lines
// above it the street lines (at most four, written to Addr1 to Addr4; street fields without
// a line keep their values). A text with no state word writes its lines as street lines
// and raises BadAdress. Fields the parse does not reach keep their values.
//
// The country is shown on its own line, after the city line, so a shown address parses
// back to the same fields. A state on the first line is a match like any other (city,
// state, postal code and country are set; there are no street lines). Text edited before
// the host has set Address is kept in the box and parsed nowhere.
//
// ShowDetails opens frmAddressDetails, one box per field.
//
// Threads: belongs to the thread that made it.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "controls/input/address_object.h"
#include "controls/input/frm_address_details.h"
#include "controls/input/user_control.h"
#include "platform/com/signal.h"

namespace corvalin::controls {

inline constexpr const char* kProgIdPlAddress = "pelorBase7.plAddress";

class plAddress : public UserControl {
  public:
    struct StateRow {
        const char* name;  // upper case
        const char* code;  // two-letter postal abbreviation
    };
    // 59 areas of the United States postal service, then 12 Canadian provinces and
    // territories.
    static const std::array<StateRow, 71>& StateTable();

    // The control keeps this size (twips).
    static constexpr int kWidth = 2535;
    static constexpr int kHeight = 1050;

    explicit plAddress(AmbientProperties ambient = {});

    // --- the control's interface ---
    // Opens the details dialog for the address (modal over `owner`), then shows the
    // address again. ComError 91 when no address was set.
    void ShowDetails(void* owner);
    // Shows the given address; the control never makes one of its own.
    void SetAddress(std::shared_ptr<AddressObject> address);
    int16_t Appearance() const { return appearance_; }
    void SetAppearance(int16_t appearance);
    int16_t BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(int16_t style);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    // Raised when a parse found no state or province.
    com::Signal<> BadAdress;

    // --- design-time settings ---
    void InitProperties() {}
    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;

    // --- what the face reports ---
    const std::string& BoxText() const { return boxText_; }  // lines joined by CR LF
    void BoxTextEdited(const std::string& text);
    // The box loses the focus: parses a changed text (the focus change is never refused).
    // Errors of the address object reach the caller.
    void BoxValidate();
    // Enter with six line breaks already in the text beeps and sets keyAscii to 0.
    void BoxKeyPress(int16_t& keyAscii);
    // Right and down arrows that would run past the seventh line beep and set keyCode to
    // 0. `caret` counts characters of BoxText() (a line break is two).
    void BoxKeyDown(int16_t& keyCode, int16_t& shift, int caret);
    // The control keeps its size whatever the host asks.
    void Resize(int& width, int& height);

    const std::string& ShownText() const { return shownText_; }
    const std::shared_ptr<AddressObject>& Address() const { return address_; }
    // The details dialog, made on first use.
    frmAddressDetails& Details();

  private:
    void ShowAddress();
    void Parse(const std::string& text);
    void SetBoxText(const std::string& text);

    std::shared_ptr<AddressObject> address_;
    std::string boxText_;
    std::string shownText_;
    int16_t appearance_ = 0;
    int16_t borderStyle_ = 1;
    bool enabled_ = true;
    std::unique_ptr<frmAddressDetails> details_;
};

}  // namespace corvalin::controls
