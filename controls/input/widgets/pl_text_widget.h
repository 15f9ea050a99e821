#pragma once
// The Qt face of plText: one line edit filling the control. Keys, clicks and edits go to
// the plText presenter (Model()), which checks the entry when the focus leaves the box;
// hosts hear the box's events through the presenter's signals and a finished entry through
// validate(bool* cancel).
#include <QWidget>

#include "controls/input/pl_text.h"

namespace corvalin::controls {

class ValidatingLineEdit;

class plTextWidget : public QWidget, private TextBoxView {
    Q_OBJECT
  public:
    explicit plTextWidget(QWidget* parent = nullptr, AmbientProperties ambient = {});
    ~plTextWidget() override;

    plText& Model() { return model_; }
    std::string Text() const { return model_.Text(); }
    void SetText(const std::string& text) { model_.SetText(text); }

    bool LeaveBox();
    ValidatingLineEdit* Box() const { return box_; }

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

    plText model_;
    ValidatingLineEdit* box_;
};

}  // namespace corvalin::controls
