#pragma once
// One ODBC statement: executes SQL with bound parameters (one row or an array of rows),
// describes and fetches its result whole. Internal to the layer; Connection, Recordset and
// Command build on it. Every value travels as a bound parameter.
//
// A Statement belongs to its connection's thread. Errors are thrown as ComError with the
// dialect's number and the driver's message.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"
#include "platform/db/column_info.h"
#include "platform/db/dialect.h"
#include "platform/db/odbc.h"

struct sqlite3;
struct sqlite3_stmt;

namespace corvalin::db {

struct ResultData {
    std::vector<ColumnInfo> columns;
    std::vector<std::vector<com::Variant>> rows;
    // Cells (row, column) of a text column that hold bytes, not text (an SQLite blob): the
    // driver shows them as text of its own making.
    std::vector<std::pair<size_t, size_t>> bytes;
};

class Statement {
  public:
    // `direct`: the SQLite driver's database handle, on which a prepared statement that
    // returns no rows runs compiled once (see sqlite_direct.h); null: all through ODBC.
    Statement(SQLHDBC connection, const SqlDialect& dialect, int timeoutSeconds,
              sqlite3* direct = nullptr);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Runs `sql` once with `params` (? markers). Returns rows affected, or -1 when the
    // statement produced a result set (read it with FetchResult).
    long ExecuteDirect(const std::string& sql, const std::vector<com::Variant>& params,
                       const std::string& source);

    // Prepares once; ExecutePrepared may then run many times.
    void Prepare(const std::string& sql, const std::string& source);
    long ExecutePrepared(const std::vector<com::Variant>& params, const std::string& source);

    // The rows of the prepared query, each value as text (null: nothing), for key and code
    // columns. Runs directly on the SQLite handle when it can.
    std::vector<std::vector<std::optional<std::string>>> ReadTexts(
        const std::vector<com::Variant>& params, const std::string& source);

    // Runs the prepared statement for rows[from, from + count) with array binding. Returns
    // rows affected. Throws when the driver takes fewer rows than given (never a silent
    // loss); on a failing row throws that row's error.
    long ExecuteArray(const std::vector<std::vector<com::Variant>>& rows, size_t from, size_t count,
                      const std::string& source);
    // Whether the driver accepts parameter arrays on this statement.
    bool SupportsParameterArrays();

    // The result of the last execution, fetched whole. Closes the cursor.
    ResultData FetchResult(const std::string& source);
    // The SQLite driver keeps every text as a C string, so a value holding a NUL comes back
    // cut at it, and its length indicator gives the cut length. When `data` holds rows of the
    // plain query `sql`, it is run once more on the SQLite handle, and every value the
    // driver cut is put back whole, as text (a number or date column's too). Nothing
    // happens without the handle or when the query does not run there.
    // `kept`: the query compiled on the SQLite handle beforehand (KeptMend); null: compiled
    // here for this once.
    void MendCutTexts(ResultData& data, const std::string& sql,
                      const std::vector<com::Variant>& params, const std::string& source,
                      sqlite3_stmt* kept = nullptr);
    // The rows of a plain query kept compiled on the SQLite handle (`kept`, from PrepareMend),
    // each value as the driver gives it for `columns` (what it described for the query
    // before, when the query's columns were declared as `declared`) once MendCutTexts has put
    // back its cut texts. Nothing, with nothing read, when the query's columns are no longer
    // those or a value is one the driver shows in a form of its own (bytes, a text in a
    // Double column): the driver then reads it.
    std::optional<ResultData> ReadKept(sqlite3_stmt* kept, const std::vector<ColumnInfo>& columns,
                                       const std::vector<std::string>& declared,
                                       const std::vector<com::Variant>& params,
                                       const std::string& source);
    // The declared type of each column of `kept`, named as `columns`; nothing when they are
    // named otherwise, a column has no declared type (the driver describes it by the values
    // it holds) or is one of bytes: ReadKept reads only what this gives.
    static std::optional<std::vector<std::string>> KeptShape(
        sqlite3_stmt* kept, const std::vector<ColumnInfo>& columns);
    // `sql` compiled on `direct` for MendCutTexts to run again and again: null when it is not
    // one plain query that only reads (the mending then never runs for it).
    static sqlite3_stmt* PrepareMend(sqlite3* direct, const std::string& sql, bool& unfit);
    std::vector<ColumnInfo> DescribeResult(const std::string& source);

    // Catalog calls within `catalog` (the current database; empty: the driver's default);
    // their result is read with FetchResult.
    void Tables(const std::string& catalog, const std::string& source);
    void Columns(const std::string& catalog, const std::string& table, const std::string& source);
    void PrimaryKeys(const std::string& catalog, const std::string& table,
                     const std::string& source);
    // The columns of the table's unique indexes (its primary key among them).
    void UniqueIndexes(const std::string& catalog, const std::string& table,
                       const std::string& source);

    void CloseCursor();
    SQLHSTMT handle() { return Handle(); }
    // False once released with its connection.
    bool valid() const { return !released_; }
    void Release();
    // Whether the prepared statement changes rows on the SQLite handle.
    bool direct() const { return directStatement_ != nullptr && !directRows_; }
    // The prepared text.
    const std::string& sql() const { return sql_; }
    // Whether anything of it is prepared on the SQLite handle.
    bool UsesHandle() const { return directStatement_ != nullptr; }
    // Prepares `sql` through the driver; false (nothing raised) when the driver refuses it.
    bool TryPrepareOdbc(const std::string& sql);
    // Whether a statement changes rows (INSERT, UPDATE, DELETE, REPLACE).
    static bool ChangesRows(std::string_view sql);
    // Whether a statement is a plain query (SELECT).
    static bool IsQuery(std::string_view sql);
    // Whether a statement may change tables or their keys: anything but a row change, a
    // query and transaction control.
    static bool MayChangeTables(std::string_view sql);
    // Prepares `sql` on the SQLite handle only (a change of rows or a plain query); false
    // when it does not run there.
    bool PrepareDirect(const std::string& sql);

    [[noreturn]] void Raise(const std::string& source) const;

  private:
    struct Buffer;
    long ExecuteBound(SQLRETURN rc, const std::string& source);
    void Bind(const std::vector<std::vector<com::Variant>>& rows, size_t from, size_t count,
              const std::string& source, bool datesAsText);
    using BindKindCode = unsigned char;
    void PrepareOdbc(const std::string& source);
    // Whether the values suit the directly prepared statement (one that returns `rows` or
    // not, with as many markers); when they do not, it is prepared through the driver, to
    // run (or fail) there as it always has.
    bool DirectFits(const std::vector<com::Variant>& row, bool rows, const std::string& source);
    std::vector<BindKindCode> DirectKinds(const std::vector<com::Variant>* rows, size_t count,
                                          size_t firstRow, const std::string& source);
    void BindDirect(sqlite3_stmt* st, const std::vector<com::Variant>& row,
                    const std::vector<BindKindCode>& kinds);
    // Runs the directly prepared statement for `count` rows starting at `rows` (numbered
    // from `firstRow` in messages).
    long DirectRun(const std::vector<com::Variant>* rows, size_t count, size_t firstRow,
                   const std::string& source);
    [[noreturn]] void RaiseDirect(int rc, const std::string& source);
    void FinalizeDirect();

    // The driver's statement handle, made when first needed: statements that run directly
    // never need one, and every live handle slows the driver manager's bookkeeping.
    SQLHSTMT Handle();
    SQLHDBC dbc_;
    int timeoutSeconds_;
    bool released_ = false;
    odbc::Handle handle_;
    const SqlDialect* dialect_;
    std::vector<std::vector<char>> buffers_;
    std::vector<std::vector<SQLLEN>> indicators_;
    int arraySupport_ = -1;  // -1 unknown, 0 no, 1 yes
    sqlite3* direct_ = nullptr;
    sqlite3_stmt* directStatement_ = nullptr;
    bool directRows_ = false;         // the direct statement is a query
    std::vector<std::string> texts_;  // the text values of the row being run directly
    std::string sql_;                 // the prepared text, for preparing through ODBC later
    bool odbcPrepared_ = false;
};

// Reads the current row's column `index` (1-based) as the column's kind says.
com::Variant ReadColumn(SQLHSTMT statement, SQLUSMALLINT index, const ColumnInfo& column,
                        const SqlDialect& dialect, const std::string& source);

// The value of a column of a database with dynamic types read from its text (neither a
// Double nor a Binary column, nor a whole number's: those the driver reads otherwise).
com::Variant ValueOfText(std::string text, const ColumnInfo& column);

// Converts a value to the kind of a column, as a field assignment does; throws
// ComError(adErr::kConversion) when it cannot.
com::Variant CoerceToColumn(const com::Variant& value, const ColumnInfo& column);

// "YYYY-MM-DD HH:MM:SS" of a date (the form dates take as text in the databases).
std::string DateText(const com::OleDate& date);

// Exact decimal text to a currency amount (half to even beyond four decimals).
std::optional<com::Currency> ParseCurrency(std::string_view text);

}  // namespace corvalin::db
