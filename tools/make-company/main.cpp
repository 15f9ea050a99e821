// make-company: writes a sample company file, deterministic from its seed and size.
//
//   make-company OUTPUT_FILE [--size N] [--seed S] [--edition us|ca] [--name NAME] [--verbose]
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <string>

#include "platform/com/com_error.h"
#include "platform/company/testing/company_generator.h"

namespace {

constexpr const char* kUsage =
    "usage: make-company OUTPUT_FILE [--size N] [--seed S] [--edition us|ca] [--name NAME] "
    "[--verbose]\n";

int Usage(const char* why) {
    if (why) std::cerr << "make-company: " << why << "\n";
    std::cerr << kUsage;
    return 2;
}

// The largest company asked for: far past any test's or benchmark's, and still one the
// generator can make on an ordinary disk.
constexpr long long kMaxSize = 100'000'000;

// What the generation holds in memory: a fixed part (the store's cache, the definitions) and a
// part that grows with the size (the list entries are finished last, the file is compacted at
// the end). Measured on a 20,000-record company (about 177 MB at its peak), with room to spare.
constexpr unsigned long long kFixedBytes = 96ull << 20;
constexpr unsigned long long kBytesPerRecord = 10ull << 10;

// A whole number of decimal digits alone, from `min` to `max`: blanks and signs are refused
// (" 5" is not a size), and a number past what a long long holds is refused, never taken as
// the largest one.
bool ParseNumber(const std::string& text, long long min, long long max, long long& out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || v < min || v > max) return false;
    out = v;
    return true;
}

// The first number in a file, or nothing.
std::optional<unsigned long long> ReadNumber(const std::filesystem::path& path) {
    std::ifstream in(path);
    unsigned long long value = 0;
    if (!(in >> value)) return std::nullopt;
    return value;
}

// The memory this process may still take, in bytes: what the system has available, and what
// is left under the memory limit of the process's control group (and of each group above it).
unsigned long long AvailableMemory() {
    unsigned long long available = std::numeric_limits<unsigned long long>::max();
    {
        std::ifstream meminfo("/proc/meminfo");
        std::string key;
        unsigned long long kb = 0;
        std::string unit;
        while (meminfo >> key >> kb >> unit)
            if (key == "MemAvailable:") available = kb * 1024;
    }
    // Far above any machine's memory: no limit.
    constexpr unsigned long long kNoLimit = 1ull << 60;
    const auto under = [&](const std::filesystem::path& limitFile,
                           const std::filesystem::path& usageFile) {
        const auto limit = ReadNumber(limitFile);  // "max" reads as nothing
        if (!limit || *limit >= kNoLimit) return;
        const unsigned long long used = ReadNumber(usageFile).value_or(0);
        available = std::min(available, *limit > used ? *limit - used : 0);
    };
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        // "0::/path" (unified) or "4:memory:/path".
        const size_t first = line.find(':');
        const size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const bool unified = controllers.empty();
        if (!unified && controllers.find("memory") == std::string::npos) continue;
        const std::filesystem::path root = unified ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
        const char* limitName = unified ? "memory.max" : "memory.limit_in_bytes";
        const char* usageName = unified ? "memory.current" : "memory.usage_in_bytes";
        // The group's own folder and those above it, up to the mount's root (a container
        // sees its group there).
        std::filesystem::path group =
            std::filesystem::path(line.substr(second + 1)).relative_path();
        for (;;) {
            under(root / group / limitName, root / group / usageName);
            if (group.empty()) break;
            group = group.parent_path();
        }
    }
    return available;
}

// The largest size this machine's memory lets the generator make now.
long long LargestSizeInMemory() {
    const unsigned long long available = AvailableMemory();
    if (available <= kFixedBytes + kBytesPerRecord) return 1;
    return static_cast<long long>(
        std::min<unsigned long long>(kMaxSize, (available - kFixedBytes) / kBytesPerRecord));
}

// The files a run made, removed when a signal ends it (a failure it sees): fixed buffers, so
// that the handler does only what a signal handler may.
char gOutputFiles[4][4096];
int gOutputFileCount = 0;

void RemoveOutputAndEnd(int signal) {
    for (int i = 0; i < gOutputFileCount; ++i) ::unlink(gOutputFiles[i]);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void RemoveOutputOnSignals(const std::string& output) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::string path = output + suffix;
        if (path.size() >= sizeof gOutputFiles[0]) return;
        std::memcpy(gOutputFiles[gOutputFileCount], path.c_str(), path.size() + 1);
        ++gOutputFileCount;
    }
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, RemoveOutputAndEnd);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvalin;
    company::GeneratorOptions options;
    std::string output;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        std::string v;
        long long n = 0;
        if (arg == "--size") {
            if (!value(v) || !ParseNumber(v, 1, kMaxSize, n))
                return Usage("--size needs a whole number from 1 to 100000000");
            if (const long long largest = LargestSizeInMemory(); n > largest)
                return Usage(("--size " + v +
                              " is more than this machine's memory lets it make "
                              "now: the largest size it takes is " +
                              std::to_string(largest))
                                 .c_str());
            options.size = n;
        } else if (arg == "--seed") {
            if (!value(v) || !ParseNumber(v, 0, std::numeric_limits<long long>::max(), n))
                return Usage("--seed needs a whole number from 0 to 9223372036854775807");
            options.seed = static_cast<uint64_t>(n);
        } else if (arg == "--edition") {
            if (!value(v)) return Usage("--edition needs us or ca");
            if (v == "us" || v == "US")
                options.edition = qbxml::Edition::US;
            else if (v == "ca" || v == "CA")
                options.edition = qbxml::Edition::Canada;
            else
                return Usage("--edition must be us or ca");
        } else if (arg == "--name") {
            if (!value(options.companyName)) return Usage("--name needs a company name");
        } else if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return std::cout.flush() ? 0 : 1;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage(("unknown option " + arg).c_str());
        } else if (output.empty()) {
            output = arg;
        } else {
            return Usage("only one output file may be given");
        }
    }
    if (output.empty()) return Usage("no output file given");
    // Only a file this run made is cleaned up after a failure: an existing company is
    // refused by the generator and must stay as it is.
    std::error_code ec;
    const bool existed = std::filesystem::exists(output, ec) || ec;
    if (!existed) RemoveOutputOnSignals(output);
    try {
        company::GeneratorReport report = company::GenerateCompany(output, options);
        std::cout << output << ": " << report.records << " records, " << report.deleted
                  << " deleted entries\n";
        for (const auto& [kind, count] : report.counts) {
            std::cout << "  " << kind << " " << count << "\n";
        }
        if (!report.dropped.empty()) {
            std::cerr << "make-company: " << report.dropped.size()
                      << " generated elements are not in the edition's definitions and were "
                         "left out (first: "
                      << report.dropped.front() << ")\n";
            if (verbose) {
                for (const auto& d : report.dropped) std::cerr << "  " << d << "\n";
            }
        }
    } catch (const std::exception& e) {
        // Whatever ended the generation (a refusal, memory or disk running out), the partial
        // file this run made goes with it.
        const auto* com = dynamic_cast<const com::ComError*>(&e);
        std::cerr << "make-company: " << (com ? com->description : std::string(e.what())) << "\n";
        if (!existed) {
            for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
                std::filesystem::remove(output + suffix, ec);
            }
        }
        return 1;
    }
    return 0;
}
