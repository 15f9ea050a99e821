/*
 * Drives a real runner process against a generated company file and a mirror database, and reads
 * the outcome back for the test. SetUp writes the company and the configuration that later calls
 * load, change and save again. Tests put pending rows in the mirror or send requests to the
 * company, then start a ScheduledRunner and poll through WaitOnProgress. Test and runner share no
 * memory: they meet in the status file, the log, the company file and the mirror. A run is seen as
 * ended by the status text on disk, so an old entry has to go before the same task is awaited
 * again.
 */
#include "tests/service/runner_world.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/config/cv_config.h"
#include "engine/config/cv_task_statuses.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/com_error.h"
#include "platform/company/testing/company_generator.h"
#include "platform/db/connection.h"
#include "platform/qbxml/qbxml_data.h"
#include "service/cv_manager.h"
#include "tests/support/other_program.h"
#include "tests/support/test_company.h"

namespace corvalin::service::testing {

namespace fs = std::filesystem;
using corvalin::testing::Backend;

ScheduledRunner::ScheduledRunner(const ServiceEnv& env, std::vector<std::string> extra)
    : ChildProcess({CVRUNNER_PATH, "0.2"}, Environment(env, std::move(extra))) {}

// Builds the child's whole environment: the inherited variables that are kept, then the world's
// namespace unless the caller gave one, then the caller's own. Dropping an inherited variable that
// `extra` also names leaves one entry per name, so the result does not depend on which duplicate
// the child would read.
std::vector<std::string> ScheduledRunner::Environment(const ServiceEnv& env,
                                                      std::vector<std::string> extra) {
    // Compares names with their equals sign included: "PATH=/bin" is cut to "PATH=", which matches
    // "PATH=/usr" in `extra` but not "PATHS=/x".
    auto given = [&](const std::string& variable) {
        const std::string name = variable.substr(0, variable.find('=') + 1);
        return std::any_of(extra.begin(), extra.end(),
                           [&](const std::string& v) { return v.rfind(name, 0) == 0; });
    };
    std::vector<std::string> variables;
    for (std::string& v : CurrentEnvironment()) {
        // A namespace or pause hook set in the shell that started the tests must not reach the
        // runner: it would join another namespace or stop at a point this test did not ask for.
        if (v.rfind("CORVALIN_IPC_NAMESPACE=", 0) != 0 && v.rfind("CORVALIN_TEST_PAUSE_", 0) != 0 &&
            !given(v)) {
            variables.push_back(std::move(v));
        }
    }
    if (!given("CORVALIN_IPC_NAMESPACE=")) {
        variables.push_back("CORVALIN_IPC_NAMESPACE=" + env.IpcNamespace());
    }
    for (std::string& v : extra) variables.push_back(std::move(v));
    return variables;
}

UpdateWorld::UpdateWorld(Backend backend) : backend_(backend), mirror_(backend) {}

// Builds the world in order: the company first, because the customer and item names are read from
// it, then the configuration that points at both company and mirror. The assertions leave this
// method alone, so a caller that goes on after a failure has an incomplete world.
void UpdateWorld::SetUp() {
    RegisterServiceClasses();
    company_ = (env_.Root() / "company.qbc").string();
    company::GeneratorOptions options;
    options.size = 120;
    company::GenerateCompany(company_, options);
    {
        auto connection = Company();
        customer_ = corvalin::testing::FirstField(connection, "CustomerQueryRq", "FullName");
        item_ = corvalin::testing::FirstField(connection, "ItemServiceQueryRq", "FullName");
        connection->Close();
    }
    ASSERT_FALSE(customer_.empty());
    ASSERT_FALSE(item_.empty());
    engine::CVConfig config;
    auto database = config.Databases()->Add("Mirror");
    // A SQLite mirror is configured by its file path alone, under the desktop database type. A
    // MariaDB mirror needs the server's host, port and login, plus the database name, which is
    // taken from the fixture's connection string.
    if (backend_ == Backend::SQLite) {
        database->SetDBTypeNumber(engine::cvDBTypeAccess);
        database->SetDBName(mirror_.path());
    } else {
        const auto server = corvalin::testing::MariaDbFromEnvironment();
        ASSERT_TRUE(server);
        const std::string text = mirror_.ConnectionString();
        // The 9 is the length of "DATABASE=", so `at` is where the name starts. In
        // "DATABASE=m1;UID=x" it is 9, the next semicolon is at 11, and substr(9, 2) gives "m1".
        // With no semicolon after the name, the count is huge and substr stops at the end of the
        // text.
        const size_t at = text.find("DATABASE=") + 9;
        database->SetDBTypeNumber(engine::cvDBTypeMySQL);
        database->SetDBName(text.substr(at, text.find(';', at) - at));
        database->DBServer = server->host;
        database->DBPort = std::to_string(server->port);
        database->DBUser = server->user;
        database->DBPassword = server->password;
    }
    auto task = config.Tasks()->Add(kUpdateTask);
    task->Operation = engine::cvOperUpdateQB;
    task->QBFile = company_;
    task->DatabaseName = "Mirror";
    task->SetTables({"Invoice"});
    task->RepeatUnits = engine::cvRptHours;
    task->RepeatInterval = 5;
    // A start time long past makes the task due at once, and the five-hour repeat keeps it from
    // coming due a second time during a test.
    task->StartTime = com::OleDate::FromCivil(2020, 1, 1, 0, 0, 0);
    ASSERT_EQ(config.Save(), 0);
}

void UpdateWorld::AddTask(const std::string& name, int32_t operation,
                          const std::vector<std::string>& tables) {
    engine::CVConfig config;
    // Loaded before the change so that the save writes back the database and tasks already
    // configured along with the new one.
    ASSERT_EQ(config.Load(), 0);
    auto task = config.Tasks()->Add(name);
    task->Operation = operation;
    task->QBFile = company_;
    task->DatabaseName = "Mirror";
    task->SetTables(tables);
    ASSERT_EQ(config.Save(), 0);
}

void UpdateWorld::SetUpdateTables(const std::vector<std::string>& tables) {
    engine::CVConfig config;
    ASSERT_EQ(config.Load(), 0);
    config.Tasks()->Item(kUpdateTask)->SetTables(tables);
    ASSERT_EQ(config.Save(), 0);
}

// Writes the invoice head and one line, joined by `key`: it is TxnID in the head and IDKEY in the
// line. The status 'ADD' marks the head as pending, and WaitOnProgress leaves such rows out of its
// count of settled ones.
void UpdateWorld::AddPendingInvoice(const std::string& key, const std::string& ref) {
    mirror_.Exec(
        "INSERT INTO invoice (TxnID, Status, CustomerRef_FullName, RefNumber) "
        "VALUES (?, 'ADD', ?, ?)",
        {key, customer_, ref});
    mirror_.Exec(
        "INSERT INTO invoicelinedetail (IDKEY, ItemRef_FullName, Quantity) "
        "VALUES (?, ?, '1')",
        {key, item_});
}

std::shared_ptr<accounting::QBConnection> UpdateWorld::Company() {
    auto connection = std::make_shared<accounting::QBConnection>();
    connection->Open("", "Runner tests", 2, company_);
    return connection;
}

std::string UpdateWorld::AddToCompany(
    const std::string& kind, const std::vector<std::pair<std::string, std::string>>& values) {
    auto connection = Company();
    const std::string add = kind + "Add";
    accounting::XMLBuilder builder(connection);
    builder.BeginRequest(add + "Rq", "", "", "");
    // Each path is put below the add element: for kind "ItemService", "ParentRef/FullName" becomes
    // "ItemServiceAdd/ParentRef/FullName". The values go out in the order given, which has to be
    // the order the request's schema sets.
    for (const auto& [path, value] : values) builder.AddElement(add + "/" + path, value);
    builder.EndRequest(add + "Rq");
    const auto answer = builder.Send();
    connection->Close();
    // pugixml answers a lookup on a missing node with an empty node, so a response without a
    // record passes through this chain and ends as an empty key, which the check below reports.
    const pugi::xml_node ret =
        answer->document_element().child("QBXMLMsgsRs").child((add + "Rs").c_str()).first_child();
    const std::string key =
        ret.child("TxnID") ? ret.child_value("TxnID") : ret.child_value("ListID");
    EXPECT_FALSE(key.empty()) << kind << " was not added";
    return key;
}

// Sends the request as text instead of through XMLBuilder. `content` is inserted as it stands, so
// the caller must already have escaped characters such as & and <; Ref and El do not do it either.
std::string UpdateWorld::AddXmlToCompany(const std::string& kind, const std::string& content) {
    auto connection = Company();
    const std::string add = kind + "Add";
    const std::string answer = connection->ProcessRequest(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><?qbxml version=\"" +
        connection->RequestVersionText() + "\"?><QBXML><QBXMLMsgsRq onError=\"stopOnError\"><" +
        add + "Rq><" + add + ">" + content + "</" + add + "></" + add +
        "Rq></QBXMLMsgsRq></QBXML>");
    connection->Close();
    pugi::xml_document response;
    EXPECT_TRUE(response.load_string(answer.c_str())) << answer;
    const pugi::xml_node rs = response.child("QBXML").child("QBXMLMsgsRs").first_child();
    EXPECT_STREQ(rs.attribute("statusCode").value(), "0")
        << kind << ": " << rs.attribute("statusMessage").value();
    const pugi::xml_node ret = rs.first_child();
    return ret.child("TxnID") ? ret.child_value("TxnID") : ret.child_value("ListID");
}

void UpdateWorld::ModifyInCompany(const std::string& kind, const std::string& key,
                                  const std::vector<std::pair<std::string, std::string>>& values) {
    // The schema's description of the returned record tells whether this kind is identified by
    // TxnID or ListID, so callers pass a key without saying which sort it is.
    const qbxml::Element* record = qbxml::Record(qbxml::Edition::US, kind + "Ret");
    ASSERT_TRUE(record) << kind;
    const char* id = record->Child("TxnID") ? "TxnID" : "ListID";
    auto connection = Company();
    const auto found = corvalin::testing::CompanyRecords(connection, kind + "QueryRq", {{id, key}});
    ASSERT_EQ(found.size(), 1u) << kind << " " << key;
    const std::string mod = kind + "Mod";
    accounting::XMLBuilder builder(connection);
    builder.BeginRequest(mod + "Rq", "", "", "");
    builder.AddElement(mod + "/" + id, key);
    // The edit sequence comes from the record queried just above, since a modification carrying an
    // outdated one is refused. The key and the sequence go before the caller's values, as the
    // request's order requires.
    builder.AddElement(mod + "/EditSequence",
                       found.front().first_child().child_value("EditSequence"));
    for (const auto& [path, value] : values) builder.AddElement(mod + "/" + path, value);
    builder.EndRequest(mod + "Rq");
    const auto answer = builder.Send();
    connection->Close();
    const pugi::xml_node response =
        answer->document_element().child("QBXMLMsgsRs").child((mod + "Rs").c_str());
    EXPECT_STREQ(response.attribute("statusCode").value(), "0")
        << kind << " " << key << ": " << response.attribute("statusMessage").value();
}

void UpdateWorld::DeleteInCompany(const std::string& kind, const std::string& key) {
    const qbxml::Element* record = qbxml::Record(qbxml::Edition::US, kind + "Ret");
    ASSERT_TRUE(record) << kind;
    // Transactions and list entries are deleted by different requests, with different names for
    // the type and key elements; this one flag selects all three together so that they agree.
    const bool txn = record->Child("TxnID") != nullptr;
    const std::string request = txn ? "TxnDelRq" : "ListDelRq";
    auto connection = Company();
    accounting::XMLBuilder builder(connection);
    builder.BeginRequest(request, "", "", "");
    builder.AddElement(txn ? "TxnDelType" : "ListDelType", kind);
    builder.AddElement(txn ? "TxnID" : "ListID", key);
    builder.EndRequest(request);
    const auto answer = builder.Send();
    connection->Close();
    const pugi::xml_node response = answer->document_element().child("QBXMLMsgsRs").first_child();
    EXPECT_STREQ(response.attribute("statusCode").value(), "0")
        << kind << " " << key << ": " << response.attribute("statusMessage").value();
}

pugi::xml_document UpdateWorld::CompanyTransaction(const std::string& kind,
                                                   const std::string& txnId) {
    auto connection = Company();
    // Line items are left out of a transaction query's answer unless asked for, hence the extra
    // element.
    auto records = corvalin::testing::CompanyRecords(
        connection, kind + "QueryRq", {{"TxnID", txnId}, {"IncludeLineItems", "true"}});
    connection->Close();
    return records.empty() ? pugi::xml_document() : std::move(records.front());
}

std::unique_ptr<corvalin::testing::OtherProgram> UpdateWorld::HoldCompanyForWriting() {
    // Its own wait for the runner's write under way has no limit that a busy machine reaches.
    auto other = std::make_unique<corvalin::testing::OtherProgram>(company_, 600000);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, where a plain BEGIN would wait for the
    // first write. The lock lasts as long as the transaction, so the caller must keep the returned
    // object for as long as the runner should be held up.
    const auto begun = other->Run("BEGIN IMMEDIATE");
    EXPECT_TRUE(begun.ok) << begun.error;
    return other;
}

std::map<std::string, std::vector<std::string>> UpdateWorld::CompanyInvoices(
    const std::shared_ptr<accounting::QBConnection>& connection) {
    // Memos are collected in a list per RefNumber, so an invoice added twice shows as two entries
    // instead of one overwriting the other.
    std::map<std::string, std::vector<std::string>> found;
    for (const auto& invoice : corvalin::testing::CompanyRecords(connection, "InvoiceQueryRq")) {
        found[invoice.first_child().child_value("RefNumber")].push_back(
            invoice.first_child().child_value("Memo"));
    }
    return found;
}

std::map<std::string, std::vector<std::string>> UpdateWorld::CompanyInvoices() {
    auto connection = Company();
    auto invoices = CompanyInvoices(connection);
    connection->Close();
    return invoices;
}

std::string UpdateWorld::Status(const std::string& task) {
    // Read afresh from disk on each call, because the runner is another process and writes its
    // result there. A task with no entry gives an empty string, which the waits below take as not
    // yet ended.
    engine::CVTaskStatuses statuses(env_.DataFolder() / "CVStatus.xml");
    statuses.Load();
    auto entry = statuses.Item(task);
    return entry ? entry->LastRunStatus : std::string();
}

bool UpdateWorld::MirrorHoldsAnIntent() {
    return mirror_.Count("cv_intent") > 0;
}

void UpdateWorld::WaitOwnersEnded() {
    if (backend_ != Backend::MariaDB) return;
    ASSERT_TRUE(WaitOnProgress([&] {
        // IS_USED_LOCK gives NULL once no session holds the named lock, so the count covers just
        // the intents whose owner is still connected. Intents left by a dead owner may remain;
        // they do not prolong the wait.
        return mirror_.Count("cv_intent",
                             "IS_USED_LOCK(CONCAT('cvowner-', OwnerID)) IS NOT NULL") == 0;
    }));
}

// Polls `done` and compares a text snapshot of the runner's traces between polls. Each change
// restarts the `still` period, so the limit applies to silence and not to the total time. `done`
// is asked before the limit is checked, so a condition already met returns true at once.
bool UpdateWorld::WaitOnProgress(const std::function<bool()>& done, std::chrono::seconds still) {
    using Clock = std::chrono::steady_clock;
    // What moves while the runner works, read without opening the company: the log's size,
    // the company file and its write-ahead log (each change the runner makes there) and the
    // mirror's settled rows. A query of the whole company here, as often as `done` is asked,
    // took most of a processor from the runner waited for on a busy machine.
    auto progress = [&] {
        std::string seen;
        for (const fs::path& file :
             {env_.LogPath(), fs::path(company_), fs::path(company_ + "-wal")}) {
            // The error_code overloads keep a missing file from throwing. The write-ahead log may
            // come and go; while absent it reads as "0:0/", and its appearing or vanishing counts
            // as progress.
            std::error_code sizeError, timeError;
            const auto size = fs::file_size(file, sizeError);
            const auto written = fs::last_write_time(file, timeError);
            seen += std::to_string(sizeError ? 0 : size) + ":" +
                    std::to_string(timeError ? 0 : written.time_since_epoch().count()) + "/";
        }
        // The mirror's settled rows too, while this process has it open.
        try {
            seen += std::to_string(mirror_.Count(
                "invoice", "Status IS NULL OR Status NOT IN ('ADD', 'UPDATE', 'DELETE')"));
        } catch (const com::ComError&) {
        }
        return seen;
    };
    std::string last = progress();
    auto moved = Clock::now();
    for (;;) {
        const auto asked = Clock::now();
        if (done()) return true;
        const std::string now = progress();
        if (now != last) {
            last = now;
            moved = Clock::now();
        } else if (Clock::now() - moved > still) {
            return false;
        }
        // Asked again after at least as long as the asking took: the wait never takes more
        // than half a processor, however slow a busy machine makes each question.
        std::this_thread::sleep_for(
            std::max<Clock::duration>(std::chrono::milliseconds(50), Clock::now() - asked));
    }
}

void UpdateWorld::RunToSuccess() {
    using namespace std::chrono_literals;
    // An assertion that fails inside a helper returns from that helper only; this wrapper ends the
    // run here as well.
    ASSERT_NO_FATAL_FAILURE(WaitOwnersEnded());
    ScheduledRunner runner(env_);
    ASSERT_TRUE(runner.Spawned());
    // A failed status ends the wait too, so the check below can print the error rows at once
    // instead of after a long silence. A status left by an earlier run would also satisfy it,
    // which is why DueAgain must come before a second run.
    ASSERT_TRUE(WaitOnProgress([&] {
        const std::string status = Status();
        return status == "Success" || status.rfind("Failed", 0) == 0;
    })) << Status()
        << "\n"
        << env_.LogText();
    EXPECT_EQ(Status(), "Success")
        << ::testing::PrintToString(mirror_.Rows("SELECT * FROM error_table"));
    runner.Signal(SIGTERM);
    EXPECT_EQ(runner.WaitExit(60s), 0);
    EXPECT_EQ(mirror_.Count("error_table"), 0);
    EXPECT_FALSE(MirrorHoldsAnIntent());
}

void UpdateWorld::DueAgain(const std::string& task) {
    engine::CVTaskStatuses statuses(env_.DataFolder() / "CVStatus.xml");
    statuses.Update([&](engine::CVTaskStatuses& entries) {
        if (entries.ItemExists(task)) entries.Remove(task);
    });
}

std::string UpdateWorld::RunDueTask() {
    using namespace std::chrono_literals;
    // Must precede the runner's start: with the old entry still there, the wait below could return
    // the previous run's outcome.
    DueAgain();
    ScheduledRunner runner(env_);
    EXPECT_TRUE(runner.Spawned());
    const bool ended = WaitOnProgress([&] {
        const std::string status = Status();
        return status == "Success" || status == "Canceled" || status.rfind("Failed", 0) == 0;
    });
    EXPECT_TRUE(ended) << Status() << "\n" << env_.LogText();
    runner.Signal(SIGTERM);
    EXPECT_EQ(runner.WaitExit(60s), 0);
    return Status();
}

void UpdateWorld::RunDueTaskKilledAt(const std::string& pause) {
    DueAgain();
    const fs::path paused = env_.Root() / "paused-runner";
    // The file's existence is the sign that the runner has reached the pause, so one left by an
    // earlier call would get this runner killed too early.
    fs::remove(paused);
    ScheduledRunner runner(env_, {pause + "=1:" + paused.string()});
    ASSERT_TRUE(runner.Spawned());
    ASSERT_TRUE(WaitOnProgress([&] { return fs::exists(paused); })) << env_.LogText();
    runner.Kill();
    EXPECT_EQ(runner.WaitExit(), -2);
    ASSERT_NO_FATAL_FAILURE(WaitOwnersEnded());
}

UpdateWorld::Hold::Hold(UpdateWorld& world) : connection_(std::make_shared<db::Connection>()) {
    connection_->Open(world.mirror_.ConnectionString());
    connection_->BeginTrans();
    if (world.backend_ == Backend::SQLite) {
        // In SQLite the insert makes the open transaction take the write lock on the whole file.
        // On MariaDB, the locking read in the other branch holds the invoice line rows until the
        // transaction ends.
        connection_->Execute("INSERT INTO holder (x) VALUES (1)");
    } else {
        connection_->OpenRecordset("SELECT IDKEY FROM invoicelinedetail FOR UPDATE");
    }
}

UpdateWorld::Hold::~Hold() {
    // Rolling back releases the locks and discards the holder row, so the mirror is unchanged and
    // another Hold can follow.
    connection_->RollbackTrans();
    connection_->Close();
}

void UpdateWorld::PrepareHold() {
    if (backend_ == Backend::SQLite) mirror_.Exec("CREATE TABLE holder (x INTEGER)");
}

std::string UpdateWorld::RunHere(const std::string& task, const std::string& appName) {
    return RunTaskByHand(task, appName);
}

// The new operation and tables are saved to the configuration and stay in force for later runs of
// the due task. They are saved before the runner starts, so that it finds them when it loads its
// settings.
std::string UpdateWorld::RunDueTaskAs(int32_t operation, const std::vector<std::string>& tables) {
    engine::CVConfig config;
    EXPECT_EQ(config.Load(), 0);
    auto task = config.Tasks()->Item(kUpdateTask);
    task->Operation = operation;
    task->SetTables(tables);
    EXPECT_EQ(config.Save(), 0);
    WaitOwnersEnded();
    return RunDueTask();
}

}  // namespace corvalin::service::testing
