#include "mirror/engine/report_storage.h"

#include <algorithm>
#include <cctype>
#include <set>

#include <pugixml.hpp>

#include "mirror/engine/library_startup.h"
#include "mirror/engine/qb_table.h"
#include "mirror/engine/qb_tables.h"
#include "mirror/schema/mirror_tables.h"
#include "platform/accounting/log_writer.h"
#include "platform/accounting/qb_report.h"
#include "platform/com/apartment.h"
#include "platform/com/clock.h"
#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/com/text.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/db/connection_string.h"
#include "platform/db/db_error.h"
#include "platform/db/recordset.h"
#include "platform/xml/dom.h"
#include "platform/xml/encoding.h"
#include "platform/xml/streamed_document.h"

namespace corvalin::mirror {

namespace {

constexpr const char* kEngineSource = "PelorObjXDB";

using text::Lower;
using text::TrimSpaces;
using text::Upper;

bool Plain(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

// Words the databases reserve, so that a column titled "Order" or "Group" does not break
// the statement.
bool SqlReserved(std::string_view name) {
    static const std::set<std::string> kWords = {
        "ADD",     "ALL",     "ALTER",      "AND",     "AS",         "ASC",      "BETWEEN",
        "BY",      "CASE",    "CHECK",      "COLUMN",  "CONSTRAINT", "CREATE",   "CROSS",
        "CURRENT", "DEFAULT", "DELETE",     "DESC",    "DISTINCT",   "DROP",     "ELSE",
        "END",     "EXISTS",  "FOR",        "FOREIGN", "FROM",       "FULL",     "GROUP",
        "HAVING",  "IN",      "INDEX",      "INNER",   "INSERT",     "INTERVAL", "INTO",
        "IS",      "JOIN",    "KEY",        "KEYS",    "LEFT",       "LIMIT",    "NATURAL",
        "NOT",     "NULL",    "OF",         "ON",      "OR",         "ORDER",    "OUTER",
        "PRIMARY", "RANGE",   "REFERENCES", "RIGHT",   "ROW",        "ROWS",     "SELECT",
        "SET",     "TABLE",   "THEN",       "TO",      "UNION",      "UNIQUE",   "UPDATE",
        "USING",   "VALUES",  "WHEN",       "WHERE",   "WITH",       "RANK",     "LEVEL",
        "NUMBER",  "SIZE",    "USER",       "COMMENT", "FILE",       "ROWID",    "UID",
        "SESSION", "START",   "VIEW",       "GRANT",   "OPTION",     "READ",     "WRITE",
        "LOCK",    "RELEASE", "RENAME",     "REPLACE", "RETURN",     "SHOW",     "TRIGGER",
        "ESCAPE",  "EXCEPT",  "INTERSECT",  "MINUS",   "OFFSET",     "FETCH",    "WINDOW",
        "DIV",     "MOD",     "XOR",        "REGEXP",  "RLIKE",      "SCHEMA",   "DATABASE"};
    return kWords.count(Upper(name)) > 0;
}

[[noreturn]] void Raise(const com::ComError& e, const std::string& source,
                        const std::string& description) {
    throw com::ComError(e.number, source, description);
}

void Log(const ReportSession& s, int32_t level, const std::string& text) {
    if (s.log) s.log->Write(level, text);
}

int32_t Number(std::string_view text) {
    // Plain digits, as every column number is written, without the general reading.
    if (!text.empty() && text.size() < 10 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        int32_t n = 0;
        for (char c : text) n = n * 10 + (c - '0');
        return n;
    }
    return int32_t(com::Val(text));
}

struct ColumnDescriptor {
    std::string titles[3];
    std::string type;
    std::string name;

    std::string Title() const { return titles[0] + titles[1] + titles[2]; }
};

// The columns every report table ends with.
const std::vector<std::string> kFixedColumns = {"RowType", "RowDataType", "RowDataValue"};

// A report column's name that no earlier column and no fixed column has: a title "Row
// Type" would otherwise make a second RowType and fail the table's creation.
std::string ReportColumnName(const std::vector<std::string>& earlier, const std::string& name,
                             bool first) {
    std::vector<std::string> taken = earlier;
    taken.insert(taken.end(), kFixedColumns.begin(), kFixedColumns.end());
    bool clash = false;
    for (const std::string& fixed : kFixedColumns) clash = clash || text::EqualsNoCase(fixed, name);
    if (first && !clash) return name;
    return UniqueReportColumnName(taken, name);
}

constexpr const char* kBlankTableName = "ReportTableName cannot be blank";

// Whether `name` shows nothing: blanks, tabs, line breaks, control characters and the
// invisible spaces of Unicode only.
bool NothingToSee(std::string_view name) {
    for (size_t i = 0; i < name.size();) {
        char32_t c = 0;
        const size_t length = xml::DecodeUtf8(name, i, c);
        if (length == 0) return false;  // not UTF-8: something, whatever it is
        const bool invisible = c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x1680 ||
                               (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
                               (c >= 0x205F && c <= 0x2064) || c == 0x3000 || c == 0xFEFF;
        if (!invisible) return false;
        i += length;
    }
    return true;
}

std::string LeavesNoNameMessage(std::string_view reportTableName) {
    return "The report table name \"" + std::string(reportTableName) +
           "\" leaves no name once the characters a table name cannot hold are removed: name "
           "the table with letters or digits.";
}

// A name holding what no name the settings keep may hold (written there by hand): a control
// character, U+FFFE or U+FFFF. The naming rule would drop or replace the character and store
// the report under another name, perhaps another report's. Refused, naming the character,
// before anything is dropped or stored.
void RefuseUnkeptReportTableName(const std::string& reportTableName) {
    const std::string character = xml::UnkeptCharacterAt(reportTableName, true);
    if (character.empty()) return;
    com::RaiseError(kErrRefusedReportTableName, kEngineSource,
                    "The report table name holds " + character +
                        ", which a name cannot hold, so nothing was stored. Remove it from the "
                        "name in the task's settings.");
}

// The table name after the naming rule; a name that leaves nothing (blank, "???") is
// refused before anything happens.
std::string CheckedReportTableName(const std::string& reportTableName, bool fixNames) {
    if (TrimSpaces(reportTableName).empty()) {
        com::RaiseError(kErrBlankReportTableName, kEngineSource, kBlankTableName);
    }
    std::string table = FixReportColumnName(reportTableName, true, fixNames);
    if (table.empty()) {
        com::RaiseError(kErrBlankReportTableName, kEngineSource,
                        LeavesNoNameMessage(reportTableName));
    }
    return table;
}

// What a new report is built under until it is complete, and what the stored one is moved
// to for a moment on a server that renames tables in one step: the report's table name with
// one of these added. A report table's name never holds a "$" (the naming rule removes it),
// so no stored report is ever taken for one of these; a table of the user's own under such a
// name is refused before anything is dropped.
constexpr const char* kBuildSuffix = "$cvnew";
constexpr const char* kOldSuffix = "$cvold";

// `name` when the database takes a table name that long. Otherwise as much of its start as
// fits before "$cv" and a digest of the whole name: a report name the database takes at its
// limit still has work tables, and two long names that begin alike still get different ones
// (the digest ends in hexadecimal digits, which no name with a suffix above does).
std::string FittedName(const std::string& name, const db::SqlDialect& dialect) {
    const std::string lower = Lower(name);
    if (dialect.TableNameLengthFits(lower)) return name;
    const std::string tag = "$cv" + text::Hex64(text::Fnv1a(lower));
    // Whole UTF-8 characters only.
    std::string head = name;
    while (!head.empty() && !dialect.TableNameLengthFits(Lower(head) + tag))
        xml::DropLastUtf8Character(head);
    return head + tag;
}

void DropIfThere(db::Connection& connection, const std::string& quoted) {
    try {
        connection.Execute("DROP TABLE " + quoted);
    } catch (const com::ComError&) {
        // A table that is not there.
    }
}

// Puts the complete new report `built` in the place of the stored `table` (which may be
// missing). SQLite does it inside the caller's transaction, so that a reader sees the old
// report or the new one; MariaDB swaps both names in one statement, through `swap`.
void ReplaceWithBuilt(db::Connection& connection, const std::string& table,
                      const std::string& built, const std::string& swap) {
    const db::SqlDialect& dialect = connection.sqlDialect();
    const std::string quoted = QuoteReportTableName(table, dialect);
    const std::string quotedBuilt = QuoteReportTableName(built, dialect);
    switch (dialect.kind()) {
        case db::Dialect::MySQL: {
            if (!connection.TableExists(Lower(table))) {
                connection.Execute("RENAME TABLE " + quotedBuilt + " TO " + quoted);
                return;
            }
            const std::string old = QuoteReportTableName(swap, dialect);
            DropIfThere(connection, old);
            connection.Execute("RENAME TABLE " + quoted + " TO " + old + ", " + quotedBuilt +
                               " TO " + quoted);
            DropIfThere(connection, old);
            return;
        }
        case db::Dialect::SQLServer:
            DropIfThere(connection, quoted);
            connection.Execute("EXEC sp_rename ?, ?",
                               {com::Variant(Lower(built)), com::Variant(Lower(table))});
            return;
        default:
            DropIfThere(connection, quoted);
            connection.Execute("ALTER TABLE " + quotedBuilt + " RENAME TO " + quoted);
    }
}

}  // namespace

// --- rules -------------------------------------------------------------------------------

std::string RenameReservedWord(std::string_view name) {
    std::string u = Upper(name);
    static const std::pair<const char*, const char*> kWords[] = {
        {"MEMO", "MEMOS"}, {"DATE", "DATES"}, {"TIME", "TIMES"},
        {"LIKE", "LIKES"}, {"DIFF", "DIFFS"}, {"CHANGE", "CHNG"}};
    for (const auto& [word, replacement] : kWords) {
        if (u == word) return replacement;
    }
    return u;
}

std::string FixReportColumnName(std::string_view name, bool isTableName, bool fixFieldNames) {
    const std::string_view trimmed = TrimSpaces(name);
    std::string out;
    out.reserve(trimmed.size() + 8);
    for (char c : trimmed) {
        switch (c) {
            case '/':
            case ' ':
            case '.':
            case ';':
            case ':':
            case '\'':
            case ',':
            case '*':
            case '&':
            case '#':
            case '$':
            case '-':
            case '(':
            case ')':
            case '?':
                break;
            case '%':
                out += "PER_";
                break;
            case '>':
                out += "GT_";
                break;
            case '<':
                out += "LT_";
                break;
            default:
                out += c;
        }
    }
    if (!out.empty() && std::isdigit(static_cast<unsigned char>(out[0]))) out = "F" + out;
    if (!isTableName && fixFieldNames) out = "f" + out;
    return RenameReservedWord(out);
}

std::string UniqueReportColumnName(const std::vector<std::string>& names, std::string_view name) {
    std::string base = Upper(name);
    if (base == "CURRENT") base = "FCURRENT";
    auto taken = [&](const std::string& candidate) {
        for (const std::string& n : names) {
            if (text::EqualsNoCase(n, candidate)) return true;
        }
        return false;
    };
    if (!taken(base)) return base;
    for (long i = 0;; ++i) {
        std::string candidate = base + std::to_string(i);
        if (!taken(candidate)) return candidate;
    }
}

std::string CleanReportValue(std::string_view text) {
    // One pass over the UTF-8 text, as the code page would see it: a character it renders
    // as "?" (the question mark itself, one it cannot hold, a byte that is not UTF-8) is a
    // blank, its codes 144, 145 and 180 an apostrophe, any other character stays as it is.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char b = text[i];
        if (static_cast<unsigned char>(b) < 0x80) {
            out += b == '?' ? ' ' : b;
            ++i;
            continue;
        }
        char32_t c = 0;
        const size_t length = xml::DecodeUtf8(text, i, c);
        if (length == 0) {
            out += ' ';
            ++i;
            continue;
        }
        const std::optional<unsigned char> byte = xml::Windows1252Byte(c);
        if (!byte) {
            out += ' ';
        } else if (*byte == 144 || *byte == 145 || *byte == 180) {
            out += '\'';
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

std::string ReportSqlName(std::string_view name, const db::SqlDialect& dialect) {
    if (Plain(name) && !SqlReserved(name)) return std::string(name);
    return dialect.QuoteIdentifier(name);
}

std::string QuoteReportTableName(std::string_view name, const db::SqlDialect& dialect) {
    std::string lower = Lower(name);
    if (dialect.kind() == db::Dialect::Oracle) {
        std::string q = "\"";
        for (char c : lower) {
            q += c;
            if (c == '"') q += c;
        }
        return q + "\"";
    }
    return ReportSqlName(lower, dialect);
}

std::string EmptyRecordsetText(std::string_view name, const db::SqlDialect& dialect) {
    std::string quoted = QuoteReportTableName(name, dialect);
    if (dialect.kind() == db::Dialect::MySQL && Lower(name) == "check") quoted = "`check`";
    return "SELECT * FROM  " + quoted + " WHERE 1=0";
}

bool ReportColumnsMatch(const std::string& tableName, const std::vector<std::string>& columns,
                        const std::shared_ptr<db::Connection>& connection) {
    auto rs = connection->OpenRecordset(EmptyRecordsetText(tableName, connection->sqlDialect()));
    for (const std::string& c : columns) {
        bool found = false;
        for (long i = 0; i < rs->FieldCount(); ++i) {
            if (rs->Fields(i).Name() == c) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

bool IsStoredReportTable(const std::string& tableName,
                         const std::shared_ptr<db::Connection>& connection) {
    auto rs = connection->OpenRecordset(EmptyRecordsetText(tableName, connection->sqlDialect()));
    const long count = rs->FieldCount();
    const long first = count - long(kFixedColumns.size());
    if (first < 0) return false;
    for (size_t i = 0; i < kFixedColumns.size(); ++i) {
        if (!text::EqualsNoCase(rs->Fields(first + long(i)).Name(), kFixedColumns[i])) return false;
    }
    return true;
}

// --- Names of the mirror's own tables ---------------------------------------------------

namespace {

bool InCatalogue(const QBTables& tables, const std::string& lower, int depth) {
    for (const auto& table : tables) {
        if (Lower(table->TableName()) == lower) return true;
        // Shared detail tables appear under several parents; the catalogue is shallow.
        if (depth < 4 && InCatalogue(*table->ChildTables(), lower, depth + 1)) return true;
    }
    return false;
}

bool NamesMirrorTable(const std::string& lower) {
    if (lower.empty()) return false;
    if (IsBuiltMirrorTable(lower)) return true;
    auto catalogue = ThreadCatalogue();
    return catalogue && InCatalogue(*catalogue, lower, 0);
}

// A table the storage is about to drop, replace or empty must be a stored report: any other
// table of the database (one the mirror gained later, one of the user's own) is left alone.
void RefuseForeignTable(const std::string& table, const std::shared_ptr<db::Connection>& connection,
                        const char* source) {
    if (!connection->TableExists(Lower(table))) return;
    if (IsStoredReportTable(table, connection)) return;
    com::RaiseError(kErrMirrorReportTableName, source, ForeignTableMessage(table));
}

// The storage's build or swap table `work` of the report `table` is dropped before use: a
// table of that name is dropped only when it is a report an earlier run left behind.
void RefuseForeignWorkTable(const std::string& work, const std::string& table,
                            const std::shared_ptr<db::Connection>& connection, const char* source) {
    if (!connection->TableExists(Lower(work))) return;
    if (IsStoredReportTable(work, connection)) return;
    com::RaiseError(kErrMirrorReportTableName, source,
                    "The database has a table " + Lower(work) +
                        " that is not a stored report; the report " + Lower(table) +
                        " is built under that name before it replaces the stored one, so it "
                        "cannot be stored. Rename that table or name another table for the "
                        "report.");
}

// Why the database cannot make a table under the report's name, or nothing when it can.
std::string DatabaseRefusal(std::string_view reportTableName, const std::string& table,
                            const db::SqlDialect& dialect) {
    const std::string problem = dialect.TableNameProblem(Lower(table));
    if (problem.empty()) return {};
    return "The report table name \"" + std::string(TrimSpaces(reportTableName)) +
           "\" cannot be used on this database: its table \"" + Lower(table) + "\" " + problem +
           ". Name the table differently.";
}

// A name the database cannot make a table under is said as such before anything is dropped,
// rather than as the driver's failure to make the work table.
void RefuseNameTheDatabaseRefuses(const std::string& reportTableName, const std::string& table,
                                  const db::SqlDialect& dialect, const char* source) {
    const std::string refusal = DatabaseRefusal(reportTableName, table, dialect);
    if (!refusal.empty()) com::RaiseError(kErrRefusedReportTableName, source, refusal);
}

void RefuseMirrorTableName(const std::string& reportTableName) {
    if (IsMirrorTableName(reportTableName)) {
        com::RaiseError(kErrMirrorReportTableName, kEngineSource,
                        MirrorTableNameMessage(reportTableName));
    }
}

}  // namespace

bool IsMirrorTableName(std::string_view reportTableName) {
    return NamesMirrorTable(Lower(TrimSpaces(reportTableName))) ||
           NamesMirrorTable(Lower(FixReportColumnName(reportTableName, true, false))) ||
           NamesMirrorTable(Lower(FixReportColumnName(reportTableName, true, true)));
}

std::string ReportTableNameProblem(std::string_view reportTableName,
                                   const db::SqlDialect* dialect) {
    if (TrimSpaces(reportTableName).empty()) return kBlankTableName;
    const std::string table = FixReportColumnName(reportTableName, true, false);
    if (table.empty()) return LeavesNoNameMessage(reportTableName);
    if (NothingToSee(table)) {
        return "The report table name leaves nothing but blanks, tabs or control characters once "
               "the characters a table name cannot hold are removed: name the table with "
               "letters or digits.";
    }
    if (IsMirrorTableName(reportTableName)) return MirrorTableNameMessage(reportTableName);
    // The work tables are made to fit whatever name the database takes (FittedName).
    return dialect ? DatabaseRefusal(reportTableName, table, *dialect) : std::string();
}

std::string ReportWorkTableName(const std::string& table, bool swap,
                                const db::SqlDialect& dialect) {
    return FittedName(table + (swap ? kOldSuffix : kBuildSuffix), dialect);
}

std::string ForeignTableMessage(std::string_view table) {
    return "The database has a table " + Lower(table) +
           " that is not a stored report; a report cannot replace it. Name another table for "
           "the report.";
}

std::string MirrorTableNameMessage(std::string_view reportTableName) {
    return std::string(TrimSpaces(reportTableName)) +
           " is a table of the mirror database; a report cannot be stored under that name.";
}

// --- SaveRawReport -----------------------------------------------------------------------

namespace {

// What the storage reads of a report response (see report_storage.h).
struct ReportFields {
    int32_t numRows = 0;
    std::vector<ColumnDescriptor> columns;
    pugi::xml_node data;  // ReportData; its child nodes are the rows (read streamed)
};

// The report response, read by position: the document's second node, then three times the
// first child (message set, report response, ReportRet).
ReportFields ReadReportFields(const pugi::xml_document& document) {
    pugi::xml_node ret = xml::ChildAt(document, 1);
    for (int i = 0; i < 3; ++i) ret = xml::ChildAt(ret, 0);
    ReportFields f;
    size_t colDescs = 0;
    for (pugi::xml_node field : ret.children()) {
        std::string local = xml::LocalName(field);
        if (local == "NumRows") {
            f.numRows = Number(xml::Text(field));
        } else if (local == "NumColumns") {
            f.columns.assign(size_t(std::max(0, Number(xml::Text(field)))), ColumnDescriptor{});
        } else if (local == "ColDesc") {
            if (colDescs >= f.columns.size()) {
                com::RaiseError(com::err::kSubscriptOutOfRange, kReportStorageSource,
                                "The report has more column descriptions than columns.");
            }
            ColumnDescriptor& d = f.columns[colDescs++];
            for (pugi::xml_node c : field.children()) {
                std::string n = xml::LocalName(c);
                if (n == "ColTitle" && xml::AttributeCount(c) >= 2) {
                    int32_t row = Number(xml::AttributeAt(c, 0).value());
                    if (row < 1 || row > 3) {
                        com::RaiseError(com::err::kSubscriptOutOfRange, kReportStorageSource,
                                        "A column title names a title row outside 1 to 3.");
                    }
                    d.titles[row - 1] = xml::AttributeAt(c, 1).value();
                } else if (n == "ColType") {
                    d.type = xml::Text(c);
                }
            }
        } else if (local == "ReportData") {
            f.data = field;
        }
    }
    return f;
}

// The rows of one store, written to `table` in batches of bound rows (one statement
// compiled once, arrays of rows a call where the driver takes them). A row holds the report
// columns, table positions 1 to n, then RowType, RowDataType and RowDataValue; a value not
// set is null. Further columns of an appended table are left to their defaults.
class ReportRowWriter {
  public:
    ReportRowWriter(const std::shared_ptr<db::Connection>& connection, const std::string& table,
                    size_t reportColumns)
        : reportColumns_(reportColumns) {
        const db::SqlDialect& dialect = connection->sqlDialect();
        // The table's own column names: an appended table's columns are taken by position.
        auto rs = connection->OpenRecordset("Select * from " + table + " WHERE 1=0");
        std::string columns, markers;
        auto add = [&](const std::string& name) {
            columns += (columns.empty() ? "" : ", ") + dialect.QuoteIdentifier(name);
            markers += markers.empty() ? "?" : ", ?";
        };
        for (size_t i = 0; i < reportColumns; ++i) add(rs->Fields(long(i)).Name());
        for (const std::string& fixed : kFixedColumns) add(rs->Fields(fixed).Name());
        insert_ = std::make_unique<db::Command>(
            connection, "INSERT INTO " + table + " (" + columns + ") VALUES (" + markers + ")");
        rows_.reserve(db::Command::kBatchRows);
    }

    // Starts a row of the given RowType (in the place of a row written before, when there is
    // one: a batch's rows are made once).
    void AddNew(std::string rowType) {
        if (used_ == db::Command::kBatchRows) Flush();
        if (used_ < rows_.size()) {
            for (com::Variant& value : rows_[used_]) value = com::Variant::Null();
        } else {
            rows_.emplace_back(reportColumns_ + kFixedColumns.size(), com::Variant::Null());
        }
        current_ = &rows_[used_++];
        (*current_)[reportColumns_] = com::Variant(std::move(rowType));
    }
    // Report column c (from 1). A cell of a column the report does not describe would land
    // in RowType or the row data columns; it is refused instead.
    void SetCell(int32_t c, std::string value) {
        if (c < 1 || size_t(c) > reportColumns_) {
            com::RaiseError(com::err::kSubscriptOutOfRange, kReportStorageSource,
                            "A report cell names column " + std::to_string(c) +
                                ", which the report does not have.");
        }
        (*current_)[size_t(c - 1)] = com::Variant(std::move(value));
    }
    void SetRowDataType(std::string value) {
        (*current_)[reportColumns_ + 1] = com::Variant(std::move(value));
    }
    void SetRowDataValue(std::string value) {
        (*current_)[reportColumns_ + 2] = com::Variant(std::move(value));
    }
    // Writes the rows not yet written.
    void Flush() {
        rows_.resize(used_);  // smaller only for the last batch
        if (!rows_.empty()) insert_->ExecuteBatch(rows_);
        used_ = 0;
    }

  private:
    size_t reportColumns_;
    std::unique_ptr<db::Command> insert_;
    std::vector<std::vector<com::Variant>> rows_;
    size_t used_ = 0;  // rows of this batch
    std::vector<com::Variant>* current_ = nullptr;
};

// An element's name without its prefix (xml::LocalName without the copy); empty for other
// nodes.
std::string_view ElementLocalName(pugi::xml_node node) {
    if (node.type() != pugi::node_element) return {};
    return xml::LocalPart(node.name());
}

// Stores one row node of ReportData by its element name; other nodes are not report rows.
void StoreReportRow(pugi::xml_node row, ReportRowWriter& writer) {
    const std::string_view name = ElementLocalName(row);
    const bool text = name == "TextRow";
    if (text && xml::AttributeCount(row) < 2) return;
    if (!text && name != "DataRow" && name != "SubtotalRow" && name != "TotalRow") return;
    writer.AddNew(std::string(name.substr(0, name.size() - 3)));
    if (text) {
        writer.SetRowDataValue(xml::AttributeAt(row, 1).value());
        return;
    }
    for (pugi::xml_node child : row.children()) {
        const std::string_view n = ElementLocalName(child);
        if (n == "ColData") {
            int32_t c = 0;
            for (pugi::xml_attribute a : child.attributes()) {
                std::string_view an = a.name();
                if (an == "colID") c = Number(a.value());
                if (an == "value") writer.SetCell(c, CleanReportValue(a.value()));
            }
        } else if (n == "RowData") {
            if (auto t = xml::AttributeValue(child, "rowType")) writer.SetRowDataType(*t);
            if (auto v = xml::AttributeValue(child, "value")) writer.SetRowDataValue(*v);
        }
    }
}

}  // namespace

int32_t SaveRawReport(ReportSession& s, const std::string& reportTableName,
                      accounting::QBReport& report,
                      const std::shared_ptr<db::Connection>& connection, bool /*fixFieldNames*/,
                      bool append, bool& cancelRet, int16_t eventInterval, bool deleteRows) {
    // The flag only names the form of the caller's database; every caller passes false and
    // the naming reads the flag SaveReportData stores.
    const bool clustered = db::UsesClusteredIndexes(connection->ConnectionString());
    if (s.clusteredIndex) *s.clusteredIndex = clustered;
    const com::OleDate start = com::DefaultClock().Now();
    RefuseUnkeptReportTableName(reportTableName);
    RefuseMirrorTableName(reportTableName);
    const bool fixNames = s.fixFieldNames && *s.fixFieldNames;
    const std::string table = CheckedReportTableName(reportTableName, fixNames);
    int32_t numRows = 0;
    // A new report is built under a name of its own and takes the stored one's place only
    // once it is whole: a failure on the way leaves the stored report as it was.
    std::string building = table;
    bool built = false;

    try {
        Log(s, 0, (clustered ? "SaveReport to Azure table " : "SaveReport to table ") + table);
        if (connection->State() != db::adStateOpen)
            connection->Open(connection->ConnectionString());
        const db::SqlDialect& dialect = connection->sqlDialect();
        RefuseNameTheDatabaseRefuses(reportTableName, table, dialect, kReportStorageSource);
        RefuseForeignTable(table, connection, kReportStorageSource);
        const std::string swap = ReportWorkTableName(table, true, dialect);
        if (!append) {
            building = ReportWorkTableName(table, false, dialect);
            RefuseForeignWorkTable(building, table, connection, kReportStorageSource);
            if (dialect.kind() == db::Dialect::MySQL && connection->TableExists(Lower(table)))
                RefuseForeignWorkTable(swap, table, connection, kReportStorageSource);
        }
        const std::string quoted = QuoteReportTableName(table, dialect);
        const std::string target = QuoteReportTableName(building, dialect);
        if (s.tablePopulate) {
            std::string message = table;
            s.tablePopulate(message, cancelRet);
        }

        // The rows are read a chunk at a time, not held whole as a tree.
        std::shared_ptr<xml::StreamedDocument> document = report.StreamedResult();
        ReportFields fields = ReadReportFields(document->Document());
        numRows = fields.numRows;
        std::vector<ColumnDescriptor>& columns = fields.columns;

        // What an earlier run left half built.
        if (!append) DropIfThere(*connection, target);

        // Column names.
        std::vector<std::string> names;
        for (size_t i = 0; i < columns.size(); ++i) {
            ColumnDescriptor& d = columns[i];
            std::string title = s.genericColNames ? "COL" + std::to_string(i + 1) : d.Title();
            if (title.empty()) title = d.type;
            std::string name = FixReportColumnName(title, false, fixNames);
            if (name.empty()) name = "Blank";
            name = ReportColumnName(names, name, i == 0);
            d.name = name;
            names.push_back(name);
        }

        std::unique_ptr<db::Transaction> tx;
        auto begin = [&] {
            if (!connection->InTransaction()) tx = std::make_unique<db::Transaction>(connection);
        };
        if (append) {
            if (!ReportColumnsMatch(table, names, connection)) {
                com::RaiseError(kErrReportColumnsMismatch, kReportStorageSource,
                                "Table columns do not match report columns.");
            }
            begin();
            if (deleteRows) connection->Execute("DELETE FROM " + quoted);
        } else {
            std::string create = "CREATE TABLE " + target + " (";
            for (size_t i = 0; i < names.size(); ++i) {
                if (i > 0) create += " , ";
                create += ReportSqlName(names[i], dialect) + " VARCHAR(255)      NULL ";
            }
            create += " , RowType VARCHAR(10)";
            create += " , RowDataType VARCHAR(255)";
            create += " , RowDataValue VARCHAR(255))";
            connection->Execute(create);
            built = true;
            if (clustered && !names.empty()) {
                const std::string index = FittedName("IX_" + Lower(table), dialect);
                connection->Execute("CREATE CLUSTERED INDEX " + ReportSqlName(index, dialect) +
                                    " ON " + target + " (" + ReportSqlName(names[0], dialect) +
                                    ")");
                Log(s, 0, "SaveReport Azure clustered index created");
            }
            begin();
        }

        ReportRowWriter writer(connection, target, columns.size());
        if (!append && s.genericColNames) {
            writer.AddNew("Header");
            for (size_t i = 0; i < columns.size(); ++i) {
                std::string title = columns[i].Title();
                if (title.empty()) title = columns[i].type;
                writer.SetCell(int32_t(i + 1), CleanReportValue(title));
            }
        }

        // The rows are walked once, in order: fetching row i by its index would walk i
        // siblings each time.
        xml::StreamedDocument::Children rows = document->ChildrenOf(fields.data);
        for (int32_t i = 0; i < numRows; ++i) {
            com::pump();
            if (eventInterval != 0 && i % eventInterval == 0 && s.recordProcessed) {
                s.recordProcessed(i + 1, numRows, cancelRet);
            }
            if (cancelRet) break;
            const pugi::xml_node row = rows.Next();
            if (!row) {
                com::RaiseError(com::err::kObjectNotSet, kReportStorageSource,
                                "The report has fewer rows than it counts.");
            }
            StoreReportRow(row, writer);
        }
        // A cancel keeps the rows stored before it, as the new report.
        writer.Flush();
        if (!append) ReplaceWithBuilt(*connection, table, building, swap);
        built = false;
        if (tx) tx->Commit();

        if (s.writeLogRow) {
            s.writeLogRow(reportTableName, cancelRet ? "Cancelled" : "Success", start,
                          com::DefaultClock().Now(), numRows, connection);
        }
        Log(s, 0, "SaveReport to table complete");
        return 0;
    } catch (const com::ComError& e) {
        if (built) {
            try {
                DropIfThere(*connection, QuoteReportTableName(building, connection->sqlDialect()));
            } catch (...) {
                // The half-built table is dropped by the next run of the report.
            }
        }
        if (s.writeLogRow) {
            try {
                s.writeLogRow(reportTableName, "Cancelled", start, com::DefaultClock().Now(),
                              numRows, connection);
            } catch (...) {
                // The log row never hides the failure being reported.
            }
        }
        Log(s, e.number, "SaveReport to table error: " + e.description);
        Raise(e, kReportStorageSource, e.description);
    }
}

// --- SaveReportData ----------------------------------------------------------------------

int32_t SaveReportData(ReportSession& s, const std::string& reportTableName,
                       accounting::QBReport& report,
                       const std::shared_ptr<db::Connection>& connection, bool fixFieldNames) {
    if (s.fixFieldNames) *s.fixFieldNames = fixFieldNames;
    std::string table;
    // Runs one step; a missing object (as for dropping a table that is not there) lets the
    // procedure go on with the next step.
    auto step = [&](const std::function<void()>& fn) {
        try {
            fn();
        } catch (const com::ComError& e) {
            if (e.number == db::adErr::kNoSuchTable) return;
            throw com::ComError(
                e.number, e.source,
                e.description + "(Module Name: SaveReportData - Report Name:" + table + ")");
        }
    };
    step([&] {
        if (TrimSpaces(reportTableName).empty()) {
            com::RaiseError(kErrBlankReportTableName, kEngineSource, kBlankTableName);
        }
        RefuseUnkeptReportTableName(reportTableName);
        RefuseMirrorTableName(reportTableName);
    });
    table = FixReportColumnName(reportTableName, true, fixFieldNames);
    std::string quoted;
    step([&] {
        if (connection->State() != db::adStateOpen)
            connection->Open(connection->ConnectionString());
        quoted = QuoteReportTableName(table, connection->sqlDialect());
        RefuseNameTheDatabaseRefuses(reportTableName, table, connection->sqlDialect(),
                                     "SaveReportData");
        RefuseForeignTable(table, connection, "SaveReportData");
    });
    step([&] { connection->Execute("DROP TABLE " + quoted); });

    // Column names, and for each report column the table column it fills (0: none).
    std::vector<std::string> names;
    std::vector<long> fieldOf;
    const accounting::QBReportResult* result = nullptr;
    step([&] {
        result = &report.Result();
        if (result->ColumnCount() < 1) return;
        std::string first = result->Column(1).Name();
        if (first.empty()) first = "Header";
        names.push_back(
            ReportColumnName({}, FixReportColumnName(first, false, fixFieldNames), true));
        fieldOf.push_back(0);
        for (int32_t j = 2; j <= result->ColumnCount(); ++j) {
            const accounting::QBReportResultColumn& c = result->Column(j);
            std::string joined;
            for (int32_t k = 1; k <= c.TitleCount(); ++k) joined += c.Title(k) + " ";
            std::string name = FixReportColumnName(joined, false, fixFieldNames);
            if (name.empty()) {
                fieldOf.push_back(-1);
                continue;
            }
            name = ReportColumnName(names, name, false);
            fieldOf.push_back(long(names.size()));
            names.push_back(name);
        }
    });
    step([&] {
        const db::SqlDialect& dialect = connection->sqlDialect();
        std::string create = "CREATE TABLE " + quoted + " (";
        for (size_t i = 0; i < names.size(); ++i) {
            if (i > 0) create += " , ";
            create += ReportSqlName(names[i], dialect) + " VARCHAR(255)      NULL ";
        }
        create += " , RowType VARCHAR(10) , RowDataType VARCHAR(255) , RowDataValue VARCHAR(255))";
        connection->Execute(create);
    });
    step([&] {
        std::unique_ptr<db::Transaction> tx;
        if (!connection->InTransaction()) tx = std::make_unique<db::Transaction>(connection);
        auto rs = connection->OpenRecordset("Select * from " + quoted, {}, db::adOpenDynamic,
                                            db::adLockOptimistic);
        for (int32_t r = 1; result && r <= result->RowCount(); ++r) {
            const accounting::QBReportRow& row = result->Row(r);
            rs->AddNew();
            static const char* kTypes[] = {"", "TEXT", "DATA", "TOTAL", "SUBTOTAL"};
            int32_t kind = row.RowKind();
            if (kind >= 1 && kind <= 4) rs->Fields("RowType").SetValue(com::Variant(kTypes[kind]));
            rs->Fields("RowDataValue").SetValue(com::Variant(row.RowDataValue()));
            rs->Fields("RowDataType").SetValue(com::Variant(row.RowDataType()));
            if (kind == accounting::qbRowText) {
                if (!names.empty()) rs->Fields(0).SetValue(com::Variant(row.Text()));
            } else {
                for (int32_t c = 1; c <= row.CellCount(); ++c) {
                    const accounting::QBReportCell& cell = row.Cell(c);
                    int32_t col = cell.ColumnNumber();
                    if (col < 1) continue;
                    // Cells keep to their own column when an untitled column was left out.
                    if (size_t(col) > fieldOf.size()) {
                        com::RaiseError(com::err::kSubscriptOutOfRange, "SaveReportData",
                                        "A report cell names column " + std::to_string(col) +
                                            ", which the report does not have.");
                    }
                    long field = fieldOf[size_t(col - 1)];
                    if (field < 0) continue;
                    rs->Fields(field).SetValue(com::Variant(CleanReportValue(cell.Value())));
                }
            }
            rs->Update();
        }
        rs->Close();
        if (tx) tx->Commit();
    });
    step([&] {
        if (connection->State() == db::adStateOpen) connection->Close();
    });
    return 0;
}

}  // namespace corvalin::mirror
