// Rows a second that an update writes back, beside a baseline measured in the same run: the
// same add requests sent straight to the company stand-in, one by one, with nothing else.
//
// The data: N pending adds of three kinds in a SQLite mirror (by default 300: customers,
// invoices of two lines and bills of one expense line, a third each), written by
// DatabaseMaster::UpdateAll as an update task runs it (status marks on, the written records
// read back into the mirror), and once more without the read-back. The add requests the
// update sends are recorded on the way and sent again, unchanged, to a fresh copy of the
// company for the baseline. Every run starts from its own copy of one generated company and
// a fresh mirror.
//
//   bench_update [--adds N] [google benchmark options]
//
// No target yet: the figures say what the bookkeeping around each request costs.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "bench/mirror/load_scenario.h"
#include "platform/accounting/processor_registry.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/company/testing/company_generator.h"
#include "platform/db/connection.h"
#include "updater/common/database_master.h"
#include "updater/common/qrp_errors.h"
#include "updater/common/writer_registry.h"
#include "updater/writers/intent_recovery.h"

namespace {

using namespace corvalin;
namespace fs = std::filesystem;

constexpr const char* kRecordingProgID = "BenchUpdate.RecordingProcessor";
constexpr int kRounds = 3;
int gAdds = 300;

// The add requests the update sent, in order, without the message-set id each carries (the
// baseline is the bare requests); the company answers everything as usual.
struct Recorded {
    std::mutex mutex;
    std::vector<std::string> adds;
};
Recorded& Recording() {
    static Recorded recorded;
    return recorded;
}

class RecordingProcessor : public company::RequestProcessor {
  public:
    std::string ProcessRequest(const std::string& ticket, const std::string& requestXML) override {
        if (requestXML.find("AddRq") != std::string::npos) {
            std::string bare = requestXML;
            const size_t set = bare.find(" newMessageSetID=\"");
            if (set != std::string::npos) bare.erase(set, bare.find('"', set + 18) + 1 - set);
            std::lock_guard lock(Recording().mutex);
            Recording().adds.push_back(std::move(bare));
        }
        return company::RequestProcessor::ProcessRequest(ticket, requestXML);
    }
};

fs::path gFolder;
std::string gCompany;  // the generated company; every run works on a copy

struct Names {
    std::string customer, item, vendor, expense;
};
Names gNames;

std::string First(const std::shared_ptr<accounting::QBConnection>& company, const char* request,
                  const char* element, const char* accountType = nullptr) {
    accounting::XMLBuilder query(company);
    query.BeginRequest(request, "", "", "");
    query.AddElement("MaxReturned", "1");
    if (accountType) query.AddElement("AccountType", accountType);
    query.EndRequest(request);
    const auto answer = query.Send();
    return answer->document_element()
        .child("QBXMLMsgsRs")
        .first_child()
        .first_child()
        .child_value(element);
}

std::shared_ptr<accounting::QBConnection> OpenCompany(const std::string& path,
                                                      const char* progId = nullptr) {
    auto connection = std::make_shared<accounting::QBConnection>();
    if (progId) connection->SetRequestProcessorProgID(progId);
    connection->Open("", "Update benchmark", 2, path);
    return connection;
}

std::string CopyCompany(const std::string& name) {
    const fs::path copy = gFolder / name;
    fs::copy_file(gCompany, copy, fs::copy_options::overwrite_existing);
    return copy.string();
}

// A fresh mirror holding the pending adds; returns its connection string.
std::string PendingMirror(const std::string& name) {
    const fs::path path = gFolder / name;
    mirror::scenario::CreateDesktopMirror(path);
    const std::string source = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path.string();
    db::Connection mirror;
    mirror.Open(source);
    mirror.BeginTrans();
    for (int i = 0; i < gAdds; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 3) {
            case 0:
                mirror.Execute("INSERT INTO customer (ListID, Name, Status) VALUES (?, ?, 'ADD')",
                               {com::Variant("C-" + n), com::Variant("Bench Customer " + n)});
                break;
            case 1:
                mirror.Execute(
                    "INSERT INTO invoice (TxnID, Status, CustomerRef_FullName, RefNumber) "
                    "VALUES (?, 'ADD', ?, ?)",
                    {com::Variant("I-" + n), com::Variant(gNames.customer), com::Variant("B" + n)});
                for (const char* quantity : {"2", "3"}) {
                    mirror.Execute(
                        "INSERT INTO invoicelinedetail (IDKEY, ItemRef_FullName, Quantity, "
                        "Amount) VALUES (?, ?, ?, '10')",
                        {com::Variant("I-" + n), com::Variant(gNames.item),
                         com::Variant(std::string(quantity))});
                }
                break;
            default:
                mirror.Execute(
                    "INSERT INTO bill (TxnID, Status, VendorRef_FullName, Memo) "
                    "VALUES (?, 'ADD', ?, 'bench')",
                    {com::Variant("B-" + n), com::Variant(gNames.vendor)});
                mirror.Execute(
                    "INSERT INTO txnexpenselinedetail (IDKEY, AccountRef_FullName, Amount) "
                    "VALUES (?, ?, '25')",
                    {com::Variant("B-" + n), com::Variant(gNames.expense)});
                break;
        }
    }
    mirror.CommitTrans();
    mirror.Close();
    return source;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Figures {
    double update = 0, updateNoReadBack = 0, direct = 0;  // adds a second, best round
};
Figures gFigures;
long gErrors = 0;

void Report(benchmark::State& state, double seconds, double& figure) {
    state.SetIterationTime(seconds);
    figure = std::max(figure, gAdds / seconds);
    state.counters["adds"] = gAdds;
    state.counters["adds/s"] = gAdds / seconds;
}

void BM_Update(benchmark::State& state, bool readBack) {
    for (auto _ : state) {
        const std::string company = CopyCompany("update.qbc");
        const std::string mirror = PendingMirror("update.mdb");
        {
            std::lock_guard lock(Recording().mutex);
            Recording().adds.clear();
        }
        auto connection = OpenCompany(company, kRecordingProgID);
        auto master = updater::DatabaseMaster::Create();
        master->SetConnectionString(mirror);
        master->SetQBConnection(connection);
        master->SetSetStatusError(true);
        master->SetRefreshAfterUpdate(readBack);
        master->SetTracePath("");
        if (!master->ConnectToDatabase()) {
            state.SkipWithError(("mirror: " + master->ConnectionError()).c_str());
            return;
        }
        master->Errors()->ClearTable();
        const auto start = std::chrono::steady_clock::now();
        // As an update task: what earlier runs left unsettled first (here nothing).
        std::string failure;
        if (!updater::SettleMirrorIntents(failure)) {
            state.SkipWithError(("recovery: " + failure).c_str());
            return;
        }
        master->UpdateAll();
        const double seconds = Seconds(start);
        master->Errors()->GetAll();
        gErrors = std::max(gErrors, master->Errors()->Count());
        master->CloseDBConnection();
        connection->Close();
        Report(state, seconds, readBack ? gFigures.update : gFigures.updateNoReadBack);
    }
}

void BM_Direct(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::string> adds;
        {
            std::lock_guard lock(Recording().mutex);
            adds = Recording().adds;
        }
        if (static_cast<int>(adds.size()) != gAdds) {
            std::cerr << "note: the update sent " << adds.size() << " add requests for " << gAdds
                      << " rows\n";
        }
        auto connection = OpenCompany(CopyCompany("direct.qbc"));
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& request : adds) connection->ProcessRequest(request);
        const double seconds = Seconds(start);
        connection->Close();
        Report(state, seconds, gFigures.direct);
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--adds") == 0) {
            gAdds = std::max(3, std::atoi(argv[i + 1]));
            for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
            argc -= 2;
            break;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    gFolder = fs::temp_directory_path() / ("corvalin-bench-update-" + std::to_string(::getpid()));
    fs::create_directories(gFolder);
    // The updater's log folder goes with the run, not into the user's data folder.
    ::setenv("CORVALIN_COMMON_DATA", (gFolder / "common").string().c_str(), 1);
    gCompany = (gFolder / "company.qbc").string();
    company::GeneratorOptions options;
    options.size = 2000;
    options.seed = 7;
    company::GenerateCompany(gCompany, options);
    accounting::RegisterRequestProcessor(kRecordingProgID,
                                         [] { return std::make_unique<RecordingProcessor>(); });
    updater::RegisterUpdaterClasses();
    {
        auto company = OpenCompany(gCompany);
        gNames.customer = First(company, "CustomerQueryRq", "FullName");
        gNames.item = First(company, "ItemServiceQueryRq", "FullName");
        gNames.vendor = First(company, "VendorQueryRq", "Name");
        gNames.expense = First(company, "AccountQueryRq", "FullName", "Expense");
        company->Close();
    }

    // The update and the direct sends take turns, round by round, so both see the same
    // machine; each direct round replays the requests of the update round before it.
    for (int round = 1; round <= kRounds; ++round) {
        const std::string suffix = "/round" + std::to_string(round);
        benchmark::RegisterBenchmark(("Update" + suffix).c_str(), BM_Update, true)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Direct" + suffix).c_str(), BM_Direct)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("UpdateWithoutReadBack", BM_Update, false)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf(
        "\n%d pending adds (customers, invoices of 2 lines, bills of 1 expense line), "
        "best of %d rounds\n",
        gAdds, kRounds);
    std::printf("  sent straight to the company:  %8.0f adds/s\n", gFigures.direct);
    std::printf("  update (with read-back):       %8.0f adds/s   ratio %.2f of direct\n",
                gFigures.update, gFigures.direct > 0 ? gFigures.update / gFigures.direct : 0.0);
    std::printf("  update (without read-back):    %8.0f adds/s   ratio %.2f of direct\n",
                gFigures.updateNoReadBack,
                gFigures.direct > 0 ? gFigures.updateNoReadBack / gFigures.direct : 0.0);
    if (gErrors != 0) std::printf("  note: the update wrote %ld error rows\n", gErrors);
    fs::remove_all(gFolder);
    return 0;
}
