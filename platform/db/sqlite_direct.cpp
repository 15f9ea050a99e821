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

struct Finalize {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, Finalize>;

Stmt Prepare(sqlite3* handle, const char* text, const std::string& table) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, text, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return nullptr;
    }
    Stmt st(raw);
    if (sqlite3_bind_text(raw, 1, table.data(), int(table.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
        return nullptr;
    }
    return st;
}

std::string Text(sqlite3_stmt* st, int column) {
    const auto* text = sqlite3_column_text(st, column);
    return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(st, column))
                : std::string();
}

}  // namespace

std::optional<std::vector<DeclaredColumn>> TableColumns(sqlite3* handle, const std::string& table) {
    if (!handle) return std::nullopt;
    // "=" compares names exactly, as the catalogue's answer is then filtered by name.
    Stmt exists = Prepare(
        handle, "SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = ?1", table);
    if (!exists || sqlite3_step(exists.get()) != SQLITE_ROW) return std::nullopt;
    Stmt info = Prepare(handle,
                        "SELECT cid, name, type, \"notnull\", dflt_value, pk "
                        "FROM pragma_table_info(?1, 'main') ORDER BY cid",
                        table);
    if (!info) return std::nullopt;
    std::vector<DeclaredColumn> columns;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) {
        DeclaredColumn c;
        c.cid = sqlite3_column_int(info.get(), 0);
        c.name = Text(info.get(), 1);
        c.type = Text(info.get(), 2);
        c.notNull = sqlite3_column_int(info.get(), 3) != 0;
        if (sqlite3_column_type(info.get(), 4) != SQLITE_NULL) c.defaultValue = Text(info.get(), 4);
        c.primaryKey = sqlite3_column_int(info.get(), 5);
        columns.push_back(std::move(c));
    }
    if (rc != SQLITE_DONE || columns.empty()) return std::nullopt;
    return columns;
}

bool InTransaction(sqlite3* handle) {
    return handle && sqlite3_get_autocommit(handle) == 0;
}

}  // namespace corvalin::db::sqlite_direct
