#pragma once
// An ADO-shaped connection over unixODBC. Start here when reading the layer:
//
//   auto conn = std::make_shared<Connection>();
//   conn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/mirror.mdb");
//   conn->Execute("UPDATE invoice SET Status = ? WHERE TxnID = ?", {"ADD", key});
//   auto rs = conn->OpenRecordset("SELECT * FROM invoice", {}, adOpenStatic, adLockOptimistic);
//
// The connection string reads back exactly as set; what is handed to the driver manager is
// its translation (connection_string.h). Values always travel as bound parameters.
//
// Held by std::shared_ptr (recordsets keep their connection for their updates). A
// connection and everything opened on it belong to one thread. Failures are com::ComError:
// database failures with the numbers in db_error.h and the driver's message as description.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"
#include "platform/db/column_info.h"
#include "platform/db/dialect.h"
#include "platform/db/recordset.h"

struct sqlite3_stmt;

namespace corvalin::db {

enum ObjectStateEnum { adStateClosed = 0, adStateOpen = 1 };
enum SchemaEnum { adSchemaColumns = 4, adSchemaTables = 20 };

class Statement;
struct ResultData;

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection();
    ~Connection();  // rolls back an open transaction and closes; never throws
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& ConnectionString() const { return connectionString_; }
    // Error 3705 while open.
    void SetConnectionString(std::string connectionString);

    // The provider name ADO would report: "MSDASQL.1" for ODBC forms (MySQL), "SQLOLEDB.1",
    // "OraOLEDB.Oracle.1", "Microsoft.Jet.OLEDB.4.0" / "Microsoft.ACE.OLEDB.12.0" for
    // desktop files. Setting it (before Open) makes a bare file path a desktop database.
    std::string Provider() const;
    void SetProvider(std::string provider);

    // Seconds; Default 15 for logging in, 30 for statements (also the SQLite busy time-out).
    int ConnectionTimeout() const { return connectionTimeout_; }
    void SetConnectionTimeout(int seconds) { connectionTimeout_ = seconds; }
    int CommandTimeout() const { return commandTimeout_; }
    void SetCommandTimeout(int seconds) { commandTimeout_ = seconds; }

    // Opens with `connectionString` (when not empty it replaces the stored one) and the
    // optional user and password. A desktop file must exist and be a SQLite database.
    void Open(std::string_view connectionString = {}, std::string_view user = {},
              std::string_view password = {});
    int State() const;  // adStateClosed / adStateOpen
    // Error 3246 inside a transaction; closing a closed connection does nothing.
    void Close();

    // Runs one statement; returns the rows affected (-1 for a statement that returns rows).
    long Execute(std::string_view sql);
    long Execute(std::string_view sql, const std::vector<com::Variant>& params);

    // One level of transaction (nested ones fail with adErr::kTransactionExists).
    int BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const { return transactionLevel_ > 0; }

    // The dialect of the open database (before opening: the one the string names).
    Dialect dialect() const;
    const SqlDialect& sqlDialect() const { return DialectFor(dialect()); }

    // A client-side snapshot of the rows `sql` returns (see recordset.h).
    std::shared_ptr<Recordset> OpenRecordset(std::string_view sql,
                                             const std::vector<com::Variant>& params = {},
                                             CursorTypeEnum cursorType = adOpenStatic,
                                             LockTypeEnum lockType = adLockReadOnly);

    // The rows of a query with each value as the database's text (a null as nothing), for
    // key, count and code columns where no conversion of a column's kind is wanted. Kept
    // compiled by its text until the tables may have changed (on a desktop database on its
    // own handle, on a server prepared once), for queries a run repeats row by row.
    std::vector<std::vector<std::optional<std::string>>> ReadTexts(
        std::string_view sql, const std::vector<com::Variant>& params = {});

    // Schema lists. Tables: TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE, DESCRIPTION.
    // Columns: TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION, IS_NULLABLE, DATA_TYPE,
    // CHARACTER_MAXIMUM_LENGTH, NUMERIC_SCALE. Field names compare without case.
    std::shared_ptr<Recordset> OpenSchema(SchemaEnum schema);
    std::vector<std::string> TableNames();
    bool TableExists(std::string_view table);  // case as the dialect compares names
    std::vector<ColumnInfo> Columns(std::string_view table);
    // As Columns, always asked of the driver's catalogue. Columns answers a SQLite table from
    // its declared columns once the driver has described every one of their shapes (declared
    // type, NOT NULL, default, key) on this connection: the catalogue call is the costly part
    // of a small load.
    std::vector<ColumnInfo> CatalogColumns(std::string_view table);
    std::vector<std::string> PrimaryKey(std::string_view table);
    // The columns of each unique index of the table (its primary key among them), each in
    // the index's order; empty when it has none.
    std::vector<std::vector<std::string>> UniqueKeys(std::string_view table);
    // Names what this connection knows of the database's tables: a value no other connection
    // of the process has had, which changes when the connection opens and whenever one of its
    // statements may have made, changed or dropped a table or an index. What was read of the
    // catalogue under one value holds while the value does.
    uint64_t TablesVersion() const { return tablesVersion_; }

    // Locks that live with this session, by name (letters, digits and "-", at most 60): held
    // until released or until the session ends, however it ends. A server drops them with the
    // connection (MariaDB's named locks, SQL Server's session application locks); on a desktop
    // file they are byte locks the kernel drops with the process (desktop_file.h). What they
    // tell another session is whether their holder still runs. Hold raises when the lock
    // cannot be taken; Held raises when it cannot be asked.
    void HoldSessionLock(const std::string& name);
    void ReleaseSessionLock(const std::string& name);
    // Whether any session holds the lock: this one, another of this process, or another
    // process's.
    bool SessionLockHeld(const std::string& name);

  private:
    friend class Recordset;
    friend class Command;
    struct Impl;

    void RequireOpen(const char* source) const;
    // What every session on a desktop database does when it opens and closes it. End
    // returns false when the file stays in write-ahead-log mode because another connection
    // has it open.
    // `started`: when the opening began; its waits for another program's lock count.
    void StartDesktopSession(std::chrono::steady_clock::time_point started);
    bool EndDesktopSession();
    std::string CurrentCatalog() const;  // the database the connection is in
    long Run(std::string_view sql, const std::vector<com::Variant>& params,
             const std::string& source);
    ResultData Query(std::string_view sql, const std::vector<com::Variant>& params,
                     const std::string& source);
    std::shared_ptr<Statement> NewStatement();  // closed with the connection
    // The kept prepared statement of a one-off row change; null when it is run afresh.
    Statement* KeptStatement(const std::string& text);
    // The same for a one-off query on a server.
    Statement* KeptQuery(const std::string& text);
    // SQLite: the query that mends what the driver cut of a one-off query's texts, compiled
    // once by its text, and what the driver described of its columns; null when it is not one
    // to mend by, or cannot be compiled now.
    struct KeptRead;
    KeptRead* KeptMend(const std::string& text);
    // Forgets what was learnt of the tables when a statement may have changed them.
    void NoteStatement(std::string_view sql);
    // PrimaryKey(table), learnt once (until a statement of this connection changes tables):
    // what recordsets locate their rows by.
    std::vector<std::string> RowKey(std::string_view table);
    uint64_t generation() const { return generation_; }

    std::string connectionString_;
    std::string provider_;
    int connectionTimeout_ = 15;
    int commandTimeout_ = 30;
    int transactionLevel_ = 0;
    uint64_t generation_ = 0;  // counts openings, so commands know to prepare again
    uint64_t tablesVersion_ = 0;
    std::unique_ptr<Impl> impl_;
};

// Scoped transaction: begins on construction, rolls back on destruction unless committed.
class Transaction {
  public:
    explicit Transaction(std::shared_ptr<Connection> connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

  private:
    std::shared_ptr<Connection> connection_;
    bool done_ = false;
};

}  // namespace corvalin::db
