#pragma once
// "Memorize Report": asks for the name a report is memorized under. OK stays disabled while
// the name is empty; Enter in the box is OK.
#include <QDialog>

#include <memory>
#include <string>

#include "controls/input/prompter.h"

class QLineEdit;
class QPushButton;

namespace corvalin::controls {

class MemorizeReportDialog : public QDialog {
    Q_OBJECT
  public:
    explicit MemorizeReportDialog(QWidget* parent = nullptr);

    // Shows the dialog with `suggestion` selected; the typed name, or "" when cancelled.
    std::string GetName(const std::string& suggestion);
    void SetPrompter(std::shared_ptr<Prompter> prompter) { prompter_ = std::move(prompter); }

    QLineEdit* NameBox() const { return name_; }
    QPushButton* OkButton() const { return ok_; }
    // OK: accepted when a name is typed, otherwise "Name cannot be blank. Please specify a
    // name" and the dialog stays.
    void OkClicked();

  private:
    QLineEdit* name_;
    QPushButton* ok_;
    std::shared_ptr<Prompter> prompter_;
};

}  // namespace corvalin::controls
