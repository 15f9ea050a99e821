#pragma once
// The Qt face of the mail settings dialog ("Main Configuration").
#include <QDialog>

#include "config_app/extension_editors/mail_settings.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace corvalin::config_app {

class MailSettingsWindow : public QDialog {
    Q_OBJECT
  public:
    MailSettingsWindow(MailSettings& settings, QWidget* owner);
    // MailConfig(Owner, Validate): shows the dialog modally; true unless cancelled.
    bool MailConfig(bool validate);
    // Loads and fills the dialog as MailConfig does, without showing it.
    void Prepare(bool validate);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void Push();
    void Pull();
    void FocusField();

    MailSettings& settings_;
    QLineEdit *server_, *user_, *password_, *sender_, *senderEmail_, *recipients_, *subject_;
    QCheckBox* login_;
    QLabel* unreadable_;
};

}  // namespace corvalin::config_app
