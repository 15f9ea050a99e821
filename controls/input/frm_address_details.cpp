/*
 * Keeps the text and edited state of an address dialog's boxes and writes them to a shared
 * AddressObject. ShowDetails loads the boxes, clears the edited flags and hands control to the
 * runner. While that runs, an Edited call stores text and sets a flag, and the matching Validated
 * call writes the text and clears the flag. Ok writes whatever is still flagged; Cancel leaves
 * pending flags for the next ShowDetails to clear.
 */
#include "controls/input/frm_address_details.h"

#include <algorithm>

#include "controls/input/address_text.h"
#include "platform/com/com_error.h"

namespace corvalin::controls {

namespace {
constexpr std::array<AddressField, 4> kFieldOfBox = {
    AddressField::City, AddressField::State, AddressField::PostalCode, AddressField::Country};
constexpr std::array<AddressField, 4> kStreetFields = {AddressField::Addr1, AddressField::Addr2,
                                                       AddressField::Addr3, AddressField::Addr4};
}  // namespace

bool frmAddressDetails::ShowDetails(const std::shared_ptr<AddressObject>& address, void* owner) {
    if (!address)
        com::RaiseError(com::err::kObjectNotSet, "frmAddressDetails",
                        "Object variable or With block variable not set");
    streetText_ = address->Addr1();
    for (AddressField f : {AddressField::Addr2, AddressField::Addr3, AddressField::Addr4}) {
        std::string line = address->Get(f);
        if (!line.empty()) streetText_ += kLineBreak + line;
    }
    for (size_t box = 0; box < kFieldOfBox.size(); ++box)
        fieldTexts_[box] = address->Get(kFieldOfBox[box]);
    address_ = address;
    streetEdited_ = false;
    fieldEdited_ = {};
    open_ = true;
    if (runner_) runner_(*this, owner);
    open_ = false;
    return false;
}

void frmAddressDetails::StreetEdited(const std::string& text) {
    streetText_ = NormaliseLineBreaks(text);
    streetEdited_ = true;
}

void frmAddressDetails::FieldEdited(int box, const std::string& text) {
    fieldTexts_.at(box) = text;
    fieldEdited_.at(box) = true;
}

void frmAddressDetails::StreetValidated() {
    if (!streetEdited_ || !address_) return;
    std::vector<std::string> lines = SplitLines(streetText_);
    // Lines beyond the fourth join the fourth, so nothing typed is dropped.
    while (lines.size() > kStreetFields.size()) {
        // Joining from the back keeps the typed order: with lines a to f, f joins e, then "e f"
        // joins d, so the fourth line becomes "d e f".
        std::string extra = lines.back();
        lines.pop_back();
        if (!extra.empty()) lines.back() += (lines.back().empty() ? "" : " ") + extra;
    }
    // A field without a line is written empty, so shortening the street text clears the old tail.
    for (size_t i = 0; i < kStreetFields.size(); ++i)
        address_->Set(kStreetFields[i], i < lines.size() ? lines[i] : std::string());
    // Cleared after the writes, so an error from Set keeps the edit pending.
    streetEdited_ = false;
}

void frmAddressDetails::FieldValidated(int box) {
    // at() throws on a bad box number before the unchecked indexing below.
    if (!fieldEdited_.at(box) || !address_) return;
    address_->Set(kFieldOfBox[box], fieldTexts_[box]);
    fieldEdited_[box] = false;
}

bool frmAddressDetails::StreetAcceptsEnter(const std::string& text) {
    return SplitLines(NormaliseLineBreaks(text)).size() < kStreetFields.size();
}

void frmAddressDetails::Ok() {
    StreetValidated();
    for (int box = 0; box < static_cast<int>(kFieldOfBox.size()); ++box) FieldValidated(box);
    open_ = false;
}

void frmAddressDetails::Cancel() {
    open_ = false;
}

}  // namespace corvalin::controls
