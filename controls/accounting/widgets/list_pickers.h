#pragma once
// The account picker (plAccountCombo) and the list picker (plListCombo) as Qt widgets over
// their presenters: Model() holds rows, text and rules; the widget shows them.
#include <memory>

#include "controls/accounting/account_combo_model.h"
#include "controls/accounting/list_combo.h"
#include "controls/accounting/widgets/picker_combo.h"
#include "controls/input/prompter.h"
#include "platform/com/signal.h"

namespace corvalin::controls {

class plAccountComboWidget : public PickerCombo {
    Q_OBJECT
  public:
    // Fills itself when the thread's shared connection opens a company file.
    explicit plAccountComboWidget(QWidget* parent = nullptr);
    AccountComboModel& Model() { return model_; }
    void SetPrompter(std::shared_ptr<Prompter> prompter) { prompter_ = std::move(prompter); }
    // Reads the chart of accounts of the open company (none while no company is open).
    void LoadAccounts();
    void SetListFilter(int32_t filter);
    void SetFullName(const std::string& name);
    // Host events: AddNew (the name; returns Cancel) and CheckData (returns Cancel).
    std::function<bool(const std::string& name)> addNew;
    std::function<bool()> checkData;
    // Runs the check on leaving the field now; true when the entry may stand.
    bool LeaveField() override;

  private:
    void Refill();
    int32_t HeightTwips() const override { return model_.Height(); }
    bool CharacterTyped(char32_t character, int selStart, int selLength) override;
    bool CtrlArrow(bool down) override;
    bool KeyDown(int16_t& keyCode, int16_t shift, bool listOpen) override;
    void KeyUp(int16_t keyCode, int16_t shift) override { model_.KeyUp(keyCode, shift); }
    void RowPicked(int row) override;
    void TextEdited(const std::string& text) override { model_.EditTextChanged(text); }

    AccountComboModel model_;
    std::shared_ptr<Prompter> prompter_;
    com::ScopedConnection opened_;
};

class plListComboWidget : public PickerCombo {
    Q_OBJECT
  public:
    // Keeps only its add-new rows when the thread's shared connection closes.
    explicit plListComboWidget(QWidget* parent = nullptr);
    ListComboPresenter& Model() { return model_; }
    void SetPrompter(std::shared_ptr<Prompter> prompter);
    // Loads the list of the open company and shows its rows.
    void Init();
    void Refresh();
    void SetText(const std::string& text);
    // Selects the whole text of the field.
    void SetSelection();
    void SetAllowAdd(bool allowAdd);
    bool LeaveField() override;
    // The host's saved settings (ListComboPresenter::ReadProperties), then shown: rows,
    // enabled state, frame, colours and font.
    void ReadProperties(const PropertyBag& bag);
    void ShowLook();

  private:
    bool CharacterTyped(char32_t character, int selStart, int selLength) override;
    bool CtrlArrow(bool down) override;
    bool KeyDown(int16_t& keyCode, int16_t shift, bool listOpen) override;
    void KeyUp(int16_t keyCode, int16_t shift) override { model_.KeyUp(keyCode, shift); }
    void ListAboutToOpen() override;
    void RowPicked(int row) override;
    bool ControlCharacter(int32_t character) override;
    int32_t HeightTwips() const override { return model_.Height(); }
    void TextEdited(const std::string& text) override { model_.EditTextChanged(text); }
    void ShowModel();

    ListComboPresenter model_;
    com::ScopedConnection closed_;
};

}  // namespace corvalin::controls
