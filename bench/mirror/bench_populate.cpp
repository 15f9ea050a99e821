// Full populate of a generated company into a fresh mirror, in one request, in date windows
// and in iterator blocks, into SQLite and into MariaDB (a private server this program
// starts), and a refresh after 1% of the records changed. Prints records per second and
// the refresh-to-populate time ratio.
//
//   bench_populate [--records N | --company FILE] [google benchmark options]
//
// --company loads an existing company file (it is not changed) instead of generating one.
//
// Targets: at least 20,000 records a second into SQLite end to end; a refresh of 1% changes
// under 5% of the time of a full populate.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "bench/mirror/load_scenario.h"
#include "platform/com/com_error.h"
#include "platform/company/company_generator.h"

namespace {

using namespace corvalin;
using namespace corvalin::mirror::scenario;

struct Shared {
    std::filesystem::path folder;
    std::string company;
    int64_t records = 0;
    std::unique_ptr<PrivateMariaDb> server;
    std::string serverNote;
    // Seconds per run, by name, for the summary.
    std::map<std::string, double> seconds;
};

Shared& Bench() {
    static Shared shared;
    return shared;
}

// The mirror of one run: a fresh desktop file, or a fresh server database.
std::string FreshMirror(bool server, const std::string& name) {
    Shared& b = Bench();
    if (!server) {
        const auto path = b.folder / (name + ".db");
        CreateDesktopMirror(path);
        return path.string();
    }
    const std::string database = "bench_" + name;
    const std::string connection = b.server->CreateDatabase(database);
    CreateServerMirror(connection, database);
    return connection;
}

void Populate(benchmark::State& state, bool server, LoadOptions options, const std::string& name) {
    Shared& b = Bench();
    for (auto _ : state) {
        try {
            const std::string mirror = FreshMirror(server, name);
            Session session(b.company, mirror);
            const double seconds = session.PopulateAll(options);
            state.SetIterationTime(seconds);
            b.seconds[name] = seconds;
        } catch (const com::ComError& e) {
            state.SkipWithError(("populate failed: " + e.description).c_str());
            return;
        }
    }
    state.counters["records/s"] =
        benchmark::Counter(double(b.records) * state.iterations(), benchmark::Counter::kIsRate);
}

void Refresh(benchmark::State& state, bool server, const std::string& name) {
    Shared& b = Bench();
    for (auto _ : state) {
        try {
            // A company of its own, so that the other runs load the unchanged one.
            const auto company = b.folder / (name + ".qbc");
            std::filesystem::remove(company);
            std::filesystem::copy_file(b.company, company);
            const std::string mirror = FreshMirror(server, name);
            Session session(company.string(), mirror);
            const double populate = session.PopulateAll({LoadPath::IteratorBlocks, 1000, false});
            // Changes need a later second than the load's start to be told apart from it.
            ::sleep(1);
            ChangeCompany(company.string(), int(b.records / 100), 0, 0);
            const double seconds = session.RefreshAll();
            state.SetIterationTime(seconds);
            b.seconds[name] = seconds;
            b.seconds[name + " (its populate)"] = populate;
        } catch (const com::ComError& e) {
            state.SkipWithError(("refresh failed: " + e.description).c_str());
            return;
        }
    }
}

void Register(bool server) {
    const std::string target = server ? "MariaDB" : "SQLite";
    struct Run {
        const char* name;
        LoadOptions options;
    };
    const Run runs[] = {
        {"OneRequest", {LoadPath::OneRequest, 0, true}},
        {"DateWindows", {LoadPath::DateWindows, 90, false}},
        {"IteratorBlocks", {LoadPath::IteratorBlocks, 1000, false}},
        {"IteratorBlocks100", {LoadPath::IteratorBlocks, 0, false}},
    };
    for (const Run& run : runs) {
        const std::string name = target + "_" + run.name;
        benchmark::RegisterBenchmark(
            ("Populate/" + name).c_str(),
            [=](benchmark::State& s) { Populate(s, server, run.options, name); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    const std::string name = target + "_Refresh1Percent";
    benchmark::RegisterBenchmark(("Refresh/" + name).c_str(),
                                 [=](benchmark::State& s) { Refresh(s, server, name); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
}

void Summary() {
    Shared& b = Bench();
    std::printf("\nRecords in the company: %lld\n", static_cast<long long>(b.records));
    for (const auto& [name, seconds] : b.seconds) {
        if (name.find("Refresh") != std::string::npos) continue;
        std::printf("  %-30s %8.2f s  %10.0f records/s\n", name.c_str(), seconds,
                    double(b.records) / seconds);
    }
    for (const char* target : {"SQLite", "MariaDB"}) {
        const std::string refresh = std::string(target) + "_Refresh1Percent";
        auto r = b.seconds.find(refresh);
        auto p = b.seconds.find(refresh + " (its populate)");
        if (r == b.seconds.end() || p == b.seconds.end()) continue;
        std::printf("  %-30s %8.2f s  refresh/populate %.1f%% (populate %.2f s)\n", refresh.c_str(),
                    r->second, 100.0 * r->second / p->second, p->second);
    }
    if (!b.serverNote.empty()) std::printf("MariaDB skipped: %s\n", b.serverNote.c_str());
    std::printf(
        "Targets: SQLite populate >= 20000 records/s; refresh of 1%% < 5%% of a populate.\n");
}

}  // namespace

int main(int argc, char** argv) {
    int64_t size = 100000;
    std::string existing;
    // Our own option first; the rest goes to the benchmark library.
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--records" && i + 1 < argc) {
            size = std::atoll(argv[++i]);
        } else if (arg == "--company" && i + 1 < argc) {
            existing = argv[++i];
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());

    Shared& b = Bench();
    char pattern[] = "/tmp/corvalin-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("bench_populate: no temporary folder");
        return 1;
    }
    b.folder = pattern;
    b.company = (b.folder / "company.qbc").string();
    if (!existing.empty()) {
        std::filesystem::copy_file(existing, b.company);
    } else {
        company::GeneratorOptions options;
        options.size = size;
        std::printf("Generating a company of about %lld records...\n",
                    static_cast<long long>(size));
        company::GenerateCompany(b.company, options);
    }
    b.records = CompanyRecordCount(b.company);

    Register(false);
    if (std::getenv("CORVALIN_BENCH_NO_MARIADB")) {
        b.serverNote = "CORVALIN_BENCH_NO_MARIADB is set";
    } else {
        b.server = PrivateMariaDb::Start(
            std::filesystem::path(CORVALIN_SOURCE_DIR) / "tests" / "support" / "mariadb_fixture.sh",
            b.folder / "mariadb", b.serverNote);
    }
    if (b.server) Register(true);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Summary();
    b.server.reset();
    std::filesystem::remove_all(b.folder);
    return 0;
}
