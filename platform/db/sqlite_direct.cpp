#include "platform/db/sqlite_direct.h"

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <system_error>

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
    sqlite3_finalize(one_);
}

std::optional<std::vector<DeclaredColumn>> ColumnReader::Read(const std::string& table) {
    // "=" compares names exactly, as the catalogue's answer is then filtered by name. The
    // columns are read afresh every time: only the compiled statement is kept.
    if (!handle_) return std::nullopt;
    if (!one_ &&
        sqlite3_prepare_v3(handle_,
                           "SELECT p.cid, p.name, p.type, p.\"notnull\", p.dflt_value, p.pk "
                           "FROM main.sqlite_master AS m "
                           "JOIN pragma_table_info(m.name, 'main') AS p "
                           "WHERE m.type = 'table' AND m.name = ?1 ORDER BY p.cid",
                           -1, SQLITE_PREPARE_PERSISTENT, &one_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(one_);
        one_ = nullptr;
        return std::nullopt;
    }
    struct Reset {
        sqlite3_stmt* st;
        ~Reset() {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
    } reset{one_};
    if (sqlite3_bind_text(one_, 1, table.data(), int(table.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
        return std::nullopt;
    }
    std::vector<DeclaredColumn> columns;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(one_)) == SQLITE_ROW) {
        DeclaredColumn c;
        c.cid = sqlite3_column_int(one_, 0);
        c.name = Text(one_, 1);
        c.type = Text(one_, 2);
        c.notNull = sqlite3_column_int(one_, 3) != 0;
        if (sqlite3_column_type(one_, 4) != SQLITE_NULL) c.defaultValue = Text(one_, 4);
        c.primaryKey = sqlite3_column_int(one_, 5);
        columns.push_back(std::move(c));
    }
    if (rc != SQLITE_DONE || columns.empty()) return std::nullopt;
    return columns;
}

bool InTransaction(sqlite3* handle) {
    return handle && sqlite3_get_autocommit(handle) == 0;
}

}  // namespace corvalin::db::sqlite_direct
