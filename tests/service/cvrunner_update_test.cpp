// The real runner program writing pending invoices of a mirror (a desktop file or a
// database on the private MariaDB server) into a generated company, stopped, killed or paused in
// the middle of the update and then run again: each invoice reaches the company once, each
// change and deletion is made once, and no row the company holds is left to be sent.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/config/cv_config.h"
#include "engine/config/cv_task_statuses.h"
#include "engine/run/runner.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/qb_report.h"
#include "platform/accounting/report_catalogue.h"
#include "platform/accounting/xml_builder.h"
#include "platform/company/testing/company_generator.h"
#include "service/cv_manager.h"
#include "tests/service/runner_world.h"
#include "tests/service/service_test_env.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/mirror_fixtures.h"
#include "tests/support/other_program.h"
#include "tests/support/test_company.h"

namespace corvalin::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using corvalin::testing::Backend;
using corvalin::testing::TestMirror;
using testing::WaitFor;

constexpr int kInvoices = 150;
constexpr const char* kTask = testing::kUpdateTask;
using RunnerProcess = testing::ScheduledRunner;
using testing::UpdateWorld;

class CvRunnerUpdateTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_.SetUp());
        for (int i = 1; i <= kInvoices; ++i) {
            world_.AddPendingInvoice("TMP-" + std::to_string(i), "E2E-" + std::to_string(i));
        }
    }

    std::string Status() { return world_.Status(); }
    void RunToSuccess() { world_.RunToSuccess(); }
    // Rows under the company's key (with the default options the mark is emptied).
    long Written() { return mirror_.Count("invoice", "TxnID NOT LIKE 'TMP-%'"); }
    long Pending() { return mirror_.Count("invoice", "Status = 'ADD'"); }

    // Every invoice once in the company, every row written back under the company's key.
    void ExpectEachInvoiceOnce() {
        const auto invoices = world_.CompanyInvoices();
        int ours = 0;
        for (int i = 1; i <= kInvoices; ++i) {
            const auto it = invoices.find("E2E-" + std::to_string(i));
            const int count = it == invoices.end() ? 0 : static_cast<int>(it->second.size());
            EXPECT_EQ(count, 1) << "E2E-" << i;
            ours += count;
        }
        EXPECT_EQ(ours, kInvoices);
        EXPECT_EQ(Pending(), 0);
        EXPECT_EQ(Written(), kInvoices);
        EXPECT_EQ(mirror_.Count("invoice", "TxnID LIKE 'TMP-%'"), 0);
        EXPECT_EQ(mirror_.Count("invoicelinedetail", "IDKEY LIKE 'TMP-%'"), 0);
    }

    UpdateWorld world_{GetParam()};
    testing::ServiceEnv& env_ = world_.env_;
    TestMirror& mirror_ = world_.mirror_;
};

// The service manager's stop (SIGTERM): the task is cancelled after the row it is on, the
// runner ends once it has, the status says "Canceled", and the next run sends the rest.
TEST_P(CvRunnerUpdateTest, AStopDuringAnUpdateCancelsItAndTheNextRunSendsTheRestOnce) {
    {
        RunnerProcess runner(env_);
        ASSERT_TRUE(runner.Spawned());
        ASSERT_TRUE(world_.WaitOnProgress([&] { return Written() >= 5; })) << env_.LogText();
        runner.Signal(SIGTERM);
        EXPECT_EQ(runner.WaitExit(60s), 0) << env_.LogText();
    }
    EXPECT_EQ(Status(), "Canceled") << env_.LogText();
    EXPECT_GT(Pending(), 0) << "the stop came before the end of the update";
    EXPECT_EQ(Written() + Pending(), kInvoices) << "every row is written or still to be added";

    RunToSuccess();
    ExpectEachInvoiceOnce();
}

// A kill between the company's commit and the mirror's re-key (another session holds the
// mirror, or the line rows, so the runner waits there): the next run applies the answer the
// company kept instead of adding the invoice again.
TEST_P(CvRunnerUpdateTest, AKillBetweenTheCompanysCommitAndTheReKeyAddsNothingTwice) {
    world_.PrepareHold();
    {
        // A desktop file held by another session holds the runner before its next send too
        // (the row's intent waits for it): there the test hook pauses the runner after the
        // company's answer to its sixth row instead.
        const bool desktop = GetParam() == Backend::SQLite;
        const fs::path paused = env_.Root() / "paused";
        RunnerProcess runner(
            env_, desktop ? std::vector<std::string>{"CORVALIN_TEST_PAUSE_AFTER_COMMIT=6:" +
                                                     paused.string()}
                          : std::vector<std::string>{});
        ASSERT_TRUE(runner.Spawned());
        ASSERT_TRUE(world_.WaitOnProgress([&] { return Written() >= 5; })) << env_.LogText();
        std::optional<UpdateWorld::Hold> hold;
        if (!desktop) hold.emplace(world_);
        ASSERT_TRUE(world_.WaitOnProgress([&] {
            long inCompany = 0;
            for (const auto& [ref, memos] : world_.CompanyInvoices()) {
                if (ref.rfind("E2E-", 0) == 0) inCompany += static_cast<long>(memos.size());
            }
            return inCompany > Written();
        })) << env_.LogText();
        EXPECT_TRUE(world_.MirrorHoldsAnIntent());
        runner.Kill();
        EXPECT_EQ(runner.WaitExit(), -2);
    }
    EXPECT_EQ(Status(), "Running") << "a killed runner reports nothing";
    EXPECT_GT(Pending(), 0);

    RunToSuccess();
    ExpectEachInvoiceOnce();
}

// A pause asked for during an update returns once the update has ended; the task run by
// hand meanwhile from another process is refused while the scheduler's run is under way.
TEST_P(CvRunnerUpdateTest, APauseWaitsForTheUpdateAndTheTaskIsNeverRunTwiceAtOnce) {
    RunnerProcess runner(env_);
    ASSERT_TRUE(runner.Spawned());
    CVManager controller;
    ASSERT_TRUE(world_.WaitOnProgress([&] { return Written() >= 5; })) << env_.LogText();

    // Another process's on-demand run of the task while the update runs.
    const std::string refused = testing::RunTaskByHand(kTask);
    EXPECT_EQ(refused, std::string("Task ") + kTask + " not started: the task is already running");

    EXPECT_TRUE(controller.Pause());
    EXPECT_EQ(controller.State(), cvStatePaused);
    EXPECT_EQ(Status(), "Success") << "paused only once the update had ended";
    EXPECT_EQ(Pending(), 0);

    std::string statusRet;
    EXPECT_EQ(controller.RunNow(kTask, statusRet), 0) << statusRet;
    EXPECT_EQ(controller.State(), cvStatePaused);
    EXPECT_TRUE(controller.ShutDown());
    EXPECT_EQ(runner.WaitExit(60s), 0);
    ExpectEachInvoiceOnce();
}

// A desktop mirror that another program still has open as the runner's task ends stays in
// write-ahead-log mode only until that program closes it: the runner, idle between its
// tasks, then puts it back to one file in rollback-journal mode with nothing beside it.
class CvRunnerDesktopMirrorTest : public CvRunnerUpdateTest {};

TEST_P(CvRunnerDesktopMirrorTest, TheRunnerPutsTheMirrorBackOnceAnotherProgramThatHadItOpenCloses) {
    mirror_.connection()->Close();  // no session of this process holds the mirror
    ASSERT_TRUE(corvalin::testing::DesktopFileComesAlone(mirror_.path()));
    corvalin::testing::OtherProgram other(mirror_.path(), 5000);
    // The other program works on the mirror in the runner's mode, and holds it open.
    ASSERT_EQ(other.Value("PRAGMA journal_mode=WAL"), "wal");
    ASSERT_EQ(other.Value("SELECT COUNT(*) FROM invoice WHERE Status = 'ADD'"),
              std::to_string(kInvoices));
    RunnerProcess runner(env_);
    ASSERT_TRUE(runner.Spawned());
    ASSERT_TRUE(world_.WaitOnProgress([&] { return Status() == "Success"; })) << env_.LogText();
    EXPECT_EQ(other.Value("SELECT COUNT(*) FROM invoice WHERE Status = 'ADD'"), "0");
    EXPECT_EQ(corvalin::testing::DesktopJournalMode(mirror_.path()), 2);
    ASSERT_EQ(other.Close(), 0);
    EXPECT_TRUE(corvalin::testing::DesktopFileComesAlone(mirror_.path())) << env_.LogText();
    runner.Signal(SIGTERM);
    EXPECT_EQ(runner.WaitExit(60s), 0);
    mirror_.connection()->Open(mirror_.ConnectionString());
    ExpectEachInvoiceOnce();
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerUpdateTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);
INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerDesktopMirrorTest, ::testing::Values(Backend::SQLite),
                         corvalin::testing::BackendParamName);

// A runner killed in a gap of one row's bookkeeping (after the company's commit; after the
// mirror's re-key, before the journal hears of it), then any task of the mirror before the
// next update: a load, a refresh, a report, an update from the runner's task, an update from
// the desktop program under another application name, or the mirror reached by another
// path or server name. Whatever ran between, the next update leaves every record in the
// company once, none pending, none under a temporary key, every settled record read back.
class CvRunnerBetweenTest : public ::testing::TestWithParam<Backend> {
  protected:
    enum class Between { Load, Refresh, Report, Update, OtherApplication, OtherName, Host };

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_.SetUp());
        // Tasks run by hand only.
        world_.AddTask("Load", engine::cvOperPopulate, {"Invoice"});
        world_.AddTask("Refresh", engine::cvOperRefresh, {"Invoice"});
        world_.AddTask("Update", engine::cvOperUpdateQB, {"Invoice"});
        world_.AddTask("Report", engine::cvOperReport, {"Invoice"});
        engine::CVConfig config;
        ASSERT_EQ(config.Load(), 0);
        auto report = config.Tasks()->Item("Report");
        auto pl = std::make_shared<accounting::QBReport>();
        pl->SetReportType(accounting::ReportTypes().FindTag("ProfitAndLossStandard")->ReportType());
        report->ReportTable = "plreport";
        report->ReportXML = pl->XML();
        ASSERT_EQ(config.Save(), 0);
    }

    // The mirror reached another way: a renamed desktop file, the server by another name.
    void ReachTheMirrorAnotherWay() {
        engine::CVConfig config;
        ASSERT_EQ(config.Load(), 0);
        auto database = config.Databases()->Item("Mirror");
        if (world_.backend_ == Backend::SQLite) {
            mirror_.connection()->Close();
            const fs::path from(mirror_.path());
            const std::string moved =
                (from.parent_path() / ("moved-" + from.filename().string())).string();
            fs::rename(mirror_.path(), moved);
            database->SetDBName(moved);
            movedTo_ = moved;
        } else {
            database->DBServer = database->DBServer == "localhost" ? "127.0.0.1" : "localhost";
        }
        ASSERT_EQ(config.Save(), 0);
    }
    long Count(const std::string& where, const std::string& table = "invoice") {
        if (movedTo_.empty()) return mirror_.Count(table, where);
        auto connection = std::make_shared<db::Connection>();
        connection->Open(movedTo_);
        auto rows = connection->OpenRecordset("SELECT COUNT(*) FROM " + table + " WHERE " + where);
        const long n = rows->Fields(0L).Value().ToLong();
        rows.reset();
        connection->Close();
        return n;
    }

    UpdateWorld world_{GetParam()};
    testing::ServiceEnv& env_ = world_.env_;
    TestMirror& mirror_ = world_.mirror_;
    std::string movedTo_;
};

TEST_P(CvRunnerBetweenTest, WhateverRunsBetweenAKillAndTheNextUpdateEveryRecordGoesOnce) {
    struct Case {
        const char* gap;  // the test hook's variable
        Between between;
    };
    const std::vector<Case> cases = {
        {"CORVALIN_TEST_PAUSE_AFTER_COMMIT", Between::Load},
        {"CORVALIN_TEST_PAUSE_AFTER_COMMIT", Between::Refresh},
        {"CORVALIN_TEST_PAUSE_AFTER_COMMIT", Between::Report},
        {"CORVALIN_TEST_PAUSE_AFTER_COMMIT", Between::Update},
        {"CORVALIN_TEST_PAUSE_AFTER_COMMIT", Between::OtherApplication},
        {"CORVALIN_TEST_PAUSE_AFTER_REKEY", Between::Load},
        {"CORVALIN_TEST_PAUSE_AFTER_REKEY", Between::OtherApplication},
        {"CORVALIN_TEST_PAUSE_AFTER_REKEY", Between::Host},
        {"CORVALIN_TEST_PAUSE_AFTER_COMMIT", Between::OtherName},
    };
    // First a damaged journal an earlier version left (emptied): no task uses the mirror, each
    // fails naming the file, with an error row naming it, until the file is dealt with.
    ASSERT_EQ(world_.RunHere("Update"), "") << env_.LogText();
    {
        mirror_.Exec(
            "CREATE TABLE cv_mirror (Slot INTEGER NOT NULL PRIMARY KEY, "
            "MirrorID VARCHAR(40) NOT NULL)");
        mirror_.Exec("INSERT INTO cv_mirror (Slot, MirrorID) VALUES (1, 'mEarlier')");
        const fs::path folder =
            env_.CommonData() / "Dravenhollow" / "QRP" / "Recovery" / "mEarlier";
        fs::create_directories(folder);
        const fs::path damaged = folder / "1-2-3.intents";
        std::ofstream(damaged).flush();
        const long loaded = mirror_.Count("invoice");
        for (const char* task : {"Load", "Update"}) {
            SCOPED_TRACE(task);
            EXPECT_NE(world_.RunHere(task).find(damaged.string()), std::string::npos)
                << env_.LogText();
            EXPECT_EQ(mirror_.Count("invoice"), loaded) << "the mirror was not used";
        }
        // What to do within the row's 200 characters; the file in the outcome and the log.
        EXPECT_GT(mirror_.Count("error_table", "Error_Desc LIKE ?",
                                {"%compare the company's records of its last update with the "
                                 "mirror, then remove the file%"}),
                  0);
        EXPECT_NE(env_.LogText().find(damaged.string()), std::string::npos);
        EXPECT_TRUE(fs::exists(damaged));
        fs::remove(damaged);
        mirror_.Exec("DELETE FROM error_table");
    }

    // Every record the cases touch: refs added, and refs of records modified (memo) or
    // deleted.
    std::vector<std::string> added;
    std::map<std::string, std::string> modified;
    std::vector<std::string> deleted;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.gap) + " then case " + std::to_string(n));
        ++n;
        // One add, one modification and one deletion pending; the kind that goes first
        // changes from case to case.
        const std::string tag = std::to_string(n);
        auto company = world_.Company();
        std::vector<std::function<void()>> make;
        make.push_back([&] {
            world_.AddPendingInvoice("TMP-B" + tag, "B-ADD-" + tag);
            added.push_back("B-ADD-" + tag);
        });
        for (const bool modify : {true, false}) {
            const std::string ref = std::string(modify ? "B-MOD-" : "B-DEL-") + tag;
            accounting::XMLBuilder builder(company);
            builder.BeginRequest("InvoiceAddRq", "", "", "");
            builder.AddElement("InvoiceAdd/CustomerRef/FullName", world_.customer_);
            builder.AddElement("InvoiceAdd/RefNumber", ref);
            builder.AddElement("InvoiceAdd/InvoiceLineAdd/ItemRef/FullName", world_.item_);
            builder.AddElement("InvoiceAdd/InvoiceLineAdd/Quantity", "1");
            builder.EndRequest("InvoiceAddRq");
            const auto answer = builder.Send();
            const pugi::xml_node ret = answer->document_element()
                                           .child("QBXMLMsgsRs")
                                           .child("InvoiceAddRs")
                                           .child("InvoiceRet");
            const std::string key = ret.child_value("TxnID");
            const std::string sequence = ret.child_value("EditSequence");
            const std::string line = ret.child("InvoiceLineRet").child_value("TxnLineID");
            make.push_back([&, ref, key, sequence, line, modify] {
                mirror_.Exec(
                    "INSERT INTO invoice (TxnID, EditSequence, Status, CustomerRef_FullName, "
                    "RefNumber, Memo) VALUES (?, ?, ?, ?, ?, ?)",
                    {key, sequence, std::string(modify ? "UPDATE" : "DELETE"), world_.customer_,
                     ref, std::string(modify ? "changed " + ref : "")});
                mirror_.Exec(
                    "INSERT INTO invoicelinedetail (IDKEY, TxnLineID, ItemRef_FullName, "
                    "Quantity) VALUES (?, ?, ?, '2')",
                    {key, line, world_.item_});
                if (modify) {
                    modified[ref] = "changed " + ref;
                } else {
                    deleted.push_back(ref);
                }
            });
        }
        company->Close();
        std::rotate(make.begin(), make.begin() + (n % 3), make.end());
        for (auto& step : make) step();

        // Killed in the gap of the first set this runner sends.
        const fs::path paused = env_.Root() / ("between-" + tag);
        {
            RunnerProcess runner(env_, {std::string(c.gap) + "=1:" + paused.string()});
            ASSERT_TRUE(runner.Spawned());
            ASSERT_TRUE(world_.WaitOnProgress([&] { return fs::exists(paused); }))
                << env_.LogText();
            EXPECT_TRUE(world_.MirrorHoldsAnIntent());
            runner.Kill();
            EXPECT_EQ(runner.WaitExit(), -2);
        }
        ASSERT_NO_FATAL_FAILURE(world_.WaitOwnersEnded());
        std::string outcome;
        switch (c.between) {
            case Between::Load:
                outcome = world_.RunHere("Load");
                break;
            case Between::Refresh:
                outcome = world_.RunHere("Refresh");
                break;
            case Between::Report:
                outcome = world_.RunHere("Report");
                break;
            case Between::Update:
                outcome = world_.RunHere("Update");
                break;
            case Between::OtherApplication:
                outcome = world_.RunHere("Update", "Another program");
                break;
            case Between::OtherName:
                ReachTheMirrorAnotherWay();
                outcome = world_.RunHere("Update");
                break;
            case Between::Host: {
                // As a host program runs a task: through the manager, under its own
                // application name, with the mirror's connection string as it knows it.
                CVManager host;
                EXPECT_TRUE(
                    host.Run3("Update", false, "", "", mirror_.ConnectionString(), "Host program"));
                engine::CVTaskStatuses statuses(env_.DataFolder() / "CVStatus.xml");
                statuses.Load();
                auto entry = statuses.Item("Update");
                const std::string status = entry ? entry->LastRunStatus : std::string();
                if (status != "Success") outcome = "status: " + status;
                break;
            }
        }
        EXPECT_EQ(outcome, "") << env_.LogText();
        EXPECT_EQ(Count("1 = 1", "cv_intent"), 0) << "settled before the task used the mirror";
    }
    // The file back where the runner's own task finds it, which must not read as a lost
    // mirror either.
    if (!movedTo_.empty()) {
        fs::rename(movedTo_, mirror_.path());
        engine::CVConfig config;
        ASSERT_EQ(config.Load(), 0);
        config.Databases()->Item("Mirror")->SetDBName(mirror_.path());
        ASSERT_EQ(config.Save(), 0);
        mirror_.connection()->Open(mirror_.ConnectionString());
        movedTo_.clear();
    }
    // The next update: a real runner's own task, as the scheduler runs it.
    world_.RunToSuccess();

    const auto invoices = world_.CompanyInvoices();
    for (const std::string& ref : added) {
        const auto it = invoices.find(ref);
        EXPECT_EQ(it == invoices.end() ? 0u : it->second.size(), 1u) << ref;
    }
    for (const auto& [ref, memo] : modified) {
        const auto it = invoices.find(ref);
        ASSERT_NE(it, invoices.end()) << ref;
        ASSERT_EQ(it->second.size(), 1u) << ref;
        EXPECT_EQ(it->second.front(), memo) << ref;
    }
    for (const std::string& ref : deleted) EXPECT_EQ(invoices.count(ref), 0u) << ref;
    EXPECT_EQ(Count("TxnID LIKE 'TMP-%'"), 0);
    EXPECT_EQ(Count("Status IN ('ADD', 'UPDATE', 'DELETE', 'ERROR')"), 0);
    EXPECT_EQ(Count("RefNumber LIKE 'B-%'"), static_cast<long>(added.size() + modified.size()));
    // Read back as after a send: each record with the company's edit sequence.
    EXPECT_EQ(Count("RefNumber LIKE 'B-%' AND (EditSequence IS NULL OR EditSequence = '')"), 0);
}

// A runner killed in the gap of an add (the company took it, the mirror has not its answer),
// then the user corrects the row still pending: it is never sent again, and each update until
// the user deals with it fails with an error row whose stored text (200 characters) says why
// and what to do, and log lines naming that cause, never another update. Doing what the row
// says settles it.
TEST_P(CvRunnerBetweenTest, ARowEditedAfterAKillInTheGapIsRefusedSayingWhatToDo) {
    const std::string key = "KDU-TMP-003";
    world_.AddPendingInvoice(key, "KDU-3");
    const fs::path paused = env_.Root() / "gap";
    {
        RunnerProcess runner(env_, {"CORVALIN_TEST_PAUSE_AFTER_COMMIT=1:" + paused.string()});
        ASSERT_TRUE(runner.Spawned());
        ASSERT_TRUE(world_.WaitOnProgress([&] { return fs::exists(paused); })) << env_.LogText();
        runner.Kill();
        EXPECT_EQ(runner.WaitExit(), -2);
    }
    ASSERT_NO_FATAL_FAILURE(world_.WaitOwnersEnded());
    mirror_.Exec("UPDATE invoice SET Memo = 'corrected' WHERE TxnID = ?", {key});
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("update " + std::to_string(run));
        const size_t before = env_.LogText().size();
        const std::string status = world_.RunDueTask();
        EXPECT_EQ(status.rfind("Failed", 0), 0u) << status;
        const std::string row =
            mirror_.Value("SELECT Error_Desc FROM error_table WHERE IDKEY = ?", {key});
        EXPECT_NE(row.find("the row changed after it was sent"), std::string::npos) << row;
        EXPECT_NE(row.find("Remove the row and load the table, or give the row a key of its own."),
                  std::string::npos)
            << row;
        const std::string log = env_.LogText().substr(before);
        EXPECT_NE(log.find(key + " is not sent again: "), std::string::npos) << log;
        EXPECT_NE(log.find(key + " left: a change an earlier update sent of it is not settled"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("another update holds it"), std::string::npos) << log;
        EXPECT_EQ(world_.CompanyInvoices()["KDU-3"].size(), 1u) << "never sent again";
    }
    mirror_.Exec("DELETE FROM invoicelinedetail WHERE IDKEY = ?", {key});
    mirror_.Exec("DELETE FROM invoice WHERE TxnID = ?", {key});
    EXPECT_EQ(world_.RunHere("Load"), "") << env_.LogText();
    world_.DueAgain();
    world_.RunToSuccess();
    EXPECT_EQ(world_.CompanyInvoices()["KDU-3"].size(), 1u);
    EXPECT_EQ(Count("RefNumber = 'KDU-3'"), 1);
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerBetweenTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

// The runner killed (SIGKILL) again and again in the middle of an update, then run to its
// end. Of each three kills one comes at a random moment of a row; one right after the
// company has committed a row and answered, before the mirror or the journal hear of it
// (the runner's test hook pauses it there); one while the runner waits to write that answer
// into a mirror another session holds. Adds in one test, modifications and deletions in the
// other, each on SQLite and on MariaDB, each twice (so 24 kills a database, run side by
// side).
enum class Changes { Adds, ModificationsAndDeletions };
constexpr int kChanged = 40;
constexpr int kKills = 6;

class CvRunnerKillTest : public ::testing::TestWithParam<std::tuple<Backend, Changes, int>> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_.SetUp());
        world_.PrepareHold();
        if (Adds()) {
            for (int i = 1; i <= kChanged; ++i) world_.AddPendingInvoice(Key(i), Ref(i));
            return;
        }
        // Invoices the company holds, in the mirror as a load left them, then changed there:
        // odd ones modified, even ones deleted.
        auto connection = world_.Company();
        for (int i = 1; i <= kChanged; ++i) {
            accounting::XMLBuilder add(connection);
            add.BeginRequest("InvoiceAddRq", "", "", "");
            add.AddElement("InvoiceAdd/CustomerRef/FullName", world_.customer_);
            add.AddElement("InvoiceAdd/RefNumber", Ref(i));
            add.AddElement("InvoiceAdd/InvoiceLineAdd/ItemRef/FullName", world_.item_);
            add.AddElement("InvoiceAdd/InvoiceLineAdd/Quantity", "1");
            add.EndRequest("InvoiceAddRq");
            const auto answer = add.Send();
            const pugi::xml_node ret = answer->document_element()
                                           .child("QBXMLMsgsRs")
                                           .child("InvoiceAddRs")
                                           .child("InvoiceRet");
            const std::string key = ret.child_value("TxnID");
            ASSERT_FALSE(key.empty());
            keys_.push_back(key);
            mirror_.Exec(
                "INSERT INTO invoice (TxnID, EditSequence, Status, CustomerRef_FullName, "
                "RefNumber, Memo) VALUES (?, ?, ?, ?, ?, ?)",
                {key, std::string(ret.child_value("EditSequence")),
                 std::string(i % 2 ? "UPDATE" : "DELETE"), world_.customer_, Ref(i),
                 std::string(i % 2 ? "changed " + std::to_string(i) : "")});
            mirror_.Exec(
                "INSERT INTO invoicelinedetail (IDKEY, TxnLineID, ItemRef_FullName, Quantity) "
                "VALUES (?, ?, ?, '2')",
                {key, std::string(ret.child("InvoiceLineRet").child_value("TxnLineID")),
                 world_.item_});
        }
        connection->Close();
    }

    bool Adds() const { return std::get<1>(GetParam()) == Changes::Adds; }
    static std::string Key(int i) { return "TMP-" + std::to_string(i); }
    static std::string Ref(int i) { return "K-" + std::to_string(i); }

    // Rows the mirror has settled: re-keyed adds, or changes no longer marked (a deleted row
    // is gone).
    long MirrorDone() {
        if (Adds()) return mirror_.Count("invoice", "TxnID NOT LIKE 'TMP-%'");
        return kChanged - mirror_.Count("invoice", "Status IN ('UPDATE', 'DELETE')");
    }
    // Rows the company has taken.
    long CompanyDone() {
        long done = 0;
        const auto invoices = world_.CompanyInvoices();
        for (int i = 1; i <= kChanged; ++i) {
            const auto it = invoices.find(Ref(i));
            if (Adds()) {
                done += it == invoices.end() ? 0 : static_cast<long>(it->second.size());
            } else if (i % 2) {
                done +=
                    it != invoices.end() && it->second.front() == "changed " + std::to_string(i);
            } else {
                done += it == invoices.end();
            }
        }
        return done;
    }

    UpdateWorld world_{std::get<0>(GetParam())};
    testing::ServiceEnv& env_ = world_.env_;
    TestMirror& mirror_ = world_.mirror_;
    std::vector<std::string> keys_;
};

TEST_P(CvRunnerKillTest, KilledAtAnyMomentAndRunAgainEveryChangeReachesTheCompanyOnce) {
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    int kills = 0;
    int inTheGap = 0;
    int held = 0;
    while (kills < kKills && MirrorDone() < kChanged - 3) {
        if (kills % 3 == 1) {
            // Paused by the hook after the company's answer to the first, second or third
            // row this runner sends.
            const fs::path paused = env_.Root() / ("paused-" + std::to_string(kills));
            const int row = std::uniform_int_distribution<int>(1, 3)(random);
            RunnerProcess runner(env_, {"CORVALIN_TEST_PAUSE_AFTER_COMMIT=" + std::to_string(row) +
                                        ":" + paused.string()});
            ASSERT_TRUE(runner.Spawned());
            ASSERT_TRUE(world_.WaitOnProgress([&] { return fs::exists(paused); }))
                << env_.LogText();
            EXPECT_GT(CompanyDone(), MirrorDone()) << "the company took the row, the mirror not";
            EXPECT_TRUE(world_.MirrorHoldsAnIntent());
            runner.Kill();
            EXPECT_EQ(runner.WaitExit(), -2);
            ++inTheGap;
            ++kills;
            continue;
        }
        RunnerProcess runner(env_);
        ASSERT_TRUE(runner.Spawned());
        // Each life of the runner settles at least one more row before it is killed.
        // Watched closely: two rows settled, the second timed, so that the kill can come at
        // any moment of the next one. A wait ends only when the runner stops moving.
        auto nextRowSettled = [&] {
            const long before = MirrorDone();
            return world_.WaitOnProgress([&] { return MirrorDone() > before; });
        };
        ASSERT_TRUE(nextRowSettled()) << env_.LogText();
        const auto settled = std::chrono::steady_clock::now();
        ASSERT_TRUE(nextRowSettled()) << env_.LogText();
        const auto rowTime = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - settled);
        if (kills % 3 == 2) {
            UpdateWorld::Hold hold(world_);
            if (std::get<0>(GetParam()) == Backend::MariaDB) {
                ASSERT_TRUE(world_.WaitOnProgress([&] { return CompanyDone() > MirrorDone(); }))
                    << env_.LogText();
            } else {
                // The whole file is held: the runner waits at its next write into it, the
                // re-key of a row the company took or the intent of the next.
                std::this_thread::sleep_for(std::chrono::microseconds(
                    std::uniform_int_distribution<long>(0, rowTime.count())(random)));
            }
            runner.Kill();
            EXPECT_EQ(runner.WaitExit(), -2);
            ++held;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(
                std::uniform_int_distribution<long>(0, rowTime.count())(random)));
            runner.Kill();
            EXPECT_EQ(runner.WaitExit(), -2);
        }
        ++kills;
    }
    EXPECT_EQ(kills, kKills) << "the update ended before the runner was killed enough";
    EXPECT_EQ(inTheGap, kKills / 3);
    EXPECT_EQ(held, kKills / 3);

    world_.RunToSuccess();
    const auto invoices = world_.CompanyInvoices();
    for (int i = 1; i <= kChanged; ++i) {
        const auto it = invoices.find(Ref(i));
        const size_t count = it == invoices.end() ? 0 : it->second.size();
        if (Adds() || i % 2) {
            ASSERT_EQ(count, 1u) << Ref(i);
        } else {
            EXPECT_EQ(count, 0u) << Ref(i);
        }
        if (!Adds() && i % 2) {
            EXPECT_EQ(it->second.front(), "changed " + std::to_string(i));
        }
    }
    EXPECT_EQ(mirror_.Count("invoice", "TxnID LIKE 'TMP-%'"), 0);
    EXPECT_EQ(mirror_.Count("invoicelinedetail", "IDKEY LIKE 'TMP-%'"), 0);
    EXPECT_EQ(mirror_.Count("invoice", "Status IN ('ADD', 'UPDATE', 'DELETE', 'ERROR')"), 0);
    EXPECT_EQ(mirror_.Count("invoice"), Adds() ? kChanged : kChanged / 2);
    for (size_t i = 1; i < keys_.size(); i += 2) {
        EXPECT_EQ(mirror_.Count("invoicelinedetail", "IDKEY = ?", {keys_[i]}), 0) << keys_[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mirrors, CvRunnerKillTest,
    ::testing::Combine(::testing::Values(Backend::SQLite, Backend::MariaDB),
                       ::testing::Values(Changes::Adds, Changes::ModificationsAndDeletions),
                       ::testing::Values(1, 2)),
    [](const ::testing::TestParamInfo<std::tuple<Backend, Changes, int>>& info) {
        return corvalin::testing::BackendName(std::get<0>(info.param)) +
               (std::get<1>(info.param) == Changes::Adds ? "_Adds_" : "_ChangesAndDeletions_") +
               std::to_string(std::get<2>(info.param));
    });

// A copy of the mirror (a backup made before the rows to send, or one made after a kill) is a
// mirror of its own: whatever task runs on it, the original's next update sends every record
// once, and the copy settles only what it holds itself.
class CvRunnerCopyTest : public CvRunnerBetweenTest {};

TEST_P(CvRunnerCopyTest, TasksOnACopyOfTheMirrorNeverMakeTheOriginalSendARecordTwice) {
    const fs::path original(mirror_.path());
    const fs::path backup = original.parent_path() / "backup.db";
    const fs::path late = original.parent_path() / "late-copy.db";
    mirror_.connection()->Close();
    fs::copy_file(original, backup);
    mirror_.connection()->Open(mirror_.ConnectionString());
    for (int i = 1; i <= 20; ++i) {
        world_.AddPendingInvoice("TMP-C" + std::to_string(i), "C-" + std::to_string(i));
    }
    {
        const fs::path paused = env_.Root() / "paused";
        RunnerProcess runner(env_, {"CORVALIN_TEST_PAUSE_AFTER_COMMIT=5:" + paused.string()});
        ASSERT_TRUE(runner.Spawned());
        ASSERT_TRUE(world_.WaitOnProgress([&] { return fs::exists(paused); })) << env_.LogText();
        runner.Kill();
        EXPECT_EQ(runner.WaitExit(), -2);
    }
    mirror_.connection()->Close();
    fs::copy_file(original, late);
    auto useMirror = [&](const fs::path& file) {
        engine::CVConfig config;
        ASSERT_EQ(config.Load(), 0);
        config.Databases()->Item("Mirror")->SetDBName(file.string());
        ASSERT_EQ(config.Save(), 0);
    };
    // Every kind of task on the backup; loads on the late copy, which settle what it holds
    // itself (an update of it would send its own pending rows: they are the copy's).
    for (const fs::path& copy : {backup, late}) {
        SCOPED_TRACE(copy.filename().string());
        useMirror(copy);
        for (const char* task : {"Report", "Refresh", "Load", "Update"}) {
            if (copy == late && std::string(task) == "Update") continue;
            SCOPED_TRACE(task);
            EXPECT_EQ(world_.RunHere(task), "") << env_.LogText();
        }
    }
    {
        auto copy = std::make_shared<db::Connection>();
        copy->Open(late.string());
        auto rows = copy->OpenRecordset("SELECT COUNT(*) FROM cv_intent");
        EXPECT_EQ(rows->Fields(0L).Value().ToLong(), 0) << "the late copy settled its own";
        rows.reset();
        copy->Close();
    }
    useMirror(original);
    mirror_.connection()->Open(mirror_.ConnectionString());
    EXPECT_TRUE(world_.MirrorHoldsAnIntent()) << "the original's intent is its own";
    world_.RunToSuccess();
    const auto invoices = world_.CompanyInvoices();
    for (int i = 1; i <= 20; ++i) {
        const auto it = invoices.find("C-" + std::to_string(i));
        EXPECT_EQ(it == invoices.end() ? 0u : it->second.size(), 1u) << "C-" << i;
    }
    EXPECT_EQ(mirror_.Count("invoice", "TxnID LIKE 'TMP-%'"), 0);
    EXPECT_EQ(mirror_.Count("invoice",
                            "RefNumber LIKE 'C-%' AND (EditSequence IS NULL OR "
                            "EditSequence = '')"),
              0);
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerCopyTest, ::testing::Values(Backend::SQLite),
                         corvalin::testing::BackendParamName);

// Two runners whose settings name different data folders (two accounts, two machines sharing
// the mirror) update one mirror at the same moment: each sends the rows it claimed and leaves
// the other's to it; every record goes once, and both runs say what happened.
class CvRunnerTwoFoldersTest : public CvRunnerUpdateTest {};

TEST_P(CvRunnerTwoFoldersTest, TwoRunnersOfTwoDataFoldersSendEveryRecordOnce) {
    corvalin::testing::TempDir second;
    const fs::path secondData = second.path() / "Dravenhollow" / "Corvalin";
    fs::create_directories(secondData);
    fs::copy_file(env_.DataFolder() / "CVConfig.xml", secondData / "CVConfig.xml");
    const std::string ns = testing::UniqueIpcNamespace("second");
    RunnerProcess first(env_);
    RunnerProcess other(
        env_, {"CORVALIN_COMMON_DATA=" + second.path().string(), "CORVALIN_IPC_NAMESPACE=" + ns});
    ASSERT_TRUE(first.Spawned());
    ASSERT_TRUE(other.Spawned());
    auto statusOf = [&](const fs::path& folder) {
        engine::CVTaskStatuses statuses(folder / "CVStatus.xml");
        statuses.Load();
        auto entry = statuses.Item(kTask);
        return entry ? entry->LastRunStatus : std::string();
    };
    auto ended = [&](const std::string& status) {
        return status == "Success" || status.rfind("Failed", 0) == 0 || status == "Canceled";
    };
    ASSERT_TRUE(world_.WaitOnProgress([&] {
        return ended(statusOf(env_.DataFolder())) && ended(statusOf(secondData));
    })) << env_.LogText();
    first.Signal(SIGTERM);
    other.Signal(SIGTERM);
    EXPECT_EQ(first.WaitExit(60s), 0);
    EXPECT_EQ(other.WaitExit(60s), 0);
    EXPECT_EQ(statusOf(env_.DataFolder()), "Success") << env_.LogText();
    EXPECT_EQ(statusOf(secondData), "Success");
    EXPECT_EQ(mirror_.Count("error_table"), 0)
        << ::testing::PrintToString(mirror_.Rows("SELECT * FROM error_table"));
    EXPECT_FALSE(world_.MirrorHoldsAnIntent());
    ExpectEachInvoiceOnce();
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerTwoFoldersTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

// A runner killed after the company took its rows and the mirror their answers, before it
// read the records back. The company then changes one of them, and the user changes it in
// the mirror: the next update refuses the user's change with the edit-sequence error, never
// writes it over the company's (the row gets the company's record), and reads the others
// back.
class CvRunnerReadBackTest : public CvRunnerUpdateTest {};

TEST_P(CvRunnerReadBackTest, AChangeAfterAKillBeforeTheReadBackNeverOverwritesTheCompany) {
    {
        const fs::path paused = env_.Root() / "paused";
        RunnerProcess runner(env_, {"CORVALIN_TEST_PAUSE_BEFORE_READBACK=1:" + paused.string()});
        ASSERT_TRUE(runner.Spawned());
        ASSERT_TRUE(world_.WaitOnProgress([&] { return fs::exists(paused); })) << env_.LogText();
        runner.Kill();
        EXPECT_EQ(runner.WaitExit(), -2);
    }
    EXPECT_EQ(Pending(), 0);
    EXPECT_EQ(Written(), kInvoices);
    EXPECT_TRUE(world_.MirrorHoldsAnIntent());
    const std::string key = mirror_.Value("SELECT TxnID FROM invoice WHERE RefNumber = 'E2E-7'");
    {
        auto company = world_.Company();
        const auto records =
            corvalin::testing::CompanyRecords(company, "InvoiceQueryRq", {{"TxnID", key}});
        ASSERT_EQ(records.size(), 1u);
        accounting::XMLBuilder mod(company);
        mod.BeginRequest("InvoiceModRq", "", "", "");
        mod.AddElement("InvoiceMod/TxnID", key);
        mod.AddElement("InvoiceMod/EditSequence",
                       records.front().first_child().child_value("EditSequence"));
        mod.AddElement("InvoiceMod/PONumber", "PO-COMPANY");
        mod.EndRequest("InvoiceModRq");
        mod.Send();
        company->Close();
    }
    mirror_.Exec("UPDATE invoice SET Status = 'UPDATE', Memo = 'the user' WHERE TxnID = ?", {key});
    ASSERT_NO_FATAL_FAILURE(world_.WaitOwnersEnded());
    const std::string outcome = world_.RunHere(kTask);
    EXPECT_NE(outcome, "");
    EXPECT_EQ(mirror_.Count("error_table", "Error_Num = '-2147221197' AND IDKEY = ?", {key}), 1)
        << ::testing::PrintToString(mirror_.Rows("SELECT * FROM error_table"));
    auto company = world_.Company();
    const auto records =
        corvalin::testing::CompanyRecords(company, "InvoiceQueryRq", {{"TxnID", key}});
    company->Close();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(std::string(records.front().first_child().child_value("PONumber")), "PO-COMPANY");
    EXPECT_EQ(std::string(records.front().first_child().child_value("Memo")), "");
    EXPECT_EQ(mirror_.Value("SELECT PONumber FROM invoice WHERE TxnID = ?", {key}), "PO-COMPANY");
    EXPECT_EQ(mirror_.Count("invoice", "EditSequence IS NULL OR EditSequence = ''"), 0);
    EXPECT_FALSE(world_.MirrorHoldsAnIntent());
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerReadBackTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

// A MariaDB mirror made by the program, used through an account that may only read and write
// rows: loads, refreshes and updates all work, the update's intents included.
class CvRunnerRowAccountTest : public CvRunnerBetweenTest {};

TEST_P(CvRunnerRowAccountTest, AnAccountThatMayOnlyReadAndWriteRowsLoadsAndUpdates) {
    const auto server = corvalin::testing::MariaDbFromEnvironment();
    ASSERT_TRUE(server);
    const corvalin::testing::MirrorAccount account(mirror_, "cvrows" + std::to_string(::getpid()));
    {
        engine::CVConfig config;
        ASSERT_EQ(config.Load(), 0);
        auto mirrorDb = config.Databases()->Item("Mirror");
        mirrorDb->DBUser = account.user();
        mirrorDb->DBPassword = account.password();
        ASSERT_EQ(config.Save(), 0);
    }
    for (int i = 1; i <= 5; ++i) {
        world_.AddPendingInvoice("TMP-R" + std::to_string(i), "R-" + std::to_string(i));
    }
    for (const char* task : {"Load", "Refresh", "Update", "Refresh"}) {
        SCOPED_TRACE(task);
        EXPECT_EQ(world_.RunHere(task), "") << env_.LogText();
    }
    const auto invoices = world_.CompanyInvoices();
    for (int i = 1; i <= 5; ++i) {
        const auto it = invoices.find("R-" + std::to_string(i));
        EXPECT_EQ(it == invoices.end() ? 0u : it->second.size(), 1u) << "R-" << i;
    }
    EXPECT_EQ(mirror_.Count("invoice", "TxnID LIKE 'TMP-%'"), 0);
    EXPECT_EQ(mirror_.Count("error_table"), 0);
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerRowAccountTest, ::testing::Values(Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
