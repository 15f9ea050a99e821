#pragma once
// A prepared statement with bound parameters (? markers), reusable for many executions,
// and the bulk path of the database writers: ExecuteBatch binds arrays of rows
// (SQL_ATTR_PARAMSET_SIZE, kBatchRows rows a call) where the driver supports it and falls
// back to one execution per row where it does not.
//
//   Command insert(conn, "INSERT INTO invoice (TxnID, Amount) VALUES (?, ?)");
//   insert.Execute({"1-2", com::Currency{12345}});
//   insert.ExecuteBatch(rows);  // rows: std::vector<std::vector<com::Variant>>
//
// The statement is prepared on first use and again after its connection was reopened. On a
// desktop (SQLite) database a statement that returns no rows runs on the database handle
// the driver opened, compiled once, with the values bound as the driver binds them.
// Same thread as the connection. A batch stops at its first failing row and throws that
// row's error; rows before it stay written unless the caller holds a transaction.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"

namespace corvalin::db {

class Command {
  public:
    static constexpr size_t kBatchRows = 1000;

    Command(std::shared_ptr<Connection> connection, std::string commandText);
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    const std::string& CommandText() const { return commandText_; }

    // Rows affected (-1 for a statement that returns rows).
    long Execute(const std::vector<com::Variant>& params = {});
    // A snapshot of the rows the statement returns (see recordset.h).
    std::shared_ptr<Recordset> OpenRecordset(const std::vector<com::Variant>& params = {},
                                             LockTypeEnum lockType = adLockReadOnly);
    // The rows of a query with each value as the database's text (a null as nothing): for
    // key and code columns, where no conversion of a column's kind is wanted. On a desktop
    // database the query runs compiled once, like the statements that change rows.
    std::vector<std::vector<std::optional<std::string>>> ReadTexts(
        const std::vector<com::Variant>& params = {});
    // Runs the statement once per row; returns the total of rows affected.
    long ExecuteBatch(const std::vector<std::vector<com::Variant>>& rows);

    // Whether ExecuteBatch binds arrays on this connection (prepares the statement).
    bool UsesParameterArrays();
    // Whether the statement runs compiled once on a desktop database's own handle rather
    // than through the driver, which compiles it again for every row (prepares it).
    bool IsDirect();

  private:
    Statement& Prepared();

    std::shared_ptr<Connection> connection_;
    std::string commandText_;
    std::shared_ptr<Statement> statement_;
    uint64_t generation_ = 0;
};

}  // namespace corvalin::db
