// Report storage against the database's own limit: a transaction-detail report of N rows
// (default 200,000) stored by the engine's SaveRawReport into a fresh mirror, on SQLite and on
// MariaDB (a private server this program starts), as a new table, replacing that table, and
// appended to it. Beside each store, the rate of a raw array-bound insert of the same rows into
// a table of the same layout on a fresh mirror of the same kind, in the same run, and the
// ratio. The store's time is the whole call: reading the report's answer (here a prepared
// one, so the company's own work is not counted), making the table, writing every row and
// putting the table in place.
//
//   bench_report_storage [--rows N] [--rounds R] [google benchmark options]
//
// Each run takes R rounds (default 3) of the store and the raw insert in turn and shows the
// median of each.
//
// Target: the store at least 50% of the raw insert rate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/mirror/load_scenario.h"
#include "mirror/engine/rk_database.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/processor_registry.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/qb_report.h"
#include "platform/accounting/report_catalogue.h"
#include "platform/com/com_error.h"
#include "platform/company/request_processor.h"
#include "platform/company/testing/company_generator.h"
#include "platform/db/connection.h"

namespace {

using namespace corvalin;
using namespace corvalin::mirror::scenario;

constexpr const char* kProcessorProgID = "Bench.ReportProcessor";
constexpr const char* kTable = "TransactionDetail";

// The report's answer, handed over (not copied: the company makes its answer afresh) to the
// next report query.
std::mutex gAnswerMutex;
std::string gAnswer;

class PreparedReportProcessor : public company::RequestProcessor {
  public:
    std::string ProcessRequest(const std::string& ticket, const std::string& requestXML) override {
        if (requestXML.find("ReportQueryRq") != std::string::npos) {
            std::lock_guard lock(gAnswerMutex);
            if (!gAnswer.empty()) return std::move(gAnswer);
        }
        return company::RequestProcessor::ProcessRequest(ticket, requestXML);
    }
};

// A transaction detail report by account: a text row opening each account, its transactions
// (ten columns, the row data naming the account), a subtotal row closing it, a total row at
// the end. `rows` rows in all.
std::string DetailReport(int rows) {
    static const char* kTitles[] = {"Type",    "Date",  "Num",   "Name",   "Memo",
                                    "Account", "Class", "Split", "Amount", "Balance"};
    static const char* kTypes[] = {"Invoice", "Bill",          "Check",   "Deposit",
                                   "Payment", "Sales Receipt", "Journal", "Credit Memo"};
    std::string ret =
        "<ReportRet><ReportTitle>Transaction Detail By Account</ReportTitle>"
        "<ReportSubtitle>January through December 2024</ReportSubtitle>"
        "<ReportBasis>Accrual</ReportBasis><NumRows>" +
        std::to_string(rows) + "</NumRows><NumColumns>10</NumColumns>" +
        "<NumColTitleRows>1</NumColTitleRows>";
    for (int c = 0; c < 10; ++c) {
        ret += "<ColDesc colID=\"" + std::to_string(c + 1) +
               "\" dataType=\"STRTYPE\"><ColTitle titleRow=\"1\" value=\"" + kTitles[c] +
               "\" /><ColType>" + kTitles[c] + "</ColType></ColDesc>";
    }
    ret.reserve(size_t(rows) * 700);
    ret += "<ReportData>";
    int account = 0;
    long cents = 0;
    for (int i = 1; i <= rows; ++i) {
        const std::string n = std::to_string(i);
        const std::string accountName = "Account " + std::to_string(account);
        if (i == rows) {
            ret += "<TotalRow rowNumber=\"" + n +
                   "\"><RowData rowType=\"label\" value=\"TOTAL\" />"
                   "<ColData colID=\"1\" value=\"TOTAL\" /><ColData colID=\"9\" value=\"" +
                   std::to_string(cents / 100) + ".00\" /></TotalRow>";
        } else if (i % 50 == 1) {
            ++account;
            ret += "<TextRow rowNumber=\"" + n + "\" value=\"Account " + std::to_string(account) +
                   "\" />";
        } else if (i % 50 == 0) {
            ret += "<SubtotalRow rowNumber=\"" + n + "\"><RowData rowType=\"account\" value=\"" +
                   accountName + "\" /><ColData colID=\"1\" value=\"Total " + accountName +
                   "\" /><ColData colID=\"9\" value=\"" + std::to_string(cents / 100) +
                   ".00\" /></SubtotalRow>";
        } else {
            cents += (i * 7919) % 100000;
            const std::string day = std::to_string(1 + i % 28);
            ret += "<DataRow rowNumber=\"" + n + "\"><RowData rowType=\"account\" value=\"" +
                   accountName + "\" />" + "<ColData colID=\"1\" value=\"" + kTypes[i % 8] +
                   "\" /><ColData colID=\"2\" value=\"2024-" + std::to_string(1 + i % 12) + "-" +
                   day + "\" /><ColData colID=\"3\" value=\"" + std::to_string(10000 + i) +
                   "\" /><ColData colID=\"4\" value=\"Customer " + std::to_string(i % 997) +
                   "\" /><ColData colID=\"5\" value=\"Order " + n +
                   " – delivered to the customer’s site\" /><ColData colID=\"6\" value=\"" +
                   accountName + "\" /><ColData colID=\"7\" value=\"Region " +
                   std::to_string(i % 9) + "\" /><ColData colID=\"8\" value=\"Income\" />" +
                   "<ColData colID=\"9\" value=\"" + std::to_string((i * 7919) % 100000 / 100) +
                   "." + std::to_string(10 + i % 90) + "\" /><ColData colID=\"10\" value=\"" +
                   std::to_string(cents / 100) + ".00\" /></DataRow>";
        }
    }
    ret += "</ReportData></ReportRet>";
    return "<?xml version=\"1.0\" ?>\n<QBXML>\n<QBXMLMsgsRs>\n"
           "<GeneralDetailReportQueryRs requestID=\"1\" statusCode=\"0\" "
           "statusSeverity=\"Info\" statusMessage=\"Status OK\">\n" +
           ret + "</GeneralDetailReportQueryRs>\n</QBXMLMsgsRs>\n</QBXML>\n";
}

struct Shared {
    std::filesystem::path folder;
    std::string company;
    int rows = 200000;
    int rounds = 3;
    std::string report;  // the full answer
    std::string empty;   // the same report without rows, to make the raw insert's table
    std::unique_ptr<PrivateMariaDb> server;
    std::string serverNote;
    struct Figures {
        double seconds = 0;
        int64_t rows = 0;
        double rawSeconds = 0;
        int64_t rawRows = 0;
    };
    std::map<std::string, Figures> figures;
};

Shared& Bench() {
    static Shared shared;
    return shared;
}

// A fresh mirror of the run: a desktop file, or a database on the private server.
std::string FreshMirror(bool server, const std::string& name) {
    Shared& b = Bench();
    return mirror::scenario::FreshMirror(b.folder, server ? b.server.get() : nullptr, name);
}

// One store of the prepared answer through the engine, as a report task makes it: a
// connection of its own on the mirror, with the engine's settings for it. Returns the seconds taken
// by SaveRawReport.
double Store(const std::string& mirror, const std::string& answer, bool append) {
    {
        std::lock_guard lock(gAnswerMutex);
        gAnswer = answer;
    }
    mirror::RkDatabase engine;
    engine.Connect("Report bench", Bench().company);
    // Releasing an engine closes the thread's company connection (making a mirror does).
    auto connection = accounting::LibraryRoot::ForThread()->SharedConnection();
    if (!connection->IsOpen()) {
        connection->SetRequestProcessorProgID(kProcessorProgID);
        connection->Open("", "Report bench", accounting::qbConnectDoNotCare, Bench().company);
    }
    auto database = std::make_shared<db::Connection>();
    database->Open(mirror);
    mirror::UseMirrorWriteSettings(*database);
    auto report = std::make_shared<accounting::QBReport>();
    report->SetReportType(accounting::ReportTypes().FindTag("TxnDetailByAccount")->ReportType());
    bool cancel = false;
    const auto start = std::chrono::steady_clock::now();
    engine.SaveRawReport(kTable, report, database, false, append, cancel, 10, false);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int64_t TableRows(const std::string& mirror) {
    auto connection = std::make_shared<db::Connection>();
    connection->Open(mirror);
    return connection->OpenRecordset("SELECT COUNT(*) FROM transactiondetail")
        ->Fields(0L)
        .Value()
        .ToLong();
}

enum class Kind { NewTable, Replace, Append };

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Rounds of a store and the raw insert of its rows, taking turns, so that a machine busy
// with other work weighs on both alike; the medians are kept.
void Run(benchmark::State& state, bool server, Kind kind, const std::string& name) {
    Shared& b = Bench();
    for (auto _ : state) {
        try {
            std::vector<double> stores, raws;
            Shared::Figures& f = b.figures[name];
            for (int round = 0; round < b.rounds; ++round) {
                const std::string label = name + "_" + std::to_string(round);
                const std::string mirror = FreshMirror(server, label);
                // Replacing and appending start from a stored report of the same size.
                if (kind != Kind::NewTable) Store(mirror, b.report, false);
                const int64_t before = kind == Kind::Append ? TableRows(mirror) : 0;
                stores.push_back(Store(mirror, b.report, kind == Kind::Append));
                f.rows = TableRows(mirror) - before;

                // The raw insert of the rows now stored into the same layout on a fresh
                // mirror.
                const std::string raw = FreshMirror(server, label + "_raw");
                Store(raw, b.empty, false);
                const RawInsert copy = RawInsertCopy(mirror, raw);
                raws.push_back(copy.seconds);
                f.rawRows = copy.rows;
                RemoveMirror(b.folder, server ? b.server.get() : nullptr, label);
                RemoveMirror(b.folder, server ? b.server.get() : nullptr, label + "_raw");
            }
            f.seconds = Median(stores);
            f.rawSeconds = Median(raws);
            state.SetIterationTime(f.seconds);
        } catch (const com::ComError& e) {
            state.SkipWithError(("store failed: " + e.description).c_str());
            return;
        }
    }
}

void Register(bool server) {
    const std::string target = server ? "MariaDB" : "SQLite";
    const std::pair<const char*, Kind> kinds[] = {
        {"NewTable", Kind::NewTable}, {"Replace", Kind::Replace}, {"Append", Kind::Append}};
    for (const auto& [label, kind] : kinds) {
        const std::string name = target + "_" + label;
        benchmark::RegisterBenchmark(("SaveRawReport/" + name).c_str(),
                                     [=](benchmark::State& s) { Run(s, server, kind, name); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
}

void Summary() {
    Shared& b = Bench();
    std::printf("\nReport rows: %d; medians of %d rounds\n", b.rows, b.rounds);
    std::printf("  %-24s %8s %12s %12s %7s\n", "run", "seconds", "rows/s", "raw rows/s", "ratio");
    for (const auto& [name, f] : b.figures) {
        const double rate = f.seconds > 0 ? double(f.rows) / f.seconds : 0;
        const double raw = f.rawSeconds > 0 ? double(f.rawRows) / f.rawSeconds : 0;
        std::printf("  %-24s %8.2f %12.0f %12.0f %6.0f%%\n", name.c_str(), f.seconds, rate, raw,
                    raw > 0 ? 100.0 * rate / raw : 0.0);
    }
    if (!b.serverNote.empty()) std::printf("MariaDB skipped: %s\n", b.serverNote.c_str());
    std::printf("Target: the store >= 50%% of the raw insert rate.\n");
}

}  // namespace

int main(int argc, char** argv) {
    Shared& b = Bench();
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rows" && i + 1 < argc) {
            b.rows = std::max(2, std::atoi(argv[++i]));
        } else if (arg == "--rounds" && i + 1 < argc) {
            b.rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());

    b.folder = NewBenchFolder("bench_report_storage");
    if (b.folder.empty()) return 1;
    // A small company: the report's answer is prepared, the company only opens the session.
    b.company = (b.folder / "company.qbc").string();
    company::GeneratorOptions options;
    options.size = 50;
    company::GenerateCompany(b.company, options);
    b.report = DetailReport(b.rows);
    b.empty = DetailReport(0);

    accounting::RegisterRequestProcessor(
        kProcessorProgID, [] { return std::make_unique<PreparedReportProcessor>(); });

    Register(false);
    b.server = StartBenchServer(b.folder, b.serverNote);
    if (b.server) Register(true);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Summary();
    if (auto connection = accounting::LibraryRoot::ForThread()->SharedConnection();
        connection->IsOpen())
        connection->Close();
    b.server.reset();
    std::filesystem::remove_all(b.folder);
    return 0;
}
