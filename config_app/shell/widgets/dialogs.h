#pragma once
// The small windows of the configuration program: the log entry view ("Event
// Properties"), the mail of the logs ("Send Log Files"), the start-up notice and the about box.
#include <memory>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "config_app/shell/log_entry_view.h"
#include "config_app/shell/main_presenter.h"
#include "config_app/shell/send_logs.h"

namespace corvalin::config_app {

class LogEntryDialog : public QDialog {
    Q_OBJECT
  public:
    LogEntryDialog(std::shared_ptr<Log> log, int index, QWidget* parent = nullptr);
    LogEntryViewPresenter& Presenter() { return presenter_; }
    void Refresh();

  private:
    LogEntryViewPresenter presenter_;
    QLabel *date_, *time_, *type_, *source_;
    QPlainTextEdit* desc_;
    QPushButton *previous_, *next_;
};

class SendLogsDialog : public QDialog {
    Q_OBJECT
  public:
    SendLogsDialog(SendLogsPresenter& presenter, QWidget* parent = nullptr);

  private:
    SendLogsPresenter& presenter_;
    QLineEdit *to_, *subject_;
    QPlainTextEdit *body_, *attachments_;
};

class StartupNoticeDialog : public QDialog {
    Q_OBJECT
  public:
    explicit StartupNoticeDialog(QWidget* parent = nullptr);
    StartupNoticeChoice Choice() const { return choice_; }

  private:
    StartupNoticeChoice choice_ = StartupNoticeChoice::Dismiss;
};

class AboutDialog : public QDialog {
    Q_OBJECT
  public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace corvalin::config_app
