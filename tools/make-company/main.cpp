// make-company: writes a sample company file, deterministic from its seed and size.
//
//   make-company OUTPUT_FILE [--size N] [--seed S] [--edition us|ca] [--name NAME] [--verbose]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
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

// A whole number from `min` to `max`; a number past what a long long holds is refused, never
// taken as the largest one.
bool ParseNumber(const std::string& text, long long min, long long max, long long& out) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE || v < min || v > max) return false;
    out = v;
    return true;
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
