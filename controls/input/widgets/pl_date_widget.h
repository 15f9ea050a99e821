#pragma once
// The Qt face of plDate: a frameless line edit with a small calendar button at its right
// edge. All behaviour lives in the plDate presenter (Model()); this widget forwards keys,
// edits, focus and clicks to it and shows what it says.
//
// Hosts read and set the date through Value()/SetValue() and react to a finished entry
// through the signal validate(bool* cancel), raised when the focus leaves the control after
// its own check passed (setting *cancel keeps the focus in the box).
#include <QFrame>

#include <memory>

#include "controls/input/pl_date.h"

class QLineEdit;
class QToolButton;

namespace corvalin::controls {

class ValidatingLineEdit;

class plDateWidget : public QFrame, private TextBoxView {
    Q_OBJECT
  public:
    explicit plDateWidget(QWidget* parent = nullptr, AmbientProperties ambient = {});
    ~plDateWidget() override;

    plDate& Model() { return model_; }
    com::OleDate Value() const { return model_.Value(); }
    void SetValue(com::OleDate value) { model_.SetValue(value); }

    // What leaving the box does: the date check, then the host's validate signal. True
    // when the focus may leave.
    bool LeaveBox();

    QLineEdit* Box() const;
    QToolButton* DropDownButton() const { return button_; }

  Q_SIGNALS:
    void validate(bool* cancel);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ShowBoxText(const std::string& text) override;
    void SelectBoxText(int start, int length) override;
    void FocusBox() override;
    void RefreshLook() override;
    std::optional<com::OleDate> PickDate(com::OleDate current);

    plDate model_;
    ValidatingLineEdit* box_;
    QToolButton* button_;
};

}  // namespace corvalin::controls
