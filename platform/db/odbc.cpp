/*
 * Wraps the ODBC driver manager's C calls so that failures surface as exceptions or as lists of
 * diagnostic records. The environment is built on first use, and both the driver listing and the
 * allocation of connection handles depend on it. A handle object owns exactly one driver handle,
 * and when its allocation fails the explanation is read from the parent handle, since the child
 * never came to exist.
 */
#include "platform/db/odbc.h"

#include <mutex>

#include "platform/com/com_error.h"
#include "platform/db/db_error.h"

namespace corvalin::db::odbc {

// Record numbers start at 1, and the loop ends at the first number that yields no record, so a
// handle without diagnostics gives an empty list.
std::vector<Diagnostic> Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::vector<Diagnostic> result;
    if (handle == SQL_NULL_HANDLE) return result;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        std::vector<SQLCHAR> message(1024);
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRec(handleType, handle, i, state, &native, message.data(),
                                     SQLSMALLINT(message.size()), &length);
        // The reported length leaves out the terminating zero, so a message of 1024 or more was
        // cut. One of 1500 characters gets a buffer of 1501 and is fetched again under the same
        // record number; reading a record does not consume it.
        if (rc == SQL_SUCCESS_WITH_INFO && length >= SQLSMALLINT(message.size())) {
            message.resize(size_t(length) + 1);
            rc = SQLGetDiagRec(handleType, handle, i, state, &native, message.data(),
                               SQLSMALLINT(message.size()), &length);
        }
        if (!SQL_SUCCEEDED(rc)) break;
        Diagnostic d;
        d.state = reinterpret_cast<const char*>(state);
        d.native = native;
        d.message = reinterpret_cast<const char*>(message.data());
        result.push_back(std::move(d));
    }
    return result;
}

SQLHENV Environment() {
    // Created once and never freed: drivers keep process-wide state tied to it.
    static SQLHENV env = [] {
        // A throw from this initializer leaves the static unset, so the next call tries again.
        // Concurrent first callers wait for one initialization.
        SQLHENV h = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h))) {
            com::RaiseError(adErr::kGeneral, "ODBC", "The ODBC driver manager could not start.");
        }
        // ODBC requires the version to be declared before any connection handle is allocated on
        // the environment.
        SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return h;
    }();
    return env;
}

std::vector<std::string> InstalledDrivers() {
    // SQLDrivers walks a cursor on the shared environment handle.
    static std::mutex mutex;
    // Held for the whole walk, because a second caller fetching in between would move the shared
    // cursor and each list would miss drivers.
    std::lock_guard lock(mutex);
    std::vector<std::string> names;
    SQLHENV env = Environment();
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLCHAR name[512];
        SQLCHAR attributes[2048];
        SQLSMALLINT nameLength = 0, attributesLength = 0;
        SQLRETURN rc = SQLDrivers(env, direction, name, sizeof name, &nameLength, attributes,
                                  sizeof attributes, &attributesLength);
        // Truncation counts as success here, so a driver with an overlong attribute list is still
        // listed. The end of the list and an error both end the walk.
        if (!SQL_SUCCEEDED(rc)) break;
        names.emplace_back(reinterpret_cast<const char*>(name));
        direction = SQL_FETCH_NEXT;
    }
    return names;
}

Handle::Handle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
    SQLRETURN rc = SQLAllocHandle(type, parent, &handle_);
    if (!SQL_SUCCEEDED(rc)) {
        handle_ = SQL_NULL_HANDLE;
        std::string text = "Could not allocate an ODBC handle.";
        // A statement's parent is a connection; the parent of a connection is the environment. A
        // null parent yields no records and keeps the general text.
        auto d = Diagnostics(type == SQL_HANDLE_STMT ? SQL_HANDLE_DBC : SQL_HANDLE_ENV, parent);
        if (!d.empty()) text = d.front().message;
        com::RaiseError(adErr::kGeneral, "ODBC", text);
    }
}

Handle& Handle::operator=(Handle&& other) noexcept {
    if (this != &other) {
        // Frees the handle held so far before taking over the other one. The self-assignment test
        // above keeps this from freeing the very handle being kept.
        Reset();
        type_ = other.type_;
        handle_ = other.handle_;
        other.handle_ = SQL_NULL_HANDLE;
    }
    return *this;
}

void Handle::Reset() {
    if (handle_ != SQL_NULL_HANDLE) {
        SQLFreeHandle(type_, handle_);
        // Clearing the handle makes a second Reset, or the destructor after it, do nothing.
        handle_ = SQL_NULL_HANDLE;
    }
}

}  // namespace corvalin::db::odbc
