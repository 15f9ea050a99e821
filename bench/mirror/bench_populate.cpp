// Full populate of a generated company into a fresh mirror, in one request, in date windows
// and in iterator blocks, into SQLite and into MariaDB (a private server this program
// starts); a refresh that rewrites every row (write mode 3) and three refreshes, each after
// 1% of the records changed. Prints records and rows per second and, beside each load, the rate of
// a raw array-bound insert of the same rows into the same tables on the same database in the same
// run (the database's own limit), and the ratio. Also the peak resident size.
//
//   bench_populate [--records N | --company FILE] [--carry-off-too] [google benchmark options]
//
// --company loads an existing company file (it is not changed) instead of generating one.
// --carry-off-too also runs the populates in one request and in iterator blocks with the
// loads' carry of names off and on in turn, and the refreshes bringing renames without it:
// what the carry costs, on a machine too busy for figures of a run alone. Done
// without asking when the load average is above 2 at the start. The load average is printed
// at the start and at the end.
//
// Targets: a populate and a whole refresh at least 50% of the raw insert rate; a refresh of
// 1% changes within 1.5x of the populate's time per row written. Also a refresh of the
// customer list bringing 300 renames against one bringing 300 other changes of the same
// customers (the renames carried into the documents): at most twice as long.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <sys/resource.h>

#include "bench/mirror/load_scenario.h"
#include "platform/accounting/database_writer.h"
#include "platform/com/com_error.h"
#include "platform/company/testing/company_generator.h"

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
    // Per run: rows written, and the raw insert of as many rows (seconds, rows).
    std::map<std::string, int64_t> rows;
    std::map<std::string, std::pair<double, int64_t>> raw;
    // Processor seconds of the process (all threads) for the 1% refresh and its populate:
    // steadier than the wall time on a busy machine.
    std::map<std::string, double> cpu;
    // Per refresh on the server: processor seconds of this process and of the server.
    std::map<std::string, std::pair<double, double>> split;
    // Per populate: the resident size when it starts (the company's store open) and its
    // peak during the load, in MB.
    std::map<std::string, std::pair<double, double>> memory;
    // Per populate: the live heap (bytes handed out by malloc and not freed, whatever the
    // allocator keeps besides) when it starts and its peak during the load, split into
    // SQLite's part (the page caches of the mirror and of the company's store) and the rest
    // (the loader: requests, responses, parsed blocks, rows, bindings), in MB.
    struct Heap {
        double start = 0, peak = 0;
        double sqliteStart = 0, sqlitePeak = 0;
        double restStart = 0, restPeak = 0;
        // The rest when the load has ended (its session still open): what the load kept.
        double restEnd = 0;
        // Anonymous resident size (RssAnon) at the start and its peak: the resident size
        // without file pages, among them the company file the in-process stand-in maps
        // (in use its pages are the accounting program's, not the loader's).
        double anonStart = 0, anonPeak = 0;
    };
    std::map<std::string, Heap> heap;
    // Per run of renames: seconds of the refreshes bringing other changes, and of those
    // bringing renames of the same records.
    std::map<std::string, std::vector<std::pair<double, double>>> renames;
    // /proc/loadavg when the program starts.
    std::string loadStart;
    // Also runs with the loads' carry of names off, beside those with it on.
    bool carryOffToo = false;
    // Per populate measured with the carry on and off in turn: the seconds of each.
    std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> offOn;
};

// The suffix of a run whose loads carry no names.
constexpr const char* kCarryOff = "_CarryOff";

// /proc/loadavg: the load averages over 1, 5 and 15 minutes, and the rest of the line.
std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string line;
    std::getline(file, line);
    return line;
}

// A line of /proc/self/status ("VmRSS:", "VmHWM:") in MB; 0 when it cannot be read.
double StatusMb(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size()) / 1024;
    }
    return 0;
}

// Starts the process's peak resident size again from its current size.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Samples the live heap every 10 ms while it lives: what the resident size cannot tell
// apart (live data against what the allocator keeps after a free). Not more often: each
// sample walks the allocator's free lists under its locks, which the load then waits for.
class HeapSampler {
  public:
    HeapSampler() : start_(Sample()), peak_(start_) {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                const Point p = Sample();
                std::lock_guard lock(mutex_);
                peak_.live = std::max(peak_.live, p.live);
                peak_.sqlite = std::max(peak_.sqlite, p.sqlite);
                peak_.rest = std::max(peak_.rest, p.live - p.sqlite);
                peak_.anon = std::max(peak_.anon, p.anon);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~HeapSampler() { Stop(); }
    Shared::Heap Stop() {
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
        }
        const Point end = Sample();
        constexpr double mb = 1024.0 * 1024.0;
        return {start_.live / mb,  peak_.live / mb,  start_.sqlite / mb,
                peak_.sqlite / mb, start_.rest / mb, peak_.rest / mb,
                end.rest / mb,     start_.anon,      std::max(peak_.anon, end.anon)};
    }

  private:
    struct Point {
        double live = 0, sqlite = 0, rest = 0;
        double anon = 0;  // MB
    };
    static Point Sample() {
        const struct mallinfo2 info = ::mallinfo2();
        Point p;
        p.live = double(info.uordblks + info.hblkhd);
        p.sqlite = double(::sqlite3_memory_used());
        p.rest = p.live - p.sqlite;
        p.anon = StatusMb("RssAnon:");
        return p;
    }
    Point start_, peak_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

double Cpu() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

Shared& Bench() {
    static Shared shared;
    return shared;
}

// Processor time of this process and of the private server between its making and Stop,
// added to the run's: a refresh's wall time is mostly the two taking turns.
class ProcessorSplit {
  public:
    explicit ProcessorSplit(bool server)
        : server_(server && Bench().server ? Bench().server.get() : nullptr),
          own_(Cpu()),
          theirs_(server_ ? server_->ProcessorSeconds() : -1) {}
    void Stop(const std::string& name) {
        if (!server_ || theirs_ < 0) return;
        const double theirs = server_->ProcessorSeconds();
        if (theirs < 0) return;
        auto& split = Bench().split[name];
        split.first += Cpu() - own_;
        split.second += theirs - theirs_;
    }

  private:
    const PrivateMariaDb* server_;
    double own_, theirs_;
};

// The mirror of one run: a fresh desktop file, or a fresh server database.
std::string FreshMirror(bool server, const std::string& name) {
    Shared& b = Bench();
    return mirror::scenario::FreshMirror(b.folder, server ? b.server.get() : nullptr, name);
}

// The raw insert of the rows now in `mirror` into a fresh mirror of the same kind.
void MeasureRawInsert(bool server, const std::string& mirror, const std::string& name) {
    Shared& b = Bench();
    const std::string raw = FreshMirror(server, name + "_raw");
    const RawInsert copy = RawInsertCopy(mirror, raw);
    b.raw[name] = {copy.seconds, copy.rows};
}

void Populate(benchmark::State& state, bool server, LoadOptions options, const std::string& name) {
    Shared& b = Bench();
    for (auto _ : state) {
        try {
            const std::string mirror = FreshMirror(server, name);
            double seconds = 0;
            {
                Session session(b.company, mirror);
                const int64_t before = accounting::RowsStoredOnThread();
                const double start = StatusMb("VmRSS:");
                ResetPeak();
                HeapSampler sampler;
                seconds = session.PopulateAll(options);
                b.heap[name] = sampler.Stop();
                b.memory[name] = {start, StatusMb("VmHWM:")};
                b.rows[name] = accounting::RowsStoredOnThread() - before;
            }
            state.SetIterationTime(seconds);
            b.seconds[name] = seconds;
            MeasureRawInsert(server, mirror, name);
        } catch (const com::ComError& e) {
            state.SkipWithError(("populate failed: " + e.description).c_str());
            return;
        }
    }
    state.counters["records/s"] =
        benchmark::Counter(double(b.records) * state.iterations(), benchmark::Counter::kIsRate);
}

// Populates of fresh mirrors with the loads' carry of names off and on in turn, twice each
// (off, on, on, off): a busy machine's drift and the first load's cold caches fall on both.
constexpr int kOffOnRounds = 2;

void PopulateOffOn(benchmark::State& state, bool server, LoadOptions options,
                   const std::string& name) {
    Shared& b = Bench();
    for (auto _ : state) {
        try {
            std::vector<double> on, off;
            for (int i = 0; i < 2 * kOffOnRounds; ++i) {
                const bool carry = i % 4 == 1 || i % 4 == 2;
                const std::string run = name + (carry ? "_on" : "_off");
                const std::string mirror = FreshMirror(server, run);
                Session session(b.company, mirror);
                session.SetCarryNames(carry);
                (carry ? on : off).push_back(session.PopulateAll(options));
                RemoveMirror(b.folder, server ? b.server.get() : nullptr, run);
            }
            b.offOn[name] = {on, off};
            state.SetIterationTime(*std::min_element(on.begin(), on.end()));
        } catch (const com::ComError& e) {
            state.SkipWithError(("populate failed: " + e.description).c_str());
            return;
        }
    }
}

// The 1% refreshes measured one after another; their figures are summed.
constexpr int kRefreshes = 3;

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
            int64_t before = accounting::RowsStoredOnThread();
            const double cpu0 = Cpu();
            ProcessorSplit populateSplit(server);
            const double populate = session.PopulateAll({LoadPath::IteratorBlocks, 1000, false});
            populateSplit.Stop(name + " (its populate)");
            const double cpuPopulate = Cpu() - cpu0;
            b.rows[name + " (its populate)"] = accounting::RowsStoredOnThread() - before;
            // Several refreshes in a row, each after its own changes, as a scheduled task
            // makes them: costs that SQLite spreads over commits (its checkpoint of the
            // write-ahead log) then count at the rate they come.
            double seconds = 0;
            double cpuRefresh = 0;
            int64_t rows = 0;
            for (int i = 0; i < kRefreshes; ++i) {
                // Changes need a later second than the last load's start to be told apart.
                ::sleep(1);
                ChangeCompany(company.string(), int(b.records / 100), 0, 0);
                before = accounting::RowsStoredOnThread();
                const double cpu1 = Cpu();
                ProcessorSplit split(server);
                seconds += session.RefreshAll();
                split.Stop(name);
                cpuRefresh += Cpu() - cpu1;
                rows += accounting::RowsStoredOnThread() - before;
            }
            b.rows[name] = rows;
            b.cpu[name] = cpuRefresh;
            b.cpu[name + " (its populate)"] = cpuPopulate;
            state.SetIterationTime(seconds / kRefreshes);
            b.seconds[name] = seconds;
            b.seconds[name + " (its populate)"] = populate;
        } catch (const com::ComError& e) {
            state.SkipWithError(("refresh failed: " + e.description).c_str());
            return;
        }
    }
}

// Renames against other changes of the same customers, each brought by a refresh of the
// customer list: the renames are carried into every document naming the customers.
constexpr int kRenamed = 300;
constexpr int kRenameRounds = 3;

void RefreshRenames(benchmark::State& state, bool server, const std::string& name, bool carry) {
    Shared& b = Bench();
    for (auto _ : state) {
        try {
            const auto company = b.folder / (name + ".qbc");
            std::filesystem::remove(company);
            std::filesystem::copy_file(b.company, company);
            const std::string mirror = FreshMirror(server, name);
            Session session(company.string(), mirror);
            session.SetCarryNames(carry);
            session.PopulateAll({LoadPath::IteratorBlocks, 1000, false});
            double renamed = 0;
            auto& rounds = b.renames[name];
            rounds.clear();
            for (int round = 1; round <= kRenameRounds; ++round) {
                // Changes need a later second than the last load's start to be told apart.
                ::sleep(1);
                ChangeCustomers(company.string(), kRenamed, false, round);
                const double other = session.Refresh("Customer");
                ::sleep(1);
                ChangeCustomers(company.string(), kRenamed, true, round);
                rounds.emplace_back(other, session.Refresh("Customer"));
                renamed += rounds.back().second;
            }
            state.SetIterationTime(renamed / kRenameRounds);
        } catch (const com::ComError& e) {
            state.SkipWithError(("refresh failed: " + e.description).c_str());
            return;
        }
    }
}

// A refresh that asks for every record again: each row is replaced in place (mode 3).
void RefreshEverything(benchmark::State& state, bool server, const std::string& name) {
    Shared& b = Bench();
    for (auto _ : state) {
        try {
            const std::string mirror = FreshMirror(server, name);
            double seconds = 0;
            {
                Session session(b.company, mirror);
                session.PopulateAll({LoadPath::IteratorBlocks, 1000, false});
            }
            ForgetLoadTimes(mirror);
            {
                Session session(b.company, mirror);
                const int64_t before = accounting::RowsStoredOnThread();
                ProcessorSplit split(server);
                seconds = session.RefreshAll();
                split.Stop(name);
                b.rows[name] = accounting::RowsStoredOnThread() - before;
            }
            state.SetIterationTime(seconds);
            b.seconds[name] = seconds;
            MeasureRawInsert(server, mirror, name);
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
    const bool offToo = Bench().carryOffToo;
    for (const Run& run : runs) {
        const std::string name = target + "_" + run.name;
        benchmark::RegisterBenchmark(
            ("Populate/" + name).c_str(),
            [=](benchmark::State& s) { Populate(s, server, run.options, name); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
        // The same load with the carry off and on, in turn (two of the four ways suffice).
        if (!offToo || (run.options.path != LoadPath::OneRequest &&
                        std::string(run.name) != "IteratorBlocks")) {
            continue;
        }
        benchmark::RegisterBenchmark(
            ("Populate/" + name + "_CarryOffOn").c_str(),
            [=](benchmark::State& s) { PopulateOffOn(s, server, run.options, name); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    const std::string whole = target + "_RefreshEveryRow";
    benchmark::RegisterBenchmark(("Refresh/" + whole).c_str(),
                                 [=](benchmark::State& s) { RefreshEverything(s, server, whole); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    const std::string name = target + "_Refresh1Percent";
    benchmark::RegisterBenchmark(("Refresh/" + name).c_str(),
                                 [=](benchmark::State& s) { Refresh(s, server, name); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    const std::string renames = target + "_Renames";
    benchmark::RegisterBenchmark(
        ("Refresh/" + renames).c_str(),
        [=](benchmark::State& s) { RefreshRenames(s, server, renames, true); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    if (offToo) {
        const std::string off = renames + kCarryOff;
        benchmark::RegisterBenchmark(
            ("Refresh/" + off).c_str(),
            [=](benchmark::State& s) { RefreshRenames(s, server, off, false); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
}

void Summary() {
    Shared& b = Bench();
    std::printf("\nRecords in the company: %lld\n", static_cast<long long>(b.records));
    std::printf("  %-30s %8s %11s %12s %12s %7s\n", "run", "seconds", "records/s", "rows/s",
                "raw rows/s", "ratio");
    for (const auto& [name, seconds] : b.seconds) {
        if (name.find("Refresh1Percent") != std::string::npos) continue;
        const int64_t rows = b.rows.count(name) ? b.rows.at(name) : 0;
        double raw = 0;
        if (auto r = b.raw.find(name); r != b.raw.end() && r->second.first > 0)
            raw = double(r->second.second) / r->second.first;
        const double rate = seconds > 0 ? double(rows) / seconds : 0;
        std::printf("  %-30s %8.2f %11.0f %12.0f %12.0f %6.0f%%\n", name.c_str(), seconds,
                    double(b.records) / seconds, rate, raw, raw > 0 ? 100.0 * rate / raw : 0.0);
    }
    for (const char* target : {"SQLite", "MariaDB"}) {
        const std::string refresh = std::string(target) + "_Refresh1Percent";
        const std::string populate = refresh + " (its populate)";
        auto r = b.seconds.find(refresh);
        auto p = b.seconds.find(populate);
        if (r == b.seconds.end() || p == b.seconds.end()) continue;
        const double refreshPerRow = r->second / double(std::max<int64_t>(b.rows[refresh], 1));
        const double populatePerRow = p->second / double(std::max<int64_t>(b.rows[populate], 1));
        std::printf(
            "  %-30s %8.2f s for %d refreshes, %lld rows written, %.1f us/row against the "
            "populate's %.1f us/row (%.2fx); each %.1f%% of the populate's time\n",
            refresh.c_str(), r->second, kRefreshes, static_cast<long long>(b.rows[refresh]),
            1e6 * refreshPerRow, 1e6 * populatePerRow, refreshPerRow / populatePerRow,
            100.0 * r->second / kRefreshes / p->second);
        if (b.cpu.count(refresh) && b.cpu.count(populate)) {
            const double cpuRefresh =
                b.cpu[refresh] / double(std::max<int64_t>(b.rows[refresh], 1));
            const double cpuPopulate =
                b.cpu[populate] / double(std::max<int64_t>(b.rows[populate], 1));
            std::printf(
                "  %-30s processor time: %.1f us/row against the populate's %.1f us/row "
                "(%.2fx)\n",
                "", 1e6 * cpuRefresh, 1e6 * cpuPopulate, cpuRefresh / cpuPopulate);
        }
    }
    for (const auto& [name, rounds] : b.renames) {
        // The session's first carry also finds the mirror's reference columns.
        double other = 0, renamed = 0;
        for (std::size_t i = 0; i < rounds.size(); ++i) {
            std::printf(
                "  %-30s refresh of Customer, %d records, round %zu: other changes %.3f s, "
                "renames %.3f s, ratio %.2f\n",
                name.c_str(), kRenamed, i + 1, rounds[i].first, rounds[i].second,
                rounds[i].first > 0 ? rounds[i].second / rounds[i].first : 0.0);
            other += rounds[i].first;
            renamed += rounds[i].second;
        }
        std::printf("  %-30s all rounds: other changes %.3f s, renames %.3f s, ratio %.2f\n",
                    name.c_str(), other, renamed, other > 0 ? renamed / other : 0.0);
    }
    // What the carry costs: populates with it off and on in turn.
    for (const auto& [name, runs] : b.offOn) {
        const auto& [on, off] = runs;
        if (on.empty() || off.empty()) continue;
        const double bestOn = *std::min_element(on.begin(), on.end());
        const double bestOff = *std::min_element(off.begin(), off.end());
        std::string each;
        for (std::size_t i = 0; i < on.size() && i < off.size(); ++i) {
            char pair[64];
            std::snprintf(pair, sizeof pair, "%s%.2f/%.2f", i ? ", " : "", off[i], on[i]);
            each += pair;
        }
        const int64_t rows = b.rows.count(name) ? b.rows.at(name) : 0;
        double raw = 0;
        if (auto r = b.raw.find(name); r != b.raw.end() && r->second.first > 0)
            raw = double(r->second.second) / r->second.first;
        std::printf(
            "  %-30s carry off/on in turn: %s s; best on %.2f s, off %.2f s, on takes %.2fx "
            "the time of off",
            name.c_str(), each.c_str(), bestOn, bestOff, bestOn / bestOff);
        if (raw > 0 && rows > 0) {
            std::printf("; against the raw insert: on %.0f%%, off %.0f%%",
                        100.0 * double(rows) / bestOn / raw, 100.0 * double(rows) / bestOff / raw);
        }
        std::printf("\n");
    }
    for (const auto& [name, rounds] : b.renames) {
        if (!name.ends_with(kCarryOff)) continue;
        const std::string on = name.substr(0, name.size() - std::string(kCarryOff).size());
        const auto with = b.renames.find(on);
        if (with == b.renames.end()) continue;
        for (std::size_t i = 0; i < rounds.size() && i < with->second.size(); ++i) {
            std::printf(
                "  %-30s round %zu: renames carry on %.3f s, off %.3f s; other changes on "
                "%.3f s, off %.3f s\n",
                on.c_str(), i + 1, with->second[i].second, rounds[i].second, with->second[i].first,
                rounds[i].first);
        }
    }
    for (const auto& [name, split] : b.split) {
        const double rows = double(std::max<int64_t>(b.rows[name], 1));
        std::printf(
            "  %-30s processor time per row written: this process %.1f us, the server "
            "%.1f us\n",
            name.c_str(), 1e6 * split.first / rows, 1e6 * split.second / rows);
    }
    for (const auto& [name, mb] : b.memory) {
        std::printf("  %-30s resident %4.0f MB at the start, peak %4.0f MB (+%.0f MB)\n",
                    name.c_str(), mb.first, mb.second, mb.second - mb.first);
    }
    for (const auto& [name, h] : b.heap) {
        std::printf(
            "  %-30s live heap %4.0f MB at the start, peak %4.0f MB (+%.0f MB): SQLite's page "
            "caches %.0f -> %.0f MB, the loader and the rest %.0f -> %.0f MB (+%.0f MB), "
            "%+.0f MB held at its end\n",
            name.c_str(), h.start, h.peak, h.peak - h.start, h.sqliteStart, h.sqlitePeak,
            h.restStart, h.restPeak, h.restPeak - h.restStart, h.restEnd - h.restStart);
    }
    for (const auto& [name, h] : b.heap) {
        std::printf(
            "  %-30s anonymous resident (no file pages: the stand-in maps the company file) "
            "%4.0f MB at the start, peak %4.0f MB (+%.0f MB)\n",
            name.c_str(), h.anonStart, h.anonPeak, h.anonPeak - h.anonStart);
    }
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("Peak resident size of this process: %.0f MB\n", double(usage.ru_maxrss) / 1024);
    if (!b.serverNote.empty()) std::printf("MariaDB skipped: %s\n", b.serverNote.c_str());
    std::printf("Load average (1, 5, 15 min) at the start: %s\n", b.loadStart.c_str());
    std::printf("Load average (1, 5, 15 min) at the end:   %s\n", LoadAverage().c_str());
    if (b.carryOffToo) {
        std::printf(
            "The machine was busy (or --carry-off-too): the populates were also measured with "
            "the loads' carry of names off and on in turn, and the runs ending %s are the "
            "refreshes of renames without it.\n",
            kCarryOff);
    }
    std::printf(
        "Targets: populate and whole refresh >= 50%% of the raw insert rate; a 1%% refresh "
        "within 1.5x of the populate's time per row; a refresh bringing renames at most 2x one "
        "bringing other changes of the same records.\n");
}

}  // namespace

int main(int argc, char** argv) {
    Shared& b = Bench();
    b.loadStart = LoadAverage();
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
        } else if (arg == "--carry-off-too") {
            b.carryOffToo = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());

    // On a busy machine a run alone says little: the carry's cost is measured beside it.
    if (std::atof(b.loadStart.c_str()) > 2) b.carryOffToo = true;
    b.folder = NewBenchFolder("bench_populate");
    if (b.folder.empty()) return 1;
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
    // What making the company left in the allocator's free lists goes back, so that the
    // resident sizes below start from what the process holds.
    ::malloc_trim(0);

    Register(false);
    b.server = StartBenchServer(b.folder, b.serverNote);
    if (b.server) Register(true);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Summary();
    b.server.reset();
    std::filesystem::remove_all(b.folder);
    return 0;
}
