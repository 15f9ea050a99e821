/*
 * Shows an AddressObject as one block of text and turns an edited block back into its fields.
 * ShowAddress builds the text and remembers it in shownText_; edits change boxText_ alone, and
 * BoxValidate compares the two to decide whether Parse must run. Parse looks for a state word and
 * splits the text around it, writing straight to the shared address object. The key handlers limit
 * the number of lines by setting the key to 0. The details dialog edits the same object, so the
 * text is rebuilt when it returns.
 */
#include "controls/input/pl_address.h"

#include "controls/input/address_text.h"
#include "controls/input/key_codes.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"

namespace corvalin::controls {

namespace {

using text::Upper;

// Cuts at each single blank, so two blanks in a row give an empty word and an empty line gives one
// empty word. Parse relies on this: the result is never empty, and joining words with one blank
// restores the original spacing.
std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    size_t start = 0;
    for (;;) {
        size_t at = line.find(' ', start);
        if (at == std::string::npos) {
            words.push_back(line.substr(start));
            return words;
        }
        words.push_back(line.substr(start, at - start));
        start = at + 1;
    }
}

// Character position (code points) of a byte offset in a UTF-8 text.
int CharPosition(std::string_view text, size_t byteOffset) {
    return CharCount(text.substr(0, byteOffset));
}

constexpr std::array<AddressField, 4> kStreetFields = {AddressField::Addr1, AddressField::Addr2,
                                                       AddressField::Addr3, AddressField::Addr4};

}  // namespace

// Names and codes must stay in upper case, because Parse converts a word to upper case and then
// compares it exactly.
const std::array<plAddress::StateRow, 71>& plAddress::StateTable() {
    static const std::array<StateRow, 71> table = {{
        {"ALABAMA", "AL"},
        {"ALASKA", "AK"},
        {"AMERICAN SAMOA", "AS"},
        {"ARIZONA", "AZ"},
        {"ARKANSAS", "AR"},
        {"CALIFORNIA", "CA"},
        {"COLORADO", "CO"},
        {"CONNECTICUT", "CT"},
        {"DELAWARE", "DE"},
        {"DISTRICT OF COLUMBIA", "DC"},
        {"FEDERATED STATES OF MICRONESIA", "FM"},
        {"FLORIDA", "FL"},
        {"GEORGIA", "GA"},
        {"GUAM", "GU"},
        {"HAWAII", "HI"},
        {"IDAHO", "ID"},
        {"ILLINOIS", "IL"},
        {"INDIANA", "IN"},
        {"IOWA", "IA"},
        {"KANSAS", "KS"},
        {"KENTUCKY", "KY"},
        {"LOUISIANA", "LA"},
        {"MAINE", "ME"},
        {"MARSHALL ISLANDS", "MH"},
        {"MARYLAND", "MD"},
        {"MASSACHUSETTS", "MA"},
        {"MICHIGAN", "MI"},
        {"MINNESOTA", "MN"},
        {"MISSISSIPPI", "MS"},
        {"MISSOURI", "MO"},
        {"MONTANA", "MT"},
        {"NEBRASKA", "NE"},
        {"NEVADA", "NV"},
        {"NEW HAMPSHIRE", "NH"},
        {"NEW JERSEY", "NJ"},
        {"NEW MEXICO", "NM"},
        {"NEW YORK", "NY"},
        {"NORTH CAROLINA", "NC"},
        {"NORTH DAKOTA", "ND"},
        {"NORTHERN MARIANA ISLANDS", "MP"},
        {"OHIO", "OH"},
        {"OKLAHOMA", "OK"},
        {"OREGON", "OR"},
        {"PALAU", "PW"},
        {"PENNSYLVANIA", "PA"},
        {"PUERTO RICO", "PR"},
        {"RHODE ISLAND", "RI"},
        {"SOUTH CAROLINA", "SC"},
        {"SOUTH DAKOTA", "SD"},
        {"TENNESSEE", "TN"},
        {"TEXAS", "TX"},
        {"UTAH", "UT"},
        {"VERMONT", "VT"},
        {"VIRGIN ISLANDS", "VI"},
        {"VIRGINIA", "VA"},
        {"WASHINGTON", "WA"},
        {"WEST VIRGINIA", "WV"},
        {"WISCONSIN", "WI"},
        {"WYOMING", "WY"},
        {"ALBERTA", "AB"},
        {"BRITISH COLUMBIA", "BC"},
        {"NEW BRUNSWICK", "NB"},
        {"NEWFOUNDLAND", "NL"},
        {"NORTHWEST TERRITORIES", "NT"},
        {"NOVA SCOTIA", "NS"},
        {"NUNAVUT", "NU"},
        {"ONTARIO", "ON"},
        {"PRINCE EDWARD ISLAND", "PE"},
        {"QUEBEC", "QC"},
        {"SASKATCHEWAN", "SK"},
        {"YUKON", "YT"},
    }};
    return table;
}

plAddress::plAddress(AmbientProperties ambient) : UserControl(std::move(ambient)) {}

void plAddress::ShowDetails(void* owner) {
    if (!address_)
        com::RaiseError(com::err::kObjectNotSet, "plAddress",
                        "Object variable or With block variable not set");
    // Returns when the dialog closes, or at once if no runner is installed on Details().
    Details().ShowDetails(address_, owner);
    // The dialog may have written fields even when cancelled, so the box is rebuilt in either
    // case; text typed in the box but not yet parsed is replaced.
    ShowAddress();
}

// Replaces the box text without parsing it first, so a pending edit is lost. A null address
// empties the box.
void plAddress::SetAddress(std::shared_ptr<AddressObject> address) {
    address_ = std::move(address);
    ShowAddress();
}

void plAddress::SetAppearance(int16_t appearance) {
    appearance_ = appearance;
    MarkPropertyChanged("Appearance");
    RefreshView();
}

void plAddress::SetBorderStyle(int16_t style) {
    borderStyle_ = style;
    MarkPropertyChanged("BorderStyle");
    RefreshView();
}

void plAddress::SetEnabled(bool enabled) {
    enabled_ = enabled;
    MarkPropertyChanged("Enabled");
    RefreshView();
}

void plAddress::ReadProperties(const PropertyBag& bag) {
    // Assigns the fields directly rather than through the setters, so loading settings does not
    // mark them as changed.
    appearance_ = bag.ReadProperty("Appearance", int16_t(0)).ToInteger();
    borderStyle_ = bag.ReadProperty("BorderStyle", int16_t(1)).ToInteger();
    enabled_ = bag.ReadProperty("Enabled", true).ToBool();
    RefreshView();
}

// The defaults here must match those in ReadProperties, so that a setting missing from the bag
// reads back as the value it had.
void plAddress::WriteProperties(PropertyBag& bag) const {
    bag.WriteProperty("Appearance", appearance_, int16_t(0));
    bag.WriteProperty("BorderStyle", borderStyle_, int16_t(1));
    bag.WriteProperty("Enabled", enabled_, true);
}

void plAddress::BoxTextEdited(const std::string& text) {
    boxText_ = NormaliseLineBreaks(text);
}

void plAddress::BoxValidate() {
    // Leaving the box untouched must not write to the address or raise BadAdress.
    if (boxText_ == shownText_) return;
    Parse(boxText_);
}

void plAddress::BoxKeyPress(int16_t& keyAscii) {
    // Six breaks already make seven lines, so one more Enter would start an eighth.
    if (keyAscii == key::kReturn && CountLineBreaks(boxText_) >= 6) {
        prompter().Beep();
        keyAscii = 0;
    }
}

void plAddress::BoxKeyDown(int16_t& keyCode, int16_t& /*shift*/, int caret) {
    if (CountLineBreaks(boxText_) < 5) return;
    bool refuse = false;
    if (keyCode == key::kRight) {
        refuse = caret == CharCount(boxText_) - 2;
    } else if (keyCode == key::kDown) {
        // The end of the fourth line is where the fourth line break begins.
        size_t at = std::string::npos;
        // Each search starts two bytes past the previous break to skip its CR LF. For lines a to f
        // the breaks are found at 1, 4, 7 and 10, so Down is refused from caret 11 on. The check
        // above for five breaks means a fourth one exists.
        for (int i = 0; i < 4; ++i)
            at = boxText_.find("\r\n", at == std::string::npos ? 0 : at + 2);
        // The search gives a byte offset while the caret counts characters; they differ once the
        // text holds a non-ASCII letter.
        refuse = caret > CharPosition(boxText_, at);
    }
    if (refuse) {
        prompter().Beep();
        keyCode = 0;
    }
}

void plAddress::Resize(int& width, int& height) {
    width = kWidth;
    height = kHeight;
}

// The dialog object is kept between calls, so a runner installed on it once serves later
// ShowDetails calls too.
frmAddressDetails& plAddress::Details() {
    if (!details_) details_ = std::make_unique<frmAddressDetails>();
    return *details_;
}

void plAddress::ShowAddress() {
    std::string text;
    if (address_) {
        text = address_->Addr1();
        for (AddressField f : {AddressField::Addr2, AddressField::Addr3, AddressField::Addr4}) {
            std::string line = address_->Get(f);
            if (!line.empty()) text += kLineBreak + line;
        }
        const std::string city = address_->City();
        const std::string state = address_->State();
        const std::string postalCode = address_->PostalCode();
        const std::string country = address_->Country();
        // With all four fields empty no city line is added; if just the country is set, an empty
        // city line still comes before it.
        if (!city.empty() || !state.empty() || !postalCode.empty() || !country.empty()) {
            std::string cityLine;
            if (!city.empty()) cityLine += city + ", ";
            cityLine += state;
            // The blank is left out when there is neither city nor state, so the line does not
            // start with one.
            if (!postalCode.empty()) cityLine += (cityLine.empty() ? "" : " ") + postalCode;
            text += kLineBreak + cityLine;
            if (!country.empty()) text += kLineBreak + country;
        }
    }
    SetBoxText(text);
    // Marks this text as already in step with the address, so BoxValidate does not parse it.
    shownText_ = text;
}

void plAddress::Parse(const std::string& text) {
    if (!address_) return;
    const std::vector<std::string> lines = SplitLines(text);
    const auto& table = StateTable();

    int matchLine = -1;
    size_t matchWord = 0;
    const StateRow* match = nullptr;
    std::vector<std::string> words;
    // Searches from the end so that a state name in a street does not win: with "12 Virginia Ave"
    // above "Miami, FL 33101", FL is found first. When the loop stops, words still holds the words
    // of the matching line, which the code below uses.
    for (int l = static_cast<int>(lines.size()) - 1; l >= 0 && !match; --l) {
        words = SplitWords(lines[l]);
        for (size_t p = words.size(); p-- > 0 && !match;) {
            const std::string word = Upper(words[p]);
            for (const StateRow& row : table) {
                if (word == row.name || word == row.code) {
                    match = &row;
                    // Line and word are saved here because both loop counters step once more
                    // before their conditions see the match.
                    matchLine = l;
                    matchWord = p;
                    break;
                }
            }
        }
    }

    size_t streetLineCount = lines.size();
    if (match) {
        if (address_->State() != match->code) address_->Set(AddressField::State, match->code);
        // For "Springfield, IL 62701" matchWord is 1, so the postal code comes from word 2 and the
        // city from word 0 without its comma. With nothing after the state, the stored postal code
        // stays.
        if (matchWord + 1 < words.size()) {
            std::string postalCode;
            for (size_t i = matchWord + 1; i < words.size(); ++i) postalCode += words[i] + " ";
            address_->Set(AddressField::PostalCode, TrimBlanks(postalCode));
        }
        std::string city;
        for (size_t i = 0; i < matchWord; ++i) city += (i ? " " : "") + words[i];
        if (!city.empty() && city.back() == ',') city.pop_back();
        // Written even when empty, so a line that starts with the state clears the city.
        address_->Set(AddressField::City, city);
        if (matchLine + 1 < static_cast<int>(lines.size()))
            address_->Set(AddressField::Country, lines[matchLine + 1]);
        streetLineCount = static_cast<size_t>(matchLine);
    }
    for (size_t i = 0; i < streetLineCount && i < kStreetFields.size(); ++i)
        address_->Set(kStreetFields[i], lines[i]);
    // Raised last, so handlers see the street lines already stored.
    if (!match) BadAdress.Raise();
}

void plAddress::SetBoxText(const std::string& text) {
    boxText_ = text;
    if (view()) view()->ShowBoxText(boxText_);
}

}  // namespace corvalin::controls
