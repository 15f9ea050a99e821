#include "updater/common/legacy_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "platform/os/exclusive_file.h"
#include "platform/os/paths.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRecoveryFolder = "Dravenhollow\\QRP\\Recovery";
constexpr const char* kExtension = ".intents";  // checksummed slots
constexpr const char* kOldExtension = ".keys";  // the build before
constexpr size_t kSlot = 512;
// Slots the builds allocated at a time: a file of theirs is a whole number of these.
constexpr size_t kChunk = 64;
constexpr char kFree = '\0';
constexpr char kHeader = 'H';
constexpr char kChecked = 'J';  // an intent with its checksum
constexpr char kEnd = 'E';      // the slot after the last intent
constexpr char kIntent = 'I';   // an intent of the build before
constexpr char kKey = 'K';      // a company's key, as the builds before wrote them
constexpr char kDone = 'D';
constexpr const char* kHeaderText = "H\tcorvalin intents\t1";

// The journal may stand for records the company took whose answers the mirror does not have.
// What to do comes first, within the error row's 200 characters; the file's name after it.
[[noreturn]] void RaiseDamaged(const fs::path& file, const std::string& why) {
    com::RaiseError(UpdaterErrorNumber(code::kGeneral), kIntentSource,
                    "An earlier version's recovery journal cannot be read, so no task uses this "
                    "mirror: compare the company's records of its last update with the mirror, "
                    "then remove the file \"" +
                        file.string() + "\" (" + why + ").");
}

bool ReadAt(int fd, char* data, size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

std::vector<std::string> SplitTabs(std::string_view text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t tab = text.find('\t', start);
        if (tab == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, tab - start));
        start = tab + 1;
    }
}

bool WholeNumber(const std::string& text) {
    return !text.empty() && text.size() < 10 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The line a slot holds, without its line end, when it was written whole: one line, NULs
// after it; nullopt otherwise.
std::optional<std::string_view> SlotLine(const char* slot) {
    const size_t length = ::strnlen(slot, kSlot);
    if (length == 0 || length >= kSlot || slot[length - 1] != '\n') return std::nullopt;
    if (!std::all_of(slot + length, slot + kSlot, [](char c) { return c == 0; })) {
        return std::nullopt;
    }
    return std::string_view(slot, length - 1);
}

// An intent's operation, key kind, table, key, identity and message set, as the builds wrote
// them from parts[at] on; false when they are not an intent's.
bool ReadIntentParts(const std::vector<std::string>& parts, size_t at, Intent& entry) {
    const std::string& operation = parts[at];
    if (operation.size() != 1 ||
        (operation[0] != Intent::kAdd && operation[0] != Intent::kModify &&
         operation[0] != Intent::kDelete) ||
        !WholeNumber(parts[at + 1]) || parts[at + 2].empty() || parts[at + 5].empty()) {
        return false;
    }
    entry = Intent{};
    entry.kind = static_cast<Intent::Kind>(operation[0]);
    entry.keyKind = std::atoi(parts[at + 1].c_str());
    entry.table = parts[at + 2];
    entry.key = parts[at + 3];
    entry.identity = parts[at + 4];
    entry.messageSet = parts[at + 5];
    return true;
}

enum class Slot { Free, Done, Pending, Damaged };

// What a slot holds; `entry` is set for a pending one.
Slot ReadSlot(const char* slot, Intent& entry) {
    if (slot[0] == kDone) return Slot::Done;
    if (slot[0] == kFree) {
        return std::all_of(slot, slot + kSlot, [](char c) { return c == 0; }) ? Slot::Free
                                                                              : Slot::Damaged;
    }
    if (slot[0] != kIntent && slot[0] != kKey) return Slot::Damaged;
    const std::optional<std::string_view> line = SlotLine(slot);
    if (!line) return Slot::Damaged;
    const std::vector<std::string> parts = SplitTabs(*line);
    if (slot[0] == kKey) {
        // Earlier builds: K, key kind, table, temporary key, the company's key.
        if (parts.size() != 5 || parts[0] != "K" || !WholeNumber(parts[1]) || parts[2].empty() ||
            parts[4].empty()) {
            return Slot::Damaged;
        }
        entry = Intent{};
        entry.kind = Intent::kKeptKey;
        entry.table = parts[2];
        entry.keyKind = std::atoi(parts[1].c_str());
        entry.key = parts[3];
        entry.keptKey = parts[4];
        return Slot::Pending;
    }
    // I, then the intent's parts.
    if (parts.size() != 7 || parts[0] != "I" || !ReadIntentParts(parts, 1, entry)) {
        return Slot::Damaged;
    }
    return Slot::Pending;
}

// The body of a slot of this build whose checksum and padding check out; nullopt otherwise.
std::optional<std::string> CheckedBody(const char* slot) {
    const std::optional<std::string_view> text = SlotLine(slot);
    if (!text || text->size() < 18 || (*text)[text->size() - 17] != '\t') return std::nullopt;
    const std::string_view body = text->substr(1, text->size() - 18);
    if (corvalin::text::Hex64(corvalin::text::Fnv1a(body)) != text->substr(text->size() - 16))
        return std::nullopt;
    return std::string(body);
}

// A file of this build: a header slot, intents (pending or done), an end slot, NULs.
// Anything else is damage: a zeroed or altered slot, a file cut or emptied.
bool ReadCheckedFile(const std::vector<char>& content,
                     std::vector<std::pair<size_t, Intent>>& entries, std::string& why) {
    const size_t slots = content.size() / kSlot;
    if (slots == 0) {
        why = "it is empty";
        return false;
    }
    const auto header = CheckedBody(content.data());
    if (content[0] != kHeader || !header || kHeader + *header != std::string(kHeaderText)) {
        why = "its first entry is not a journal's";
        return false;
    }
    size_t i = 1;
    for (; i < slots; ++i) {
        const char* slot = content.data() + i * kSlot;
        if (slot[0] == kEnd) break;
        const auto body = CheckedBody(slot);
        if ((slot[0] != kChecked && slot[0] != kDone) || !body) {
            why = "entry " + std::to_string(i) + " is damaged";
            return false;
        }
        if (slot[0] == kDone) continue;
        // A tab, the intent's parts, then the application.
        const std::vector<std::string> parts = body->starts_with('\t')
                                                   ? SplitTabs(std::string_view(*body).substr(1))
                                                   : std::vector<std::string>();
        Intent entry;
        if (parts.size() != 7 || !ReadIntentParts(parts, 0, entry)) {
            why = "entry " + std::to_string(i) + " is damaged";
            return false;
        }
        entry.appName = parts[6];
        entries.emplace_back(i, std::move(entry));
    }
    // The end slot goes with every intent written: without it the file was cut.
    if (i == slots || std::string_view(content.data() + i * kSlot, 2) != "E\n" ||
        !std::all_of(content.begin() + static_cast<std::ptrdiff_t>(i * kSlot + 2), content.end(),
                     [](char c) { return c == 0; })) {
        why = i == slots ? "it ends before its last entry" : "its end is damaged";
        return false;
    }
    return true;
}

// The message set a run of the build before named after `set`: each run numbered its sets
// "<run>-<n>" (n in hex), one for each entry it wrote; empty for a set not named so.
std::string NextSetOfRun(const std::string& set) {
    const size_t dash = set.rfind('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 >= set.size() ||
        set.size() - dash - 1 > 8) {
        return {};
    }
    const std::string number = set.substr(dash + 1);
    if (!std::all_of(number.begin(), number.end(),
                     [](unsigned char c) { return std::isxdigit(c) != 0; })) {
        return {};
    }
    char next[16];
    std::snprintf(next, sizeof next, "%lx", std::strtoul(number.c_str(), nullptr, 16) + 1);
    return set.substr(0, dash + 1) + next;
}

// The message set a written slot of the build before names, pending or done (marking an
// entry done changed only its first byte); empty for a key the company gave.
std::string SlotSet(const char* slot) {
    std::string copy(slot, kSlot);
    copy[0] = kIntent;
    Intent entry;
    if (ReadSlot(copy.data(), entry) != Slot::Pending) return {};
    return entry.messageSet;
}

// A file of the build before: slots written one after another into room allocated ahead. A
// file that is not a whole number of allocations was cut; a free slot before a written one
// was zeroed; a file with nothing written in it cannot be told from one emptied or zeroed. A
// last entry zeroed leaves nothing in the file to tell it by: the company holds the set its
// run named next only when that entry was written, as the set goes after its entry.
void ReadOldFile(const fs::path& file, const std::vector<char>& content,
                 std::vector<std::pair<size_t, Intent>>& entries, const SetTaken& taken) {
    const size_t slots = content.size() / kSlot;
    if (slots == 0 || slots % kChunk != 0) {
        RaiseDamaged(file, slots == 0 ? "it is empty" : "its length is not what was allocated");
    }
    bool written = false;
    bool free = false;
    size_t last = 0;
    for (size_t i = 0; i < slots; ++i) {
        Intent entry;
        switch (ReadSlot(content.data() + i * kSlot, entry)) {
            case Slot::Damaged:
                RaiseDamaged(file, "entry " + std::to_string(i + 1) + " is damaged");
            case Slot::Free:
                free = true;
                continue;
            case Slot::Pending:
                entries.emplace_back(i, std::move(entry));
                break;
            case Slot::Done:
                break;
        }
        if (free) RaiseDamaged(file, "entry " + std::to_string(i) + " was zeroed");
        written = true;
        last = i;
    }
    if (!written) RaiseDamaged(file, "nothing is written in it: it may have been emptied");
    const std::string next = NextSetOfRun(SlotSet(content.data() + last * kSlot));
    if (!next.empty() && last + 1 < slots && taken(next)) {
        RaiseDamaged(file, "entry " + std::to_string(last + 2) +
                               " was zeroed: the company took the message set " + next +
                               " that it stood for");
    }
}

}  // namespace

std::string MirrorJournalId(std::string_view connectionString) {
    // A desktop file is named by its full path, however the string names it (a bare path,
    // a Jet string, the driver's own); a server database by the string's settings, less
    // those that change without making another mirror (password, time-outs).
    auto fileName = [](std::string_view path) -> std::string {
        std::error_code error;
        const fs::path file(std::string{path});
        if (path.empty() || !fs::is_regular_file(file, error)) return {};
        const fs::path full = fs::weakly_canonical(file, error);
        return "file:" + (error ? file.string() : full.string());
    };
    std::string normal;
    if (connectionString.find('=') == std::string_view::npos) normal = fileName(connectionString);
    if (normal.empty()) {
        std::string settings;
        size_t start = 0;
        while (start <= connectionString.size()) {
            size_t end = connectionString.find(';', start);
            if (end == std::string_view::npos) end = connectionString.size();
            const std::string_view part = connectionString.substr(start, end - start);
            const size_t equals = part.find('=');
            const std::string key = LowerText(TrimText(part.substr(0, equals)));
            const std::string value = equals == std::string_view::npos
                                          ? std::string()
                                          : TrimText(part.substr(equals + 1));
            if (key == "database" || key == "data source" || key == "dbq") {
                const std::string file = fileName(value);
                if (!file.empty()) {
                    normal = file;
                    break;
                }
            }
            if (!key.empty() && key != "pwd" && key != "password" && key != "timeout" &&
                key != "connect timeout") {
                settings += key + "=" + value + ";";
            }
            start = end + 1;
        }
        if (normal.empty()) normal = settings;
    }
    return text::Hex64(text::Fnv1a(normal));
}

bool IsJournalFile(const fs::path& file) {
    const fs::path extension = file.extension();
    return extension == kExtension || extension == kOldExtension;
}

std::vector<fs::path> JournalRoots() {
    std::vector<fs::path> roots = {os::JoinWindowsPath(os::CommonDataFolder(), kRecoveryFolder)};
    // Settings that cannot be read raise: a journal under the folder they name must not be
    // passed over.
    if (const auto configured = os::ConfiguredDataFolder(os::LockOptions{})) {
        const fs::path root = os::JoinWindowsPath(*configured, kRecoveryFolder);
        std::error_code error;
        if (!fs::equivalent(root, roots.front(), error) && root != roots.front()) {
            roots.push_back(root);
        }
    }
    return roots;
}

std::string ReadMirrorIdentity() {
    try {
        const std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
        if (!connection->TableExists(mirror::kMirrorIdentityTable)) return {};
        auto rows = connection->OpenRecordset("SELECT MirrorID FROM " +
                                              FormatTableName(mirror::kMirrorIdentityTable) +
                                              " WHERE Slot = 1");
        if (rows->Eof()) return {};
        const com::Variant value = rows->Fields("MirrorID").Value();
        const std::string id = value.IsNull() ? std::string() : TrimText(value.ToString());
        // Only what the builds made names a folder.
        if (id.empty() || id.size() > 40 || !std::all_of(id.begin(), id.end(), [](unsigned char c) {
                return std::isalnum(c) != 0;
            })) {
            return {};
        }
        return id;
    } catch (const com::ComError&) {
        return {};
    }
}

std::vector<Intent> ReadJournalFile(const fs::path& file, bool& held, const SetTaken& taken) {
    held = false;
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return {};  // taken meanwhile by another task
        RaiseDamaged(file, std::strerror(errno));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // A run of an earlier build that still holds its file settles its intents itself.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            held = true;
            return {};
        }
        RaiseDamaged(file, std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) RaiseDamaged(file, std::strerror(errno));
    if (!S_ISREG(info.st_mode)) RaiseDamaged(file, "it is not a file");
    if (info.st_nlink == 0) return {};
    if (info.st_size % static_cast<off_t>(kSlot) != 0) {
        RaiseDamaged(file, "its length is not a whole number of entries");
    }
    const size_t slots = static_cast<size_t>(info.st_size) / kSlot;
    std::vector<char> content(slots * kSlot);
    errno = 0;
    if (slots > 0 && !ReadAt(fd, content.data(), content.size(), 0)) {
        RaiseDamaged(file, errno != 0 ? std::strerror(errno) : "it ends early");
    }
    std::vector<std::pair<size_t, Intent>> entries;
    if (file.extension() == kExtension) {
        std::string why;
        if (!ReadCheckedFile(content, entries, why)) RaiseDamaged(file, why);
    } else {
        ReadOldFile(file, content, entries, taken);
    }
    std::vector<Intent> intents;
    for (auto& [slot, entry] : entries) {
        entry.table = LowerText(entry.table);
        entry.sentKey = entry.key;
        // A kept key has no set of its own: its id stands for the file and the slot, so a
        // file taken twice gives it once.
        if (entry.messageSet.empty()) {
            entry.messageSet =
                "k" + text::Hex64(text::Fnv1a(file.filename().string() + "#" +
                                              std::to_string(slot) + "#" + entry.key));
        }
        intents.push_back(std::move(entry));
    }
    return intents;
}

}  // namespace corvalin::updater
