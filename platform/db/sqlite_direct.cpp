#include "platform/db/sqlite_direct.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/db/desktop_file.h"

namespace corvalin::db::sqlite_direct {
namespace {

thread_local Capture* tCapture = nullptr;

int OnOpen(sqlite3* handle, const char** /*error*/, const sqlite3_api_routines* /*api*/) {
    Seen(handle);
    return SQLITE_OK;
}

void InstallHook() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&OnOpen)); });
}

std::filesystem::path Canonical(const std::filesystem::path& path) {
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : canonical;
}

}  // namespace

void Seen(sqlite3* handle) {
    if (!tCapture) return;
    ++tCapture->opened_;
    if (!tCapture->handle_) tCapture->handle_ = handle;
}

Capture::Capture() {
    InstallHook();
    if (!tCapture) tCapture = this;
}

Capture::~Capture() {
    if (tCapture == this) tCapture = nullptr;
}

sqlite3* Capture::HandleFor(const std::filesystem::path& file) const {
    if (opened_ != 1 || !handle_) return nullptr;
    const char* name = sqlite3_db_filename(handle_, "main");
    if (!name || !*name) return nullptr;
    if (Canonical(name) != Canonical(file)) return nullptr;
    return handle_;
}

namespace {

std::string Text(sqlite3_stmt* st, int column) {
    const auto* text = sqlite3_column_text(st, column);
    return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(st, column))
                : std::string();
}

}  // namespace

ColumnReader::ColumnReader(sqlite3* handle) : handle_(handle) {}

ColumnReader::~ColumnReader() {
    sqlite3_finalize(table_);
    sqlite3_finalize(columns_);
}

namespace {

// Clears a kept statement for its next use, however the read ends.
struct Rewind {
    sqlite3_stmt* st;
    ~Rewind() {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
};

bool PrepareKept(sqlite3* handle, const char* sql, sqlite3_stmt** st) {
    if (*st) return true;
    if (sqlite3_prepare_v3(handle, sql, -1, SQLITE_PREPARE_PERSISTENT, st, nullptr) == SQLITE_OK) {
        return true;
    }
    sqlite3_finalize(*st);
    *st = nullptr;
    return false;
}

}  // namespace

std::optional<std::vector<DeclaredColumn>> ColumnReader::Read(const std::string& table) {
    // Two lookups by name in the schema SQLite holds in memory. Joining the table list to
    // the columns instead made SQLite read every row of sqlite_master for each table.
    if (!handle_) return std::nullopt;
    if (!PrepareKept(handle_,
                     "SELECT name FROM pragma_table_list(?1) WHERE schema = 'main' AND "
                     "type = 'table'",
                     &table_) ||
        !PrepareKept(handle_,
                     "SELECT cid, name, type, \"notnull\", dflt_value, pk "
                     "FROM pragma_table_info(?1, 'main') ORDER BY cid",
                     &columns_)) {
        return std::nullopt;
    }
    {
        // The list finds the table whatever the letter case of the name asked for; only
        // the name exactly as made counts, as the catalogue's answer is filtered by name.
        Rewind rewind{table_};
        if (sqlite3_bind_text(table_, 1, table.data(), int(table.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK) {
            return std::nullopt;
        }
        bool found = false;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(table_)) == SQLITE_ROW) found = found || Text(table_, 0) == table;
        if (rc != SQLITE_DONE || !found) return std::nullopt;
    }
    Rewind rewind{columns_};
    if (sqlite3_bind_text(columns_, 1, table.data(), int(table.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
        return std::nullopt;
    }
    std::vector<DeclaredColumn> columns;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(columns_)) == SQLITE_ROW) {
        DeclaredColumn c;
        c.cid = sqlite3_column_int(columns_, 0);
        c.name = Text(columns_, 1);
        c.type = Text(columns_, 2);
        c.notNull = sqlite3_column_int(columns_, 3) != 0;
        if (sqlite3_column_type(columns_, 4) != SQLITE_NULL) c.defaultValue = Text(columns_, 4);
        c.primaryKey = sqlite3_column_int(columns_, 5);
        columns.push_back(std::move(c));
    }
    if (rc != SQLITE_DONE || columns.empty()) return std::nullopt;
    return columns;
}

bool InTransaction(sqlite3* handle) {
    return handle && sqlite3_get_autocommit(handle) == 0;
}

bool LeaveWriteAheadLog(sqlite3* handle) {
    sqlite3_busy_timeout(handle, 0);
    sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return LeaveWriteAheadLogMode(handle);
}

void ReopenForDriverRollback(sqlite3* handle) {
    if (!handle || InTransaction(handle)) return;
    sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);
}

std::optional<std::string> MakeWriterTransaction(sqlite3* handle) {
    if (sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return std::string(sqlite3_errmsg(handle));
    }
    if (sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
        return std::nullopt;
    }
    std::string message = sqlite3_errmsg(handle);
    // The driver still counts on a transaction of its own.
    sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);
    return message;
}

RunOutcome RunWaitingAtMost(sqlite3* handle, const char* sql, int waitMs, int busyTimeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
    // Between tries while another program holds the write lock: short at first, as SQLite's
    // own busy handler waits, so that a short hold costs little.
    auto pause = std::chrono::milliseconds(1);
    constexpr auto kLongestPause = std::chrono::milliseconds(50);
    int rc = SQLITE_OK;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        sqlite3_busy_timeout(handle, int(std::max<long long>(left.count(), 0)));
        rc = sqlite3_exec(handle, sql, nullptr, nullptr, nullptr);
        // A statement that has read the file and then needs the write lock another program
        // holds (changing the journal mode of a file in rollback-journal mode does) is
        // answered "busy" at once: SQLite calls no busy handler there, lest two sessions
        // wait on each other. The hold is waited out here instead, within the same time.
        if ((rc & 0xFF) != SQLITE_BUSY || left.count() <= 0) break;
        std::this_thread::sleep_for(std::min(pause, left));
        pause = std::min(pause * 2, kLongestPause);
    }
    sqlite3_busy_timeout(handle, busyTimeoutMs);
    const int primary = rc & 0xFF;
    if (primary == SQLITE_OK) return RunOutcome::Done;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? RunOutcome::Held
                                                              : RunOutcome::Failed;
}

}  // namespace corvalin::db::sqlite_direct
