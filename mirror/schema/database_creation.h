#pragma once
// Making a mirror database ready for its first load:
//
//   - CreateMirrorDatabase: a desktop file copied from the built-in template database of the
//     chosen edition; or a MySQL / SQL Server database created on the server and filled with
//     every mirror table; or (Oracle) the tables built in the schema the connection reaches.
//   - AddMirrorTables: the mirror tables added to an existing server database, the dialect
//     taken from the connection's provider. Tables that exist keep their rows.
//
// Both are the work of RkDatabase's CreateDataBase2 and AddTablesToDatabase; the object hands
// its fields over as a CreationSession so that what the calls change (database type, source
// path, flags) stays on the object for its later operations.
//
// Database names from the caller are taken only as plain identifiers (a letter or "_" first,
// then letters, digits, "_" and "$") and are quoted in every statement; anything else is
// refused before the server is reached.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mirror/engine/mirror_enums.h"
#include "mirror/schema/schema_builder.h"

namespace corvalin::mirror {

class QBTables;

// Error codes of creation (number = vbObjectError + code), source "PelorObjXDB".
inline constexpr int32_t kErrDatabaseName = 1000;  // missing or unusable database name
inline constexpr int32_t kErrConnectionString = 1001;
inline constexpr const char* kNoDatabaseNameText =
    "Database Name no specified. Please specify a database name and then try again.";
inline constexpr const char* kEmptyConnectionStringText = "Empty ConnectionString passed.";

// What creation needs of a server connection. The default (MakeOdbcConnection) is a
// db::Connection; tests of servers that do not run here script their own.
class CreationConnection {
  public:
    virtual ~CreationConnection() = default;
    // Opens with an ADO connection string (no user or password of its own). Failures are
    // com::ComError with the database layer's numbers.
    virtual void Open(const std::string& connectionString) = 0;
    virtual bool IsOpen() const = 0;
    virtual void Execute(const std::string& sql) = 0;
    // The provider name ADO would report ("MSDASQL.1", "SQLOLEDB.1", "OraOLEDB.Oracle.1",
    // "Microsoft.Jet.OLEDB.4.0" ...), from the connection string.
    virtual std::string Provider() const = 0;
    virtual void Close() = 0;
};

using ConnectionFactory = std::function<std::unique_ptr<CreationConnection>()>;

// A connection through the database layer (ODBC).
std::unique_ptr<CreationConnection> MakeOdbcConnection();

// The fields of an RkDatabase that creation reads and writes.
struct CreationSession {
    // Template choice: exactly 1 (CanadianVersion) gives the Canadian edition.
    int32_t dbVersion = USVersion;
    DatabaseType& databaseType;
    // Path of the desktop file (shared with the opened-database source).
    std::string& databaseSource;
    // The Overwrite of the last CreateMirrorDatabase.
    bool& overwrite;
    // SQL Server through its native client: clustered indexes.
    bool& clusteredIndex;
    bool& dataExtDetailCreated;
    // The thread's catalogue: which template records are tables; CreatedFlag is reset and set.
    QBTables& catalogue;
    // Lines for the library's log (problems the build passed over); may be empty.
    SchemaLog log;
    // Server connections; empty for MakeOdbcConnection.
    ConnectionFactory connect;
};

// Creates a mirror database. `databaseName` is the file path for Access2000, else the
// database name (of a "server\name" text the part after the last backslash).
// `connectionString` reaches the server (not used for Access2000). Returns 0 when done, 1
// when a desktop file exists and `overwrite` is false (the file is left as it is).
//
// With `overwrite` an existing desktop file is replaced, and an existing server database is
// dropped and created anew. Throws com::ComError: 0x800403E8 for a missing or unusable name,
// 0x800403E9 for an empty connection string (servers), -20202011 "File Read error" when the
// template database cannot be had, the file system's error when the file cannot be written,
// and the server's failures (a database that exists without `overwrite`, a refused
// connection ...) and every failure of the table build.
int32_t CreateMirrorDatabase(CreationSession& session, const std::string& databaseName,
                             const std::string& connectionString, int32_t databaseType,
                             bool overwrite);

// Adds the mirror tables to the existing server database `databaseName` reached through
// `connectionString`; tables that exist are kept with their rows, whatever the Overwrite of
// an earlier creation. The database type becomes SQLServer (with clustered indexes) when the
// string names the SQL Server native client, else follows the provider: "MSDASQL.1" MySQL,
// "OraOLEDB.Oracle.1" Oracle, a desktop provider Access2000 (the SQLite file's own tables),
// any other SQLServer. Returns 0 when done, 1 when the connection did not open.
// Throws com::ComError as CreateMirrorDatabase does.
int16_t AddMirrorTables(CreationSession& session, const std::string& databaseName,
                        const std::string& connectionString);

}  // namespace corvalin::mirror
