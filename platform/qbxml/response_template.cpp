/*
 * Keeps embedded byte blocks in a process-wide table keyed by number and type, and turns one into
 * a parsed XML document by way of a temporary file. A load picks a fresh file name, looks the
 * bytes up, writes them out, reads them back and parses them. The lower steps report failure
 * through a return value and an optional ErrorInfo, which the loading step turns into a raised COM
 * error. The table is shared and guarded by its own mutex, and the random generator behind the
 * file names has a separate one.
 */
#include "platform/qbxml/response_template.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>

#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/qbxml/embedded_data.h"

namespace corvalin::qbxml {
namespace {

constexpr int32_t kResourceNotFound = 326;
constexpr int32_t kPathFileAccessError = 75;

// The type half of the key is stored in upper case, so registering and finding must both pass it
// through text::Upper to meet at the same entry. The constructor takes no lock because it runs
// inside the initialisation of the static in TheRegistry, before another thread can reach the
// object.
struct Registry {
    std::mutex mutex;
    std::map<std::pair<int32_t, std::string>, std::string_view> resources;

    Registry() {
        resources[{kUSTemplateResource, text::Upper(kCustomResourceType)}] =
            detail::EmbeddedTemplate(Edition::US);
        resources[{kCanadianTemplateResource, text::Upper(kCustomResourceType)}] =
            detail::EmbeddedTemplate(Edition::Canada);
    }
};

// Built on first use, so a registration made during another unit's static initialisation still
// finds the table ready, with the two templates already in it.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// Keeps the low 16 bits and adds no leading zeros: 26 gives "1A" and 65535 gives "FFFF". At most
// four digits and the NUL go into the buffer.
std::string Hex4(unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%X", value & 0xFFFFu);
    return buf;
}

void SetError(ErrorInfo* error, int32_t number, std::string description) {
    if (!error) return;
    error->number = number;
    error->source = std::string(kTemplateErrorSource);
    error->description = std::move(description);
}

int32_t ErrorOfErrno(int e) {
    switch (e) {
        case ENOENT:
        case ENOTDIR:
            return com::err::kPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return com::err::kPermissionDenied;
        default:
            return kPathFileAccessError;
    }
}

}  // namespace

void RegisterResource(int32_t number, std::string_view type, std::string_view bytes) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // Assignment through the index replaces an existing entry, so a later call can also override a
    // built-in template.
    r.resources[{number, text::Upper(type)}] = bytes;
}

bool FindResource(int32_t number, std::string_view type, std::string_view& bytes) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.resources.find({number, text::Upper(type)});
    // On a miss `bytes` keeps whatever the caller had in it.
    if (it == r.resources.end()) return false;
    bytes = it->second;
    return true;
}

bool MakeTempFileName(const std::string& folder, const std::string& prefix, uint16_t unique,
                      std::string& name) {
    std::filesystem::path dir;
    if (folder.empty()) {
        std::error_code ec;
        dir = std::filesystem::temp_directory_path(ec);
        if (ec || dir.empty()) return false;
    } else {
        dir = folder;
    }
    const std::string stem = prefix.substr(0, std::min<size_t>(prefix.size(), 3));
    if (unique != 0) {
        name = CutAtNul((dir / (stem + Hex4(unique) + ".tmp")).string());
        return true;
    }
    // A new file under a name nobody has: created exclusively and private to the user, so
    // another user cannot plant a file or link there first.
    static std::mutex seedMutex;
    static std::mt19937 rng{std::random_device{}()};
    unsigned start;
    {
        // The generator changes its state on each draw, so threads must take turns; the probing
        // below works on a local copy and needs no lock.
        std::lock_guard lock(seedMutex);
        start = rng();
    }
    for (unsigned i = 0; i < 0xFFFFu; ++i) {
        // The search starts at a random point and wraps round: a sum of 65534 gives FFFF, and
        // 65535 gives 1. Zero never comes up.
        const unsigned value = ((start + i) % 0xFFFFu) + 1;  // 1..FFFF
        const std::string candidate = (dir / (stem + Hex4(value) + ".tmp")).string();
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            // open() stopped at the first NUL of the candidate, so the reported name is cut there
            // too and matches the file created.
            name = CutAtNul(candidate);
            return true;
        }
        // A taken name is worth another try; an error such as a missing folder would meet the next
        // candidates as well.
        if (errno != EEXIST) return false;
    }
    return false;
}

int32_t ExportResourceToFile(int32_t number, std::string_view type, const std::string& path,
                             ErrorInfo* error) {
    std::string_view bytes;
    if (!FindResource(number, type, bytes)) {
        SetError(error, kResourceNotFound,
                 "Resource with identifier '" + std::to_string(number) + "' not found");
        return kResourceNotFound;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        const int e = errno;
        const int32_t n = ErrorOfErrno(e);
        SetError(error, n, std::string(com::ErrorText(n)) + ": " + path);
        return n;
    }
    // An empty resource may have a null data pointer, so fwrite is skipped; the file is still
    // created, with no content.
    const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    const int e = errno;
    const bool closed = std::fclose(f) == 0;
    // fwrite may leave bytes in the stream's buffer, so a full count proves nothing until fclose
    // has flushed them.
    if (written != bytes.size() || !closed) {
        const int32_t n = ErrorOfErrno(e);
        SetError(error, n, std::string(com::ErrorText(n)) + ": " + path);
        return n;
    }
    if (error) *error = ErrorInfo{};
    return 0;
}

std::string CutAtNul(std::string_view text) {
    const size_t nul = text.find('\0');
    return std::string(nul == std::string_view::npos ? text : text.substr(0, nul));
}

int32_t ParseErrorCode(const pugi::xml_parse_result& result) {
    // Numbers in the parser-error range of the DOM the callers were written against; the
    // two that callers are most likely to meet keep their usual values.
    switch (result.status) {
        case pugi::status_ok:
            return 0;
        case pugi::status_no_document_element:
            return static_cast<int32_t>(0xC00CE558u);
        case pugi::status_end_element_mismatch:
            return static_cast<int32_t>(0xC00CE56Du);
        default:
            // Adds the parser's status to a base: status_unrecognized_tag, which is 5, gives
            // 0xC00CE505. The top bit is set, so the number is negative as an int32_t.
            return static_cast<int32_t>(0xC00CE500u + static_cast<unsigned>(result.status));
    }
}

std::string ParseErrorReason(const pugi::xml_parse_result& result) {
    if (result) return {};
    if (result.status == pugi::status_no_document_element)
        return "XML document must have a top level element.";
    return std::string(result.description()) + " at offset " + std::to_string(result.offset) + ".";
}

void LoadResponseTemplate(Edition edition, pugi::xml_document& document, std::string& tempPath) {
    LoadTemplateResource(TemplateResourceNumber(edition), document, tempPath);
}

void LoadTemplateResource(int32_t resourceNumber, pugi::xml_document& document,
                          std::string& tempPath) {
    document.reset();
    tempPath.clear();
    std::string text;
    // If no file can be made, `text` and `tempPath` stay empty, and the parse below fails for want
    // of a top level element.
    if (MakeTempFileName("", "XML", 0, tempPath)) {
        ErrorInfo error;
        if (ExportResourceToFile(resourceNumber, kCustomResourceType, tempPath, &error) != 0)
            com::RaiseError(kFileReadError, error.source, std::string(kFileReadErrorText));
        std::ifstream in(tempPath, std::ios::binary);
        std::ostringstream buf;
        buf << in.rdbuf();
        text = buf.str();
    }
    // Single-byte text: read as Latin-1 so any byte is a character, never an encoding error.
    pugi::xml_parse_result result =
        document.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_comments,
                             pugi::encoding_latin1);
    if (!result) {
        // Drops what was parsed before the error, so the caller gets an empty document; `result`
        // is a separate value and can still be read.
        document.reset();
        com::RaiseError(ParseErrorCode(result), std::string(kTemplateErrorSource),
                        ParseErrorReason(result) + " File Read: " + tempPath);
    }
}

}  // namespace corvalin::qbxml
