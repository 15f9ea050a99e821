#pragma once
// What the account and list pickers' faces share: an editable combo whose drop-down is a
// table of the picker's rows (hidden columns of width 0), whose typed characters go to the
// presenter first, and whose entry is checked when the focus leaves it.
#include <QWidget>

#include <cstdint>

#include <string>
#include <vector>

class QComboBox;
class QKeyEvent;
class QResizeEvent;
class QStandardItemModel;
class QTreeView;

namespace corvalin::controls {

class ValidatingLineEdit;

class PickerCombo : public QWidget {
    Q_OBJECT
  public:
    explicit PickerCombo(QWidget* parent = nullptr);

    QComboBox* Combo() const { return combo_; }
    ValidatingLineEdit* Edit() const { return edit_; }
    QTreeView* ListView() const { return view_; }

  protected:
    // Rows of column texts; a column of width 0 twips is hidden.
    void ShowRows(const std::vector<std::vector<std::string>>& rows,
                  const std::vector<float>& widthsTwips);
    // The edit text with a selection in UTF-16 units.
    void ShowEdit(const std::string& text, int selStart, int selLength);
    void SelectRow(int row);

    // A typed character: true when the picker took it.
    virtual bool CharacterTyped(char32_t character, int selStart, int selLength) = 0;
    virtual bool CtrlArrow(bool down) = 0;
    // A key-down (the controls' key code and shift bits); false when the picker consumed it.
    // By default Ctrl+Up and Ctrl+Down move the current row.
    virtual bool KeyDown(int16_t& keyCode, int16_t shift, bool listOpen);
    // A key-up of the field, passed on to the host.
    virtual void KeyUp(int16_t keyCode, int16_t shift) {}
    // The drop-down list is about to open.
    virtual void ListAboutToOpen() {}
    // A row picked in the list (mouse or Enter in the open list).
    virtual void RowPicked(int row) = 0;
    // A control character (Ctrl+letter: 1 for A .. 26 for Z) that reaches the picker rather
    // than its field; true when the picker consumed it. By default none is.
    virtual bool ControlCharacter(int32_t) { return false; }
    // The picker's height in twips, which it takes at every resize whatever the host asks.
    virtual int32_t HeightTwips() const = 0;
    // Leaving the field: true when the focus may go.
    virtual bool LeaveField() = 0;
    virtual void TextEdited(const std::string& text) = 0;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QComboBox* combo_;
    ValidatingLineEdit* edit_;
    QTreeView* view_;
    QStandardItemModel* model_;
    bool updating_ = false;
};

}  // namespace corvalin::controls
