#pragma once
// The logic of the three template dialogs: "Customize Invoice" (the header rows a template
// fills), "Select Fields" (choosing and ordering customer fields in a field text) and the
// short-quantity "Warning" with its quantity texts.
#include <array>
#include <string>
#include <vector>

#include "controls/accounting/form_templates.h"
#include "controls/accounting/property_descriptor.h"

namespace corvalin::controls {

// The digit grouping and decimal characters of a numeric locale.
struct NumberChars {
    std::string decimal = ".";
    std::string grouping = ",";  // "" groups nothing
};
// Those of the user's locale (LC_ALL, LC_NUMERIC, LANG), or of the named locale; the
// C locale's (no grouping) when the name is unknown.
NumberChars UserNumberChars();
NumberChars NumberCharsOf(const char* localeName);

// A quantity for display: grouped thousands, at most five decimals, no forced digit, a
// trailing decimal character dropped, "0" for nothing ("1,234.5", ".25", "-3" with "." and
// ","), in the user's characters.
std::string FormatQuantity(double value);
std::string FormatQuantity(double value, const NumberChars& chars);

// One row of "Customize Invoice": its label, the "Screen" tick and the title text.
struct CustomizeRow {
    std::string label;
    bool ticked = false;
    std::string title;
};
// The "Header" tab (five rows, design texts "Invoice", "Date", ...) filled from the
// template's header fields "Title", "TxnDate", "RefNumber", "BillTo", "ShipTo".
std::array<CustomizeRow, 5> CustomizeHeaderRows(const qbForm& form);
// OK of "Customize Invoice": the titles of the ticked rows become the captions of the
// template's header fields of those names (a field the template lacks is not added).
void ApplyCustomizeHeaderRows(const std::array<CustomizeRow, 5>& rows, qbForm& form);
// The "Fields" tab: eighteen rows, unticked and empty.
std::vector<CustomizeRow> CustomizeFieldRows();

// The short-quantity warning of an inventory item.
struct QtyWarning {
    std::string itemName;
    std::string onHand;
    std::string onOtherOrders;
    std::string available;
};
QtyWarning MakeQtyWarning(const std::string& itemName, float onHand, float onOtherSalesOrders);

// "Select Fields": a field text is a leading word, then descriptor names separated by single
// spaces. The chosen fields show their long names in order; the other customer fields are
// available. Fails (5) on an empty text or a word that names no descriptor.
class FieldChooser {
  public:
    FieldChooser(const std::string& fields, const PropertyDescriptors& descriptors);

    const std::vector<std::string>& AvailableTexts() const { return availableTexts_; }
    const std::vector<std::string>& ChosenTexts() const { return chosenTexts_; }
    int AvailableSelection() const { return availableSel_; }
    int ChosenSelection() const { return chosenSel_; }
    void SelectAvailable(int row) { availableSel_ = row; }
    void SelectChosen(int row) { chosenSel_ = row; }

    void Add();     // "Add ->"
    void Remove();  // "<- Remove"
    void MoveUp();
    void MoveDown();
    // "OK": the leading word and the chosen names; "Cancel" keeps the input.
    void Ok();
    const std::string& Result() const { return result_; }

  private:
    const PropertyDescriptors& descriptors_;
    std::string leading_;
    std::string result_;
    std::vector<std::string> availableNames_, availableTexts_;
    std::vector<std::string> chosenNames_, chosenTexts_;
    int availableSel_ = -1;
    int chosenSel_ = -1;
};

}  // namespace corvalin::controls
