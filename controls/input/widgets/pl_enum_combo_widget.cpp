/*
 * Puts a non-editable QComboBox in front of the plEnumCombo presenter and keeps the two in step.
 * Row changes, mouse buttons on the dropped-down list and loss of focus go to the presenter; its
 * RowsChanged, SelectionChanged and RefreshLook calls come back and rewrite the combo. syncing_
 * marks the rewriting of rows and selection so that it is not taken for a choice of the user. The
 * mouse release and the focus check are finished from zero timers, after Qt has dealt with the
 * event itself.
 */
#include "controls/input/widgets/pl_enum_combo_widget.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFocusEvent>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>

#include "controls/input/widgets/qt_prompter.h"
#include "controls/input/widgets/widget_support.h"

namespace corvalin::controls {

plEnumComboWidget::plEnumComboWidget(QWidget* parent, AmbientProperties ambient)
    : QWidget(parent), model_(std::move(ambient), PixelsToTwips(150)), combo_(new QComboBox(this)) {
    model_.SetPrompter(std::make_shared<QtPrompter>(this));
    model_.SetComboView(this);
    // The widget's address stands for the window handle: stable and never a native window.
    model_.SetWindowHandle(reinterpret_cast<intptr_t>(this));
    combo_->setEditable(false);
    combo_->setMaxVisibleItems(8);
    viewport_ = combo_->view()->viewport();
    // The popup's mouse events arrive at the viewport of its view, not at the combo, so both need
    // the filter.
    viewport_->installEventFilter(this);
    combo_->installEventFilter(this);
    // Every change of the row the user makes (mouse, keys, wheel) reaches the presenter,
    // which tells a mouse choice by the button state.
    connect(combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!syncing_) model_.ComboSelected(index);
    });
    setFocusProxy(combo_);
    resize(150, TwipsToPixels(285));
    RefreshLook();
}

plEnumComboWidget::~plEnumComboWidget() {
    // The members and the child combo are destroyed after this body, so the presenter must let go
    // of the view first.
    model_.SetComboView(nullptr);
}

bool plEnumComboWidget::LeaveCombo() {
    bool cancel = false;
    model_.ComboValidate(cancel);
    return !cancel;
}

void plEnumComboWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    int height = PixelsToTwips(this->height());
    model_.Resize(PixelsToTwips(width()), height);
}

bool plEnumComboWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport_) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease: {
                // The list picks its row on release: the button counts as down until the
                // release has been handled.
                model_.ComboMouseDown();
                // The filter sees the release before the list does. Calling ComboMouseUp directly
                // would put it ahead of the row change, and a click would look like a keyboard
                // choice.
                if (event->type() == QEvent::MouseButtonRelease) {
                    QPointer<plEnumComboWidget> self(this);
                    QTimer::singleShot(0, this, [self] {
                        if (self) self->model_.ComboMouseUp();
                    });
                }
                break;
            }
            default:
                break;
        }
        return false;
    }
    if (watched == combo_ && event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Switching windows or opening the popup takes the focus too, but the user has not left
        // the combo, so no validation runs.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            QPointer<plEnumComboWidget> self(this);
            // The focus is still on its way to another widget here; the check waits for that move,
            // so that a refusal can bring it back.
            QTimer::singleShot(0, this, [self] {
                if (self && !self->LeaveCombo()) self->combo_->setFocus(Qt::OtherFocusReason);
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Filling an empty combo can make row 0 current by itself; the closing SelectionChanged puts back
// the presenter's row.
void plEnumComboWidget::RowsChanged() {
    syncing_ = true;
    {
        QSignalBlocker block(combo_);
        combo_->clear();
        for (const auto& row : model_.Rows()) combo_->addItem(ToQString(row.description));
    }
    syncing_ = false;
    SelectionChanged();
}

void plEnumComboWidget::SelectionChanged() {
    syncing_ = true;
    {
        QSignalBlocker block(combo_);
        combo_->setCurrentIndex(model_.ListIndex());
        // A text that is none of the rows shows in place of a selection.
        combo_->setPlaceholderText(model_.ListIndex() < 0 ? ToQString(model_.Text()) : QString());
    }
    syncing_ = false;
}

void plEnumComboWidget::RefreshLook() {
    combo_->setFont(ToQFont(model_.Font()));
    combo_->setEnabled(model_.Enabled());
    combo_->setFrame(model_.Appearance() != 0);
    combo_->setGeometry(0, 0, std::max(1, TwipsToPixels(model_.ComboWidth())), height());
    const auto& layout = model_.layout();
    if (layout.applied) combo_->view()->setMinimumWidth(TwipsToPixels(layout.listWidth));
    // At 96 dpi, with 15 twips to the pixel, this is 21 or 19 pixels.
    setFixedHeight(TwipsToPixels(model_.Appearance() == 2 ? 315 : 285));
}

}  // namespace corvalin::controls
