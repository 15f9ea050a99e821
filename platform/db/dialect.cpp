/*
 * Puts into each database's own wording the statements and conditions that differ between them,
 * and sorts column types, table names and driver errors into the kinds and numbers callers work
 * with. A caller gets the one shared object of its database from DialectFor and works through the
 * SqlDialect interface. The SqlDialect methods defined here hold SQL Server's syntax and the
 * general ODBC rules; the classes for SQLite, MySQL and Oracle override what differs and often
 * call the base for the rest. Nothing here runs a statement, and the derived classes add no
 * changing state, so the calls need no particular order.
 */
#include "platform/db/dialect.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

#include "platform/com/text.h"
#include "platform/db/db_error.h"

namespace corvalin::db {
namespace {

using text::Lower;
using text::Upper;

bool Contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// The database as messages name it.
std::string ShownName(Dialect dialect) {
    // The MySQL dialect serves MariaDB servers too, so messages name both, while DialectName keeps
    // the short form.
    return dialect == Dialect::MySQL ? "MySQL or MariaDB" : std::string(DialectName(dialect));
}

// Doubles the closing character wherever the name holds it, so that it cannot end the quoted part
// early: with brackets, a]b becomes [a]]b]. An opening character inside the name needs no
// doubling.
std::string QuoteWith(std::string_view name, char open, char close) {
    std::string out(1, open);
    for (char c : name) {
        out += c;
        if (c == close) out += c;
    }
    out += close;
    return out;
}

// The characters the server's file names write as "@" and two characters: letters of the
// alphabets that encoding gives short forms to. Read from the server's own encoding
// (LENGTH(CONVERT(... USING filename)) over every character up to U+FFFF).
constexpr std::pair<char32_t, char32_t> kShortFileNameLetters[] = {
    {0x00C0, 0x00D6}, {0x00D8, 0x00F6}, {0x00F8, 0x012F}, {0x0131, 0x01BE}, {0x01C4, 0x01C4},
    {0x01C6, 0x01C7}, {0x01C9, 0x01CA}, {0x01CC, 0x01F1}, {0x01F3, 0x01F6}, {0x01F8, 0x0241},
    {0x0250, 0x02AF}, {0x0386, 0x0386}, {0x0388, 0x038A}, {0x038C, 0x038C}, {0x038E, 0x03A1},
    {0x03A3, 0x03CE}, {0x03D0, 0x03D7}, {0x03D9, 0x03F3}, {0x03F5, 0x03F6}, {0x03F8, 0x03F8},
    {0x03FB, 0x0481}, {0x048A, 0x04CE}, {0x04D0, 0x04F9}, {0x0500, 0x050F}, {0x0531, 0x0555},
    {0x0561, 0x0585}, {0x1E00, 0x1E9B}, {0x1EA0, 0x1EF9}, {0x1F00, 0x1F15}, {0x1F18, 0x1F1D},
    {0x1F20, 0x1F45}, {0x1F48, 0x1F4D}, {0x1F50, 0x1F57}, {0x1F59, 0x1F59}, {0x1F5B, 0x1F5B},
    {0x1F5D, 0x1F5D}, {0x1F5F, 0x1F7D}, {0x1F80, 0x1FB4}, {0x1FB6, 0x1FBC}, {0x1FC2, 0x1FC4},
    {0x1FC6, 0x1FCC}, {0x1FD0, 0x1FD3}, {0x1FD6, 0x1FDB}, {0x1FE0, 0x1FEC}, {0x1FF2, 0x1FF3},
    {0x1FF6, 0x1FFC}, {0x2160, 0x217F}, {0x24B6, 0x24E9}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
};

// The next character of UTF-8 `text` at `at`, moving `at` past it; a byte that does not
// start a whole character is returned as U+FFFD and skipped alone.
char32_t NextCharacter(std::string_view text, size_t& at) {
    // The read is unchecked, so the caller has to keep `at` below the length of the text.
    const auto first = static_cast<unsigned char>(text[at]);
    // The first byte alone tells how many bytes the character takes. A byte from 0x80 to 0xBF only
    // continues a character and gets length 0.
    const size_t length = first < 0x80    ? 1
                          : first >= 0xF0 ? 4
                          : first >= 0xE0 ? 3
                          : first >= 0xC0 ? 2
                                          : 0;
    // Catches a stray continuation byte and a character cut off by the end of the text, before the
    // loop below could read past it.
    if (length == 0 || at + length > text.size()) {
        ++at;
        return 0xFFFD;
    }
    // Strips the length bits from the first byte; each later byte then adds six bits. For C3 A9
    // the mask is 0xFF >> 3 = 0x1F, which leaves 3, and (3 << 6) | 0x29 gives U+00E9.
    char32_t c = length == 1 ? first : first & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            // Only the first byte is skipped, so the byte that broke the sequence is read afresh:
            // C3 41 gives U+FFFD and then "A".
            ++at;
            return 0xFFFD;
        }
        c = (c << 6) | (next & 0x3F);
    }
    at += length;
    return c;
}

// Defaults: SQL Server's syntax and the SQLSTATE classes of ODBC 3.
class DefaultDialect : public SqlDialect {
  public:
    Dialect kind() const override { return Dialect::SQLServer; }
    bool IsTested() const override { return false; }
};

// Adds nothing of its own: the SqlDialect methods already write SQL Server's syntax, and kind and
// IsTested come from DefaultDialect.
class SqlServerDialect final : public DefaultDialect {};

// A SQLite column may hold numbers or text whatever type it was declared with. The comparison
// methods below therefore build conditions that allow for more than one stored form, and Classify
// goes by the declared type text first.
class SQLiteDialect final : public SqlDialect {
  public:
    Dialect kind() const override { return Dialect::SQLite; }

    // The name goes into the statement unquoted, here and in the two methods below, so it has to
    // be a plain identifier, spelled the same in all three.
    std::string SavepointStatement(std::string_view name) const override {
        return "SAVEPOINT " + std::string(name);
    }
    std::string RollbackToSavepointStatement(std::string_view name) const override {
        return "ROLLBACK TO SAVEPOINT " + std::string(name);
    }
    std::string ReleaseSavepointStatement(std::string_view name) const override {
        return "RELEASE SAVEPOINT " + std::string(name);
    }
    bool IsTested() const override { return true; }

    std::string Rewrite(std::string_view sql) const override { return RewriteSelectTop(sql); }

    std::string QuoteIdentifier(std::string_view name) const override {
        return QuoteWith(name, '"', '"');
    }

    // SQLite has no LIMIT on UPDATE/DELETE in its usual builds: pick the row by rowid.
    std::string UpdateOneRow(std::string_view table, std::string_view set,
                             std::string_view where) const override {
        // The condition appears once, after the SET list, so parameter markers keep the order of
        // set, then where. When no row matches, the subquery yields NULL, the comparison with
        // rowid holds for no row, and nothing is updated.
        std::string t(table);
        return "UPDATE " + t + " SET " + std::string(set) + " WHERE rowid = (SELECT rowid FROM " +
               t + " WHERE " + std::string(where) + " LIMIT 1)";
    }
    std::string DeleteOneRow(std::string_view table, std::string_view where) const override {
        std::string t(table);
        return "DELETE FROM " + t + " WHERE rowid = (SELECT rowid FROM " + t + " WHERE " +
               std::string(where) + " LIMIT 1)";
    }

    // The SQLite driver derives column types from the declared type text; the desktop
    // database's amounts are declared CURRENCY and its dates read as the desktop engine's
    // dates did (adDate).
    ColumnType Classify(int16_t sqlType, std::string_view typeName, int16_t scale) const override {
        // These tests run before the base's because they go by the declared text, whatever sqlType
        // the driver reports. CURRENCY and MONEY count anywhere in it, DECIMAL and NUMERIC only at
        // its start, so DECIMAL(10,2) becomes Decimal.
        std::string name = Upper(typeName);
        if (Contains(name, "CURRENCY") || Contains(name, "MONEY")) {
            return {ValueKind::Currency, adType::adCurrency};
        }
        if (name.rfind("DECIMAL", 0) == 0 || name.rfind("NUMERIC", 0) == 0) {
            return {ValueKind::Decimal, adType::adNumeric};
        }
        ColumnType t = SqlDialect::Classify(sqlType, typeName, scale);
        // The base gives the Date kind to dates, times and timestamps alike, so all three end up
        // as adDate here.
        if (t.kind == ValueKind::Date) t.adoType = adType::adDate;
        return t;
    }

    bool DatesAsText() const override { return true; }
    bool DynamicTypes() const override { return true; }

    // Zero means no limit: TableNameLengthFits then accepts any length. That is also why
    // TableNameProblem below has no need to ask the base.
    size_t MaxTableNameLength() const override { return 0; }
    std::string TableNameProblem(std::string_view name) const override {
        // Lower-casing first makes the test cover every spelling, SQLITE_x as well as sqlite_x.
        if (Lower(name).rfind("sqlite_", 0) == 0)
            return "begins with \"sqlite_\", which SQLite keeps for its own tables";
        return {};
    }

    // The SQLite driver hands doubles over with 15 significant digits: compare within
    // that precision.
    std::string DoubleEquals(std::string_view column) const override {
        // The tolerance grows with the value. A stored 0.30000000000000004 handed over as 0.3
        // differs by about 5.6e-17, well within 1e-14 * 0.3 = 3e-15, and matches. For 0 the
        // tolerance is 0, so only an exact zero matches.
        std::string c(column);
        return "ABS(" + c + " - ?) <= 1e-14 * ABS(?)";
    }
    // Has to equal the number of markers in DoubleEquals: the same value is bound twice, once for
    // the difference and once for the tolerance.
    int DoubleEqualsMarkers() const override { return 2; }

    // A Boolean column may hold numbers or the words true and false.
    std::string BooleanEquals(std::string_view column, bool value) const override {
        // The value is written into the condition itself, so there is no marker to bind. The
        // typeof test keeps words out of the numeric comparison: SQLite holds the text 'false' to
        // be different from 0, and without the test it would match true. Any number but 0 counts
        // as true, -1 included; a NULL matches neither value.
        std::string c(column);
        return "(lower(" + c + ") = '" + (value ? "true" : "false") + "' OR (typeof(" + c +
               ") IN ('integer', 'real') AND " + c + (value ? " <> 0))" : " = 0))");
    }

    // Dates are text here, written in more than one form ("2024-03-06",
    // "2024-03-06 00:00:00", "2024-03-06T00:00:00"): compare them as points in time.
    std::string DateEquals(std::string_view column) const override {
        // Both '2024-03-06' and '2024-03-06 00:00:00' become 2460375.5 and so compare equal. Text
        // that SQLite cannot read as a date becomes NULL and matches nothing.
        return "julianday(" + std::string(column) + ") = julianday(?)";
    }

    // The SQLite driver reports nearly every failure as HY000: the message tells them apart.
    int32_t ErrorNumber(const DriverMessage& m) const override {
        // A state more telling than the two general ones is left to the SQLSTATE rules of the
        // base. The message is searched only for HY000 and its older ODBC 2 form S1000.
        if (m.state != "HY000" && m.state != "S1000") return SqlDialect::ErrorNumber(m);
        std::string text = Lower(m.message);
        // Tested before the list below because callers are given a number of its own for a missing
        // table.
        if (Contains(text, "no such table")) return adErr::kNoSuchTable;
        for (const char* syntax :
             {"syntax error", "already exists", "no such column", "unrecognized token",
              "incomplete input", "duplicate column name", "has no column named",
              "ambiguous column", "no such index", "no such function",
              "wrong number of arguments"}) {
            if (Contains(text, syntax)) return adErr::kSyntax;
        }
        if (Contains(text, "database is locked") || Contains(text, "table is locked") ||
            Contains(text, "busy")) {
            return adErr::kTimeout;
        }
        if (Contains(text, "constraint failed")) return adErr::kIntegrity;
        if (Contains(text, "datatype mismatch")) return adErr::kConversion;
        return adErr::kGeneral;
    }
};

// A table name has two limits here: its characters, and the bytes of the file name the server
// makes from it. TableNameProblem and TableNameLengthFits both apply the two, and have to stay in
// step.
class MySqlDialect final : public SqlDialect {
  public:
    Dialect kind() const override { return Dialect::MySQL; }
    // The MariaDB driver converts each date of a parameter array into a structure of its
    // own that it never frees (about 40 bytes a value, growing with every load for as long
    // as the process lives); as text the server converts it, exactly.
    bool ArrayDatesAsText() const override { return true; }

    std::string SavepointStatement(std::string_view name) const override {
        return "SAVEPOINT " + std::string(name);
    }
    std::string RollbackToSavepointStatement(std::string_view name) const override {
        return "ROLLBACK TO SAVEPOINT " + std::string(name);
    }
    std::string ReleaseSavepointStatement(std::string_view name) const override {
        return "RELEASE SAVEPOINT " + std::string(name);
    }
    bool IsTested() const override { return true; }

    std::string QuoteIdentifier(std::string_view name) const override {
        return QuoteWith(name, '`', '`');
    }

    // Counted in characters, not bytes, by the inherited TableNameLength.
    size_t MaxTableNameLength() const override { return 64; }
    std::string TableNameProblem(std::string_view name) const override {
        std::string problem = SqlDialect::TableNameProblem(name);
        if (!problem.empty()) return problem;
        // The test for an empty name has to come first, since back() needs at least one character.
        if (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
            return "ends with a blank, a tab or a line break, which " + ShownName(kind()) +
                   " does not take in a table name";
        // The server keeps names in three-byte UTF-8.
        for (char c : name) {
            // In UTF-8 a byte of 0xF0 or more starts a character of four bytes, so looking at
            // single bytes is enough and nothing has to be decoded.
            if (static_cast<unsigned char>(c) >= 0xF0)
                return "holds a character past U+FFFF (an emoji, say), which " + ShownName(kind()) +
                       " does not take in a table name";
        }
        // A name can pass the character limit and still be too long here: 64 Chinese characters
        // take 64 * 5 = 320 bytes as a file name.
        const size_t fileName = MariaDbTableFileNameLength(name);
        if (fileName > kMariaDbMaxTableFileName)
            return "takes " + std::to_string(fileName) +
                   " bytes as the server's file name (a letter A to Z, a digit or \"_\" takes one "
                   "byte there, a letter such as \xC3\xA9, \xCE\xA9 or \xD0\x96 three, any other "
                   "character "
                   "five), and " +
                   ShownName(kind()) + " keeps a table in files whose names hold at most " +
                   std::to_string(kMariaDbMaxTableFileName) + " bytes before their extension";
        return {};
    }
    // Judges length alone: a name that ends in a blank can pass here and still be refused by
    // TableNameProblem.
    bool TableNameLengthFits(std::string_view name) const override {
        return SqlDialect::TableNameLengthFits(name) &&
               MariaDbTableFileNameLength(name) <= kMariaDbMaxTableFileName;
    }
    std::string UpdateOneRow(std::string_view table, std::string_view set,
                             std::string_view where) const override {
        // LIMIT applies to the statement as a whole, so a condition with OR in it needs no
        // parentheses, unlike Oracle's ROWNUM form.
        return "UPDATE " + std::string(table) + " SET " + std::string(set) + " WHERE " +
               std::string(where) + " LIMIT 1";
    }
    std::string DeleteOneRow(std::string_view table, std::string_view where) const override {
        return "DELETE FROM " + std::string(table) + " WHERE " + std::string(where) + " LIMIT 1";
    }

    int32_t ErrorNumber(const DriverMessage& m) const override {
        // The native numbers are tested before the state, because a general state such as HY000
        // would turn these time-outs into kGeneral in the base.
        if (m.native == 1205) return adErr::kTimeout;  // lock wait timeout
        // No answer within the socket's read or write time-out (the connection is then lost).
        if (m.native == kServerLost) return adErr::kTimeout;
        return SqlDialect::ErrorNumber(m);
    }

    // Newer client libraries say "Can't connect to server"; callers recognise a refused
    // connection by the older wording, which names the server kind.
    std::string Description(const DriverMessage& m) const override {
        std::string text = m.message;
        const std::string_view from = "Can't connect to server on";
        // A message that already has the older wording does not contain the searched text and
        // stays as it is.
        if (auto pos = text.find(from); pos != std::string::npos) {
            text.replace(pos, from.size(), "Can't connect to MySQL server on");
        }
        if (m.native == kServerLost) {
            text += " (the server did not answer within the command time-out, or went away)";
        }
        return text;
    }

  private:
    // The client library's "Lost connection to server during query".
    static constexpr int32_t kServerLost = 2013;

    // Table names follow the server's file system (case-sensitive on Linux).
    bool TableNamesIgnoreCase() const override { return false; }
};

// Oracle has no statement to release a savepoint, so only setting one and rolling back to it are
// worded here.
class OracleDialect final : public SqlDialect {
  public:
    Dialect kind() const override { return Dialect::Oracle; }

    std::string SavepointStatement(std::string_view name) const override {
        return "SAVEPOINT " + std::string(name);
    }
    std::string RollbackToSavepointStatement(std::string_view name) const override {
        return "ROLLBACK TO SAVEPOINT " + std::string(name);
    }
    bool IsTested() const override { return false; }

    std::string QuoteIdentifier(std::string_view name) const override {
        return QuoteWith(name, '"', '"');
    }
    // The limit the mirror's Oracle names are shortened to (CVDatabase::FixFieldName).
    size_t MaxTableNameLength() const override { return 30; }
    // The limit of 30 is one of bytes, so each byte of a UTF-8 letter counts. The base
    // TableNameProblem writes "bytes" for this dialect to match.
    size_t TableNameLength(std::string_view name) const override { return name.size(); }
    std::string UpdateOneRow(std::string_view table, std::string_view set,
                             std::string_view where) const override {
        // AND binds tighter than OR, so the parentheses matter: without them, a = 1 OR b = 2 would
        // put the ROWNUM limit on the second half only, and every row with a = 1 would be updated.
        return "UPDATE " + std::string(table) + " SET " + std::string(set) + " WHERE (" +
               std::string(where) + ") AND ROWNUM = 1";
    }
    std::string DeleteOneRow(std::string_view table, std::string_view where) const override {
        return "DELETE FROM " + std::string(table) + " WHERE (" + std::string(where) +
               ") AND ROWNUM = 1";
    }
};

bool IsWordChar(char c) {
    // The cast is needed because isalnum is undefined for negative values, which bytes of UTF-8
    // letters have where char is signed.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Matches a keyword at `pos` (case-insensitive, whole word) and skips the blanks after it.
bool TakeKeyword(std::string_view sql, size_t& pos, std::string_view word) {
    // `pos` must not lie past the end of the text, or the unsigned subtraction wraps round.
    if (sql.size() - pos < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        // Only the statement's side is upper-cased, so `word` has to be given in capitals.
        if (std::toupper(static_cast<unsigned char>(sql[pos + i])) != word[i]) return false;
    }
    size_t end = pos + word.size();
    // Rejects a longer word that merely begins with the keyword: TOPIC is not TOP, while TOP(5) is
    // accepted because a parenthesis is no word character.
    if (end < sql.size() && IsWordChar(sql[end])) return false;
    while (end < sql.size() && std::isspace(static_cast<unsigned char>(sql[end]))) ++end;
    // `pos` moves only on a full match, so after a failure the caller can try another keyword at
    // the same place.
    pos = end;
    return true;
}

}  // namespace

// The names are string literals, so the returned view stays valid. A value outside the enumeration
// gives an empty name.
std::string_view DialectName(Dialect dialect) {
    switch (dialect) {
        case Dialect::SQLite:
            return "SQLite";
        case Dialect::MySQL:
            return "MySQL";
        case Dialect::SQLServer:
            return "SQL Server";
        case Dialect::Oracle:
            return "Oracle";
    }
    return "";
}

std::string SqlDialect::QuoteIdentifier(std::string_view name) const {
    return QuoteWith(name, '[', ']');
}

size_t SqlDialect::TableNameLength(std::string_view name) const {
    size_t characters = 0;
    for (char c : name) {
        // UTF-8 continuation bytes do not start a character.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    }
    return characters;
}

// A maximum of 0 stands for no limit. The length is taken through the virtual TableNameLength, so
// each dialect compares in its own unit, characters or bytes.
bool SqlDialect::TableNameLengthFits(std::string_view name) const {
    const size_t max = MaxTableNameLength();
    return max == 0 || TableNameLength(name) <= max;
}

// Adds up what each character takes in the server's file name: "a_é-" comes to 1 + 1 + 3 + 5 = 10
// bytes. A byte that is not valid UTF-8 is read as U+FFFD and counts five.
size_t MariaDbTableFileNameLength(std::string_view name) {
    size_t bytes = 0;
    for (size_t at = 0; at < name.size();) {
        const char32_t c = NextCharacter(name, at);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
            c == '_') {
            bytes += 1;
            continue;
        }
        // Both ends of a range belong to it; a range of one character has equal ends.
        const bool shortForm =
            std::any_of(std::begin(kShortFileNameLetters), std::end(kShortFileNameLetters),
                        [c](const auto& range) { return c >= range.first && c <= range.second; });
        bytes += shortForm ? 3 : 5;
    }
    return bytes;
}

// The result is empty when the name will do. Otherwise it is the rest of a sentence that has the
// name as its subject, so it starts with a verb and has no full stop.
std::string SqlDialect::TableNameProblem(std::string_view name) const {
    const size_t max = MaxTableNameLength();
    const size_t length = TableNameLength(name);
    if (max == 0 || length <= max) return {};
    // Has to agree with the unit that the dialect's TableNameLength counts in.
    const bool bytes = kind() == Dialect::Oracle;
    return "has " + std::to_string(length) + (bytes ? " bytes" : " characters") + ", and " +
           ShownName(kind()) + " takes table names of at most " + std::to_string(max);
}

std::string SqlDialect::UpdateOneRow(std::string_view table, std::string_view set,
                                     std::string_view where) const {
    // Table, set and where are pasted in as finished SQL, so names have to be quoted beforehand,
    // and an empty condition would leave a bare WHERE.
    return "UPDATE TOP (1) " + std::string(table) + " SET " + std::string(set) + " WHERE " +
           std::string(where);
}

std::string SqlDialect::DeleteOneRow(std::string_view table, std::string_view where) const {
    return "DELETE TOP (1) FROM " + std::string(table) + " WHERE " + std::string(where);
}

// Gives both how a value is held (the kind) and the ADO type number callers see. Several types can
// share a kind: SQL_REAL and SQL_DOUBLE are both Double but report adSingle and adDouble.
ColumnType SqlDialect::Classify(int16_t sqlType, std::string_view typeName, int16_t scale) const {
    switch (sqlType) {
        case SQL_BIT:
            return {ValueKind::Boolean, adType::adBoolean};
        case SQL_TINYINT:
            return {ValueKind::SmallInt, adType::adTinyInt};
        case SQL_SMALLINT:
            return {ValueKind::SmallInt, adType::adSmallInt};
        case SQL_INTEGER:
            return {ValueKind::Long, adType::adInteger};
        case SQL_BIGINT:
            return {ValueKind::BigInt, adType::adBigInt};
        case SQL_REAL:
            return {ValueKind::Double, adType::adSingle};
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return {ValueKind::Double, adType::adDouble};
        case SQL_DECIMAL:
        case SQL_NUMERIC: {
            std::string name = Upper(typeName);
            // Money columns arrive as plain decimals and only the type name tells them apart. With
            // more than four decimals the column stays Decimal, as a Currency has room for four.
            if (Contains(name, "MONEY") && scale <= 4) {
                return {ValueKind::Currency, adType::adCurrency};
            }
            return {ValueKind::Decimal, adType::adNumeric};
        }
        case SQL_TYPE_DATE:
        case SQL_DATE:
            return {ValueKind::Date, adType::adDBDate};
        case SQL_TYPE_TIME:
        case SQL_TIME:
            return {ValueKind::Date, adType::adDBTime};
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP:
            return {ValueKind::Date, adType::adDBTimeStamp};
        case SQL_CHAR:
            return {ValueKind::Text, adType::adChar};
        case SQL_VARCHAR:
            return {ValueKind::Text, adType::adVarChar};
        case SQL_LONGVARCHAR:
            return {ValueKind::Text, adType::adLongVarChar};
        case SQL_WCHAR:
            return {ValueKind::Text, adType::adWChar};
        case SQL_WVARCHAR:
            return {ValueKind::Text, adType::adVarWChar};
        case SQL_WLONGVARCHAR:
            return {ValueKind::Text, adType::adLongVarWChar};
        case SQL_BINARY:
            return {ValueKind::Binary, adType::adBinary};
        case SQL_VARBINARY:
            return {ValueKind::Binary, adType::adVarBinary};
        case SQL_LONGVARBINARY:
            return {ValueKind::Binary, adType::adLongVarBinary};
        case SQL_GUID:
            return {ValueKind::Text, adType::adGUID};
        default:
            // A type not listed above is treated as text.
            return {ValueKind::Text, adType::adVarChar};
    }
}

int32_t SqlDialect::ErrorNumber(const DriverMessage& m) const {
    const std::string& s = m.state;
    // The order matters: 42S02 also begins with 42, and S0002 with S00, so the next line would
    // report a missing table as a syntax error. The S0002, 37000 and S1T00 forms are those of ODBC
    // 2.
    if (s == "42S02" || s == "S0002") return adErr::kNoSuchTable;
    if (s.rfind("42", 0) == 0 || s == "37000" || s.rfind("S00", 0) == 0) return adErr::kSyntax;
    if (s == "HYT00" || s == "HYT01" || s == "S1T00") return adErr::kTimeout;
    if (s.rfind("23", 0) == 0) return adErr::kIntegrity;
    if (s == "07002" || s == "07001") return adErr::kMissingParameters;
    if (s.rfind("22", 0) == 0) return adErr::kConversion;
    return adErr::kGeneral;
}

// The objects are made on the first call, which C++ guards against threads arriving together, and
// are shared by all callers. The returned reference stays valid until the process ends.
const SqlDialect& DialectFor(Dialect dialect) {
    // Never destroyed: connections released by other static objects at exit still use them.
    static const SqlDialect* const sqlite = new SQLiteDialect;
    static const SqlDialect* const mysql = new MySqlDialect;
    static const SqlDialect* const sqlServer = new SqlServerDialect;
    static const SqlDialect* const oracle = new OracleDialect;
    switch (dialect) {
        case Dialect::SQLite:
            return *sqlite;
        case Dialect::MySQL:
            return *mysql;
        case Dialect::Oracle:
            return *oracle;
        case Dialect::SQLServer:
            // SQL Server leaves the switch for the return below it, which also serves a value
            // outside the enumeration.
            break;
    }
    return *sqlServer;
}

// Moves the row count of a leading SELECT TOP to the end as LIMIT: "SELECT DISTINCT TOP (5) a FROM
// t;" becomes "SELECT DISTINCT a FROM t LIMIT 5". Only a TOP of the first SELECT is looked at.
// Wherever the text does not fit this pattern, it is returned exactly as it came in.
std::string RewriteSelectTop(std::string_view sql) {
    size_t pos = 0;
    while (pos < sql.size() && std::isspace(static_cast<unsigned char>(sql[pos]))) ++pos;
    const size_t start = pos;
    if (!TakeKeyword(sql, pos, "SELECT")) return std::string(sql);
    std::string head = "SELECT ";
    // `p` is a trial position: `pos` takes it over only when DISTINCT or ALL was found, so the
    // search for TOP goes on from the right place either way.
    if (size_t p = pos; TakeKeyword(sql, p, "DISTINCT")) {
        head += "DISTINCT ";
        pos = p;
    } else if (TakeKeyword(sql, p, "ALL")) {
        head += "ALL ";
        pos = p;
    }
    if (!TakeKeyword(sql, pos, "TOP")) return std::string(sql);
    bool paren = pos < sql.size() && sql[pos] == '(';
    if (paren) ++pos;
    size_t digits = pos;
    while (pos < sql.size() && std::isdigit(static_cast<unsigned char>(sql[pos]))) ++pos;
    // A count that is no plain number, such as a parameter marker or a variable, leaves the
    // statement unchanged.
    if (pos == digits) return std::string(sql);
    std::string count(sql.substr(digits, pos - digits));
    if (paren) {
        // Nothing but digits may stand between the parentheses: TOP (5 + 1) is left alone.
        if (pos >= sql.size() || sql[pos] != ')') return std::string(sql);
        ++pos;
    }
    // The count has to end at a blank, a star or the end of the text. "TOP 5* FROM t" is accepted,
    // while "TOP 5.5" or "TOP 5x" is not taken for a count of 5.
    if (pos < sql.size() && !std::isspace(static_cast<unsigned char>(sql[pos])) &&
        sql[pos] != '*') {
        return std::string(sql);
    }
    while (pos < sql.size() && std::isspace(static_cast<unsigned char>(sql[pos]))) ++pos;
    // TOP n PERCENT has no LIMIT equivalent: leave it for the database to refuse.
    if (size_t p = pos; TakeKeyword(sql, p, "PERCENT")) return std::string(sql);
    std::string rest(sql.substr(pos));
    // A closing semicolon has to go, or LIMIT would land after the end of the statement.
    while (!rest.empty() &&
           (std::isspace(static_cast<unsigned char>(rest.back())) || rest.back() == ';')) {
        rest.pop_back();
    }
    // Blanks before SELECT are kept, while the keywords themselves come out in capitals from
    // `head`.
    return std::string(sql.substr(0, start)) + head + rest + " LIMIT " + count;
}

}  // namespace corvalin::db
