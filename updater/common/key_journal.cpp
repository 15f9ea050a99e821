#include "updater/common/key_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/accounting/library_root.h"
#include "platform/com/com_error.h"
#include "platform/com/digest.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "platform/os/paths.h"
#include "updater/common/row_fields.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRecoveryFolder = "Dravenhollow\\QRP\\Recovery";
// Files of this build; earlier builds wrote ".keys" files without checksums, still read.
constexpr const char* kExtension = ".intents";
constexpr const char* kOldExtension = ".keys";
constexpr size_t kSlot = 512;
// Slots allocated at a time.
constexpr size_t kChunk = 64;
// A slot's first byte.
constexpr char kFree = '\0';
constexpr char kHeader = 'H';
constexpr char kChecked = 'J';  // an intent with its checksum
constexpr char kEnd = 'E';      // the slot after the last intent
constexpr char kIntent = 'I';   // an intent of an earlier build
constexpr char kKey = 'K';      // a company's key, as earlier builds wrote them
constexpr char kDone = 'D';
// The longest application name an intent keeps.
constexpr size_t kMaxAppName = 128;
constexpr const char* kHeaderText = "H\tcorvalin intents\t1";

[[noreturn]] void RaiseJournal(const std::string& what, int error) {
    RaiseUpdaterError("The recovery journal cannot be written (" + what + ": " +
                      std::strerror(error) + "); nothing more is sent");
}

[[noreturn]] void RaiseDamaged(const fs::path& file, const std::string& why) {
    com::RaiseError(
        UpdaterErrorNumber(code::kGeneral), kJournalSource,
        "The recovery journal \"" + file.string() + "\" cannot be read (" + why +
            "). It may stand for records the company took whose answers the mirror does not "
            "have, so nothing of this table is sent until it is dealt with: compare the "
            "company's records of the last update with the mirror, then remove the file.");
}

bool Clean(std::string_view text) {
    return text.find_first_of(std::string_view("\t\n\0", 3)) == std::string_view::npos;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string Trim(std::string_view text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    const size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(begin, end - begin + 1));
}

using com::Fnv1a;
using com::HexDigits;

bool WriteAt(int fd, const char* data, size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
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

void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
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

enum class Slot { Free, Done, Pending, Damaged };

// What a slot holds; `entry` is set for a pending one.
Slot ReadSlot(const char* slot, KeyJournal::Entry& entry) {
    if (slot[0] == kDone) return Slot::Done;
    if (slot[0] == kFree) {
        return std::all_of(slot, slot + kSlot, [](char c) { return c == 0; }) ? Slot::Free
                                                                              : Slot::Damaged;
    }
    if (slot[0] != kIntent && slot[0] != kKey) return Slot::Damaged;
    const size_t length = ::strnlen(slot, kSlot);
    if (length == 0 || length >= kSlot || slot[length - 1] != '\n') return Slot::Damaged;
    if (!std::all_of(slot + length, slot + kSlot, [](char c) { return c == 0; })) {
        return Slot::Damaged;
    }
    const std::vector<std::string> parts = SplitTabs(std::string_view(slot, length - 1));
    if (slot[0] == kKey) {
        // Earlier builds: K, key kind, table, temporary key, the company's key.
        if (parts.size() != 5 || parts[0] != "K" || !WholeNumber(parts[1]) || parts[2].empty() ||
            parts[4].empty()) {
            return Slot::Damaged;
        }
        entry = KeyJournal::Entry{KeyJournal::kAdd, parts[2], std::atoi(parts[1].c_str()),
                                  parts[3],         "",       "",
                                  parts[4],         ""};
        return Slot::Pending;
    }
    // I, operation, key kind, table, key, identity, message set.
    if (parts.size() != 7 || parts[0] != "I" || parts[1].size() != 1 ||
        (parts[1][0] != KeyJournal::kAdd && parts[1][0] != KeyJournal::kModify &&
         parts[1][0] != KeyJournal::kDelete) ||
        !WholeNumber(parts[2]) || parts[3].empty() || parts[6].empty()) {
        return Slot::Damaged;
    }
    entry = KeyJournal::Entry{static_cast<KeyJournal::Operation>(parts[1][0]),
                              parts[3],
                              std::atoi(parts[2].c_str()),
                              parts[4],
                              parts[5],
                              parts[6],
                              "",
                              ""};
    return Slot::Pending;
}

// A slot of this build: its text after the first byte (which Done overwrites), then a tab
// and the text's checksum, then a line break, then NULs.
std::string ChecksummedSlot(char first, const std::string& body) {
    std::string text = std::string(1, first) + body;
    text += "\t" + HexDigits(Fnv1a(body)) + "\n";
    return text;
}

// The body of a slot of this build whose checksum and padding check out; nullopt otherwise.
std::optional<std::string> CheckedBody(const char* slot) {
    const size_t length = ::strnlen(slot, kSlot);
    if (length < 19 || length >= kSlot || slot[length - 1] != '\n') return std::nullopt;
    if (!std::all_of(slot + length, slot + kSlot, [](char c) { return c == 0; })) {
        return std::nullopt;
    }
    const std::string_view text(slot, length - 1);
    if (text[text.size() - 17] != '\t') return std::nullopt;
    const std::string_view body = text.substr(1, text.size() - 18);
    if (HexDigits(Fnv1a(body)) != text.substr(text.size() - 16)) return std::nullopt;
    return std::string(body);
}

// A file of this build: a header slot, intents (pending or done), an end slot, NULs.
// Anything else is damage: a zeroed or altered slot, a file cut or emptied.
bool ReadCheckedFile(const std::vector<char>& content,
                     std::vector<std::pair<size_t, KeyJournal::Entry>>& entries, std::string& why) {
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
        // operation, key kind, table, key, identity, message set, application
        const std::vector<std::string> parts = SplitTabs(std::string_view(*body).substr(1));
        if ((*body)[0] != '\t' || parts.size() != 7 || parts[0].size() != 1 ||
            (parts[0][0] != KeyJournal::kAdd && parts[0][0] != KeyJournal::kModify &&
             parts[0][0] != KeyJournal::kDelete) ||
            !WholeNumber(parts[1]) || parts[2].empty() || parts[5].empty()) {
            why = "entry " + std::to_string(i) + " is damaged";
            return false;
        }
        KeyJournal::Entry entry{static_cast<KeyJournal::Operation>(parts[0][0]),
                                parts[2],
                                std::atoi(parts[1].c_str()),
                                parts[3],
                                parts[4],
                                parts[5],
                                "",
                                parts[6]};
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
            const std::string key = Lower(Trim(part.substr(0, equals)));
            const std::string value =
                equals == std::string_view::npos ? std::string() : Trim(part.substr(equals + 1));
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
    return HexDigits(Fnv1a(normal));
}

namespace {

std::string ReadMirrorIdentity(db::Connection& connection, const std::string& table) {
    auto rows = connection.OpenRecordset("SELECT MirrorID FROM " + table + " WHERE Slot = 1", {},
                                         db::adOpenStatic, db::adLockReadOnly);
    if (rows->Eof()) return {};
    const com::Variant value = rows->Fields("MirrorID").Value();
    return value.IsNull() ? std::string() : Trim(value.ToString());
}

[[noreturn]] void RaiseNoIdentity(const std::string& why) {
    com::RaiseError(UpdaterErrorNumber(code::kGeneral), kJournalSource,
                    std::string("The mirror's identity (table ") + kMirrorIdentityTable +
                        ") cannot be read or kept: " + why +
                        ". Changes an earlier update sent cannot be looked for, so the mirror "
                        "is not used.");
}

}  // namespace

std::string MirrorIdentity() {
    UpdaterThreadState& state = UpdaterState();
    const std::shared_ptr<db::Connection> connection = state.DbConnection();
    const std::string connectionString = connection->ConnectionString();
    if (!state.mirrorIdentity.empty() && state.identityOf.lock() == connection &&
        state.identityConnectionString == connectionString) {
        return state.mirrorIdentity;
    }
    const std::string table = FormatTableName(kMirrorIdentityTable);
    std::string id;
    try {
        try {
            id = ReadMirrorIdentity(*connection, table);
        } catch (const com::ComError&) {
            // A mirror made by an earlier build has none yet. The slot's key lets one
            // identity in, however many processes make it at once.
            try {
                connection->Execute("CREATE TABLE " + table +
                                    " (Slot INTEGER NOT NULL PRIMARY KEY, MirrorID VARCHAR(40) "
                                    "NOT NULL)");
            } catch (const com::ComError&) {
                // Made meanwhile by another process: read below.
            }
        }
        if (id.empty()) {
            std::random_device random;
            std::string made = "m";
            for (int i = 0; i < 2; ++i) {
                made += HexDigits((static_cast<uint64_t>(random()) << 32) ^ random());
            }
            try {
                connection->Execute("INSERT INTO " + table + " (Slot, MirrorID) VALUES (1, ?)",
                                    {com::Variant(made)});
            } catch (const com::ComError&) {
                // Another process put its own in first: that one holds.
            }
            id = ReadMirrorIdentity(*connection, table);
        }
    } catch (const com::ComError& error) {
        RaiseNoIdentity(error.description);
    }
    if (id.empty() || id.size() > 40 ||
        !std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) != 0; })) {
        RaiseNoIdentity("it holds \"" + id + "\"");
    }
    state.mirrorIdentity = id;
    state.identityOf = connection;
    state.identityConnectionString = connectionString;
    return id;
}

bool IsJournalFile(const fs::path& file) {
    const fs::path extension = file.extension();
    return extension == kExtension || extension == kOldExtension;
}

fs::path KeyJournalRoot() {
    return os::JoinWindowsPath(os::IdentityDataFolder(), kRecoveryFolder);
}

fs::path KeyJournalFolder() {
    return KeyJournalRoot() / MirrorIdentity();
}

std::string RowIdentity(db::Recordset& rows) {
    uint64_t hash = Fnv1a("row");
    for (long i = 0; i < rows.FieldCount(); ++i) {
        db::Field& field = rows.Fields(i);
        const std::string name = Lower(field.Name());
        if (name == "status" || name.ends_with("_listid")) continue;
        hash = Fnv1a(name, hash);
        hash = Fnv1a(std::string_view("\0", 1), hash);
        const com::Variant value = field.Value();
        hash = Fnv1a(value.IsNull() ? std::string_view("\1null", 5) : FieldText(field), hash);
        hash = Fnv1a(std::string_view("\0", 1), hash);
    }
    return HexDigits(hash);
}

KeyJournal::KeyJournal(fs::path folder) : folder_(std::move(folder)) {}

KeyJournal::~KeyJournal() {
    Close();
}

bool KeyJournal::Fits(std::string_view table, std::string_view key) {
    // The rest of an intent: its marks, the key kind, the identity, the message set, the
    // application's name and the checksum.
    return Clean(table) && Clean(key) && table.size() + key.size() + 96 + kMaxAppName < kSlot;
}

std::string KeyJournal::NewMessageSetID() {
    if (runId_.empty()) {
        std::random_device random;
        runId_ = HexDigits((static_cast<uint64_t>(random()) << 32) ^ random());
    }
    char counter[16];
    std::snprintf(counter, sizeof counter, "%x", static_cast<unsigned>(++sets_ & 0xFFFFFFF));
    return runId_ + "-" + counter;
}

void KeyJournal::Open() {
    if (!os::MakeFolders(folder_)) RaiseJournal(folder_.string(), errno ? errno : EACCES);
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::system_clock::now().time_since_epoch().count();
    const std::string name =
        std::to_string(::getpid()) + "-" + std::to_string(stamp) + "-" + std::to_string(++counter);
    // Made, filled with its header and end, synced and locked under a name recovery does not
    // look at, then put in place: a recovery never meets a run's file unlocked, and a file
    // under a journal's name without its header and end is damage, never a run that had
    // not begun.
    const fs::path temp = folder_ / ("." + name);
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) RaiseJournal(temp.string(), errno);
    std::string start = ChecksummedSlot(kHeader, std::string(kHeaderText).substr(1));
    start.resize(kSlot, '\0');
    start += "E\n";
    start.resize(2 * kSlot, '\0');
    int error = ::flock(fd, LOCK_EX) != 0 ? errno : 0;
    if (error == 0) error = ::posix_fallocate(fd, 0, static_cast<off_t>(kChunk * kSlot));
    if (error == 0 && (!WriteAt(fd, start.data(), start.size(), 0) || ::fsync(fd) != 0 ||
                       ::rename(temp.c_str(), (folder_ / (name + kExtension)).c_str()) != 0)) {
        error = errno ? errno : EIO;
    }
    if (error != 0) {
        ::close(fd);
        ::unlink(temp.c_str());
        RaiseJournal(temp.string(), error);
    }
    fd_ = fd;
    path_ = folder_ / (name + kExtension);
    used_ = 1;
    capacity_ = kChunk;
    pending_ = 0;
    SyncFolder(folder_);
}

void KeyJournal::Reserve() {
    if (fd_ < 0) Open();
    // An intent and the end slot after it.
    if (used_ + 2 <= capacity_) return;
    const int error = ::posix_fallocate(fd_, static_cast<off_t>(capacity_ * kSlot),
                                        static_cast<off_t>(kChunk * kSlot));
    if (error != 0) RaiseJournal(path_.string(), error);
    if (::fsync(fd_) != 0) RaiseJournal(path_.string(), errno);
    capacity_ += kChunk;
}

size_t KeyJournal::Intend(const Entry& entry) {
    const std::string body = "\t" + std::string(1, static_cast<char>(entry.operation)) + "\t" +
                             std::to_string(entry.keyKind) + "\t" + entry.table + "\t" + entry.key +
                             "\t" + entry.identity + "\t" + entry.messageSet + "\t" + entry.appName;
    std::string text = ChecksummedSlot(kChecked, body);
    if (!Clean(entry.table) || !Clean(entry.key) || !Clean(entry.identity) ||
        !Clean(entry.messageSet) || !Clean(entry.appName) || entry.table.empty() ||
        entry.messageSet.empty() || text.size() >= kSlot) {
        RaiseUpdaterError("The row " + entry.key + " of " + entry.table +
                          " cannot be written into the recovery journal; it was not sent");
    }
    Reserve();
    text.resize(kSlot, '\0');
    text += "E\n";
    text.resize(2 * kSlot, '\0');
    const size_t slot = used_;
    // The room was allocated ahead: this write needs no new space. The end slot moves on
    // with the intent, so a file cut short is told from one whose run wrote no more.
    if (!WriteAt(fd_, text.data(), text.size(), static_cast<off_t>(slot * kSlot)) ||
        ::fdatasync(fd_) != 0) {
        RaiseJournal(path_.string(), errno);
    }
    ++used_;
    ++pending_;
    return slot;
}

void KeyJournal::Done(size_t entry) {
    if (fd_ < 0 || entry >= used_) return;
    // Not synced: an intent found pending again is asked about again, and finds its row no
    // longer waiting.
    if (WriteAt(fd_, &kDone, 1, static_cast<off_t>(entry * kSlot)) && pending_ > 0) --pending_;
}

void KeyJournal::Close() {
    if (fd_ < 0) return;
    if (pending_ == 0) ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

void KeyJournal::Recover(const fs::path& folder, const std::function<bool(const Entry&)>& apply) {
    std::error_code error;
    if (!fs::exists(folder, error)) {
        if (error) RaiseDamaged(folder, error.message());
        return;
    }
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (IsJournalFile(it->path())) files.push_back(it->path());
    }
    if (error) RaiseDamaged(folder, error.message());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) continue;  // its run ended meanwhile, all done
            RaiseDamaged(file, std::strerror(errno));
        }
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        // A run that still holds its file settles its intents itself.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) continue;
            RaiseDamaged(file, std::strerror(errno));
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0) RaiseDamaged(file, std::strerror(errno));
        // A run's file is removed once its intents are done; a name left without a file
        // was removed meanwhile by another recovery.
        if (info.st_nlink == 0) continue;
        if (info.st_size % static_cast<off_t>(kSlot) != 0) {
            RaiseDamaged(file, "its length is not a whole number of entries");
        }
        // The whole file is read and checked before any intent of it is applied.
        const size_t slots = static_cast<size_t>(info.st_size) / kSlot;
        std::vector<char> content(slots * kSlot);
        errno = 0;
        if (slots > 0 && !ReadAt(fd, content.data(), content.size(), 0)) {
            RaiseDamaged(file, errno != 0 ? std::strerror(errno) : "it ends early");
        }
        std::vector<std::pair<size_t, Entry>> entries;
        if (file.extension() == kExtension) {
            std::string why;
            if (!ReadCheckedFile(content, entries, why)) RaiseDamaged(file, why);
        } else {
            for (size_t i = 0; i < slots; ++i) {
                Entry entry;
                switch (ReadSlot(content.data() + i * kSlot, entry)) {
                    case Slot::Damaged:
                        RaiseDamaged(file, "entry " + std::to_string(i + 1) + " is damaged");
                    case Slot::Pending:
                        entries.emplace_back(i, std::move(entry));
                        break;
                    case Slot::Free:
                    case Slot::Done:
                        break;
                }
            }
        }
        bool pending = false;
        for (const auto& [slot, entry] : entries) {
            if (!apply(entry)) {
                pending = true;
                continue;
            }
            WriteAt(fd, &kDone, 1, static_cast<off_t>(slot * kSlot));
        }
        if (!pending) ::unlink(file.c_str());
    }
}

}  // namespace corvalin::updater
