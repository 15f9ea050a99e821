// The mirror's table in which an update keeps what it sends until the mirror has the company's
// answer (cv_intent), as the real runner meets it when it is not what it must be: a table of
// the user's own under that name in a mirror of an earlier version, the table without the key
// by which a run claims a row, the table removed after the program made it. Each is said in the
// task's status, an error row and a log line; no update sends a row while it lasts.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/config/cv_task.h"
#include "tests/service/runner_world.h"

namespace corvalin::service {
namespace {

using corvalin::testing::Backend;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::UpdateWorld;

class CvRunnerIntentTableTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_.SetUp());
        world_.AddTask("Load", engine::cvOperPopulate, {"Customer"});
    }

    // How many invoices of that reference the company holds.
    size_t InCompany(const std::string& ref) {
        const auto invoices = world_.CompanyInvoices();
        const auto it = invoices.find(ref);
        return it == invoices.end() ? 0 : it->second.size();
    }
    // The run's error rows under the intent table's name.
    std::string TableErrors() {
        std::string text;
        for (const auto& row : world_.mirror_.Rows(
                 "SELECT Error_Desc FROM error_table WHERE Error_Table = 'cv_intent'")) {
            text += row[0] + "\n";
        }
        return text;
    }
    // A run of the due update that fails saying `what`, in its status, its error row (its
    // text cut to 200 characters, which hold `remedy` too) and the log, and sends nothing.
    // A load says the same of the table, never that changes an update sent are unsettled.
    void ExpectRefused(const std::string& what, const std::string& remedy,
                       const std::string& pendingRef) {
        if (what.find("not this program's") != std::string::npos ||
            what.find("no unique key") != std::string::npos) {
            const std::string loaded = world_.RunHere("Load");
            EXPECT_THAT(loaded, HasSubstr(what));
            EXPECT_THAT(loaded, Not(HasSubstr("not settled")));
            EXPECT_THAT(TableErrors(), HasSubstr(remedy));
        }
        const std::string status = world_.RunDueTask();
        EXPECT_THAT(status, StartsWith("Failed"));
        EXPECT_THAT(status, HasSubstr(what));
        EXPECT_THAT(TableErrors(), HasSubstr(what));
        EXPECT_THAT(TableErrors(), HasSubstr(remedy));
        EXPECT_THAT(world_.env_.LogText(), HasSubstr(what));
        EXPECT_EQ(InCompany(pendingRef), 0u) << "nothing sent";
        EXPECT_EQ(
            world_.mirror_.Value("SELECT Status FROM invoice WHERE RefNumber = ?", {pendingRef}),
            "ADD");
    }

    UpdateWorld world_{GetParam()};
};

TEST_P(CvRunnerIntentTableTest, ATableThatIsNotWholeIsToldAndNoUpdateClaimsARowInIt) {
    corvalin::testing::TestMirror& mirror = world_.mirror_;
    world_.AddPendingInvoice("TMP-1", "R-1");

    // A mirror of an earlier version, made before the table, in which the user keeps a table
    // of that name: told as not this program's, never read as unsettled changes.
    mirror.Exec("DROP TABLE cv_intent");
    mirror.Exec("CREATE TABLE cv_intent (Note VARCHAR(50))");
    ExpectRefused("The mirror's table cv_intent is not this program's",
                  "Rename it if it is your own table (an update then makes this program's), or "
                  "give it the columns it lacks: MessageSetID",
                  "R-1");
    // Renamed by its user: the next update makes the program's own table, and sends.
    mirror.Exec("ALTER TABLE cv_intent RENAME TO my_notes");
    EXPECT_EQ(world_.RunHere(testing::kUpdateTask), "") << world_.env_.LogText();
    EXPECT_EQ(InCompany("R-1"), 1u);

    // Without the key by which a run claims a row (a server that refused it, or taken away):
    // no update claims a row in it.
    world_.AddPendingInvoice("TMP-2", "R-2");
    mirror.Exec(GetParam() == Backend::SQLite ? "DROP INDEX UX_cv_intent_row"
                                              : "DROP INDEX UX_cv_intent_row ON cv_intent");
    // A MySQL table may first need the row format that can index the key.
    ExpectRefused("The mirror's table cv_intent has no unique key on (TableName, RowKey)",
                  GetParam() == Backend::SQLite
                      ? "Make it: CREATE UNIQUE INDEX UX_cv_intent_row ON cv_intent (TableName, "
                        "RowKey)."
                      : "Make it: ALTER TABLE cv_intent ROW_FORMAT=DYNAMIC; CREATE UNIQUE INDEX "
                        "UX_cv_intent_row ON cv_intent (TableName, RowKey).",
                  "R-2");

    // Removed after the program made it, with whatever it held: told by the task that finds
    // it, which makes it again; the next update sends.
    mirror.Exec("DROP TABLE cv_intent");
    ExpectRefused("The table cv_intent this program made in the mirror was removed",
                  "compare them with its records before an update runs.", "R-2");
    EXPECT_TRUE(mirror.connection()->TableExists("cv_intent"));
    EXPECT_EQ(world_.RunHere(testing::kUpdateTask), "") << world_.env_.LogText();
    EXPECT_EQ(InCompany("R-1"), 1u);
    EXPECT_EQ(InCompany("R-2"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerIntentTableTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
