#pragma once
// Thin RAII over the unixODBC handles, shared by Connection, Recordset and Command.
// Not a public interface of the layer: callers use the ADO-shaped classes.
//
// The environment handle is one per process (ODBC 3 behaviour), created on first use and
// safe to share between threads; connection and statement handles belong to the thread
// that uses their Connection.
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "platform/db/dialect.h"

namespace corvalin::db::odbc {

using Diagnostic = DriverMessage;

// The diagnostic records of a handle after a failed call, first record first.
std::vector<Diagnostic> Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

SQLHENV Environment();

// Names of the installed ODBC drivers, in the order the driver manager lists them.
std::vector<std::string> InstalledDrivers();

class Handle {
  public:
    Handle() = default;
    Handle(SQLSMALLINT type, SQLHANDLE parent);  // allocates; throws ComError on failure
    ~Handle() { Reset(); }
    Handle(Handle&& other) noexcept : type_(other.type_), handle_(other.handle_) {
        other.handle_ = SQL_NULL_HANDLE;
    }
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    SQLHANDLE get() const { return handle_; }
    SQLSMALLINT type() const { return type_; }
    explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }
    void Reset();

  private:
    SQLSMALLINT type_ = 0;
    SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

}  // namespace corvalin::db::odbc
