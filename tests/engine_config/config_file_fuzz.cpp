// Fuzz target of the configuration file: whatever "CVConfig.xml" the configuration loads, it
// saves into a file that loads again, into the same entries (the same items by name, the same
// entries left out, kept the same), and saves again. (The bytes of two saves may differ:
// stored secrets get a fresh nonce each time.)
//
// The entry point is libFuzzer's (built with -DCORVALIN_LIBFUZZER and -fsanitize=fuzzer it
// runs under libFuzzer). Otherwise the program has a small driver of its own that mutates
// the seed files for a while:
//
//   config_file_fuzz [--seconds N] [--seed S] SEED_FILE...
//
// It ends with 0 when nothing was found, else writes the input that failed beside the
// working folder's "finding-*.xml", names it and ends with 1.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/config/cv_config.h"
#include "engine/config/engine_state.h"

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A private data folder for the whole run.
struct World {
    World() {
        root = fs::temp_directory_path() / ("cv-config-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(root / "lib");
        ::setenv("CORVALIN_COMMON_DATA", (root / "common").c_str(), 1);
        corvalin::engine::SetEngineLibraryFolder(root / "lib");
        corvalin::engine::ResetEngineState();
        corvalin::engine::CVConfig probe;
        configPath = probe.ConfigPath();
        fs::create_directories(configPath.parent_path());
    }
    ~World() {
        corvalin::engine::ResetEngineState();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    fs::path configPath;
};

World& TheWorld() {
    static World world;
    return world;
}

// What a load reads: the items of each collection by name and the entries it left out as
// kept, in order.
std::string Entries(corvalin::engine::CVConfig& config) {
    std::string out;
    const auto add = [&out](const char* what, const auto& collection, auto name) {
        for (const auto& item : collection) out += std::string(what) + " " + name(*item) + "\n";
        for (const auto& entry : collection.LeftOut())
            out += std::string(what) + " left out: " + entry.xml + "\n";
    };
    add("company file", *config.QBFiles(), [](const auto& f) { return f.CompanyPath; });
    add("database", *config.Databases(), [](const auto& d) { return d.Name; });
    add("extension", *config.Extensions(), [](const auto& e) { return e.Name; });
    add("task", *config.Tasks(), [](const auto& t) { return t.Name; });
    return out;
}

// Empty when the input holds to the rule, else what went wrong.
std::string Check(const std::string& input) {
    World& world = TheWorld();
    WriteBytes(world.configPath, input);
    corvalin::engine::CVConfig first;
    if (first.Load() != 0) return {};  // refused files are not saved over
    try {
        if (first.Save() != 0) return {};
    } catch (const std::exception&) {
        return {};  // a refused save writes nothing
    }
    corvalin::engine::CVConfig second;
    if (second.Load() != 0) return "the saved file does not load again: " + second.LoadError();
    if (const std::string was = Entries(first), is = Entries(second); was != is)
        return "the saved file reads other entries:\n" + was + "then\n" + is;
    try {
        if (second.Save() != 0) return "the saved file loads but does not save";
    } catch (const std::exception& e) {
        return std::string("the saved file loads but does not save: ") + e.what();
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string finding = Check(std::string(reinterpret_cast<const char*>(data), size));
    if (!finding.empty()) {
        std::fprintf(stderr, "config_file_fuzz: %s\n", finding.c_str());
        std::abort();
    }
    return 0;
}

#ifndef CORVALIN_LIBFUZZER
namespace {

// Pieces that the configuration file is made of, and those that broke it before.
const char* const kTokens[] = {
    "&#1;",
    "&#15;",
    "&#x110000;",
    "&#xD800;",
    "&#x805018;",
    "&#x1000000;",
    "&#x100000041;",
    "&#4294967361;",
    "&amp;",
    "&#x9;",
    " ",
    "  ",
    "\t",
    "\r\n",
    "\x0f",
    "\x7f",
    "\"",
    "'",
    "<Task Name = \"Upd\">\n</Task>\n",
    "<Tasks>",
    "</Tasks>",
    "<Databases>",
    "</Databases>",
    "<Database Name = \"Mirror\">",
    "</Database>",
    "<QBFiles>",
    "</QBFiles>",
    "<Extensions>",
    "<![CDATA[",
    "]]>",
    "<!-- c -->",
    "Name = \"",
    "0",
    "-1",
    "99999999999",
    "1e9",
    "True",
};

std::string Mutate(const std::string& seed, std::mt19937_64& random) {
    std::string s = seed;
    auto pick = [&](size_t n) { return n == 0 ? size_t{0} : size_t(random() % n); };
    const int steps = 1 + int(random() % 4);
    for (int i = 0; i < steps; ++i) {
        switch (random() % 6) {
            case 0:  // a token in
                s.insert(pick(s.size() + 1), kTokens[pick(std::size(kTokens))]);
                break;
            case 1:  // a byte changed
                if (!s.empty()) s[pick(s.size())] = char(random() & 0xff);
                break;
            case 2: {  // a range out
                const size_t at = pick(s.size());
                s.erase(at, pick(std::min<size_t>(64, s.size() - at) + 1));
                break;
            }
            case 3: {  // a range copied elsewhere (a task twice, say)
                const size_t at = pick(s.size());
                const std::string piece = s.substr(at, pick(400) + 1);
                s.insert(pick(s.size() + 1), piece);
                break;
            }
            case 4: {  // a numeric reference of any length, mostly in a name
                static const char kHex[] = "0123456789abcdefABCDEF";
                const bool hex = random() % 2;
                std::string reference = hex ? "&#x" : "&#";
                for (size_t n = 1 + pick(random() % 4 ? 10 : 40); n > 0; --n)
                    reference += hex ? kHex[pick(22)] : char('0' + pick(10));
                reference += ';';
                const size_t name = s.find("Name = \"", pick(s.size()));
                s.insert(name != std::string::npos && random() % 4 ? name + 8 : pick(s.size() + 1),
                         reference);
                break;
            }
            default: {  // a letter's case or a blank around a name
                const size_t at = s.find("Name = \"", pick(s.size()));
                if (at != std::string::npos) s.insert(at + 8, random() % 2 ? " " : "\x0f");
                break;
            }
        }
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    uint64_t seed = std::random_device{}();
    std::vector<std::string> seeds;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (arg == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else
            seeds.push_back(ReadBytes(arg));
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "usage: config_file_fuzz [--seconds N] [--seed S] SEED_FILE...\n");
        return 2;
    }
    std::printf("config_file_fuzz: seed %llu, %.0f s\n", static_cast<unsigned long long>(seed),
                seconds);
    std::mt19937_64 random(seed);
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(seconds));
    long runs = 0;
    auto failed = [](const std::string& input, const std::string& finding, long run) {
        const std::string name = "finding-" + std::to_string(run) + ".xml";
        WriteBytes(name, input);
        std::fprintf(stderr, "config_file_fuzz: %s (input kept in %s)\n", finding.c_str(),
                     (fs::current_path() / name).c_str());
        return 1;
    };
    for (const std::string& s : seeds) {
        if (std::string finding = Check(s); !finding.empty()) return failed(s, finding, runs);
        ++runs;
    }
    while (std::chrono::steady_clock::now() < end) {
        const std::string input = Mutate(seeds[random() % seeds.size()], random);
        if (std::string finding = Check(input); !finding.empty())
            return failed(input, finding, runs);
        ++runs;
    }
    std::printf("config_file_fuzz: %ld inputs, nothing found\n", runs);
    return 0;
}
#endif
