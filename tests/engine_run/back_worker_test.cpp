// The task worker run directly in the test's thread, against a generated company and a
// desktop mirror: the run frame, the connection with its spacing and retries, populate and
// refresh, the report path's failures and its date windows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "engine/config/engine_state.h"
#include "engine/run/back_worker.h"
#include "engine/run/memorized_reports.h"
#include "engine/run/report_windows.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/qb_report.h"
#include "platform/accounting/report_catalogue.h"
#include "platform/com/com_error.h"
#include "platform/com/object_registry.h"
#include "platform/db/connection.h"
#include "tests/engine_run/run_test_support.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/other_program.h"

namespace corvalin::engine {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::LogTexts;
using testing::ProcessorScript;
using testing::RunEnv;

// The literals do not fit a signed 32-bit integer, so the casts turn them into the negative
// numbers that error fields hold: 0x80040414 becomes -2147220460. An opening that fails with the
// first number is given up at once, while the second is tried again.
constexpr int32_t kNotRetried = int32_t(0x80040414);
constexpr int32_t kBusy = int32_t(0x80040403);

// The events of one run.
struct Outcome {
    // A run ends in either WorkDone or WorkError. A good run, a cancelled one included, has done
    // at 1 and no errors; a failed one has done at 0 and one error text.
    int done = 0;
    std::vector<std::string> errors;
    int opened = 0;
    std::vector<std::string> tables;
    int records = 0;
};

// Tests that need a differently set-up environment build a local RunEnv and point the worker at
// it; they can still use Run, which takes everything from the worker it is given.
class BackWorkerTest : public ::testing::Test {
  protected:
    // An empty table list is a valid setting: refresh and populate then take every table. The
    // tests make a new worker for each run and change its fields before calling Run.
    std::shared_ptr<BackWorker> NewWorker(int32_t operation, std::vector<std::string> tables = {}) {
        auto worker = std::make_shared<BackWorker>();
        worker->QBFile = env_.Company();
        worker->DBConnectString = env_.Mirror();
        worker->Operation = operation;
        worker->Tables = std::move(tables);
        worker->LogPath = LogFile().string();
        worker->TaskName = "Test";
        return worker;
    }

    // Runs the worker; `tableCancel` / `recordCancel` decide the cancel flag of the events.
    Outcome Run(BackWorker& worker, std::function<bool(const std::string&)> tableCancel = nullptr,
                std::function<bool(int32_t)> recordCancel = nullptr) {
        // The handlers below write into this local by reference. The connection objects are
        // declared after it and so are destroyed before it when the function returns.
        Outcome outcome;
        com::ScopedConnection a = worker.WorkDone.Connect([&] { ++outcome.done; });
        com::ScopedConnection b =
            worker.WorkError.Connect([&](std::string& text) { outcome.errors.push_back(text); });
        com::ScopedConnection c =
            worker.QBConnectionOpened.Connect([&](bool&) { ++outcome.opened; });
        com::ScopedConnection d =
            worker.TablePopulate.Connect([&](std::string& message, bool& cancel) {
                outcome.tables.push_back(message);
                // Without a callback the flag is left as the worker passed it, so by default a run
                // is not cancelled.
                if (tableCancel) cancel = tableCancel(message);
            });
        com::ScopedConnection e =
            worker.RecordProcessed.Connect([&](int32_t& current, int32_t&, bool& cancel) {
                ++outcome.records;
                if (recordCancel) cancel = recordCancel(current);
            });
        // Works in the calling thread and returns when the run is over, so the counts are complete
        // on the next line.
        worker.ExecuteBackground();
        return outcome;
    }

    fs::path LogFile() const { return env_.Root() / "worker.log"; }
    std::vector<std::string> WorkerLog() const { return LogTexts(LogFile(), "BackWorker"); }
    std::vector<testing::LogLine> WorkerLines() const { return testing::ReadLog(LogFile()); }
    // The engine state belongs to a thread, so this answers for the worker only because the worker
    // ran on the same thread as the test.
    bool SharedConnectionOpen() {
        return EngineState().LibraryRoot()->SharedConnection()->IsOpen();
    }
    // Counts requests, not occurrences: one that holds the text twice adds 1. The script keeps the
    // requests of all runs in the test, so a later run is judged by the difference from a count
    // taken before it.
    int CountRequests(const std::string& part) {
        int n = 0;
        for (const auto& r : script_.Requests()) n += r.find(part) != std::string::npos;
        return n;
    }

    // Declared before script_, so it is set up first and torn down last.
    RunEnv env_;
    ProcessorScript script_;
};

TEST_F(BackWorkerTest, PopulatesListedTablesAndClosesEverything) {
    auto worker = NewWorker(cvOperPopulate, {"Customer", "Vendor"});
    const Outcome outcome = Run(*worker);
    EXPECT_EQ(outcome.done, 1);
    // The message after the check is evaluated only when the check fails, so front() is not called
    // on an empty list. The same form is used in the tests below.
    EXPECT_TRUE(outcome.errors.empty()) << outcome.errors.front();
    EXPECT_EQ(outcome.opened, 1);
    EXPECT_GT(env_.MirrorRows("customer"), 0);
    EXPECT_GT(env_.MirrorRows("vendor"), 0);

    const auto log = WorkerLog();
    const std::vector<std::string> expected = {
        "ExecuteBackground Begin",
        "MakeQbConnection: Connection Opened",
        "PopulateAll",
        "CloseQbConnection: Close Connection",
        "ExecuteBackground Complete",
    };
    for (const auto& line : expected) EXPECT_TRUE(Contains(log, line)) << line;
    EXPECT_FALSE(SharedConnectionOpen());
    // An exact comparison works because the time comes from the environment's clock, which does
    // not move between the closing and this line.
    EXPECT_EQ(EngineState().gLastCloseTime, env_.clock().Now());
}

TEST(BackWorkerEditionTest, ATableTheCompanyCannotDeliverIsSkippedWithAWarning) {
    RunEnv env;
    ProcessorScript script;
    auto worker = std::make_shared<BackWorker>();
    // The second argument makes the company Canadian, the edition for which ItemSalesTax is
    // refused below.
    worker->QBFile = env.Company(120, /*canadian=*/true);
    worker->DBConnectString = env.Mirror();
    worker->Operation = cvOperPopulate;
    // The refused table stands in the middle: rows in "class" show that the run goes on after it.
    worker->Tables = {"Account", "ItemSalesTax", "Class"};
    worker->LogPath = (env.Root() / "w.log").string();
    int done = 0;
    com::ScopedConnection link = worker->WorkDone.Connect([&] { ++done; });
    worker->ExecuteBackground();
    EXPECT_EQ(done, 1);
    EXPECT_GT(env.MirrorRows("account"), 0);
    EXPECT_GT(env.MirrorRows("class"), 0);
    int warnings = 0;
    for (const auto& line : testing::ReadLog(env.Root() / "w.log")) {
        if (line.level == 1) {
            ++warnings;
            EXPECT_EQ(line.text,
                      "Table ItemSalesTax is not supported or not enabled in your version of "
                      "QuickBooks");
        }
    }
    EXPECT_EQ(warnings, 1);
}

// The flag can be set from either event. A cancel is not a failure, so the run still ends with
// WorkDone and without an error text.
TEST_F(BackWorkerTest, ACancelStopsThePopulateAfterTheCurrentTable) {
    struct Case {
        const char* what;
        bool inTableEvent;
    };
    for (const Case c : {Case{"TablePopulate", true}, Case{"RecordProcessed", false}}) {
        SCOPED_TRACE(c.what);
        // Each case needs an empty mirror, since the row counts below must be zero for the tables
        // after the cancel. These locals hide nothing of the fixture; the worker simply uses their
        // paths.
        RunEnv env;
        ProcessorScript script;
        auto worker = std::make_shared<BackWorker>();
        worker->QBFile = env.Company();
        worker->DBConnectString = env.Mirror();
        worker->Operation = cvOperPopulate;
        worker->Tables = {"Customer", "Vendor", "Employee"};
        worker->LogPath = (env.Root() / "w.log").string();
        // Exactly one of the two callbacks asks for the cancel: in the first case the table event
        // answers true and the record event false, in the second the other way round.
        const Outcome outcome = Run(
            *worker, [&](const std::string&) { return c.inTableEvent; },
            [&](int32_t) { return !c.inTableEvent; });
        EXPECT_EQ(outcome.done, 1);
        EXPECT_TRUE(outcome.errors.empty());
        // Only the tables after the first are checked. How much of Customer is loaded depends on
        // which event carried the cancel.
        EXPECT_EQ(env.MirrorRows("vendor"), 0);
        EXPECT_EQ(env.MirrorRows("employee"), 0);
        EXPECT_TRUE(Contains(LogTexts(env.Root() / "w.log", "BackWorker"), "Shutdown detected"));
    }
}

// A task written by hand naming a table the mirror does not have fails naming it, before any
// table is loaded or refreshed.
TEST_F(BackWorkerTest, AnUnknownTableEndsInTheErrorPath) {
    // A control character is shown escaped: the status file would drop it, naming another.
    const std::pair<const char*, const char*> names[] = {{"All Tables", "All Tables"},
                                                         {"Cust\tomer", "Cust<U+0009>omer"}};
    for (const int32_t operation : {int32_t(cvOperRefresh), int32_t(cvOperPopulate)})
        for (const auto& [name, shown] : names) {
            SCOPED_TRACE(operation);
            // The good name comes first on purpose: a worker that checked each name only on
            // reaching it would have loaded Customer by then, and the row count below would not be
            // zero.
            auto named = NewWorker(operation, {"Customer", name});
            const Outcome refused = Run(*named);
            EXPECT_EQ(refused.done, 0);
            ASSERT_EQ(refused.errors.size(), 1u);
            EXPECT_NE(refused.errors[0].find("The task names a table the mirror does not have: \"" +
                                             std::string(shown) + "\""),
                      std::string::npos)
                << refused.errors[0];
            EXPECT_EQ(env_.MirrorRows("customer"), 0) << "nothing loaded";
            // Moves the clock beyond the ten seconds kept between two workers of a thread, so that
            // the next run does not have to wait.
            env_.clock().Advance(std::chrono::seconds(30));
        }
    auto worker = NewWorker(cvOperPopulate, {"Customer", "NoSuchTable"});
    const Outcome outcome = Run(*worker);
    EXPECT_EQ(outcome.done, 0);
    ASSERT_EQ(outcome.errors.size(), 1u);
    // The error text ends in a colon and the error number. Searching from the end finds that colon
    // even when the description holds others, as this one does.
    EXPECT_EQ(outcome.errors[0].substr(outcome.errors[0].rfind(':')), ":5");
    bool logged = false;
    for (const auto& line : WorkerLines()) {
        // The log line carries the error number as its level, so the same 5 shows up here and at
        // the end of the event's text.
        if (line.text.rfind("ExecuteBackground Error: ", 0) == 0) {
            logged = true;
            EXPECT_EQ(line.level, 5);
        }
    }
    EXPECT_TRUE(logged);
    EXPECT_FALSE(Contains(WorkerLog(), "ExecuteBackground Complete"));
    EXPECT_FALSE(SharedConnectionOpen());
    // The names are checked after the connection is opened, so a refused task still closes it and
    // sets the time from which the next worker's wait is counted.
    EXPECT_TRUE(EngineState().gLastCloseTime.IsSet());
}

TEST_F(BackWorkerTest, RefreshAllOrListedTablesWithACancelBeforeTheFirst) {
    {
        auto worker = NewWorker(cvOperRefresh);
        const Outcome outcome = Run(*worker);
        EXPECT_EQ(outcome.done, 1);
        EXPECT_TRUE(Contains(WorkerLog(), "Refresh All"));
        EXPECT_GT(env_.MirrorRows("customer"), 0);
    }
    env_.clock().Advance(std::chrono::seconds(30));
    // Taken after the full refresh, which has already queried the customers; the check at the end
    // wants no further query on top of it.
    const int customerQueries = CountRequests("<CustomerQueryRq");
    auto worker = NewWorker(cvOperRefresh, {"Customer", "Vendor"});
    const Outcome outcome = Run(*worker, [](const std::string&) { return true; });
    EXPECT_EQ(outcome.done, 1);
    // The event for Customer comes before its refresh, and a cancel there ends the run, so no
    // event for Vendor follows.
    EXPECT_EQ(outcome.tables, std::vector<std::string>{"Customer"});
    const auto log = WorkerLog();
    // This line is written for a table that is then cancelled, so it does not prove that the table
    // was refreshed; the unchanged request count does.
    EXPECT_TRUE(Contains(log, "Refresh table Customer"));
    EXPECT_TRUE(Contains(log, "Operation Cancelled"));
    EXPECT_FALSE(Contains(log, "Refresh table Vendor"));
    EXPECT_EQ(CountRequests("<CustomerQueryRq"), customerQueries);
}

TEST_F(BackWorkerTest, DateMacroAndChunkingDecideTheRequests) {
    // All dates in windows: from 1 January 1998 to a day after now.
    auto all = NewWorker(cvOperPopulate, {"Invoice"});
    // Chunking needs a date filter to split. This macro gives one that spans all dates; the second
    // half of the test leaves it out.
    all->DateMacro = 9;
    all->ChunkByDate = true;
    ASSERT_EQ(Run(*all).done, 1);
    std::vector<std::string> windows;
    for (const auto& r : script_.Requests()) {
        // Both parts must be present, so that only invoice queries carrying a date window are
        // collected, in the order they were sent.
        if (r.find("<InvoiceQueryRq") != std::string::npos &&
            r.find("<FromTxnDate>") != std::string::npos)
            windows.push_back(r);
    }
    // With a single request, front and back would be the same one and the two checks below would
    // say nothing about splitting.
    ASSERT_GT(windows.size(), 2u);
    EXPECT_NE(windows.front().find("<FromTxnDate>1998-01-01"), std::string::npos);
    // The end is one day after the environment's date, which therefore stands at 5 March 2025.
    EXPECT_NE(windows.back().find("<ToTxnDate>2025-03-06"), std::string::npos);

    // No date filter: chunking is not used.
    const size_t before = script_.Requests().size();
    // Advancing the clock is not only for the spacing: the first index of the second run was taken
    // above, so the loop below skips the windowed requests of the first.
    env_.clock().Advance(std::chrono::seconds(30));
    auto none = NewWorker(cvOperPopulate, {"Invoice"});
    none->ChunkByDate = true;
    ASSERT_EQ(Run(*none).done, 1);
    const auto requests = script_.Requests();
    for (size_t i = before; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].find("<FromTxnDate>"), std::string::npos);
}

// An invoice the user added in the mirror, whose update the company refused, stays with its
// line through every populate a task runs, with the mirror named as the configuration names
// it.
TEST_F(BackWorkerTest, APopulateKeepsTheRowsWaitingToBeWrittenBack) {
    // The worker gets the full provider string while the test opens the bare path. Both must reach
    // the same file, or the rows added below would not be the ones at risk.
    const std::string configured = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + env_.Mirror() +
                                   ";Persist Security Info=False";
    auto first = NewWorker(cvOperPopulate, {"Invoice"});
    first->DBConnectString = configured;
    // This first load makes the tables and fills in the company's invoices; the user's row can
    // only be inserted afterwards.
    ASSERT_EQ(Run(*first).done, 1);
    {
        auto mirror = std::make_shared<db::Connection>();
        mirror->Open(env_.Mirror());
        // The status marks the row as one the company refused. The company does not know the key
        // U-1, so a populate that cleared the table could not bring the row back.
        mirror->Execute(
            "INSERT INTO invoice (TxnID, RefNumber, Status) VALUES ('U-1', 'U1', "
            "'ERROR')");
        // A line belongs to its invoice through IDKEY, which holds the invoice's TxnID.
        mirror->Execute("INSERT INTO invoicelinedetail (TxnLineID, IDKEY) VALUES ('U-1-1', 'U-1')");
        mirror->Close();
    }
    // Each entry changes the same basic invoice task. They run one after another on one mirror, so
    // the row has to survive all four in turn, not just one.
    const std::vector<std::pair<const char*, std::function<void(BackWorker&)>>> tasks = {
        {"overwrite", [](BackWorker&) {}},
        {"all dates in windows",
         [](BackWorker& w) {
             w.DateMacro = 9;
             w.ChunkByDate = true;
         }},
        {"append", [](BackWorker& w) { w.Append = true; }},
        {"every table", [](BackWorker& w) { w.Tables.clear(); }},
    };
    for (const auto& [name, setup] : tasks) {
        SCOPED_TRACE(name);
        env_.clock().Advance(std::chrono::seconds(30));
        auto worker = NewWorker(cvOperPopulate, {"Invoice"});
        worker->DBConnectString = configured;
        setup(*worker);
        const Outcome outcome = Run(*worker);
        EXPECT_EQ(outcome.done, 1);
        EXPECT_TRUE(outcome.errors.empty()) << outcome.errors.front();
        auto mirror = std::make_shared<db::Connection>();
        mirror->Open(env_.Mirror());
        EXPECT_EQ(mirror
                      ->OpenRecordset("SELECT COUNT(*) FROM invoice WHERE TxnID = 'U-1' AND "
                                      "Status = 'ERROR'")
                      ->Fields(0L)
                      .Value()
                      .ToLong(),
                  1);
        EXPECT_EQ(mirror
                      ->OpenRecordset("SELECT COUNT(*) FROM invoicelinedetail WHERE IDKEY = "
                                      "'U-1'")
                      ->Fields(0L)
                      .Value()
                      .ToLong(),
                  1);
        // More than one row means that the company's own invoices are there too, so the row was
        // not kept merely because nothing was loaded.
        EXPECT_GT(env_.MirrorRows("invoice"), 1);
        mirror->Close();
    }
}

TEST_F(BackWorkerTest, ConnectionFailuresAndRetries) {
    struct Case {
        const char* what;
        int failures;
        int32_t number;
        int attempts;
        int retryLines;
        bool succeeds;
        // Read from the environment's clock. Two waits of 20 seconds make the 40 of the last two
        // cases.
        int seconds;  // clock time spent waiting
    };
    // A connection is tried at most three times. With two failures the third attempt succeeds;
    // with five, the third failure ends the run and the other two are never used. Each new attempt
    // is announced by one retry line, hence two lines for three attempts.
    const Case cases[] = {
        {"never retried", 1, kNotRetried, 1, 0, false, 0},
        {"twice, then open", 2, kBusy, 3, 2, true, 40},
        {"always", 5, kBusy, 3, 2, false, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunEnv env;
        ProcessorScript script;
        script.FailOpen(c.failures, c.number, "cannot open");
        auto worker = std::make_shared<BackWorker>();
        worker->QBFile = env.Company();
        // Nothing beyond the connection is tested, so an operation without work is enough and no
        // mirror is named.
        worker->Operation = 0;
        worker->LogPath = (env.Root() / "w.log").string();
        const auto start = env.clock().Steady();
        const Outcome outcome = Run(*worker);
        EXPECT_EQ(env.clock().Steady() - start, std::chrono::seconds(c.seconds));
        EXPECT_EQ(script.OpenAttempts(), c.attempts);
        int retries = 0, finals = 0;
        for (const auto& line : testing::ReadLog(env.Root() / "w.log")) {
            // The texts are compared whole, so a retry line, which starts with the same words, is
            // not also counted as the final one.
            if (line.text == "MakeQbConnection Error: cannot open Retrying connection") ++retries;
            if (line.text == "MakeQbConnection Error: cannot open") {
                ++finals;
                EXPECT_EQ(line.level, c.number);
            }
        }
        EXPECT_EQ(retries, c.retryLines);
        if (c.succeeds) {
            EXPECT_EQ(outcome.opened, 1);
            EXPECT_EQ(outcome.done, 1);
            EXPECT_TRUE(outcome.errors.empty());
        } else {
            EXPECT_EQ(finals, 1);
            EXPECT_EQ(outcome.opened, 0);
            EXPECT_EQ(outcome.done, 0);
            // A connection failure puts a colon and a space before the number, unlike the errors
            // raised later in a run, which have the colon alone.
            EXPECT_EQ(outcome.errors,
                      std::vector<std::string>{"cannot open: " + std::to_string(c.number)});
            // Nothing was closed, so the next worker of the thread is not held back.
            EXPECT_FALSE(EngineState().gLastCloseTime.IsSet());
        }
    }
}

// Another program holds a write transaction on the idle mirror as a task comes to open it.
// Held for less than the time-out, the opening waits for it and the load succeeds; held past
// the time-out (30 seconds), the task fails after it, saying that the file is held.
TEST_F(BackWorkerTest, AWriteOfAnotherProgramOnTheIdleMirrorIsWaitedForUpToTheTimeOut) {
    using namespace std::chrono_literals;
    const std::string& mirror = env_.Mirror();
    ASSERT_EQ(corvalin::testing::DesktopJournalMode(mirror), 1);
    {
        corvalin::testing::OtherProgram other(mirror, 5000);
        // BEGIN IMMEDIATE takes SQLite's write lock at once; a plain BEGIN would hold nothing
        // until its first write.
        ASSERT_TRUE(other.Run("BEGIN IMMEDIATE").ok);
        auto worker = NewWorker(cvOperPopulate, {"Customer"});
        // Released a while after the task has connected, that is as it comes to the mirror.
        std::atomic<bool> released = false;
        std::thread release;
        com::ScopedConnection held = worker->QBConnectionOpened.Connect([&](bool&) {
            release = std::thread([&] {
                std::this_thread::sleep_for(2s);
                released = other.Run("COMMIT").ok;
            });
        });
        // Copied at the moment of WorkDone. A load that ended before the other program's commit
        // would leave this false, so it shows that the worker really waited.
        bool releasedBeforeTheEnd = false;
        com::ScopedConnection done =
            worker->WorkDone.Connect([&] { releasedBeforeTheEnd = released; });
        const Outcome outcome = Run(*worker);
        // If the connection never opened, the thread was never started and must not be joined; if
        // it was started, it has to be joined before it is destroyed, or the program would
        // terminate.
        if (release.joinable()) release.join();
        EXPECT_EQ(outcome.done, 1);
        EXPECT_TRUE(outcome.errors.empty()) << outcome.errors.front();
        EXPECT_TRUE(releasedBeforeTheEnd);
        EXPECT_GT(env_.MirrorRows("customer"), 0);
        EXPECT_EQ(other.Close(), 0);
    }
    {
        ASSERT_EQ(corvalin::testing::DesktopJournalMode(mirror), 1);
        corvalin::testing::OtherProgram other(mirror, 5000);
        ASSERT_TRUE(other.Run("BEGIN IMMEDIATE").ok);
        auto worker = NewWorker(cvOperPopulate, {"Customer"});
        // The system's clock, not the environment's: the wait for a database lock takes real time,
        // so this half of the test lasts at least 30 seconds.
        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = Run(*worker);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(outcome.done, 0);
        ASSERT_EQ(outcome.errors.size(), 1u);
        EXPECT_NE(outcome.errors[0].find("is held locked by another program"), std::string::npos)
            << outcome.errors[0];
        // Only the lower bound is checked, as a loaded machine may take longer. A task that failed
        // at once with the right message would be caught here.
        EXPECT_GE(waited, 30s);
        EXPECT_EQ(other.Close(), 0);
    }
}

// The wait is counted from the last close on the thread and lasts only for what is left of the ten
// seconds.
TEST_F(BackWorkerTest, WorkersOfOneThreadAreSpacedTenSecondsApart) {
    auto first = NewWorker(0);
    ASSERT_EQ(Run(*first).done, 1);
    EXPECT_TRUE(Contains(WorkerLog(), "Unknown Operation"));
    for (const auto& line : WorkerLines()) {
        if (line.text == "Unknown Operation") {
            EXPECT_EQ(line.level, -1);
        }
    }

    env_.clock().Advance(std::chrono::seconds(3));
    auto start = env_.clock().Steady();
    auto second = NewWorker(7);
    ASSERT_EQ(Run(*second).done, 1);
    const auto waited = env_.clock().Steady() - start;
    // Three of the ten seconds have passed, so seven remain; the bounds allow half a second either
    // way.
    EXPECT_GE(waited, std::chrono::milliseconds(6500));
    EXPECT_LE(waited, std::chrono::milliseconds(7500));

    env_.clock().Advance(std::chrono::seconds(12));
    start = env_.clock().Steady();
    auto third = NewWorker(0);
    ASSERT_EQ(Run(*third).done, 1);
    // Twelve seconds are more than the spacing, so the third worker starts without any wait.
    EXPECT_EQ(env_.clock().Steady() - start, std::chrono::milliseconds(0));

    // A clock set back does not hold the worker for as long as it went back.
    env_.clock().SetNow(env_.clock().Now().AddSeconds(-3600));
    start = env_.clock().Steady();
    auto fourth = NewWorker(0);
    ASSERT_EQ(Run(*fourth).done, 1);
    EXPECT_EQ(env_.clock().Steady() - start, std::chrono::milliseconds(0));
}

TEST_F(BackWorkerTest, ActiveOpensTheCompanyThatIsOpen) {
    // This run leaves the company as the one the desktop program has open, which the ACTIVE run
    // below depends on.
    ASSERT_EQ(Run(*NewWorker(0)).done, 1);
    env_.clock().Advance(std::chrono::seconds(20));
    auto active = NewWorker(0);
    active->QBFile = "ACTIVE";
    const Outcome outcome = Run(*active);
    EXPECT_EQ(outcome.opened, 1);
    // The empty path reached the connection, which opens the company it has open.
    EXPECT_EQ(script_.OpenedPaths().back(), env_.Company());

    // Only the exact word: "active" is a path, and no such file exists.
    env_.clock().Advance(std::chrono::seconds(20));
    auto path = NewWorker(0);
    path->QBFile = "active";
    const Outcome failed = Run(*path);
    EXPECT_EQ(failed.opened, 0);
    EXPECT_EQ(failed.errors.size(), 1u);
    // The word was handed on unchanged as a path, and the attempt is recorded although it failed.
    EXPECT_EQ(script_.OpenedPaths().back(), "active");
}

TEST_F(BackWorkerTest, RequestVersionIsNamedAboveFour) {
    struct Case {
        const char* version;
        const char* prolog;
    };
    // The order matters: the empty version comes right after "6", so a version left over from the
    // earlier run would show. "6" is written out as 6.0, while "4" is not above four and gets the
    // same 13.0 as a task that names none.
    const Case cases[] = {
        {"6", "<?qbxml version=\"6.0\"?>"},
        {"", "<?qbxml version=\"13.0\"?>"},  // the earlier run's version does not stay
        {"4", "<?qbxml version=\"13.0\"?>"},
        {"5.0", "<?qbxml version=\"5.0\"?>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        env_.clock().Advance(std::chrono::seconds(20));
        const size_t before = script_.Requests().size();
        auto worker = NewWorker(cvOperPopulate, {"Account"});
        worker->QBXmlVersion = c.version;
        ASSERT_EQ(Run(*worker).done, 1);
        const auto requests = script_.Requests();
        bool found = false;
        // Starts at the first request of this run; the earlier cases sent the same query with
        // other versions.
        for (size_t i = before; i < requests.size(); ++i) {
            if (requests[i].find("<AccountQueryRq") != std::string::npos) {
                found = true;
                EXPECT_NE(requests[i].find(c.prolog), std::string::npos) << requests[i];
            }
        }
        // Without this the case would pass when no account query was sent at all, because the
        // check inside the loop would never run.
        EXPECT_TRUE(found);
    }
}

TEST_F(BackWorkerTest, OperationsWithoutACompanyFileFailOnce) {
    for (int32_t operation :
         {int32_t(cvOperPopulate), int32_t(cvOperRefresh), int32_t(cvOperReport)}) {
        SCOPED_TRACE(operation);
        // The worker gets both a table and a report definition, so that each of the three
        // operations lacks nothing but the company file.
        auto worker = NewWorker(operation, {"Customer"});
        worker->QBFile = "";
        worker->ReportXML = "<GeneralSummaryReportQueryRq/>";
        const Outcome outcome = Run(*worker);
        EXPECT_EQ(outcome.done, 0);
        EXPECT_EQ(outcome.errors, std::vector<std::string>{"The task names no company file:91"});
        // The script is shared by the three runs, so zero here means that none of them got as far
        // as trying to connect.
        EXPECT_EQ(script_.OpenAttempts(), 0);
    }
}

TEST_F(BackWorkerTest, WithoutALogPathNothingIsLogged) {
    // The unknown table makes the run fail, so the path that would log an error is covered too.
    auto worker = NewWorker(cvOperPopulate, {"NoSuchTable"});
    worker->LogPath = "";
    const Outcome outcome = Run(*worker);
    EXPECT_EQ(outcome.errors.size(), 1u);
    EXPECT_FALSE(fs::exists(LogFile()));
}

// A memorized-report collection of the test: LoadDefinitions fails with a two-line message,
// or holds one report whose definition is `definition`.
class TestMemorizedReports : public MemorizedReportsInterface {
  public:
    // The registry creates the object when the worker asks for it, so the test never holds an
    // instance to set up. The static members are how it steers that object and reads back the path
    // it was given.
    static inline std::string definition;
    static inline bool failLoad = false;
    void LoadDefinitions(const std::string& path) override {
        loadedPath = path;
        if (failLoad) com::RaiseError(com::ObjectError(31), "Test", "line one\r\nline two");
    }
    std::shared_ptr<MemorizedReportInterface> Item(const std::string& name) override {
        // A local class cannot use the variables of its enclosing function, but it can read the
        // static definition.
        struct Report : MemorizedReportInterface {
            std::string XML() const override { return definition; }
        };
        // This error has number 5, which the test below finds at the end of the worker's error
        // text.
        if (name != "Known") com::RaiseError(com::err::kInvalidProcedureCall, "Test", "no report");
        return std::make_shared<Report>();
    }
    static inline std::string loadedPath;
};

TEST_F(BackWorkerTest, MemorizedReportFailures) {
    // Until the report picker library is there, the task fails with a clear message.
    auto worker = NewWorker(cvOperReport);
    // Has to run before the class is registered below, because it checks what happens when the
    // registry has none.
    worker->ReportMemorizedName = "Known";
    Outcome outcome = Run(*worker);
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_NE(outcome.errors[0].find("Memorized reports are not available "
                                     "(pelorOCX7.Memorizedreports)"),
              std::string::npos);

    com::ObjectRegistry::Instance().Register<TestMemorizedReports>(kMemorizedReportsProgID);
    // Undoes the registration however the test is left, a failed assertion included, so that later
    // tests find the registry without the class again.
    struct Restore {
        ~Restore() { com::ObjectRegistry::Instance().Unregister(kMemorizedReportsProgID); }
    } restore;

    // Line breaks of a description become ":".
    TestMemorizedReports::failLoad = true;
    auto failing = NewWorker(cvOperReport);
    failing->ReportMemorizedName = "Known";
    env_.clock().Advance(std::chrono::seconds(20));
    outcome = Run(*failing);
    // Each line-break character becomes its own colon, so CR LF gives two. A third colon then
    // separates the description from the number.
    EXPECT_EQ(outcome.errors, std::vector<std::string>{"line one::line two:" +
                                                       std::to_string(com::ObjectError(31))});
    EXPECT_EQ(fs::path(TestMemorizedReports::loadedPath),
              env_.CommonData() / "Dravenhollow" / "MemorizedReports.xml");

    TestMemorizedReports::failLoad = false;
    auto unknown = NewWorker(cvOperReport);
    unknown->ReportMemorizedName = "Unknown";
    env_.clock().Advance(std::chrono::seconds(20));
    outcome = Run(*unknown);
    // Loading worked this time, so the error comes from Item, which knows only the name "Known".
    EXPECT_EQ(outcome.errors, std::vector<std::string>{"no report:5"});
}

TEST_F(BackWorkerTest, ReportDefinitionOfTheTaskIsStoredAsATable) {
    accounting::QBReport definition;
    definition.SetReportType(
        accounting::ReportTypes().FindTag("ProfitAndLossStandard")->ReportType());
    // The custom macro makes the two dates below count; the report covers 1 January to 31 March
    // 2024.
    definition.SetDateMacro(accounting::qbReportDateMacroCustom);
    definition.SetFromDate(com::OleDate::FromCivil(2024, 1, 1));
    definition.SetToDate(com::OleDate::FromCivil(2024, 3, 31));
    struct Case {
        int16_t chunkDays;
        int windows;
    };
    // Zero days means no splitting, so one query. With 30 the windows are 1 to 31 January, 1
    // February to 2 March (2024 has a 29 February) and 3 to 31 March, hence three.
    for (const Case c : {Case{0, 1}, Case{30, 3}}) {
        SCOPED_TRACE(c.chunkDays);
        env_.clock().Advance(std::chrono::seconds(20));
        const size_t before = script_.Requests().size();
        auto worker = NewWorker(cvOperReport);
        worker->ReportXML = definition.XML();
        worker->ReportTable = "plreport";
        worker->ReportDeleteRows = true;
        worker->ReportChunkDays = c.chunkDays;
        // The default settings: each window titles its total column with its own period, so
        // a split report shares one table through generic column names, the titles in the
        // first window's header.
        const Outcome outcome = Run(*worker);
        EXPECT_EQ(outcome.done, 1);
        ASSERT_TRUE(outcome.errors.empty()) << outcome.errors.front();
        EXPECT_GT(env_.MirrorRows("plreport"), c.windows);
        if (c.windows > 1) {
            auto mirror = std::make_shared<db::Connection>();
            mirror->Open(env_.Mirror());
            auto headers = mirror->OpenRecordset(
                "SELECT COUNT(*) FROM plreport WHERE RowType = 'Header' AND COL2 LIKE "
                "'Jan 1 - %'");
            // One table is shared by the three windows, so the header with the first window's
            // title must be there exactly once, not once per window.
            EXPECT_EQ(headers->Fields(0L).Value().ToLong(), 1);
            mirror->Close();
        }
        int queries = 0;
        const auto requests = script_.Requests();
        for (size_t i = before; i < requests.size(); ++i)
            queries += requests[i].find("<GeneralSummaryReportQueryRq") != std::string::npos;
        EXPECT_EQ(queries, c.windows);
    }
}

TEST_F(BackWorkerTest, AReportTaskNamingAMirrorTableFailsAndLeavesTheTable) {
    // An older configuration may still hold such a name: the run fails, the table stays.
    auto populate = NewWorker(cvOperPopulate, {"Customer"});
    ASSERT_TRUE(Run(*populate).errors.empty());
    const long customers = env_.MirrorRows("customer");
    ASSERT_GT(customers, 0);
    accounting::QBReport definition;
    definition.SetReportType(
        accounting::ReportTypes().FindTag("ProfitAndLossStandard")->ReportType());
    // The names differ from the mirror's tables in case or by a leading blank, so the comparison
    // has to ignore both. A plain comparison would let them through.
    for (const char* name : {"Customer", " error_table", "HISTORY"}) {
        SCOPED_TRACE(name);
        env_.clock().Advance(std::chrono::seconds(20));
        auto worker = NewWorker(cvOperReport);
        worker->ReportXML = definition.XML();
        worker->ReportTable = name;
        const Outcome outcome = Run(*worker);
        EXPECT_EQ(outcome.done, 0);
        ASSERT_EQ(outcome.errors.size(), 1u);
        EXPECT_NE(outcome.errors[0].find("is a table of the mirror database"), std::string::npos)
            << outcome.errors[0];
    }
    // The count from before the three runs must still hold: the refusal has to come before
    // anything is deleted or written.
    EXPECT_EQ(env_.MirrorRows("customer"), customers);
}

TEST(ReportWindowsTest, WindowsOfAFixedNumberOfDays) {
    using com::OleDate;
    struct Window {
        std::string from, to;
        bool first;
    };
    // The helper records the windows as ISO dates. With the default cancelAt of -1 the callback's
    // answer is never true, as the list's size is never negative, so all windows are visited.
    auto windows = [](OleDate from, OleDate to, int16_t days, int cancelAt = -1) {
        accounting::QBReport report;
        report.SetDateMacro(accounting::qbReportDateMacroCustom);
        report.SetFromDate(from);
        report.SetToDate(to);
        std::vector<Window> out;
        // The function moves the report's own dates from window to window and calls back after
        // each move, so the callback reads the current window from the report. Returning true ends
        // the loop.
        ForEachReportWindow(report, days, [&](bool first) {
            EXPECT_EQ(report.DateMacro(), accounting::qbReportDateMacroCustom);
            out.push_back({report.FromDate().ToIsoDate(), report.ToDate().ToIsoDate(), first});
            return int(out.size()) == cancelAt;
        });
        return out;
    };
    // A window ends the given number of days after its start, and both ends count, so 10 days
    // cover 11 calendar days: 1 to 11, 12 to 22, then 23 to 31, where the third is cut at the end
    // of the range.
    const auto january =
        windows(OleDate::FromCivil(2024, 1, 1), OleDate::FromCivil(2024, 1, 31), 10);
    ASSERT_EQ(january.size(), 3u);
    EXPECT_EQ(january[0].from, "2024-01-01");
    EXPECT_EQ(january[0].to, "2024-01-11");
    EXPECT_TRUE(january[0].first);
    EXPECT_EQ(january[1].from, "2024-01-12");
    EXPECT_EQ(january[1].to, "2024-01-22");
    EXPECT_FALSE(january[1].first);
    EXPECT_EQ(january[2].from, "2024-01-23");
    EXPECT_EQ(january[2].to, "2024-01-31");

    // The last day of a range is never dropped, and one day is one window.
    const auto twelve =
        windows(OleDate::FromCivil(2024, 1, 1), OleDate::FromCivil(2024, 1, 12), 10);
    // After the first window only 12 January is left. It starts and ends the second window, which
    // a loop stopping when start equals end would lose.
    ASSERT_EQ(twelve.size(), 2u);
    EXPECT_EQ(twelve[0].to, "2024-01-11");
    EXPECT_EQ(twelve[1].from, "2024-01-12");
    EXPECT_EQ(twelve[1].to, "2024-01-12");
    const auto oneDay = windows(OleDate::FromCivil(2024, 1, 5), OleDate::FromCivil(2024, 1, 5), 10);
    ASSERT_EQ(oneDay.size(), 1u);
    EXPECT_EQ(oneDay[0].from, "2024-01-05");
    EXPECT_EQ(oneDay[0].to, "2024-01-05");
    EXPECT_TRUE(oneDay[0].first);
    // A range that ends before it starts has no windows, so the callback is not called even once.
    EXPECT_TRUE(
        windows(OleDate::FromCivil(2024, 1, 6), OleDate::FromCivil(2024, 1, 5), 10).empty());
    // The full year would give 34 windows of 11 days; the callback asks to stop at the first, so
    // only that one is recorded.
    EXPECT_EQ(
        windows(OleDate::FromCivil(2024, 1, 1), OleDate::FromCivil(2024, 12, 31), 10, 1).size(),
        1u);
}

// An update task's run with the updater's own writers: a new customer and, in the same run,
// invoices for it naming it by its name and by the key the user gave it. The customer is
// written first, so both invoices find it and reach the company.
TEST_F(BackWorkerTest, AnUpdateWritesInvoicesForACustomerAddedInTheSameRun) {
    testing::UpdaterWriters writers;
    // Loads the service items first, since the invoice lines inserted below take an item's name
    // from that table.
    ASSERT_EQ(Run(*NewWorker(cvOperPopulate, {"Item Service"})).done, 1);
    auto mirror = std::make_shared<db::Connection>();
    mirror->Open(env_.Mirror());
    // The key is made up by the user and holds only until the company assigns its own.
    mirror->Execute(
        "INSERT INTO customer (ListID, Name, Status) VALUES ('NEW-CUST-1', 'Harbour Cafe', "
        "'ADD')");
    mirror->Execute(
        "INSERT INTO invoice (TxnID, CustomerRef_FullName, RefNumber, Status) VALUES "
        "('NEW-INV-1', 'Harbour Cafe', 'H-1', 'ADD')");
    // This invoice knows its customer only by the made-up key, so that key has to be replaced by
    // the company's before the invoice can be sent.
    mirror->Execute(
        "INSERT INTO invoice (TxnID, CustomerRef_ListID, RefNumber, Status) VALUES "
        "('NEW-INV-2', 'NEW-CUST-1', 'H-2', 'ADD')");
    // One statement gives each of the two new invoices a line. The inner query picks one existing
    // item name, the same for both.
    mirror->Execute(
        "INSERT INTO invoicelinedetail (IDKEY, ItemRef_FullName, Quantity) SELECT TxnID, "
        "(SELECT MIN(FullName) FROM itemservice), 2 FROM invoice WHERE TxnID LIKE 'NEW-INV-%'");
    mirror->Close();

    // Invoice is listed before Customer on purpose. Working in the listed order would send the
    // invoices while the company does not yet know the customer.
    const Outcome outcome = Run(*NewWorker(cvOperUpdateQB, {"Invoice", "Customer"}));
    EXPECT_EQ(outcome.done, 1);
    EXPECT_TRUE(outcome.errors.empty()) << outcome.errors.front();
    mirror->Open(env_.Mirror());
    auto text = [&](const std::string& sql) {
        const auto rows = mirror->OpenRecordset(sql);
        const com::Variant value = rows->Fields(0L).Value();
        // MIN over an empty error table gives null, which becomes an empty text here instead of
        // being converted.
        return value.IsNull() ? std::string() : value.ToString();
    };
    EXPECT_EQ(text("SELECT COUNT(*) FROM error_table"), "0")
        << text("SELECT MIN(error_desc) FROM error_table");
    const std::string customer = text("SELECT ListID FROM customer WHERE Name = 'Harbour Cafe'");
    // A changed key shows that the row was replaced by what the company returned, not just marked
    // as done.
    EXPECT_NE(customer, "NEW-CUST-1");
    // Read back from the company: each invoice names the company's customer, under the
    // company's key, with its line.
    for (const char* refNumber : {"H-1", "H-2"}) {
        SCOPED_TRACE(refNumber);
        const std::string where = std::string(" WHERE RefNumber = '") + refNumber + "'";
        EXPECT_EQ(text("SELECT CustomerRef_ListID FROM invoice" + where), customer);
        EXPECT_EQ(text("SELECT CustomerRef_FullName FROM invoice" + where), "Harbour Cafe");
        const std::string key = text("SELECT TxnID FROM invoice" + where);
        // Searching backwards from position 0 matches only at the very start, so this checks that
        // the key no longer begins with the test's prefix.
        EXPECT_EQ(key.rfind("NEW-", 0), std::string::npos) << key;
        EXPECT_EQ(text("SELECT COUNT(*) FROM invoicelinedetail WHERE IDKEY = '" + key + "'"), "1");
    }
    mirror->Close();
}

}  // namespace
}  // namespace corvalin::engine
