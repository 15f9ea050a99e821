/*
 * Builds four small dialogs in code, without form files. The log entry view owns its presenter and
 * copies the presenter's texts into its labels after every step. The mail dialog only borrows its
 * presenter, fills its fields from it and writes the edits back before sending. The start-up
 * notice records which way it was closed, for the caller to read afterwards, and the about box
 * shows fixed content. Widgets are children of their dialog and are deleted with it.
 */
#include "config_app/shell/widgets/dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QStyle>
#include <QTextOption>
#include <QVBoxLayout>

#include "config_app/shell/widgets/icons.h"

namespace corvalin::config_app {
namespace {

// Reads the string as UTF-8, the encoding toStdString uses for the way back.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// The presenter takes over the shared pointer, so the dialog keeps a hold on the log while it is
// open. The index is the entry shown first.
LogEntryDialog::LogEntryDialog(std::shared_ptr<Log> log, int index, QWidget* parent)
    : QDialog(parent), presenter_(std::move(log), index) {
    setWindowTitle(tr("Event Properties"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    auto* form = new QFormLayout();
    date_ = new QLabel(this);
    time_ = new QLabel(this);
    type_ = new QLabel(this);
    source_ = new QLabel(this);
    form->addRow(tr("Date:"), date_);
    form->addRow(tr("Time:"), time_);
    form->addRow(tr("Type:"), type_);
    form->addRow(tr("Source:"), source_);
    top->addLayout(form, 1);
    auto* steps = new QVBoxLayout();
    previous_ = new QPushButton(style()->standardIcon(QStyle::SP_ArrowUp), QString(), this);
    previous_->setToolTip(tr("Previous entry"));
    next_ = new QPushButton(style()->standardIcon(QStyle::SP_ArrowDown), QString(), this);
    next_->setToolTip(tr("Next entry"));
    steps->addWidget(previous_);
    steps->addWidget(next_);
    steps->addStretch();
    top->addLayout(steps);
    layout->addLayout(top);
    layout->addWidget(new QLabel(tr("Description:"), this));
    desc_ = new QPlainTextEdit(this);
    desc_->setReadOnly(true);
    layout->addWidget(desc_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // The presenter moves first and Refresh then shows where it stands; the dialog keeps no
    // position of its own.
    connect(previous_, &QPushButton::clicked, this, [this] {
        presenter_.Previous();
        Refresh();
    });
    connect(next_, &QPushButton::clicked, this, [this] {
        presenter_.Next();
        Refresh();
    });
    resize(480, 360);
    // Has to come after all widgets are made, because Refresh uses every label, the text box and
    // both buttons.
    Refresh();
}

// Copies the presenter's current entry into the widgets. The buttons follow CanGoBack and CanGoOn,
// so a step that is not possible is greyed out and its click handler needs no check.
void LogEntryDialog::Refresh() {
    date_->setText(Q(presenter_.DateText));
    time_->setText(Q(presenter_.TimeText));
    type_->setText(Q(presenter_.TypeText));
    source_->setText(Q(presenter_.SourceText));
    desc_->setPlainText(Q(presenter_.DescText));
    previous_->setEnabled(presenter_.CanGoBack());
    next_->setEnabled(presenter_.CanGoOn());
}

// The presenter is kept by reference and must outlive the dialog.
SendLogsDialog::SendLogsDialog(SendLogsPresenter& presenter, QWidget* parent)
    : QDialog(parent), presenter_(presenter) {
    setWindowTitle(tr("Send Log Files"));
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(
        tr("Please describe the problem you are having and include your contact information."),
        this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* form = new QFormLayout();
    to_ = new QLineEdit(Q(presenter_.To), this);
    subject_ = new QLineEdit(Q(presenter_.Subject), this);
    body_ = new QPlainTextEdit(this);
    attachments_ = new QPlainTextEdit(Q(presenter_.AttachmentText()), this);
    attachments_->setReadOnly(true);
    // Long paths wrap anywhere rather than run out of the box: every path is read whole.
    attachments_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    attachments_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    form->addRow(tr("&To:"), to_);
    form->addRow(tr("&Subject:"), subject_);
    form->addRow(tr("&Message:"), body_);
    form->addRow(tr("Attachments:"), attachments_);
    layout->addLayout(form, 1);
    // The box's accepted signal is deliberately left without a connection: Send has the accept
    // role, but the dialog may close only after the mail went out, which its own click handler
    // decides.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    auto* send = buttons->addButton(tr("S&end"), QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The edits are stored first because Send builds the message from these three members. When it
    // returns false the dialog stays open with everything typed, so the user can try again.
    connect(send, &QPushButton::clicked, this, [this] {
        presenter_.To = to_->text().toStdString();
        presenter_.Subject = subject_->text().toStdString();
        presenter_.Body = body_->toPlainText().toStdString();
        if (presenter_.Send()) accept();
    });
    setMinimumWidth(480);
    resize(560, 440);
}

// Closing the notice with Escape or the title bar runs neither handler below, so the choice stays
// at its initial value, Dismiss, even with the box ticked.
StartupNoticeDialog::StartupNoticeDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Welcome"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(tr("<h2>Welcome to Corvalin</h2>"), this);
    layout->addWidget(heading);
    auto* text =
        new QLabel(tr("If this is the first time you are using Corvalin you may want to read the "
                      "\"Getting Started\" section in the help file."),
                   this);
    text->setWordWrap(true);
    layout->addWidget(text);
    // The target "help" is only a marker. A QLabel does not open links by itself unless told to;
    // it emits linkActivated, and the handler below turns that into a choice.
    auto* link = new QLabel(
        QStringLiteral("<a href=\"help\">%1</a>").arg(tr("Click here to open this now.")), this);
    layout->addWidget(link);
    auto* check = new QCheckBox(tr("&Do not show this message again."), this);
    layout->addWidget(check);
    auto* buttons = new QDialogButtonBox(this);
    auto* dismiss = buttons->addButton(tr("Dis&miss"), QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    // The dialog opens nothing itself: it records the wish and closes, and the caller acts on
    // Choice. The check box is not consulted on this path.
    connect(link, &QLabel::linkActivated, this, [this] {
        choice_ = StartupNoticeChoice::OpenHelp;
        accept();
    });
    // The choice is set before accept, so it is in place when the caller's exec returns. The
    // captured check box is a child of the dialog and lives as long as this connection.
    connect(dismiss, &QPushButton::clicked, this, [this, check] {
        choice_ = check->isChecked() ? StartupNoticeChoice::DismissAndDisable
                                     : StartupNoticeChoice::Dismiss;
        accept();
    });
    resize(420, 220);
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("About Corvalin"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    auto* picture = new QLabel(this);
    picture->setPixmap(ProgramIcon().pixmap(64, 64));
    top->addWidget(picture);
    // CORVALIN_CONFIG_VERSION has to be defined as a plain string literal by the build, since
    // QStringLiteral accepts nothing else. The stretch of 1 gives the text all the width the
    // picture leaves.
    top->addWidget(new QLabel(QStringLiteral("<h2>Corvalin</h2>%1 %2")
                                  .arg(tr("Version"), QStringLiteral(CORVALIN_CONFIG_VERSION)),
                              this),
                   1);
    layout->addLayout(top);
    // One label per name, stacked in the order listed here.
    for (const char* part :
         {"Updater library", "Mirror engine library", "Accounting connection library",
          "Task manager library", "Runner program", "Engine library"}) {
        layout->addWidget(new QLabel(tr(part), this));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

}  // namespace corvalin::config_app
