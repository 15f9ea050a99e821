#pragma once
// Shared pieces of the creation suites: an RkDatabase-like holder of the session fields, and
// a scripted server connection for the servers that do not run here (SQL Server, Oracle).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mirror/engine/qb_tables.h"
#include "mirror/schema/database_creation.h"

namespace corvalin::mirror::testing {

// The fields an RkDatabase hands to creation, with the defaults of a new object.
struct SessionFields {
    SessionFields();

    CreationSession Session(int32_t dbVersion = USVersion);

    DatabaseType databaseType = Access2000;
    std::string databaseSource;
    bool overwrite = false;
    bool clusteredIndex = false;
    bool dataExtDetailCreated = false;
    QBTables catalogue;
    ConnectionFactory connect;  // empty: ODBC
};

// Records what creation does on its connections: "1: open <string>", "1: <statement>",
// "1: close", numbered by connection. `fail` may throw a com::ComError for any of these
// texts (without the number) to play a server's refusal.
struct ConnectionScript {
    std::string provider = "SQLOLEDB.1";
    std::function<void(const std::string& action)> fail;
    std::vector<std::string> log;
    int connections = 0;

    ConnectionFactory Factory();
    // The logged lines that start with `prefix` after the connection number.
    std::vector<std::string> Lines(const std::string& prefix) const;
};

}  // namespace corvalin::mirror::testing
