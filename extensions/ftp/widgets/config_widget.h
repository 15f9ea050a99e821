#pragma once
// The face of the FTP settings editor (config.h): the boxes, the folder picker and the two
// buttons over a Config presenter. Messages go through a Qt prompter over this widget;
// Save and Cancel are the presenter's events.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <memory>

#include "extensions/ftp/config.h"

namespace corvalin::ftp {

class ConfigWidget : public QWidget {
    Q_OBJECT
  public:
    explicit ConfigWidget(std::shared_ptr<Config> config, QWidget* parent = nullptr);

    Config& config() { return *config_; }
    // Edit through the presenter, then shows its fields.
    std::string Edit(std::string& TaskName, std::string& xml);

    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* txtHost;
    QLineEdit* txtuser;
    QLineEdit* txtPassword;
    QLineEdit* txtPath;
    QPushButton* cmdBrowse;
    QLineEdit* txtFolder;
    QRadioButton* optUpload;    // "Upload files"
    QRadioButton* optDownload;  // "Download Files"
    QCheckBox* chkDelete;
    QPushButton* cmdSave;
    QPushButton* cmdCancel;
    QLabel* lblPasswordKept;  // the stored password cannot be read here

  private:
    void ShowFields();
    void TakeFields();
    std::shared_ptr<Config> config_;
};

}  // namespace corvalin::ftp
