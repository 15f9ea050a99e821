/*
 * Builds the wizard's pages once and then shows whatever its presenter says. Typing and clicking
 * go straight to the presenter's setters, while Prev, Next and Test go through Step, which runs
 * the action, refreshes the view and moves the focus. Refresh is the only way back from presenter
 * to widgets, and it must not set off the handlers that call it. The dialog also lends the
 * presenter a repaint callback, which has to be withdrawn before the dialog dies. AddDatabase
 * wraps all this into one modal call.
 */
#include "config_app/database_editors/widgets/database_wizard_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/input/widgets/widget_support.h"

namespace corvalin::config_app {

using controls::ToQString;
using controls::ToStdString;

// The request decides between a save dialog, which accepts a new name, and an open dialog, which
// wants an existing file. Qt returns an empty string when the user cancels, and that becomes
// nullopt, so callers can tell a cancel from a path.
std::optional<std::string> QtFileChooser::ChooseFile(const FileDialogRequest& request) {
    const QString filter = QObject::tr("Access database (*.mdb *.MDB *.accdb *.db *.sqlite)");
    QString chosen =
        request.save
            ? QFileDialog::getSaveFileName(parent_, ToQString(request.title), QString(), filter)
            : QFileDialog::getOpenFileName(parent_, ToQString(request.title), QString(), filter);
    if (chosen.isEmpty()) return std::nullopt;
    return ToStdString(chosen);
}

namespace {

// Each of the wizard's text fields selects its whole text when it gets the focus.
class SelectingLineEdit : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;

  protected:
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        // The selection waits until the current event is done. On a mouse click the press is
        // handled after the focus change and would set the cursor, dropping a selection made right
        // here. Passing this as the context cancels the call if the box is destroyed first.
        QTimer::singleShot(0, this, &QLineEdit::selectAll);
    }
};

// Leaves a box alone when it already holds the text, because setText moves the cursor to the end
// and drops the selection. Someone correcting the middle of a server name therefore keeps their
// place through a Refresh.
void SetTextIfChanged(QLineEdit* box, const std::string& text) {
    QString q = ToQString(text);
    if (box->text() != q) {
        QSignalBlocker block(box);
        box->setText(q);
    }
}

}  // namespace

// The wizard is held by reference and must outlive the dialog. The file chooser gets the dialog as
// parent, so its file dialogs open over it.
DatabaseWizardDialog::DatabaseWizardDialog(DatabaseWizard& wizard, QWidget* owner)
    : QDialog(owner), wizard_(wizard), chooser_(this) {
    setWindowTitle(tr("Add Database"));
    setModal(true);
    pages_ = new QStackedWidget;

    // Page 0: the kind.
    kinds_ = new QButtonGroup(this);
    {
        auto* box = new QGroupBox(DatabaseWizard::PageCaption(0));
        auto* layout = new QVBoxLayout(box);
        const char* texts[] = {"&Access", "&SQL Server", "&MySQL Server", "&Oracle"};
        // The button ids 0 to 3 go unchanged to SetKindOption and come back from KindOption, so
        // the order of the texts must match the presenter's option numbers.
        for (int i = 0; i < 4; ++i) {
            auto* option = new QRadioButton(tr(texts[i]));
            kinds_->addButton(option, i);
            layout->addWidget(option);
        }
        layout->addStretch();
        pageFrames_[0] = box;
    }
    // idClicked comes only from a user's click; when Refresh checks a button, nothing is sent back
    // to the presenter.
    connect(kinds_, &QButtonGroup::idClicked, this, [this](int id) { wizard_.SetKindOption(id); });

    // Page 1: the action.
    actions_ = new QButtonGroup(this);
    {
        auto* box = new QGroupBox(DatabaseWizard::PageCaption(1));
        auto* layout = new QVBoxLayout(box);
        const char* texts[] = {"&Create New Database", "Add &Existing Database",
                               "Add &tables to existing database"};
        for (int i = 0; i < 3; ++i) {
            auto* option = new QRadioButton(tr(texts[i]));
            actions_->addButton(option, i);
            layout->addWidget(option);
            // The third option is kept because Refresh enables or disables it on its own.
            if (i == 2) addTables_ = option;
        }
        layout->addStretch();
        pageFrames_[1] = box;
    }
    connect(actions_, &QButtonGroup::idClicked, this,
            [this](int id) { wizard_.SetActionOption(id); });

    // Page 2: the Access file.
    {
        auto* box = new QGroupBox(DatabaseWizard::PageCaption(2));
        auto* layout = new QVBoxLayout(box);
        layout->addWidget(new QLabel(tr("Please select Access database file.")));
        auto* row = new QHBoxLayout;
        mdb_ = new SelectingLineEdit;
        auto* browse = new QPushButton(tr("&Browse"));
        row->addWidget(mdb_, 1);
        row->addWidget(browse);
        layout->addLayout(row);
        layout->addStretch();
        // textEdited reports the user's typing only, not setText, so texts written by Refresh do
        // not return to the presenter as edits.
        connect(mdb_, &QLineEdit::textEdited, this,
                [this](const QString& t) { wizard_.SetMdbPath(ToStdString(t)); });
        // The presenter runs the file dialog through the chooser and keeps the outcome; Refresh
        // then brings the path into the box.
        connect(browse, &QPushButton::clicked, this, [this] {
            wizard_.Browse(chooser_);
            Refresh();
        });
        pageFrames_[2] = box;
    }

    // Page 3: the connection.
    {
        auto* box = new QGroupBox(DatabaseWizard::PageCaption(3));
        auto* layout = new QVBoxLayout(box);
        useConString_ = new QCheckBox(tr("Specify &connection string"));
        layout->addWidget(useConString_);
        // The separate fields and the connection string sit in two frames, so that Refresh can
        // swap one for the other as a whole.
        fieldsFrame_ = new QWidget;
        auto* form = new QFormLayout(fieldsFrame_);
        form->setContentsMargins(0, 0, 0, 0);
        serverLabel_ = new QLabel(tr("Server name"));
        server_ = new SelectingLineEdit;
        databaseLabel_ = new QLabel(tr("Database Name"));
        database_ = new SelectingLineEdit;
        user_ = new SelectingLineEdit;
        password_ = new SelectingLineEdit;
        password_->setEchoMode(QLineEdit::Password);
        sspi_ = new QCheckBox(tr("Use &Integrated Security"));
        form->addRow(serverLabel_, server_);
        form->addRow(databaseLabel_, database_);
        form->addRow(tr("User ID"), user_);
        form->addRow(tr("Password"), password_);
        form->addRow(QString(), sspi_);
        layout->addWidget(fieldsFrame_);
        conStringFrame_ = new QWidget;
        auto* conForm = new QFormLayout(conStringFrame_);
        conForm->setContentsMargins(0, 0, 0, 0);
        // A plain line edit, so a click puts the cursor into the long string instead of selecting
        // it all.
        conString_ = new QLineEdit;
        conForm->addRow(tr("Connection string"), conString_);
        layout->addWidget(conStringFrame_);
        test_ = new QPushButton(tr("&Test"));
        auto* testRow = new QHBoxLayout;
        testRow->addStretch();
        testRow->addWidget(test_);
        layout->addLayout(testRow);
        layout->addStretch();
        pageFrames_[3] = box;

        connect(server_, &QLineEdit::textEdited, this,
                [this](const QString& t) { wizard_.SetServer(ToStdString(t)); });
        connect(database_, &QLineEdit::textEdited, this,
                [this](const QString& t) { wizard_.SetDatabase(ToStdString(t)); });
        connect(user_, &QLineEdit::textEdited, this,
                [this](const QString& t) { wizard_.SetUser(ToStdString(t)); });
        connect(password_, &QLineEdit::textEdited, this,
                [this](const QString& t) { wizard_.SetPassword(ToStdString(t)); });
        connect(conString_, &QLineEdit::textEdited, this,
                [this](const QString& t) { wizard_.SetConnectionStringText(ToStdString(t)); });
        // toggled also fires when code changes the box, unlike the signals of the text fields.
        // Refresh blocks the signals of both check boxes for that reason; otherwise this handler
        // would call Refresh from within Refresh.
        connect(sspi_, &QCheckBox::toggled, this, [this](bool on) {
            wizard_.SetUseIntegratedSecurity(on);
            Refresh();
        });
        connect(useConString_, &QCheckBox::toggled, this, [this](bool on) {
            wizard_.SetUseConnectionString(on);
            Refresh();
        });
        connect(test_, &QPushButton::clicked, this, [this] { Step(&DatabaseWizard::Test); });
    }

    // Page 4: the name.
    {
        auto* box = new QGroupBox(DatabaseWizard::PageCaption(4));
        auto* layout = new QVBoxLayout(box);
        auto* form = new QFormLayout;
        name_ = new SelectingLineEdit;
        form->addRow(tr("Corvalin Database Name"), name_);
        layout->addLayout(form);
        status_ = new QLabel;
        layout->addWidget(status_);
        layout->addStretch();
        connect(name_, &QLineEdit::textEdited, this,
                [this](const QString& t) { wizard_.SetName(ToStdString(t)); });
        pageFrames_[4] = box;
    }
    // Added in index order, so a page's place in the stack equals the presenter's page number,
    // which Refresh relies on. Every slot of the array must have been filled above, and the stack
    // takes ownership of the frames.
    for (auto* frame : pageFrames_) pages_->addWidget(frame);

    auto* selections = new QGroupBox(tr("Selections"));
    auto* selectionsLayout = new QVBoxLayout(selections);
    kindSummary_ = new QLabel;
    actionSummary_ = new QLabel;
    selectionsLayout->addWidget(kindSummary_);
    selectionsLayout->addWidget(actionSummary_);

    prev_ = new QPushButton(tr("&Prev"));
    next_ = new QPushButton(tr("&Next"));
    cancel_ = new QPushButton(tr("Cancel"));
    next_->setDefault(true);
    connect(prev_, &QPushButton::clicked, this, [this] { Step(&DatabaseWizard::Prev); });
    // Finished is asked after the step, so the dialog closes only when the presenter has really
    // completed. A Next that fails or merely turns the page leaves it open.
    connect(next_, &QPushButton::clicked, this, [this] {
        Step(&DatabaseWizard::Next);
        if (wizard_.Finished()) accept();
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Listening to rejected rather than to the Cancel button also covers Escape and closing the
    // window, which both end in reject.
    connect(this, &QDialog::rejected, this, [this] { wizard_.Cancel(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(prev_);
    buttons->addWidget(next_);
    buttons->addWidget(cancel_);

    auto* main = new QVBoxLayout(this);
    main->addWidget(pages_, 1);
    main->addWidget(selections);
    main->addLayout(buttons);
    setMinimumSize(420, 360);

    // Lets the presenter show a new status line in the middle of a long step. repaint draws at
    // once, whereas an ordinary update would wait for the event loop, which does not run until the
    // step returns.
    wizard_.repaint = [this] {
        status_->setText(ToQString(wizard_.StatusLine()));
        repaint();
    };
    // A wizard that was already begun keeps its state; only one without a database is started
    // here, so that Refresh has something to show.
    if (!wizard_.WizardDatabase()) wizard_.Begin();
    Refresh();
}

// The wizard outlives its faces.
DatabaseWizardDialog::~DatabaseWizardDialog() {
    // The callback captures this dialog, so a later call from the wizard would otherwise reach a
    // destroyed object.
    wizard_.repaint = nullptr;
}

// Blocks in exec until the dialog is accepted or rejected. The return value of exec is not needed,
// because the presenter's Result tells whether a database was made. With an owner, the dialog
// opens 107 pixels right of and below its window: an owner at (200, 100) puts it at (307, 207).
std::shared_ptr<engine::CVDatabase> DatabaseWizardDialog::AddDatabase() {
    if (parentWidget()) move(parentWidget()->window()->pos() + QPoint(107, 107));
    wizard_.Begin();
    Refresh();
    exec();
    return wizard_.Result();
}

// Takes a presenter method, so that Prev, Next and Test share one sequence. Refresh has to precede
// FocusField: it brings up the right page and enables fields, and a disabled field cannot take the
// focus.
void DatabaseWizardDialog::Step(void (DatabaseWizard::*action)()) {
    (wizard_.*action)();
    Refresh();
    FocusField();
}

void DatabaseWizardDialog::FocusField() {
    switch (wizard_.Focus()) {
        case WizardFocus::MdbPath:
            mdb_->setFocus();
            break;
        case WizardFocus::Server:
            server_->setFocus();
            break;
        case WizardFocus::Database:
            database_->setFocus();
            break;
        case WizardFocus::ConnectionString:
            conString_->setFocus();
            break;
        case WizardFocus::Name:
            name_->setFocus();
            break;
        // The presenter has no wish, so the focus stays where it is.
        case WizardFocus::None:
            break;
    }
}

// Copies the presenter's whole state into the widgets and may be called at any time. Pages that
// are not showing are updated too, so turning a page needs no extra work.
void DatabaseWizardDialog::Refresh() {
    pages_->setCurrentIndex(wizard_.CurrentPage());
    {
        // The blockers last to the end of this block, just long enough to set the choices without
        // the toggled handlers running.
        QSignalBlocker a(kinds_), b(actions_), c(sspi_), d(useConString_);
        // button gives null for an id that no button has, and then the present choice is left as
        // it is.
        if (auto* k = kinds_->button(wizard_.KindOption())) k->setChecked(true);
        if (auto* o = actions_->button(wizard_.ActionOption())) o->setChecked(true);
        sspi_->setChecked(wizard_.UseIntegratedSecurity());
        useConString_->setChecked(wizard_.UseConnectionString());
    }
    addTables_->setEnabled(wizard_.AddTablesEnabled());
    SetTextIfChanged(mdb_, wizard_.MdbPath());
    SetTextIfChanged(server_, wizard_.Server());
    SetTextIfChanged(database_, wizard_.Database());
    SetTextIfChanged(user_, wizard_.User());
    SetTextIfChanged(password_, wizard_.Password());
    SetTextIfChanged(conString_, wizard_.ConnectionStringText());
    server_->setPlaceholderText(ToQString(wizard_.ServerExample()));
    conString_->setPlaceholderText(ToQString(wizard_.ConnectionStringExample()));
    SetTextIfChanged(name_, wizard_.Name());
    // The two frames take opposite values of one flag, so exactly one of them is shown.
    fieldsFrame_->setVisible(!wizard_.UseConnectionString());
    conStringFrame_->setVisible(wizard_.UseConnectionString());
    // The label is hidden along with its box, or it would stand alone in the form.
    serverLabel_->setVisible(wizard_.ServerVisible());
    server_->setVisible(wizard_.ServerVisible());
    databaseLabel_->setText(ToQString(wizard_.DatabaseLabel()));
    user_->setEnabled(wizard_.LoginEnabled());
    password_->setEnabled(wizard_.LoginEnabled());
    sspi_->setVisible(wizard_.IntegratedSecurityVisible());
    test_->setVisible(wizard_.TestVisible());
    status_->setText(ToQString(wizard_.StatusLine()));
    kindSummary_->setText(ToQString(wizard_.KindSummary()));
    actionSummary_->setText(ToQString(wizard_.ActionSummary()));
    prev_->setVisible(wizard_.PrevVisible());
    // The presenter's caption is compared as plain text and only picks between two translated
    // captions with shortcut keys; anything other than Save shows as Next.
    next_->setText(wizard_.NextCaption() == "Save" ? tr("&Save") : tr("&Next"));
}

}  // namespace corvalin::config_app
