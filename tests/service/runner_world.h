#pragma once
// A world in which the real runner program works on a mirror: a generated company, a mirror
// (a desktop file or a database on the private MariaDB server) and a configuration whose one
// task, due now, updates the mirror's invoices into the company. Tests add tasks of their own
// (run by hand, or due), pending rows, and changes made in the company as its user would.
//
//   UpdateWorld world(Backend::SQLite);
//   world.SetUp();
//   world.AddPendingInvoice("TMP-1", "REF-1");
//   world.RunToSuccess();              // a real cvrunner runs the due task, then stops
//   world.RunHere("Load");             // a task run in this process, as cvconfig runs one
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "tests/service/service_test_env.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/mirror_fixtures.h"

namespace corvalin::accounting {
class QBConnection;
}
namespace corvalin::db {
class Connection;
}
namespace corvalin::testing {
class OtherProgram;
}

namespace corvalin::service::testing {

// The due task of the world: it updates the invoice table.
inline constexpr const char* kUpdateTask = "Push";

// One run of the real cvrunner in the world's namespace and data folder, its scheduler's first
// look after 0.2 s; killed if the test leaves it running. `extra`: further variables of its
// environment ("NAME=value"), which replace inherited ones (the test hooks
// CORVALIN_TEST_PAUSE_*, a second data folder).
class ScheduledRunner : public ChildProcess {
  public:
    explicit ScheduledRunner(const ServiceEnv& env, std::vector<std::string> extra = {});

  private:
    static std::vector<std::string> Environment(const ServiceEnv& env,
                                                std::vector<std::string> extra);
};

class UpdateWorld {
  public:
    explicit UpdateWorld(corvalin::testing::Backend backend);

    // The company (120 records of each kind), the mirror (every table, empty) and the
    // configuration: database "Mirror", the due task kUpdateTask on the invoice table.
    void SetUp();

    // A task of the configuration on the world's company and mirror, run by hand only (no
    // repeat) unless the test makes it due. Saved at once.
    void AddTask(const std::string& name, int32_t operation,
                 const std::vector<std::string>& tables);
    // The tables of the due task.
    void SetUpdateTables(const std::vector<std::string>& tables);

    // A pending add of an invoice under a temporary key, with one line of the world's item.
    void AddPendingInvoice(const std::string& key, const std::string& ref);

    // A connection to the company, as another program of the company's user opens one.
    std::shared_ptr<accounting::QBConnection> Company();
    // Adds a record of `kind` ("ItemService") to the company as its user would: the values
    // by their element paths below the add, in the request's order ({"Name", "Tools"},
    // {"ParentRef/FullName", "Hardware"}). The new record's ListID or TxnID; a refusal fails
    // the test.
    std::string AddToCompany(const std::string& kind,
                             const std::vector<std::pair<std::string, std::string>>& values);
    // Adds a record of `kind` as the company's user would, the add aggregate's content given
    // as XML (repeated aggregates, several lines, which AddToCompany cannot make). The new
    // record's TxnID or ListID; a refusal fails the test.
    std::string AddXmlToCompany(const std::string& kind, const std::string& content);
    // Modifies a record of the company (its ListID or TxnID) as its user would: its current
    // edit sequence, then the values as AddToCompany takes them ({"Name", "New name"} renames
    // a list entry). A refusal fails the test.
    void ModifyInCompany(const std::string& kind, const std::string& key,
                         const std::vector<std::pair<std::string, std::string>>& values);
    // Deletes a record of the company (its ListID or TxnID) as its user would. A refusal fails
    // the test.
    void DeleteInCompany(const std::string& kind, const std::string& key);
    // The company's transaction of a kind ("Invoice") by its TxnID, with its lines; empty
    // when the company holds none.
    pugi::xml_document CompanyTransaction(const std::string& kind, const std::string& txnId);
    // Another program in the middle of a write to the company file, which it holds until it
    // is closed (or goes): a runner's next change to the company waits for it, reads go on.
    std::unique_ptr<corvalin::testing::OtherProgram> HoldCompanyForWriting();
    // The company's invoices: RefNumber -> the memo of each invoice carrying it.
    static std::map<std::string, std::vector<std::string>> CompanyInvoices(
        const std::shared_ptr<accounting::QBConnection>& connection);
    std::map<std::string, std::vector<std::string>> CompanyInvoices();

    // The last run status of a task (the due task by default).
    std::string Status(const std::string& task = kUpdateTask);

    // Intents open in the mirror (a change sent whose answer or read-back is not settled).
    bool MirrorHoldsAnIntent();
    // Waits until no session holds the lock of an intent's owner: a server notices a killed
    // runner's connection only once its socket is closed. The kernel drops a desktop file's
    // locks with the process.
    void WaitOwnersEnded();

    // Waits until `done`, for as long as the runner makes progress: its log grows, the
    // company's invoices change or the mirror's settled invoices do. Only a runner that does
    // none of these for `still` (a hang) ends the wait with false; a busy machine only makes
    // it longer.
    bool WaitOnProgress(const std::function<bool()>& done,
                        std::chrono::seconds still = std::chrono::seconds(300));

    // Runs the runner until the due task has ended, then stops it; the run must have
    // succeeded, with no error rows and no intent left.
    void RunToSuccess();
    // Makes a task that has run due again, as if it never had: its entry in the status file
    // goes, so the next runner runs it and RunToSuccess waits for that run.
    void DueAgain(const std::string& task = kUpdateTask);
    // Makes the due task due again, runs the runner until the task has ended, whatever its
    // outcome, then stops it; the task's last run status ("Success", "Failed: ...").
    std::string RunDueTask();
    // The due task made an `operation` of `tables` in the settings, then RunDueTask.
    std::string RunDueTaskAs(int32_t operation, const std::vector<std::string>& tables);
    // Makes the due task due again and runs a runner that is killed where the test hook `pause`
    // ("CORVALIN_TEST_PAUSE_AFTER_COMMIT") first stops it; waits until its sessions have ended.
    void RunDueTaskKilledAt(const std::string& pause);

    // Holds the mirror as another session could, so that the runner's next write into it
    // waits: the next row stops between the company's commit and the mirror's bookkeeping.
    class Hold {
      public:
        explicit Hold(UpdateWorld& world);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        std::shared_ptr<db::Connection> connection_;
    };
    // Makes what Hold needs in the mirror; once, before the first Hold.
    void PrepareHold();

    // Runs a task of the configuration in this process, as the desktop program's Run3 does
    // (under `appName` when given); its outcome, empty for success.
    std::string RunHere(const std::string& task, const std::string& appName = "");

    corvalin::testing::Backend backend_;
    ServiceEnv env_;
    corvalin::testing::TestMirror mirror_;
    std::string company_;
    // A customer and a service item of the company, by full name.
    std::string customer_;
    std::string item_;
};

// qbXML text for the company requests tests write: a reference by its FullName, and an
// element holding a value.
inline std::string Ref(const char* element, const std::string& name) {
    return std::string("<") + element + "><FullName>" + name + "</FullName></" + element + ">";
}

inline std::string El(const char* element, const std::string& value) {
    return std::string("<") + element + ">" + value + "</" + element + ">";
}

}  // namespace corvalin::service::testing
