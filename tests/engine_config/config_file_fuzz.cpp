// Fuzz target of the configuration file: whatever "CVConfig.xml" the configuration loads, it
// saves into a file that loads again, into the same entries (the same items by name, the same
// entries left out, kept the same), and saves again. (The bytes of two saves may differ:
// stored secrets get a fresh nonce each time.) Before that, the read that keeps references to
// no character as written must agree with the parser on the input: the same document (a
// refused one refused with the parser's error), the same comments, CDATA, processing
// instructions and declarations, and in each text and attribute value exactly the references
// to no character it holds as written.
//
// The entry point is libFuzzer's (built with -DCORVALIN_LIBFUZZER and -fsanitize=fuzzer it
// runs under libFuzzer). Otherwise the program has a small driver of its own that mutates
// the seed files for a while:
//
//   config_file_fuzz [--seconds N] [--runs N] [--seed S] SEED_FILE...
//
// It stops at whichever bound it reaches first, and ends with 0 when nothing was found, else writes
// the input that failed beside the working folder's "finding-*.xml", names it and ends with 1.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "engine/config/cv_config.h"
#include "engine/config/engine_state.h"
#include "platform/xml/dom.h"
#include "platform/xml/encoding.h"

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

// The references to no character (past U+10FFFF, a surrogate, U+0000) in a text or an
// attribute value as the markup holds it, as written, in order.
std::vector<std::string> ReferencesToNoCharacter(std::string_view raw) {
    std::vector<std::string> found;
    for (size_t at = raw.find("&#"); at != std::string_view::npos; at = raw.find("&#", at + 1)) {
        size_t i = at + 2;
        const bool hex = i < raw.size() && raw[i] == 'x';
        if (hex) ++i;
        const size_t digits = i;
        uint64_t value = 0;
        for (; i < raw.size() && (hex ? std::isxdigit(static_cast<unsigned char>(raw[i]))
                                      : std::isdigit(static_cast<unsigned char>(raw[i])));
             ++i) {
            const int digit = std::isdigit(static_cast<unsigned char>(raw[i]))
                                  ? raw[i] - '0'
                                  : (raw[i] | 0x20) - 'a' + 10;
            value = std::min<uint64_t>(value * (hex ? 16 : 10) + uint64_t(digit), 0x110000);
        }
        if (i == digits || i >= raw.size() || raw[i] != ';') continue;
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            found.emplace_back(raw.substr(at, i + 1 - at));
    }
    return found;
}

// The kept references to no character of a value the read gave, as written, in order.
std::vector<std::string> KeptReferences(std::string_view value) {
    std::vector<std::string> found;
    for (size_t at = 0; at < value.size(); ++at) {
        std::string written;
        if (const size_t length = corvalin::xml::KeptNoCharacterReference(value, at, &written)) {
            found.push_back(written);
            at += length - 1;
        }
    }
    return found;
}

// Empty when the read that keeps references to no character agrees with the parser on
// `input` (taken as UTF-8 text), else how they differ. The parser's side: the same text parsed
// by pugixml as the read parses it, once reading references (the document, its nodes) and once
// reading none (each value as the markup holds it).
std::string ReadAgreesWithTheParser(const std::string& input) {
    if (!corvalin::xml::IsValidUtf8(input)) return {};
    corvalin::xml::ParseOptions options;
    options.keepNulReferences = true;
    pugi::xml_document kept;
    const corvalin::xml::ParseError error = corvalin::xml::TryLoadXml(kept, input, options);
    const unsigned int flags = pugi::parse_default | pugi::parse_doctype | pugi::parse_declaration |
                               pugi::parse_pi | pugi::parse_comments;
    std::string text = input.substr(0, 3) == "\xEF\xBB\xBF" ? input.substr(3) : input;
    pugi::xml_document read, raw;
    const pugi::xml_parse_result parsed = read.load_buffer(text.data(), text.size(), flags);
    const pugi::xml_parse_result rawParsed =
        raw.load_buffer(text.data(), text.size(), flags & ~pugi::parse_escapes);
    if (!parsed || !rawParsed) {
        if (!error.Failed()) return "the parser refuses what the read takes";
        if (error.code != corvalin::xml::kParseErrorBase + int32_t(parsed.status) ||
            error.offset != size_t(parsed.offset))
            return "the read refuses otherwise than the parser: " + error.Description() + " / " +
                   parsed.description() + " at " + std::to_string(parsed.offset);
        return {};
    }
    if (error.Failed()) {
        if (error.code == corvalin::xml::kEntityDeclaration) return {};
        return "the read refuses what the parser takes: " + error.Description();
    }
    // The three trees side by side, node for node.
    std::vector<pugi::xml_node> a{kept}, b{read}, c{raw};
    while (!a.empty()) {
        const pugi::xml_node k = a.back(), p = b.back(), r = c.back();
        a.pop_back(), b.pop_back(), c.pop_back();
        if (k.type() != p.type() || k.type() != r.type() || std::string(k.name()) != p.name())
            return "the read and the parser give other nodes at " +
                   std::to_string(p.offset_debug());
        const auto compare = [](const char* keptValue, const char* readValue, const char* rawValue,
                                bool referencesRead) -> std::string {
            if (!referencesRead) {
                if (std::string(keptValue) != readValue)
                    return std::string("a value where XML reads no reference differs: ") +
                           readValue;
                return {};
            }
            const std::vector<std::string> expected = ReferencesToNoCharacter(rawValue);
            if (KeptReferences(keptValue) != expected)
                return std::string("the references to no character of \"") + rawValue +
                       "\" are not kept as written";
            if (expected.empty() && std::string(keptValue) != readValue)
                return std::string("a value without a reference to no character differs: ") +
                       rawValue;
            return {};
        };
        const bool element = k.type() == pugi::node_element;
        std::string problem =
            compare(k.value(), p.value(), r.value(), k.type() == pugi::node_pcdata);
        pugi::xml_attribute ka = k.first_attribute(), pa = p.first_attribute(),
                            ra = r.first_attribute();
        for (; problem.empty() && ka && pa && ra;
             ka = ka.next_attribute(), pa = pa.next_attribute(), ra = ra.next_attribute())
            problem = compare(ka.value(), pa.value(), ra.value(), element);
        if (problem.empty() && (ka || pa || ra)) problem = "other attributes";
        if (!problem.empty()) return problem;
        pugi::xml_node kc = k.first_child(), pc = p.first_child(), rc = r.first_child();
        for (; kc && pc && rc;
             kc = kc.next_sibling(), pc = pc.next_sibling(), rc = rc.next_sibling())
            a.push_back(kc), b.push_back(pc), c.push_back(rc);
        if (kc || pc || rc) return "the read and the parser give other children";
    }
    return {};
}

// Empty when the input holds to the rule, else what went wrong.
std::string Check(const std::string& input) {
    if (std::string differ = ReadAgreesWithTheParser(input); !differ.empty()) return differ;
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
    "&#0;",
    "&#x0000;",
    "<!DOCTYPE CorvalinConfig [",
    "<!DOCTYPE CorvalinConfig>",
    "]>",
    "[",
    "]",
    ">",
    "<!-- it's -->",
    "<?note don't ?>",
    "<!ATTLIST Task Name CDATA \"]>'\">",
    "<!ELEMENT CorvalinConfig ANY>",
    " SYSTEM \"a]>'b.dtd\"",
    "<?xml version=\"1.0\"?>",
};

// Document type declarations the parser takes, with what broke the read before: lone quotes
// in comments and processing instructions, quoted texts holding "]" and ">", a "[" left open.
const char* const kDeclarations[] = {
    "<!DOCTYPE CorvalinConfig [ <!-- it's mine --> ]>",
    "<!DOCTYPE CorvalinConfig [ <?note don't ?> ]>",
    "<!DOCTYPE CorvalinConfig [ <!ATTLIST Task Name CDATA \"]>'\"> ]>",
    "<!DOCTYPE CorvalinConfig SYSTEM \"a]>'b.dtd\">",
    "<!DOCTYPE CorvalinConfig PUBLIC \"x'\" 'y\"]'>",
    "<!DOCTYPE CorvalinConfig [ <!ELEMENT CorvalinConfig ANY> >",
    "<!DOCTYPE CorvalinConfig [ [ ] >",
    "<!DOCTYPE CorvalinConfig [ <!-- &#x100000041; --> ]>",
};

std::string Mutate(const std::string& seed, std::mt19937_64& random) {
    std::string s = seed;
    auto pick = [&](size_t n) { return n == 0 ? size_t{0} : size_t(random() % n); };
    const int steps = 1 + int(random() % 4);
    for (int i = 0; i < steps; ++i) {
        switch (random() % 7) {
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
            case 5: {  // a document type declaration before the document element
                const size_t element = s.find("<CorvalinConfig");
                s.insert(element == std::string::npos ? 0 : element,
                         std::string(kDeclarations[pick(std::size(kDeclarations))]) + "\r\n");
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
    long maxRuns = -1;  // no bound but the time
    uint64_t seed = std::random_device{}();
    std::vector<std::string> seeds;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (arg == "--runs" && i + 1 < argc)
            maxRuns = std::atol(argv[++i]);
        else if (arg == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else
            seeds.push_back(ReadBytes(arg));
    }
    if (seeds.empty()) {
        std::fprintf(stderr,
                     "usage: config_file_fuzz [--seconds N] [--runs N] [--seed S] SEED_FILE...\n");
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
    while (std::chrono::steady_clock::now() < end && (maxRuns < 0 || runs < maxRuns)) {
        const std::string input = Mutate(seeds[random() % seeds.size()], random);
        if (std::string finding = Check(input); !finding.empty())
            return failed(input, finding, runs);
        ++runs;
    }
    std::printf("config_file_fuzz: %ld inputs, nothing found\n", runs);
    return 0;
}
#endif
