#pragma once
// What differs between the databases the layer reaches: one class per ODBC target, each
// overriding only what deviates from the defaults in SqlDialect (which follow SQL Server).
// Statement rewriting, identifier quoting, single-row UPDATE/DELETE, how result columns are
// read, and which error numbers driver failures map to.
//
// Dialect objects are immutable singletons, safe to share between threads.
#include <cstdint>
#include <string>
#include <string_view>

namespace corvalin::db {

enum class Dialect { SQLite, MySQL, SQLServer, Oracle };

std::string_view DialectName(Dialect dialect);

// One diagnostic record of a failed driver call.
struct DriverMessage {
    std::string state;  // SQLSTATE, five characters
    int32_t native = 0;
    std::string message;
};

// How the values of a result column are read and shown.
enum class ValueKind {
    Text,
    Boolean,
    SmallInt,
    Long,
    BigInt,
    Double,
    Currency,
    Decimal,
    Date,
    Binary
};

struct ColumnType {
    ValueKind kind = ValueKind::Text;
    int32_t adoType = 200;  // ADO DataTypeEnum (adVarChar)
};

// ADO DataTypeEnum values the layer reports.
namespace adType {
constexpr int32_t adEmpty = 0;
constexpr int32_t adSmallInt = 2;
constexpr int32_t adInteger = 3;
constexpr int32_t adSingle = 4;
constexpr int32_t adDouble = 5;
constexpr int32_t adCurrency = 6;
constexpr int32_t adDate = 7;
constexpr int32_t adBoolean = 11;
constexpr int32_t adTinyInt = 16;
constexpr int32_t adBigInt = 20;
constexpr int32_t adGUID = 72;
constexpr int32_t adBinary = 128;
constexpr int32_t adChar = 129;
constexpr int32_t adWChar = 130;
constexpr int32_t adNumeric = 131;
constexpr int32_t adDBDate = 133;
constexpr int32_t adDBTime = 134;
constexpr int32_t adDBTimeStamp = 135;
constexpr int32_t adVarChar = 200;
constexpr int32_t adLongVarChar = 201;
constexpr int32_t adVarWChar = 202;
constexpr int32_t adLongVarWChar = 203;
constexpr int32_t adVarBinary = 204;
constexpr int32_t adLongVarBinary = 205;
}  // namespace adType

class SqlDialect {
  public:
    virtual ~SqlDialect() = default;

    virtual Dialect kind() const = 0;
    // Whether the layer's suites run against this database here.
    virtual bool IsTested() const = 0;

    // The statement as this database accepts it.
    virtual std::string Rewrite(std::string_view sql) const { return std::string(sql); }

    // A table or column name as an identifier ([name] by default).
    virtual std::string QuoteIdentifier(std::string_view name) const;

    // UPDATE / DELETE of at most one row matching `where` (already quoted table name,
    // SET list and condition, with ? markers).
    virtual std::string UpdateOneRow(std::string_view table, std::string_view set,
                                     std::string_view where) const;
    virtual std::string DeleteOneRow(std::string_view table, std::string_view where) const;

    // Classifies a result column from its ODBC type, the driver's type name and its scale.
    virtual ColumnType Classify(int16_t sqlType, std::string_view typeName, int16_t scale) const;

    // Date values travel as "YYYY-MM-DD HH:MM:SS" text rather than timestamp structures.
    virtual bool DatesAsText() const { return false; }
    // The same for parameter arrays only.
    virtual bool ArrayDatesAsText() const { return DatesAsText(); }

    // Any column may hold any kind of value (SQLite): whole numbers and Booleans are read
    // as text and interpreted, so "true" in a Boolean column or text in a number column
    // reads as what it is rather than as 0.
    virtual bool DynamicTypes() const { return false; }

    // The condition that finds a stored floating-point value again by the value read from
    // it, and how many times the value is bound into it.
    virtual std::string DoubleEquals(std::string_view column) const {
        return std::string(column) + " = ?";
    }
    virtual int DoubleEqualsMarkers() const { return 1; }

    // The condition that finds a stored Boolean again (no markers).
    virtual std::string BooleanEquals(std::string_view column, bool value) const {
        return std::string(column) + (value ? " <> 0" : " = 0");
    }

    // The condition that finds a stored date again by the date value read from it.
    virtual std::string DateEquals(std::string_view column) const {
        return std::string(column) + " = ?";
    }

    // The error number callers test for a failed statement, and the description to show.
    virtual int32_t ErrorNumber(const DriverMessage& message) const;
    virtual std::string Description(const DriverMessage& message) const { return message.message; }

    // Table names compare without regard to case.
    virtual bool TableNamesIgnoreCase() const { return true; }

    // The longest table name (UTF-8 text) the database takes, as TableNameLength counts it;
    // 0 when it has no limit that a name reaches. SQL Server's by default.
    virtual size_t MaxTableNameLength() const { return 128; }
    // A table name's length against that limit: characters (Oracle: bytes).
    virtual size_t TableNameLength(std::string_view name) const;
    // Whether `name` is within the database's limits on a table name's length: its
    // MaxTableNameLength and, on MariaDB, the length of the file name the server keeps the
    // table under. A name that fits may still be refused for what it holds (TableNameProblem).
    virtual bool TableNameLengthFits(std::string_view name) const;
    // Why the database refuses `name` as a table name however it is quoted ("has 70
    // characters, and ...", "ends with a tab or a line break, ..."), to follow the name in a
    // message; empty when it takes it.
    virtual std::string TableNameProblem(std::string_view name) const;

    // Savepoints inside an open transaction (see transaction_scope.h). An empty release
    // statement: the database keeps a savepoint until the transaction ends.
    virtual std::string SavepointStatement(std::string_view name) const {
        return "SAVE TRANSACTION " + std::string(name);
    }
    virtual std::string RollbackToSavepointStatement(std::string_view name) const {
        return "ROLLBACK TRANSACTION " + std::string(name);
    }
    virtual std::string ReleaseSavepointStatement(std::string_view) const { return {}; }
};

const SqlDialect& DialectFor(Dialect dialect);

// MariaDB (and MySQL) keep a table in files named after it, in the server's own encoding of
// the name: an ASCII letter, a digit and "_" as themselves, the letters of a few alphabets
// (Latin, Greek, Cyrillic, Armenian, Roman numerals, circled and full-width Latin letters) as
// "@" and two characters, every other character as "@" and four hexadecimal digits
// ("+" is "@002b"). The length in bytes of that encoding of `name` (UTF-8; a byte that is not
// UTF-8 counts as a character of five).
size_t MariaDbTableFileNameLength(std::string_view name);
// The longest such encoded name the server can make a table under: a file name holds at most
// 255 bytes, and the server adds an extension of four (".frm", ".ibd").
inline constexpr size_t kMariaDbMaxTableFileName = 251;

// The SQLite rewrite of a leading "SELECT [DISTINCT] TOP n" into "... LIMIT n"; other
// statements come back unchanged. Exposed for tests.
std::string RewriteSelectTop(std::string_view sql);

}  // namespace corvalin::db
