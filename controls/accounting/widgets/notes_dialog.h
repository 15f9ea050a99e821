#pragma once
// "Notes": the notes of one customer or vendor, with its company, contact and phone lines;
// editable (with a date stamp) from qbXML 3.0 on, printable, with the help file's button.
#include <QDialog>

#include <memory>

#include "controls/accounting/notes.h"

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace corvalin::controls {

class NotesDialog : public QDialog {
    Q_OBJECT
  public:
    NotesDialog(NotesPresenter& presenter, QWidget* owner = nullptr);

    QPlainTextEdit* NotesBox() const { return notes_; }
    QPushButton* DateStampButton() const { return dateStamp_; }
    QLabel* Label(int index) const { return labels_[index]; }
    void ClickOk();
    void ClickDateStamp();
    void SetPrompter(std::shared_ptr<Prompter> prompter) { prompter_ = std::move(prompter); }

  private:
    NotesPresenter& presenter_;
    QGroupBox* frame_;
    std::array<QLabel*, 5> labels_{};
    QPlainTextEdit* notes_;
    QPushButton* dateStamp_;
    std::shared_ptr<Prompter> prompter_;
};

// ShowNotes: reads the record and shows the dialog modally over `owner`; a record that is
// neither a customer nor a vendor shows the message instead.
void ShowNotes(std::shared_ptr<NotesRecord> record, QWidget* owner,
               std::shared_ptr<Prompter> prompter = {});

}  // namespace corvalin::controls
