/*
 * Keeps the rows and the current choice of a drop-down list built from one enumeration of the
 * accounting library. ReadProperties takes the stored id, applies the layout in run mode and has
 * FillList copy descriptions and codes into rows_. From then on text_ and listIndex_ hold the
 * choice, changed by SetText for the host and by ComboSelected for the user. EnumValue works from
 * text_ and the current id, not from the codes in the rows. The view is optional, so calls to it
 * are guarded by a null check.
 */
#include "controls/input/pl_enum_combo.h"

#include <algorithm>

#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_enums.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"

namespace corvalin::controls {

// The font is taken through Ambient() because the parameter has already been moved into the base
// class by then.
plEnumCombo::plEnumCombo(AmbientProperties ambient, int width)
    : UserControl(std::move(ambient)),
      root_(accounting::LibraryRoot::ForThread()),
      listWidth_(width),
      font_(Ambient().font),
      width_(width),
      comboWidth_(width - 10) {
    connection_ = root_->SharedConnection();
}

plEnumCombo::~plEnumCombo() = default;

// The first row whose description matches, ignoring case, becomes the selection. Text that matches
// no row is still kept in text_, with listIndex_ at -1, so EnumValue can look it up even while the
// list is empty.
void plEnumCombo::SetText(const std::string& text) {
    text_ = text;
    listIndex_ = -1;
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (text::EqualsNoCase(rows_[i].description, text)) {
            listIndex_ = static_cast<int>(i);
            break;
        }
    }
    NotifySelection();
}

int32_t plEnumCombo::EnumValue() const {
    if (text_.empty() || enumeration_ == 0) return 0;
    return root_->GetEnumValue(text_, enumeration_);
}

// The code is turned into its description and passed to SetText, which finds the row; 0 stands for
// no choice and clears the text.
void plEnumCombo::SetEnumValue(int32_t value) {
    if (value != 0)
        SetText(root_->GetEnumText(value, enumeration_));
    else
        SetText("");
}

void plEnumCombo::SetAppearance(int32_t appearance) {
    appearance_ = appearance;
    MarkPropertyChanged("Appearance");
    if (comboView_) comboView_->RefreshLook();
}

void plEnumCombo::SetEnabled(bool enabled) {
    enabled_ = enabled;
    MarkPropertyChanged("Enabled");
    if (comboView_) comboView_->RefreshLook();
}

void plEnumCombo::SetEnumeration(int32_t enumerationId) {
    if (enumerationId == 0) return;
    enumeration_ = enumerationId;
    MarkPropertyChanged("Enumeration");
    if (Ambient().userMode) ApplyListLayout();
}

void plEnumCombo::SetFont(const StdFont& font) {
    font_ = font;
    MarkPropertyChanged("Font");
    if (comboView_) comboView_->RefreshLook();
}

void plEnumCombo::SetCausesValidation(bool causes) {
    causesValidation_ = causes;
    MarkPropertyChanged("CausesValidation");
}

void plEnumCombo::InitProperties() {
    listWidth_ = 4000;
    enumeration_ = 1;
}

void plEnumCombo::ReadProperties(const PropertyBag& bag) {
    enumeration_ = bag.ReadProperty("Enumeration", int32_t(1)).ToLong();
    if (Ambient().userMode) ApplyListLayout();
    appearance_ = bag.ReadProperty("Appearance", int32_t(1)).ToLong();
    enabled_ = bag.ReadProperty("Enabled", true).ToBool();
    // Has to follow the reading of enumeration_, since FillList loads the rows for that id.
    ReloadList();
    font_ = bag.ReadFont("Font", Ambient().font);
    causesValidation_ = bag.ReadProperty("CausesValidation", true).ToBool();
    if (comboView_) comboView_->RefreshLook();
}

void plEnumCombo::WriteProperties(PropertyBag& bag) const {
    bag.WriteProperty("ListWidth", listWidth_, int32_t(4000));
    bag.WriteProperty("Appearance", appearance_, int32_t(1));
    bag.WriteProperty("Enabled", enabled_, true);
    bag.WriteProperty("Enumeration", enumeration_, int32_t(1));
    bag.WriteFont("Font", font_, Ambient().font);
    bag.WriteProperty("CausesValidation", causesValidation_, true);
}

void plEnumCombo::ComboSelected(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    listIndex_ = row;
    text_ = rows_[row].description;
    // Index and text are already stored here, so a keyboard choice takes effect although it ends
    // without SelChange.
    if (!selecting_ || enumeration_ == 0) return;
    int32_t value = 0;
    try {
        value = root_->GetEnumValue(text_, enumeration_);
    } catch (const com::ComError&) {
        return;  // the library does not know the enumeration: nothing to report
    }
    // The event gets a copy, so a handler that writes to its arguments cannot alter text_.
    std::string description = text_;
    SelChange.Raise(value, description);
}

void plEnumCombo::Resize(int width, int& height) {
    height = appearance_ == 2 ? 315 : 285;
    width_ = width;
    comboWidth_ = width - 10;
    listWidth_ = width;
    if (comboView_) comboView_->RefreshLook();
}

void plEnumCombo::ApplyListLayout() {
    layout_.applied = true;
    layout_.style = 2;
    layout_.scrollBarH = 3;
    layout_.autoSearchFill = true;
    layout_.columnWidthScale = 0;
    layout_.columns = 2;
    // The second column holds the code and gets width 0, which hides it: a list width of 2235
    // gives {2235, 0}.
    layout_.columnWidths = {listWidth_, 0};
    layout_.columnEdit = 0;
    layout_.columnSearch = 0;
    layout_.listWidth = listWidth_;
    if (comboView_) comboView_->RefreshLook();
}

void plEnumCombo::FillList() {
    if (!Ambient().userMode) return;
    // The old rows go, and the view is told, before the early returns below; otherwise it would go
    // on showing rows that no longer exist.
    rows_.clear();
    listIndex_ = -1;
    NotifyRows();
    if (enumeration_ == 0) return;
    const accounting::QBEnums& catalogue = root_->QBEnums();
    if (catalogue.Available() == 0) return;
    enumItems_ = catalogue.Item(enumeration_);
    for (const auto& value : *enumItems_)
        rows_.push_back({value->Description(), std::to_string(value->LongCode())});
    NotifyRows();
    // The first value is preselected without raising SelChange. With no rows, text_ keeps what it
    // held and listIndex_ stays -1.
    if (!rows_.empty()) {
        listIndex_ = 0;
        text_ = rows_[0].description;
        NotifySelection();
    }
}

void plEnumCombo::NotifyRows() {
    if (comboView_) comboView_->RowsChanged();
}

void plEnumCombo::NotifySelection() {
    if (comboView_) comboView_->SelectionChanged();
}

}  // namespace corvalin::controls
