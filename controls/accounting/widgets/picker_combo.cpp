/*
 * Joins an editable combo, a table view and a validating field into the base of the pickers. The
 * event filter on the field sees keys before the field does and offers them to the derived class,
 * which answers whether it took them; picked rows, typed edits and focus loss reach it through
 * connected signals and the validator. In the other direction the derived class calls ShowRows,
 * ShowEdit and SelectRow, which set updating_ so that a row change made by code is not reported as
 * a pick.
 */
#include "controls/accounting/widgets/picker_combo.h"

#include <algorithm>
#include <functional>

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "controls/accounting/widgets/case_folding.h"
#include "controls/input/key_codes.h"
#include "controls/input/user_control.h"
#include "controls/input/widgets/widget_support.h"

namespace corvalin::controls {

namespace {

// A combo that says when its list is about to open, so the picker can fill it first.
class OpeningCombo : public QComboBox {
  public:
    OpeningCombo(QWidget* parent, std::function<void()> aboutToOpen)
        : QComboBox(parent), aboutToOpen_(std::move(aboutToOpen)) {}
    void showPopup() override {
        // The hook runs first, so that rows it adds are in the model when Qt lays out the list.
        aboutToOpen_();
        QComboBox::showPopup();
    }

  private:
    std::function<void()> aboutToOpen_;
};

}  // namespace

PickerCombo::PickerCombo(QWidget* parent)
    : QWidget(parent),
      combo_(new OpeningCombo(this, [this] { ListAboutToOpen(); })),
      edit_(new ValidatingLineEdit(this)),
      view_(new QTreeView(this)),
      model_(new QStandardItemModel(this)) {
    InstallQtCaseFolding();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(combo_);
    combo_->setEditable(true);
    combo_->setLineEdit(edit_);
    combo_->setInsertPolicy(QComboBox::NoInsert);
    // This has to come after the combo is made editable, which gives it a completer; left in
    // place, that would finish typed text on its own beside the presenter.
    combo_->setCompleter(nullptr);
    combo_->setModel(model_);
    view_->setRootIsDecorated(false);
    view_->setHeaderHidden(true);
    view_->setAllColumnsShowFocus(true);
    combo_->setView(view_);
    edit_->installEventFilter(this);
    edit_->SetValidator([this] { return LeaveField(); });
    setFocusProxy(combo_);
    connect(combo_, qOverload<int>(&QComboBox::activated), this, [this](int row) {
        if (!updating_) RowPicked(row);
    });
    // textEdited is raised by the user's edits and not by setText, so text written by ShowEdit is
    // not sent back to the presenter.
    connect(edit_, &QLineEdit::textEdited, this,
            [this](const QString& text) { TextEdited(text.toStdString()); });
}

void PickerCombo::ShowRows(const std::vector<std::vector<std::string>>& rows,
                           const std::vector<float>& widths) {
    updating_ = true;
    // Refilling the model and resetting the current row rewrite the field, so its text is saved
    // here and put back at the end.
    const QString text = edit_->text();
    model_->clear();
    int columns = static_cast<int>(widths.size());
    // The table is as wide as the longest row or the width list, whichever is greater. With widths
    // {0, 2000} and rows of three texts there are three columns: the first is hidden for its zero
    // width, the third because it has no width, and the second becomes the combo's model column.
    for (const auto& row : rows) columns = std::max(columns, static_cast<int>(row.size()));
    model_->setColumnCount(columns);
    for (const auto& row : rows) {
        QList<QStandardItem*> items;
        for (int c = 0; c < columns; ++c) {
            auto* item = new QStandardItem(
                c < static_cast<int>(row.size()) ? QString::fromStdString(row[c]) : QString());
            // The whole text, should the user narrow the list below it.
            item->setToolTip(item->text().trimmed());
            items.append(item);
        }
        model_->appendRow(items);
    }
    int total = 0;
    int firstShown = -1;
    for (int c = 0; c < columns; ++c) {
        const float w = c < static_cast<int>(widths.size()) ? widths[c] : 0.f;
        view_->setColumnHidden(c, w <= 0.f);
        if (w > 0.f) {
            // The layout's width, widened to the longest text so no name is cut.
            // (A row that names no entry, the add-new separator, does not count.)
            int longest = 0;
            for (const auto& row : rows)
                if (!row.empty() && !row[0].empty() && c < static_cast<int>(row.size()))
                    longest = std::max(longest, view_->fontMetrics().horizontalAdvance(
                                                    QString::fromStdString(row[c])));
            // The 12 pixels are added to the text's own width: a longest text of 150 pixels needs
            // 162, which wins over a layout width of 100.
            const int width = std::max(TwipsToPixels(static_cast<int>(w)), longest + 12);
            view_->setColumnWidth(c, width);
            total += width;
            if (firstShown < 0) firstShown = c;
        }
    }
    // The field and the list must use a visible column; when none is visible, column 0 is taken.
    combo_->setModelColumn(std::max(firstShown, 0));
    view_->setMinimumWidth(total + 24);
    combo_->setCurrentIndex(-1);
    edit_->setText(text);
    updating_ = false;
}

void PickerCombo::ShowEdit(const std::string& text, int selStart, int selLength) {
    updating_ = true;
    edit_->setText(QString::fromStdString(text));
    if (selLength > 0)
        edit_->setSelection(selStart, selLength);
    else
        edit_->setCursorPosition(selStart);
    updating_ = false;
}

void PickerCombo::SelectRow(int row) {
    // The combo's own row change rewrites the field: the text and selection are kept.
    updating_ = true;
    const QString text = edit_->text();
    // Without a selection the caret is kept instead. For "Supplies" with "plies" selected, start
    // is 3 and length 5, and both are set again after the text.
    const int start = edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
    const int length = static_cast<int>(edit_->selectedText().size());
    combo_->setCurrentIndex(row);
    edit_->setText(text);
    if (length > 0)
        edit_->setSelection(start, length);
    else
        edit_->setCursorPosition(start);
    updating_ = false;
}

// An override replaces this handling of Ctrl+Up and Ctrl+Down altogether unless it calls the base
// method.
bool PickerCombo::KeyDown(int16_t& keyCode, int16_t shift, bool) {
    constexpr int16_t kUp = 38, kDown = 40;
    if ((keyCode == kUp || keyCode == kDown) && shift == kCtrlMask) {
        CtrlArrow(keyCode == kDown);
        return false;
    }
    return true;
}

void PickerCombo::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int fixed = TwipsToPixels(HeightTwips());
    // Setting a fixed height can cause another resize, so it is done just when the limits differ;
    // the nested call then finds them equal and stops.
    if (minimumHeight() != fixed || maximumHeight() != fixed) setFixedHeight(fixed);
    if (combo_->minimumHeight() != fixed || combo_->maximumHeight() != fixed)
        combo_->setFixedHeight(fixed);
}

bool PickerCombo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (const int16_t code = KeyCodeOf(*key); code != 0) KeyUp(code, ShiftOf(*key));
        return QWidget::eventFilter(watched, event);
    }
    if (watched != edit_ || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    int16_t code = KeyCodeOf(*key);
    // False from KeyDown means the picker has dealt with the key, and returning true here keeps it
    // from the field.
    if (code != 0 && !KeyDown(code, ShiftOf(*key), view_->isVisible())) return true;
    const Qt::KeyboardModifiers modifiers =
        key->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    // Ctrl with a letter ends here whatever the answer, so it is not offered as a typed character.
    // Ctrl+R gives 17 + 1 = 18. An untaken one goes on to the field.
    if (modifiers == Qt::ControlModifier && key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z)
        return ControlCharacter(key->key() - Qt::Key_A + 1);
    const QString typed = key->text();
    // Keys that carry no single UTF-16 unit of text, such as the arrows, are left to the field.
    // Backspace is let through whatever its text and is passed on as 8.
    if (typed.size() != 1 && key->key() != Qt::Key_Backspace) return false;
    const char32_t c = key->key() == Qt::Key_Backspace ? 8 : typed.at(0).unicode();
    // Shift is not in this mask, so capitals still go to the picker, while characters typed with
    // Ctrl or Alt held go straight to the field.
    if (modifiers) return false;
    return CharacterTyped(
        c, edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition(),
        static_cast<int>(edit_->selectedText().size()));
}

}  // namespace corvalin::controls
