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
// With --mirror-records the mirror is first loaded whole from a company of that many records
// (one size, or several separated by commas, each a run of its own), so that what an add
// costs beside a large mirror shows; without it the company has 2,000 records and the mirror
// holds only the pending adds.
//
//   bench_update [--adds N] [--mirror-records N[,N...]] [google benchmark options]
//
// Target: the update with its read-back at least a quarter of the rate of direct sends, and
// the time per add not growing with the mirror.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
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

struct Names {
    std::string customer, item, vendor, expense;
};

// One mirror size: its generated company (every run works on a copy), the names the adds
// use, and the loaded mirror each run copies (none: a fresh empty mirror).
struct Size {
    int64_t records = 0;  // asked of the generator; 0: a company of 2,000 and an empty mirror
    std::string label;
    std::string company;
    fs::path loaded;
    Names names;
};
std::vector<Size> gSizes;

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

std::string CopyCompany(const Size& size, const std::string& name) {
    const fs::path copy = gFolder / name;
    fs::copy_file(size.company, copy, fs::copy_options::overwrite_existing);
    return copy.string();
}

// A mirror holding the pending adds (beside the loaded records of its size); returns its
// connection string.
std::string PendingMirror(const Size& size, const std::string& name) {
    const fs::path path = gFolder / name;
    if (size.loaded.empty()) {
        mirror::scenario::CreateDesktopMirror(path);
    } else {
        fs::copy_file(size.loaded, path, fs::copy_options::overwrite_existing);
    }
    const Names& gNames = size.names;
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
std::map<std::string, Figures> gFigures;  // by size
long gErrors = 0;

void Report(benchmark::State& state, double seconds, double& figure) {
    state.SetIterationTime(seconds);
    figure = std::max(figure, gAdds / seconds);
    state.counters["adds"] = gAdds;
    state.counters["adds/s"] = gAdds / seconds;
}

void BM_Update(benchmark::State& state, const Size* size, bool readBack) {
    for (auto _ : state) {
        const std::string company = CopyCompany(*size, "update.qbc");
        const std::string mirror = PendingMirror(*size, "update.mdb");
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
        Figures& figures = gFigures[size->label];
        Report(state, seconds, readBack ? figures.update : figures.updateNoReadBack);
    }
}

void BM_Direct(benchmark::State& state, const Size* size) {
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
        auto connection = OpenCompany(CopyCompany(*size, "direct.qbc"));
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& request : adds) connection->ProcessRequest(request);
        const double seconds = Seconds(start);
        connection->Close();
        Report(state, seconds, gFigures[size->label].direct);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string sizes;
    for (int i = 1; i + 1 < argc;) {
        if (std::strcmp(argv[i], "--adds") == 0) {
            gAdds = std::max(3, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--mirror-records") == 0) {
            sizes = argv[i + 1];
        } else {
            ++i;
            continue;
        }
        for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
        argc -= 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (sizes.empty()) {
        gSizes.emplace_back();
    } else {
        for (std::size_t at = 0; at <= sizes.size();) {
            std::size_t end = sizes.find(',', at);
            if (end == std::string::npos) end = sizes.size();
            const int64_t records = std::atoll(sizes.substr(at, end - at).c_str());
            if (records > 0) {
                Size size;
                size.records = records;
                gSizes.push_back(std::move(size));
            }
            at = end + 1;
        }
    }

    gFolder = fs::temp_directory_path() / ("corvalin-bench-update-" + std::to_string(::getpid()));
    fs::create_directories(gFolder);
    // The updater's log folder goes with the run, not into the user's data folder.
    ::setenv("CORVALIN_COMMON_DATA", (gFolder / "common").string().c_str(), 1);
    accounting::RegisterRequestProcessor(kRecordingProgID,
                                         [] { return std::make_unique<RecordingProcessor>(); });
    updater::RegisterUpdaterClasses();
    for (Size& size : gSizes) {
        size.label = size.records > 0 ? std::to_string(size.records) : "empty";
        size.company = (gFolder / ("company_" + size.label + ".qbc")).string();
        company::GeneratorOptions options;
        options.size = size.records > 0 ? size.records : 2000;
        options.seed = 7;
        company::GenerateCompany(size.company, options);
        {
            auto company = OpenCompany(size.company);
            size.names.customer = First(company, "CustomerQueryRq", "FullName");
            size.names.item = First(company, "ItemServiceQueryRq", "FullName");
            size.names.vendor = First(company, "VendorQueryRq", "Name");
            size.names.expense = First(company, "AccountQueryRq", "FullName", "Expense");
            company->Close();
        }
        if (size.records > 0) {
            // Loaded once; every run starts from a copy.
            size.loaded = gFolder / ("loaded_" + size.label + ".db");
            mirror::scenario::CreateDesktopMirror(size.loaded);
            mirror::scenario::Session session(size.company, size.loaded.string());
            session.PopulateAll({mirror::scenario::LoadPath::IteratorBlocks, 1000, false});
        }
    }

    // The update and the direct sends take turns, round by round, so both see the same
    // machine; each direct round replays the requests of the update round before it.
    for (const Size& size : gSizes) {
        const std::string prefix = size.records > 0 ? "Mirror" + size.label + "/" : "";
        for (int round = 1; round <= kRounds; ++round) {
            const std::string suffix = "/round" + std::to_string(round);
            benchmark::RegisterBenchmark((prefix + "Update" + suffix).c_str(), BM_Update, &size,
                                         true)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((prefix + "Direct" + suffix).c_str(), BM_Direct, &size)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark((prefix + "UpdateWithoutReadBack").c_str(), BM_Update, &size,
                                     false)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf(
        "\n%d pending adds (customers, invoices of 2 lines, bills of 1 expense line), "
        "best of %d rounds\n",
        gAdds, kRounds);
    for (const Size& size : gSizes) {
        const Figures& f = gFigures[size.label];
        std::printf("mirror: %s\n",
                    size.records > 0
                        ? ("loaded from a company of about " + size.label + " records").c_str()
                        : "only the pending adds (a company of 2,000 records)");
        std::printf("  sent straight to the company:  %8.0f adds/s\n", f.direct);
        std::printf(
            "  update (with read-back):       %8.0f adds/s   ratio %.2f of direct   %.2f ms "
            "per add\n",
            f.update, f.direct > 0 ? f.update / f.direct : 0.0,
            f.update > 0 ? 1000.0 / f.update : 0.0);
        std::printf(
            "  update (without read-back):    %8.0f adds/s   ratio %.2f of direct   %.2f ms "
            "per add\n",
            f.updateNoReadBack, f.direct > 0 ? f.updateNoReadBack / f.direct : 0.0,
            f.updateNoReadBack > 0 ? 1000.0 / f.updateNoReadBack : 0.0);
    }
    if (gErrors != 0) std::printf("  note: the update wrote %ld error rows\n", gErrors);
    std::ifstream load("/proc/loadavg");
    std::string average;
    std::getline(load, average);
    std::printf("Load average (1, 5, 15 min) at the end: %s\n", average.c_str());
    fs::remove_all(gFolder);
    return 0;
}
