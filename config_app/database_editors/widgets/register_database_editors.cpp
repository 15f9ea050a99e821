#include "config_app/database_editors/widgets/register_database_editors.h"

#include <memory>

#include "config_app/database_editors/widgets/company_file_dialog_widget.h"
#include "config_app/database_editors/widgets/database_pane_widget.h"
#include "config_app/database_editors/widgets/database_wizard_dialog.h"
#include "config_app/database_editors/widgets/error_viewer_dialog.h"
#include "mirror/engine/rk_database.h"
#include "updater/common/database_master.h"

namespace corvalin::config_app {

namespace {

// Holds the presenter so that it is built before the face that shows it (bases are built
// in the order they are listed).
struct PaneHolder {
    explicit PaneHolder(DatabaseEditorsContext context) : presenter(std::move(context)) {}
    DatabasePane presenter;
};

// The pane of database items: made once, shown for whichever database is selected.
class DatabaseItemPane : private PaneHolder, public DatabasePaneWidget, public ItemPane {
  public:
    DatabaseItemPane(DatabaseEditorsContext context, QWidget* parent)
        : PaneHolder(context), DatabasePaneWidget(presenter, parent) {
        presenter.showErrorViewer = [this, context](std::shared_ptr<db::Recordset> records) {
            ShowErrorEntry(context, window(), std::move(records));
        };
    }
    QWidget* Widget() override { return this; }
    void ShowItem(const std::string& name) override { SetDB(name); }
    void Hidden() override { presenter.Release(); }
};

// Keeps the program's one wizard with the main window, so its fields keep their contents from
// one use to the next and it goes when the window goes.
class WizardKeeper : public QObject {
  public:
    WizardKeeper(DatabaseEditorsContext context, QObject* owner)
        : QObject(owner), wizard(std::move(context)) {
        setObjectName(QStringLiteral("DatabaseWizardKeeper"));
    }
    DatabaseWizard wizard;
};

}  // namespace

DatabaseEditorsContext DatabaseEditorsContextFor(const EditorContext& context) {
    // The program's shared objects when it has them, else ones of these editors' own.
    DatabaseEditorsContext result = MakeStandaloneContext(context.config, context.prompter);
    if (context.mirrorEngine) {
        result.mirrorEngine = [make = context.mirrorEngine]() -> mirror::RkDatabase& {
            return *make();
        };
    }
    if (context.updater) {
        result.updater = [make = context.updater]() -> updater::DatabaseMaster& { return *make(); };
    }
    UseQtBusyPointer(result);
    return result;
}

void RegisterDatabaseEditors(EditorRegistry& registry) {
    registry.RegisterEditor(EditorItem::Database, EditorVerb::New, [](EditorContext& context) {
        WizardKeeper* keeper = nullptr;
        std::unique_ptr<WizardKeeper> ownKeeper;
        if (context.parent) {
            keeper = context.parent->findChild<WizardKeeper*>(
                QStringLiteral("DatabaseWizardKeeper"), Qt::FindDirectChildrenOnly);
            if (!keeper)
                keeper = new WizardKeeper(DatabaseEditorsContextFor(context), context.parent);
        } else {
            ownKeeper = std::make_unique<WizardKeeper>(DatabaseEditorsContextFor(context), nullptr);
            keeper = ownKeeper.get();
        }
        DatabaseWizardDialog dialog(keeper->wizard, context.parent);
        EditorOutcome outcome;
        outcome.database = dialog.AddDatabase();
        outcome.saved = outcome.database != nullptr;
        return outcome;
    });
    registry.RegisterEditor(EditorItem::CompanyFile, EditorVerb::New, [](EditorContext& context) {
        CompanyFileDialog dialog(DatabaseEditorsContextFor(context));
        CompanyFileDialogWidget face(dialog, context.parent);
        EditorOutcome outcome;
        outcome.company = face.AddCompany();
        outcome.saved = outcome.company != nullptr;
        return outcome;
    });
    registry.RegisterPane(ekDatabase, [](EditorContext& context) -> ItemPane* {
        return new DatabaseItemPane(DatabaseEditorsContextFor(context), context.parent);
    });
}

}  // namespace corvalin::config_app
