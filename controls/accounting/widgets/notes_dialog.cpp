/*
 * Shows the notes held by a NotesPresenter and passes the user's edits back to it. ShowNotes opens
 * the record in the presenter first and builds the dialog after that has succeeded, because the
 * constructor reads captions, labels, text and the editable state once and does not refresh them.
 * Typed text stays in the box until ClickOk hands it to the presenter; Cancel closes without that
 * call.
 */
#include "controls/accounting/widgets/notes_dialog.h"

#include <QCoreApplication>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "controls/accounting/pl_globals.h"
#include "controls/accounting/widgets/host_form.h"
#include "controls/accounting/widgets/library_help.h"
#include "controls/input/widgets/qt_prompter.h"
#include "platform/accounting/qb_connection.h"

namespace corvalin::controls {

namespace {

com::OleDate Today() {
    const QDate d = QDate::currentDate();
    return com::OleDate::FromCivil(d.year(), d.month(), d.day());
}

}  // namespace

NotesDialog::NotesDialog(NotesPresenter& presenter, QWidget* owner)
    : QDialog(owner), presenter_(presenter), prompter_(std::make_shared<QtPrompter>(this)) {
    setWindowTitle(QString::fromStdString(presenter.Caption()));
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    frame_ = new QGroupBox(QString::fromStdString(presenter.FrameCaption()), this);
    auto* details = new QVBoxLayout(frame_);
    for (int i = 0; i < 5; ++i) {
        labels_[i] = new QLabel(QString::fromStdString(presenter.Labels()[i]), frame_);
        // A line with no text is hidden, so that it takes no room in the frame.
        labels_[i]->setVisible(!presenter.Labels()[i].empty());
        details->addWidget(labels_[i]);
    }
    left->addWidget(frame_);
    notes_ = new QPlainTextEdit(this);
    notes_->setPlainText(QString::fromStdString(presenter.Notes()));
    notes_->setReadOnly(!presenter.Editable());
    left->addWidget(notes_, 1);
    layout->addLayout(left, 1);

    auto* buttons = new QVBoxLayout;
    auto* ok = new QPushButton(tr("&Ok"), this);
    auto* cancel = new QPushButton(tr("&Cancel"), this);
    dateStamp_ = new QPushButton(tr("&Date Stamp"), this);
    auto* print = new QPushButton(tr("&Print"), this);
    auto* help = new QPushButton(tr("&Help"), this);
    // The stamp changes the notes, so its button is offered just when they can be edited.
    dateStamp_->setVisible(presenter.Editable());
    for (auto* b : {ok, cancel, dateStamp_, print, help}) buttons->addWidget(b);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { ClickOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(dateStamp_, &QPushButton::clicked, this, [this] { ClickDateStamp(); });
    connect(print, &QPushButton::clicked, this, [this] {
        QPrinter printer;
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted) return;  // any failure ends the action quietly
        // The presenter supplies the text to print; the box itself is not read here.
        QTextDocument document(QString::fromStdString(presenter_.PrintText()));
        document.print(&printer);
    });
    connect(help, &QPushButton::clicked, this, [this] { OpenLibraryHelp(this, prompter_); });
    resize(560, 380);
}

void NotesDialog::ClickOk() {
    presenter_.Ok(notes_->toPlainText().toStdString());
    accept();
}

void NotesDialog::ClickDateStamp() {
    // The caret is read first, since setPlainText below moves it to the start of the text.
    // DateStamp gets the position together with the text as it stands in the box, and the caret is
    // set again afterwards.
    int caret = notes_->textCursor().position();
    const std::string text =
        presenter_.DateStamp(notes_->toPlainText().toStdString(), caret, Today());
    notes_->setPlainText(QString::fromStdString(text));
    QTextCursor cursor = notes_->textCursor();
    cursor.setPosition(caret);
    notes_->setTextCursor(cursor);
    notes_->setFocus();
}

void ShowNotes(std::shared_ptr<NotesRecord> record, QWidget* owner,
               std::shared_ptr<Prompter> prompter) {
    // The presenter is declared before the dialog, which keeps a reference to it, and is therefore
    // destroyed after it.
    NotesPresenter presenter(prompter ? prompter : std::make_shared<QtPrompter>(owner));
    // When Open returns false there is nothing to show and no dialog is built.
    if (!presenter.Open(std::move(record), Globals().gConn->QBXMLVersion(), Today())) return;
    NotesDialog dialog(presenter, owner);
    // Takes effect when `owner` is null; a dialog that has a parent is not moved by this call.
    PlaceOverMainForm(dialog);
    dialog.exec();
}

}  // namespace corvalin::controls
