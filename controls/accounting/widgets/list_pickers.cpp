/*
 * Connects two pickers, one for accounts and one for lists, to their models. Keys, typed
 * characters, picked rows and focus changes arrive through the virtual methods of PickerCombo and
 * go to the model first; the widget then copies the model's rows, text, selection and current row
 * back with ShowRows, ShowEdit and SelectRow. Showing rows leaves the combo without a current row,
 * so a caller that needs one selects it afterwards.
 */
#include "controls/accounting/widgets/list_pickers.h"

#include <QComboBox>

#include "controls/accounting/pl_globals.h"
#include "controls/input/widgets/qt_prompter.h"
#include "controls/input/widgets/widget_support.h"
#include "platform/accounting/qb_connection.h"

namespace corvalin::controls {

namespace {

std::vector<std::vector<std::string>> Rows(const std::vector<AccountComboModel::Row>& rows) {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : rows) out.emplace_back(r.begin(), r.end());
    return out;
}

}  // namespace

plAccountComboWidget::plAccountComboWidget(QWidget* parent)
    : PickerCombo(parent), prompter_(std::make_shared<QtPrompter>(this)) {
    // A list that has rows is not refilled when a company is opened again.
    opened_ = Globals().gConn->ConnectionOpened.Connect([this]() {
        if (model_.Rows().empty()) LoadAccounts();
    });
}

void plAccountComboWidget::Refill() {
    const auto widths = model_.ColumnWidths();
    ShowRows(Rows(model_.Rows()), {widths.begin(), widths.end()});
}

void plAccountComboWidget::LoadAccounts() {
    auto connection = Globals().gConn;
    // With no company open the rows already shown are left alone.
    if (connection->CompanyPath().empty()) return;
    model_.SetAccounts(FetchAccounts(*connection));
    Refill();
}

void plAccountComboWidget::SetListFilter(int32_t filter) {
    model_.SetListFilter(filter);
    Refill();
}

void plAccountComboWidget::SetFullName(const std::string& name) {
    model_.SetFullName(name);
    ShowEdit(model_.EditText(), 0, 0);
    // The row follows the text, because SelectRow puts the field's present text back after the
    // combo has changed it.
    SelectRow(model_.CurrentRow());
}

bool plAccountComboWidget::CharacterTyped(char32_t c, int selStart, int selLength) {
    AccountComboModel::Selection apply;
    // For a refused character the event filter gets false and lets the field insert it in the
    // usual way.
    if (!model_.KeyPress(c, selStart, selLength, apply)) return false;
    ShowEdit(model_.EditText(), apply.start, apply.length);
    SelectRow(model_.CurrentRow());
    return true;
}

bool plAccountComboWidget::CtrlArrow(bool down) {
    model_.CtrlArrow(down);
    SelectRow(model_.CurrentRow());
    return true;
}

bool plAccountComboWidget::KeyDown(int16_t& keyCode, int16_t shift, bool listOpen) {
    const bool passes = model_.KeyDown(keyCode, shift, listOpen);
    SelectRow(model_.CurrentRow());
    return passes;
}

// The combo has already moved to the picked row, so just the text is rewritten, with the caret at
// the start.
void plAccountComboWidget::RowPicked(int row) {
    model_.RowPicked(row);
    ShowEdit(model_.EditText(), 0, 0);
}

// CheckEntry applies the model's rules and comes back through the callbacks for questions,
// messages and new names. The addNew callback holds a reference to the local `added`, so it must
// not be kept beyond this call.
bool plAccountComboWidget::LeaveField() {
    AccountComboModel::CheckCallbacks callbacks;
    callbacks.checkData = checkData;
    callbacks.askYesNo = [this](const std::string& text) {
        return prompter_->ShowMessage(text, "", MessageIcon::Question, MessageButtons::YesNo) ==
               MessageResult::Yes;
    };
    callbacks.message = [this](const std::string& text) {
        prompter_->ShowMessage(text, "", MessageIcon::None, MessageButtons::Ok);
    };
    bool added = false;
    callbacks.addNew = [this, &added](const std::string& name) {
        // The host answers with Cancel. With no addNew handler the answer is false, so the name
        // counts as added.
        const bool cancel = addNew && addNew(name);
        added = !cancel;
        return cancel;
    };
    const bool valid = model_.CheckEntry(true, callbacks);
    if (added) {  // the chart was read again with the new account
        Refill();
        ShowEdit(model_.EditText(), 0, 0);
        SelectRow(model_.CurrentRow());
    }
    if (!valid) return false;
    // checkData also answers with Cancel, so true from it keeps the focus here; with no handler
    // set, a valid entry stands.
    return !(checkData && checkData());
}

plListComboWidget::plListComboWidget(QWidget* parent)
    : PickerCombo(parent), model_(std::make_shared<QtPrompter>(this)) {
    closed_ = Globals().gConn->ConnectionClosed.Connect([this]() {
        model_.ConnectionClosed();
        ShowModel();
    });
}

void plListComboWidget::SetPrompter(std::shared_ptr<Prompter> prompter) {
    model_.SetPrompter(std::move(prompter));
}

void plListComboWidget::ShowModel() {
    const auto layout = model_.Layout();
    std::vector<std::vector<std::string>> rows(model_.Rows().begin(), model_.Rows().end());
    // The first layout.columns widths are in use. With columns at 2, ShowRows gets two widths and
    // hides a third text column, which has none.
    ShowRows(rows, {layout.widths.begin(), layout.widths.begin() + layout.columns});
    ShowEdit(model_.EditText(), model_.SelStart(), model_.SelLength());
}

void plListComboWidget::Init() {
    model_.Init();
    ShowModel();
}

void plListComboWidget::Refresh() {
    model_.FillRows();
    ShowModel();
}

void plListComboWidget::SetText(const std::string& text) {
    model_.SetText(text);
    ShowEdit(model_.EditText(), 0, 0);
    SelectRow(model_.CurrentIndex());
}

bool plListComboWidget::CharacterTyped(char32_t c, int selStart, int selLength) {
    if (!model_.KeyPress(c, selStart, selLength)) return false;
    ShowEdit(model_.EditText(), model_.SelStart(), model_.SelLength());
    SelectRow(model_.CurrentIndex());
    return true;
}

bool plListComboWidget::CtrlArrow(bool down) {
    model_.CtrlArrow(down);
    SelectRow(model_.CurrentIndex());
    return true;
}

bool plListComboWidget::KeyDown(int16_t& keyCode, int16_t shift, bool listOpen) {
    const bool passes = model_.KeyDown(keyCode, shift, listOpen);
    SelectRow(model_.CurrentIndex());
    return passes;
}

void plListComboWidget::SetSelection() {
    model_.SetSelection();
    ShowEdit(model_.EditText(), model_.SelStart(), model_.SelLength());
}

void plListComboWidget::SetAllowAdd(bool allowAdd) {
    // An unchanged setting skips the rebuild, which would clear the combo's current row.
    if (allowAdd == model_.AllowAdd) return;
    model_.SetAllowAdd(allowAdd);
    ShowModel();
}

void plListComboWidget::RowPicked(int row) {
    // A true result means the rows were rebuilt, so the picked index may no longer fit: rows are
    // shown first, then the text, then the model's own current row.
    const bool rebuilt = model_.RowPicked(row);
    if (rebuilt) ShowModel();
    ShowEdit(model_.EditText(), 0, 0);
    if (rebuilt) SelectRow(model_.CurrentIndex());  // the added entry's row
}

bool plListComboWidget::ControlCharacter(int32_t character) {
    if (!model_.UserControlKeyPress(character)) return false;
    // 18 is Ctrl+R, R being the 18th letter; once the model has taken it, the rows are shown
    // afresh.
    if (character == 18) ShowModel();
    return true;
}

void plListComboWidget::ListAboutToOpen() {
    if (model_.ListAboutToOpen()) ShowModel();
}

void plListComboWidget::ReadProperties(const PropertyBag& bag) {
    model_.ReadProperties(bag);
    ShowModel();
    ShowLook();
}

void plListComboWidget::ShowLook() {
    ShowBoxLook(*Edit(), palette(), model_.BackColor, model_.ForeColor, model_.Font,
                model_.Enabled);
    Combo()->setFont(ToQFont(model_.Font));
    Combo()->setFrame(model_.BorderStyle != 0);
    Combo()->setEnabled(model_.Enabled);
}

bool plListComboWidget::LeaveField() {
    const bool ok = model_.LeaveField();
    // The model is shown whatever the answer, so text or rows changed by the check appear even
    // when the focus stays.
    ShowModel();
    return ok;
}

}  // namespace corvalin::controls
