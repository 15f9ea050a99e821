// Every table of a real mirror, of each kind the program makes (a desktop file copied from the
// built-in template, one made by the desktop builder, a database on the MariaDB test server;
// US and Canadian tables), is refused as a report table by the new-task wizard, the task
// editor and the report storage, and stays as it was.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config_app/task_editors/new_task_wizard.h"
#include "config_app/task_editors/task_editor.h"
#include "engine/config/cv_task_statuses.h"
#include "mirror/engine/mirror_enums.h"
#include "mirror/engine/report_storage.h"
#include "mirror/engine/rk_database.h"
#include "platform/accounting/qb_report.h"
#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "service/shared_data.h"
#include "tests/config_app_task_editors/editor_fixture.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/temp_dir.h"

namespace corvalin::config_app {
namespace {

// Builds a mirror in one of six ways (three kinds, each US and Canadian), reads its table names
// over a live connection and offers each name as a report table in turn to the wizard, the task
// editor and the storage call. The mirror has to be built first, since both the list of names and
// the storage calls go through its connection. The wizard and the editor work on the configured
// database "Mirror", while the storage call goes to the mirror just built. Both are set up once
// before the loop, so each refusal must leave them ready for the next name.
enum class MirrorKind { DesktopTemplate, DesktopBuilder, MariaDB };

struct Case {
    MirrorKind kind;
    bool canadian;
};

// The enum value indexes the array, so the strings must stay in the order of MirrorKind.
// Case{DesktopBuilder, true} gives "DesktopBuilderCanadian". GoogleTest needs these names to be
// unique and free of blanks.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    const char* kinds[] = {"DesktopTemplate", "DesktopBuilder", "MariaDB"};
    return std::string(kinds[int(info.param.kind)]) + (info.param.canadian ? "Canadian" : "US");
}

class MirrorTablesRefusedTest : public testing::EditorTest,
                                public ::testing::WithParamInterface<Case> {
  protected:
    // Builds the mirror of this case as the program would and opens a connection to it.
    void BuildMirror() {
        mirror::RkDatabase engine;
        engine.Connect("Report table test", "");
        // Set before any table is created, so that the calls below make the US or the Canadian
        // tables.
        engine.SetDBVersion(GetParam().canadian ? mirror::CanadianVersion : mirror::USVersion);
        std::string connectionString;
        switch (GetParam().kind) {
            case MirrorKind::DesktopTemplate:
            case MirrorKind::DesktopBuilder: {
                const std::string path = dir_.file("mirror.db").string();
                if (GetParam().kind == MirrorKind::DesktopTemplate)
                    ASSERT_EQ(engine.CreateDataBase2(path, "", mirror::Access2000, true), 0);
                else
                    ASSERT_EQ(engine.CreateDataBase(path, true), 0);
                connectionString = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path;
                break;
            }
            case MirrorKind::MariaDB:
                server_ = std::make_unique<corvalin::testing::ScratchMariaDb>();
                // The scratch database exists already, so tables are only added to it; the desktop
                // kinds create their file as well.
                ASSERT_EQ(engine.AddTablesToDatabase(server_->name(), server_->ConnectionString())
                              .ToLong(),
                          0);
                connectionString = server_->ConnectionString();
                break;
        }
        // From here the kinds differ only in the connection string.
        connection_ = std::make_shared<db::Connection>();
        connection_->Open(connectionString);
    }

    corvalin::testing::TempDir dir_;
    std::unique_ptr<corvalin::testing::ScratchMariaDb> server_;
    // Members are destroyed in reverse order, so the connection is released before the scratch
    // server and the temporary folder it may depend on.
    std::shared_ptr<db::Connection> connection_;
};

TEST_P(MirrorTablesRefusedTest, EveryTableOfTheMirrorIsRefusedAsAReportTable) {
    // A failed ASSERT inside BuildMirror leaves only that function. This wrapper ends the test
    // too, before the connection is used.
    ASSERT_NO_FATAL_FAILURE(BuildMirror());
    const std::vector<std::string> tables = connection_->TableNames();
    // Without a lower bound the loop below could pass on an empty or nearly empty list.
    ASSERT_GT(tables.size(), 80u);

    AddTargets();
    auto task = config_->Tasks()->Add("Report");
    task->QBFile = env_.Company();
    task->DatabaseName = "Mirror";
    task->Operation = engine::cvOperReport;
    // A name that is no mirror table, so the check after the loop can tell whether a refused save
    // changed the task.
    task->ReportTable = "plreport";
    task->ReportXML = testing::MakeReport()->XML();
    NewTaskWizard wizard(*config_, testing::SomeTables(), Services());
    wizard.Begin();
    ASSERT_TRUE(wizard.Activate());
    wizard.Next();
    ASSERT_EQ(wizard.Page(), 2);
    wizard.Sections().SelectOperation(4);
    // With a report chosen, the table name is the one thing left to hold the wizard on page 2.
    nextReport_ = testing::MakeReport();
    wizard.Sections().ChooseReport();
    TaskEditor editor(
        *config_, testing::SomeTables(), Services(), [] { return int32_t(service::cvStateIdle); },
        std::make_shared<engine::CVTaskStatuses>());
    editor.Load("Report");

    accounting::QBReport report;
    mirror::ReportSession session;
    for (const std::string& table : tables) {
        SCOPED_TRACE(table);
        EXPECT_TRUE(mirror::IsMirrorTableName(table));

        // Cleared before each attempt, so the comparison of the whole list also proves that
        // exactly one message was shown.
        prompter_->messages.clear();
        wizard.Sections().ReportTable = table;
        wizard.Next();
        EXPECT_EQ(wizard.Page(), 2);
        ASSERT_EQ(Texts(), std::vector<std::string>{mirror::MirrorTableNameMessage(table)});

        prompter_->messages.clear();
        editor.Sections().ReportTable = table;
        EXPECT_FALSE(editor.Save());
        ASSERT_EQ(Texts(), std::vector<std::string>{mirror::MirrorTableNameMessage(table)});

        // Both replacing and appending must be refused. ADD_FAILURE is reached only when the call
        // returns normally, and an exception of another type would fail the test as well.
        for (bool append : {false, true}) {
            bool cancel = false;
            try {
                mirror::SaveRawReport(session, table, report, connection_, false, append, cancel,
                                      10, true);
                ADD_FAILURE() << "stored a report over the mirror's table";
            } catch (const com::ComError& e) {
                EXPECT_EQ(e.number, mirror::kErrMirrorReportTableName);
            }
        }
    }
    EXPECT_EQ(config_->Tasks()->Item("Report")->ReportTable, "plreport");
    // The same names in the same order: no table was added, dropped or renamed by the attempts.
    EXPECT_EQ(connection_->TableNames(), tables);
}

INSTANTIATE_TEST_SUITE_P(Mirrors, MirrorTablesRefusedTest,
                         ::testing::Values(Case{MirrorKind::DesktopTemplate, false},
                                           Case{MirrorKind::DesktopTemplate, true},
                                           Case{MirrorKind::DesktopBuilder, false},
                                           Case{MirrorKind::DesktopBuilder, true},
                                           Case{MirrorKind::MariaDB, false},
                                           Case{MirrorKind::MariaDB, true}),
                         CaseName);

}  // namespace
}  // namespace corvalin::config_app
