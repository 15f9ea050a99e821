/*
 * Builds and applies the data behind the template dialogs, with no widgets involved. Quantities
 * become display text in two steps: the locale's decimal and grouping characters are fetched
 * first, then the digits are rounded, split and joined with them. The header rows go from a
 * template's fields into an array and back, matched by position with a list of field names. The
 * field chooser splits a field text into parallel name and text lists, moves entries between them,
 * and joins the names into a new field text only on Ok.
 */
#include "controls/accounting/template_dialogs.h"

#include <cmath>
#include <cstdio>

#include <langinfo.h>
#include <locale.h>

#include "platform/com/com_error.h"

namespace corvalin::controls {

// Tries the named locale, then "C". If neither can be created, the defaults of NumberChars stand,
// and those do group with a comma.
NumberChars NumberCharsOf(const char* localeName) {
    locale_t numeric = ::newlocale(LC_NUMERIC_MASK, localeName, static_cast<locale_t>(nullptr));
    if (!numeric) numeric = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    NumberChars chars;
    if (!numeric) return chars;
    // The characters are copied into strings before freelocale, because the returned pointers may
    // belong to the locale object.
    chars.decimal = ::nl_langinfo_l(RADIXCHAR, numeric);
    chars.grouping = ::nl_langinfo_l(THOUSEP, numeric);
    ::freelocale(numeric);
    // An empty decimal would run the whole part and the fraction together, while an empty grouping
    // is valid and just groups nothing.
    if (chars.decimal.empty()) chars.decimal = ".";
    return chars;
}

NumberChars UserNumberChars() {
    return NumberCharsOf("");
}

std::string FormatQuantity(double value) {
    return FormatQuantity(value, UserNumberChars());
}

// The sign is set aside and put back at the end, so grouping sees digits only. With "." and ",",
// 1234.5 prints as 1234.50000, splits into 1234 and 50000, loses the zeros and becomes 1,234.5.
std::string FormatQuantity(double value, const NumberChars& chars) {
    // Four decimal places first (the quantity is taken as a currency value), then at most
    // five shown without trailing zeros.
    const double rounded = std::round(value * 10000.0) / 10000.0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.5f", std::fabs(rounded));
    std::string digits(buffer);
    const auto point = digits.find('.');
    std::string whole = digits.substr(0, point);
    std::string fraction = digits.substr(point + 1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    // A lone zero before the point is dropped, so 0.25 shows as .25.
    if (whole == "0") whole.clear();
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
        // A separator goes in wherever the number of digits still to come is a multiple of three:
        // for 1234567, before index 1 and index 4, giving 1,234,567. The test on i keeps one from
        // leading a number such as 123.
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += chars.grouping;
        grouped += whole[i];
    }
    // A whole number drops its decimal character, whichever the locale uses.
    std::string text = (rounded < 0 ? "-" : "") + grouped;
    if (!fraction.empty()) text += chars.decimal + fraction;
    // A value that rounds to nothing, such as 0.00004, has lost both its parts by now and shows as
    // 0.
    if (text.empty() || text == "-") text = "0";
    return text;
}

std::array<CustomizeRow, 5> CustomizeHeaderRows(const qbForm& form) {
    // Row i belongs to kNames[i] below, so the two lists must keep the same order. A row whose
    // field the template lacks keeps this title and stays unticked.
    std::array<CustomizeRow, 5> rows{{{"Default Title", false, "Invoice"},
                                      {"Date", false, "Date"},
                                      {"Invoice Number", false, "Invoice #"},
                                      {"Bill To", false, "Bill To"},
                                      {"Ship To", false, "Ship To"}}};
    static const char* const kNames[] = {"Title", "TxnDate", "RefNumber", "BillTo", "ShipTo"};
    for (const auto& field : form.HeaderFields()) {
        for (int i = 0; i < 5; ++i)
            if (field->Name == kNames[i]) {
                rows[i].title = field->Caption;
                rows[i].ticked = true;
            }
    }
    return rows;
}

// An unticked row leaves its field's caption as it was; it neither clears nor removes the field.
// The names must stand in the same order as in CustomizeHeaderRows, since rows are matched by
// index.
void ApplyCustomizeHeaderRows(const std::array<CustomizeRow, 5>& rows, qbForm& form) {
    static const char* const kNames[] = {"Title", "TxnDate", "RefNumber", "BillTo", "ShipTo"};
    for (const auto& field : form.HeaderFields())
        for (int i = 0; i < 5; ++i)
            if (field->Name == kNames[i] && rows[i].ticked) field->Caption = rows[i].title;
}

// Takes no form, so the rows come out the same for every template.
std::vector<CustomizeRow> CustomizeFieldRows() {
    std::vector<CustomizeRow> rows;
    for (const char* label : {"P.O. No.", "S.O. No.", "Terms", "Due Date", "REP", "Account Number",
                              "Ship Date", "Ship Via", "FOB", "Project/Job", "Other", "Custom1",
                              "Custom2", "Custom3", "Custom4", "Custom5", "Custom6", "Custom7"})
        rows.push_back({label, false, ""});
    return rows;
}

// The available quantity may be negative: 12 on hand with 15 on other orders gives "-3".
QtyWarning MakeQtyWarning(const std::string& itemName, float onHand, float onOtherSalesOrders) {
    return {itemName, FormatQuantity(onHand), FormatQuantity(onOtherSalesOrders),
            FormatQuantity(static_cast<double>(onHand - onOtherSalesOrders))};
}

// The result starts as the input text, so a caller that never calls Ok reads back what it passed
// in.
FieldChooser::FieldChooser(const std::string& fields, const PropertyDescriptors& descriptors)
    : descriptors_(descriptors), result_(fields) {
    if (fields.empty())
        com::RaiseError(com::err::kInvalidProcedureCall, "frmFields", "No field text");
    // Every single space ends a word, so a doubled or trailing space yields an empty word that is
    // looked up like the rest.
    std::vector<std::string> words;
    size_t start = 0;
    while (true) {
        const auto space = fields.find(' ', start);
        words.push_back(
            fields.substr(start, space == std::string::npos ? std::string::npos : space - start));
        if (space == std::string::npos) break;
        start = space + 1;
    }
    // The leading word is kept apart and not looked up as a descriptor; Ok puts it back in front.
    leading_ = words.front();
    for (size_t i = 1; i < words.size(); ++i) {
        auto d = descriptors.Item(std::string_view(words[i]));  // 5 for an unknown name
        chosenNames_.push_back(d->Name);
        chosenTexts_.push_back(d->LongName);
    }
    for (const auto& d : descriptors) {
        if (d->AppliesTo != kObjectTypeCustomer) continue;
        bool used = false;
        // Compares with all the words, the leading one included, so a descriptor of that name is
        // not offered either.
        for (const auto& w : words) used |= w == d->Name;
        if (used) continue;
        availableNames_.push_back(d->Name);
        availableTexts_.push_back(d->LongName);
    }
    availableSel_ = availableNames_.empty() ? -1 : 0;
    chosenSel_ = chosenNames_.empty() ? -1 : 0;
}

namespace {

// Moves the selected entry of one list to the end of the other; the selection stays at the
// same place in the first list (or the one before, for the last) and goes to the moved one.
void MoveEntry(std::vector<std::string>& fromNames, std::vector<std::string>& fromTexts,
               int& fromSel, std::vector<std::string>& toNames, std::vector<std::string>& toTexts,
               int& toSel) {
    // The Select methods store any row unchecked, so an unusable one is caught here and nothing
    // moves.
    if (fromSel < 0 || fromSel >= static_cast<int>(fromNames.size())) return;
    toNames.push_back(fromNames[fromSel]);
    toTexts.push_back(fromTexts[fromSel]);
    fromNames.erase(fromNames.begin() + fromSel);
    fromTexts.erase(fromTexts.begin() + fromSel);
    // Taking the last of three entries (row 2) leaves two and selects row 1; taking the only entry
    // gives -1, no selection.
    if (fromSel >= static_cast<int>(fromNames.size()))
        fromSel = static_cast<int>(fromNames.size()) - 1;
    toSel = static_cast<int>(toNames.size()) - 1;
}

}  // namespace

void FieldChooser::Add() {
    MoveEntry(availableNames_, availableTexts_, availableSel_, chosenNames_, chosenTexts_,
              chosenSel_);
}

// A removed field goes to the end of the available list, not back to its earlier place.
void FieldChooser::Remove() {
    MoveEntry(chosenNames_, chosenTexts_, chosenSel_, availableNames_, availableTexts_,
              availableSel_);
}

void FieldChooser::MoveUp() {
    if (chosenSel_ < 1 || chosenSel_ >= static_cast<int>(chosenNames_.size())) return;
    // Names and texts are parallel lists, so both are swapped; otherwise Ok would write a
    // different order from the one shown.
    std::swap(chosenNames_[chosenSel_], chosenNames_[chosenSel_ - 1]);
    std::swap(chosenTexts_[chosenSel_], chosenTexts_[chosenSel_ - 1]);
    --chosenSel_;
}

void FieldChooser::MoveDown() {
    if (chosenSel_ < 0 || chosenSel_ + 1 >= static_cast<int>(chosenNames_.size())) return;
    std::swap(chosenNames_[chosenSel_], chosenNames_[chosenSel_ + 1]);
    std::swap(chosenTexts_[chosenSel_], chosenTexts_[chosenSel_ + 1]);
    ++chosenSel_;
}

// Starts again from the leading word, so repeated calls do not pile up names. With nothing chosen
// the result is that word alone.
void FieldChooser::Ok() {
    result_ = leading_;
    for (const auto& name : chosenNames_) result_ += " " + name;
}

}  // namespace corvalin::controls
