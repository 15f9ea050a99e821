#pragma once
// The host's main form as the library's shared state keeps it (gMainForm): a Qt window held
// weakly, so a form that was closed and deleted is simply no longer there. The library's
// dialogs opened without an owner of their own are owned by it and centred over it.
#include <QPointer>
#include <QWidget>

#include "controls/accounting/pl_globals.h"

class QDialog;

namespace corvalin::controls {

class QtHostForm : public HostForm {
  public:
    explicit QtHostForm(QWidget* form) : form_(form) {}
    std::optional<FormRect> Rect() const override;
    QWidget* Form() const { return form_.data(); }

  private:
    QPointer<QWidget> form_;
};

// The thread's main form, or null when none was given or it is gone.
QWidget* MainFormWidget();

// A dialog about to be shown modally with no owner of its own: owned by the thread's main
// form and centred over it, when there is one.
void PlaceOverMainForm(QDialog& dialog);

}  // namespace corvalin::controls
