#include "platform/db/sqlite_direct.h"

#include <sqlite3.h>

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

bool InTransaction(sqlite3* handle) {
    return handle && sqlite3_get_autocommit(handle) == 0;
}

}  // namespace corvalin::db::sqlite_direct
