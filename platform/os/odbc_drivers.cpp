/*
 * Reads the driver manager's list into a vector of names and picks the MySQL driver out of such a
 * list; the overload without arguments chains the two.
 */
#include "platform/os/odbc_drivers.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>

namespace corvalin::os {

std::vector<std::string> OdbcDriverNames() {
    std::vector<std::string> names;
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return names;
    // The version must be set before the environment is used; without it SQLDrivers fails with a
    // sequence error.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLCHAR name[512];
    SQLCHAR attributes[4096];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLRETURN rc = SQLDrivers(env, direction, name, sizeof name, &nameLength, attributes,
                                  sizeof attributes, &attributesLength);
        // The end of the list and a real error both stop here, so names read before a failure are
        // still returned.
        if (!SQL_SUCCEEDED(rc)) break;
        names.emplace_back(reinterpret_cast<const char*>(name));
        direction = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return names;
}

std::string FindMySqlDriver(const std::vector<std::string>& driverNames) {
    for (const std::string& name : driverNames) {
        // Only this copy is upper-cased; the caller gets the name as the list spells it.
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (upper.find("MYSQL") != std::string::npos) return name;
    }
    return {};
}

std::string FindMySqlDriver() {
    return FindMySqlDriver(OdbcDriverNames());
}

}  // namespace corvalin::os
