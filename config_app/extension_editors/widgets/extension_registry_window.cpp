/*
 * Shows the extension registry as a list with a details panel and turns button clicks into calls
 * on the ExtensionRegistry, which holds the data and makes the decisions. Push and PushDetails
 * copy registry state into the widgets, and Pull copies the edited details back just before a
 * save. The widgets are not read at any other time, so a registry call that changes state must be
 * followed by a push. Manage runs the whole dialog and reports whether it ended with Ok.
 */
#include "config_app/extension_editors/widgets/extension_registry_window.h"

#include <utility>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace corvalin::config_app {

namespace {
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Starts in the AddIns folder beside the program. A cancelled file dialog gives an empty string.
// The pattern is listed in both cases for file systems that tell them apart.
std::string PickDescriptionFile(QWidget* owner) {
    const QString folder =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("AddIns"));
    return QFileDialog::getOpenFileName(owner, QObject::tr("Select Corvalin Extension"), folder,
                                        QObject::tr("Corvalin Extension (*.CVX *.cvx)"))
        .toStdString();
}
}  // namespace

ExtensionRegistryWindow::ExtensionRegistryWindow(ExtensionRegistry& registry, QWidget* owner,
                                                 std::function<std::string()> pickFile)
    : QDialog(owner), registry_(registry), pickFile_(std::move(pickFile)) {
    // The default picker is used only when the caller gave none; a caller can thus supply a path
    // without a file dialog.
    if (!pickFile_) pickFile_ = [this] { return PickDescriptionFile(this); };
    setWindowTitle(tr("Manage Extensions"));
    setModal(true);

    list_ = new QListWidget;
    // itemClicked comes from the user's mouse and not from setCurrentRow, so refilling the list in
    // Push does not select again in the registry.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        registry_.Select(list_->row(item));
        PushDetails();
    });
    // Buttons are made without a parent; the layouts they are added to give them one, and with it
    // an owner.
    auto button = [this](const char* text, auto action) {
        auto* b = new QPushButton(tr(text));
        connect(b, &QPushButton::clicked, this, action);
        return b;
    };
    auto* load = button("Load", [this] {
        // An empty path means nothing was picked. The widgets are refreshed only when the registry
        // accepted the file.
        const std::string file = pickFile_();
        if (!file.empty() && registry_.Load(file)) Push();
    });
    // The new extension has no row yet, so the list loses its highlight and only the details are
    // refreshed.
    auto* add = button("Add", [this] {
        registry_.Add();
        list_->clearSelection();
        PushDetails();
        name_->setFocus();
    });
    auto* remove = button("Remove", [this] {
        if (registry_.Remove()) Push();
    });
    // accept does not emit rejected, so the handler below does not undo the Ok.
    auto* ok = button("Ok", [this] {
        registry_.Ok();
        ok_ = true;
        accept();
    });
    auto* cancel = button("Cancel", [this] { reject(); });
    // Cancel and the window's close button alike re-read the configuration.
    connect(this, &QDialog::rejected, this, [this] {
        ok_ = false;
        registry_.Cancel();
    });

    name_ = new QLineEdit;
    description_ = new QLineEdit;
    config_ = new QLineEdit;
    run_ = new QLineEdit;
    usesQB_ = new QCheckBox(tr("Uses QuickBooks"));
    usesDB_ = new QCheckBox(tr("Uses Database"));
    details_ = new QGroupBox(tr("Details"));
    auto* form = new QFormLayout;
    form->addRow(tr("Name"), name_);
    form->addRow(tr("Description"), description_);
    form->addRow(tr("Config ProgID"), config_);
    form->addRow(tr("Run ProgID"), run_);
    form->addRow(usesQB_);
    form->addRow(usesDB_);
    auto* logging = new QGroupBox(tr("Logging"));
    auto* logLayout = new QVBoxLayout(logging);
    const char* logTexts[] = {"None", "Common log", "Seperate log for each task"};
    // The index of a button is the LogFileUsage value it stands for: the third text is value 2.
    // Reordering the texts would change the meaning of stored values. Sharing one group box makes
    // the buttons exclude each other.
    for (int i = 0; i < 3; ++i) {
        log_[i] = new QRadioButton(tr(logTexts[i]));
        logLayout->addWidget(log_[i]);
    }
    auto* save = button("Save", [this] {
        // The registry saves its own fields, so the edited texts have to be pulled in first.
        Pull();
        // Read before Save, which can end the adding state. A saved addition needs a new row in
        // the list; a saved edit does not, since its name box was disabled.
        const bool adding = registry_.NameEnabled();
        if (registry_.Save()) {
            if (adding) Push();
            return;
        }
        // A refused save leaves the typed texts in place and moves the focus to the box the
        // registry names.
        switch (registry_.Focus()) {
            case ExtensionRegistry::Field::Name:
                name_->setFocus();
                break;
            case ExtensionRegistry::Field::ConfigProgId:
                config_->setFocus();
                break;
            case ExtensionRegistry::Field::RunProgId:
                run_->setFocus();
                break;
            default:
                break;
        }
    });
    revert_ = button("Revert", [this] {
        registry_.Revert();
        PushDetails();
    });
    auto* detailButtons = new QHBoxLayout;
    detailButtons->addStretch();
    detailButtons->addWidget(save);
    detailButtons->addWidget(revert_);
    auto* detailLayout = new QVBoxLayout(details_);
    detailLayout->addLayout(form);
    detailLayout->addWidget(logging);
    detailLayout->addLayout(detailButtons);

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(tr("Loaded Extensions")));
    left->addWidget(list_);
    auto* listButtons = new QHBoxLayout;
    for (auto* b : {load, add, remove}) listButtons->addWidget(b);
    left->addLayout(listButtons);
    auto* closeButtons = new QHBoxLayout;
    closeButtons->addStretch();
    closeButtons->addWidget(ok);
    closeButtons->addWidget(cancel);
    auto* top = new QHBoxLayout;
    top->addLayout(left);
    top->addWidget(details_, 1);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addLayout(closeButtons);
    setMinimumSize(620, 400);
}

void ExtensionRegistryWindow::Push() {
    list_->clear();
    for (const auto& name : registry_.Names()) list_->addItem(Q(name));
    // A negative selection means no entry, and the refilled list then gets no current row from
    // here.
    if (registry_.Selected() >= 0) list_->setCurrentRow(registry_.Selected());
    PushDetails();
}

void ExtensionRegistryWindow::PushDetails() {
    details_->setVisible(registry_.DetailsVisible());
    // Each text shown from its start: a long description would otherwise open on its end.
    for (auto [edit, text] :
         {std::pair{name_, &registry_.Name}, std::pair{description_, &registry_.Description},
          std::pair{config_, &registry_.ConfigProgId}, std::pair{run_, &registry_.RunProgId}}) {
        edit->setText(Q(*text));
        edit->setCursorPosition(0);
    }
    usesQB_->setChecked(registry_.UsesQB);
    usesDB_->setChecked(registry_.UsesDB);
    // The value indexes an array of three, so anything else falls back to the first button: 2
    // checks the third, while 3 or -1 checks "None". A later Pull would then store 0.
    log_[registry_.LogFileUsage >= 0 && registry_.LogFileUsage < 3 ? registry_.LogFileUsage : 0]
        ->setChecked(true);
    name_->setEnabled(registry_.NameEnabled());
    revert_->setEnabled(registry_.RevertEnabled());
}

// The counterpart of PushDetails for the editable values; both must be extended when a detail is
// added.
void ExtensionRegistryWindow::Pull() {
    registry_.Name = name_->text().toStdString();
    registry_.Description = description_->text().toStdString();
    registry_.ConfigProgId = config_->text().toStdString();
    registry_.RunProgId = run_->text().toStdString();
    registry_.UsesQB = usesQB_->isChecked();
    registry_.UsesDB = usesDB_->isChecked();
    for (int i = 0; i < 3; ++i)
        if (log_[i]->isChecked()) registry_.LogFileUsage = i;
}

// Resets the outcome and opens the registry before its state is pushed, so a reused window does
// not show or report an earlier use.
void ExtensionRegistryWindow::Prepare() {
    ok_ = false;
    registry_.Open();
    Push();
}

// Selecting a row from code emits no click, so the registry is told directly and the details are
// refreshed here.
void ExtensionRegistryWindow::SelectRow(int row) {
    list_->setCurrentRow(row);
    registry_.Select(row);
    PushDetails();
}

bool ExtensionRegistryWindow::Manage() {
    // Placed 107 pixels right of and below the owner's window, so one at (100, 50) puts this
    // dialog at (207, 157).
    if (parentWidget()) move(parentWidget()->window()->pos() + QPoint(107, 107));
    Prepare();
    // Blocks until the dialog closes. The outcome is taken from ok_, which the Ok button sets and
    // a rejection clears.
    exec();
    return ok_;
}

}  // namespace corvalin::config_app
