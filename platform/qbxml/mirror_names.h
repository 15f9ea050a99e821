#pragma once
// How the mirror database names its tables and columns after the qbXML records they hold.
//
// The schema builder (mirror/schema) creates the tables by these rules and the database
// writer stores response rows by them, so both take every name from here: a record
// element gives a main table, a nested record element (a name ending in "Ret") a detail
// table, and the children of a record give columns: a reference ("...Ref") two, an address
// block one per address line, a plain field one.
//
// Each dialect writes a few names its own way: Oracle has 30-character identifiers and
// upper-cases what is not quoted, MySQL and SQL Server quote reserved words differently,
// and the desktop database (SQLite) accepts the SQL Server forms. A name comes back both as
// the database lists it and as statements must write it.
//
// Pure functions over their arguments; safe from any thread.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/db/dialect.h"

namespace corvalin::qbxml {

// A table or column name: `name` as the database lists it (letter case aside), `sql` as a
// statement writes it, quoted where the dialect needs that.
struct SqlName {
    std::string name;
    std::string sql;
};

// The longest identifier Oracle accepts, and the limits the names are shortened to so that
// the suffixes added to them still fit.
inline constexpr std::size_t kIdentifierLimit = 30;
inline constexpr std::size_t kReferenceLimit = 21;  // 30 less "_FullName"
inline constexpr std::size_t kAddressLimit = 19;    // 30 less "_PostalCode"
inline constexpr std::size_t kDetailLimit = 24;     // 30 less "Detail"
inline constexpr std::size_t kDetailIndexLimit = 28;

// Columns that the mirror adds to the template's fields.
inline constexpr std::string_view kStatusColumn = "Status";
inline constexpr std::string_view kIdKeyColumn = "IDKEY";
inline constexpr std::string_view kGroupIdKeyColumn = "GroupIDKEY";
inline constexpr std::string_view kOwnerTypeColumn = "OwnerType";
inline constexpr int kCustomFieldCount = 15;
// "CustomField" and k (1 to 15).
std::string CustomFieldColumn(int k);

// On Oracle, a name longer than `limit` keeps its first character and loses every later
// lower-case vowel (the result may still be longer than the limit), and a name "date" in
// any letter case that fits becomes "CDATE". Other dialects keep the name.
std::string ShortenName(std::string_view name, std::size_t limit, db::Dialect dialect);

// The name in lower case, in double quotes on Oracle.
std::string QuoteLowerName(std::string_view name, db::Dialect dialect);

// Whether an element name names an address block: it holds the letters a, d, d, r in a row,
// each in either case, and is not "CreditCardAddress" or "ShipToAddressRet" (any case).
// The whole name is searched, however long.
bool IsAddressBlock(std::string_view elementName);

// What a child of a record element becomes in the record's main table.
enum class FieldKind {
    Address,       // an address block with parts: one column per part
    Reference,     // "...Ref": the _ListID and _FullName columns
    NestedRecord,  // "...Ret": a detail table, no column
    Plain,         // one column
};
// `hasElementChildren`: the element holds elements of its own. An address-like name
// without parts is a plain field.
FieldKind MainFieldKind(std::string_view elementName, bool hasElementChildren);

// The record name less its ending "Ret" ("InvoiceRet" gives "Invoice").
std::string RecordStem(std::string_view recordName);

// The table text that the CREATE TABLE of a record's main table starts with: the stem in
// lower case, with the reserved names written "[check]" (not on Oracle) and
// "`transaction`" (MySQL) or "[transaction]" (others but Oracle).
std::string MainTableText(std::string_view recordName, db::Dialect dialect);
// The main table of a record as it ends up in the database. MySQL refuses "[check]", so
// there the check table is "`check`".
SqlName MainTable(std::string_view recordName, db::Dialect dialect);

// The first column of a main table (its name shortened to 30; no reserved-word form).
SqlName FirstColumn(std::string_view fieldName, db::Dialect dialect);
// A plain column of a main table: shortened to 30, then "Desc" becomes "Description"
// (MySQL, Oracle) or "[Desc]", "Initial" is quoted on Oracle and "Memo" is quoted on
// Oracle and SQL Server.
SqlName MainColumn(std::string_view fieldName, db::Dialect dialect);
// The two columns of a reference in a main, detail or sub-detail table: the name shortened
// to 21, then "_ListID" and "_FullName".
std::array<SqlName, 2> ReferenceColumns(std::string_view referenceName, db::Dialect dialect);
// A column of an address block in a main table: the block's name shortened to 19, "_" and
// the part's name ("BillAddress_City").
SqlName AddressColumn(std::string_view blockName, std::string_view partName, db::Dialect dialect);

// The detail table of a nested record met in a response: the stem in lower case, with
// "Txn" in front for the line kinds that all transactions share (expense, item, item group
// and payment lines) unless the response is the item group's, shortened to 24, and
// "detail" ("txnitemlinedetail", "invoicelinedetail", "dataextdetail").
SqlName DetailTable(std::string_view nestedRecordName, std::string_view responseName,
                    db::Dialect dialect);
// A plain column of a detail table: shortened to 30; "Desc" as in a main table.
SqlName DetailColumn(std::string_view fieldName, db::Dialect dialect);
// The detail table whose nested records get tables of their own (sub-detail tables).
inline constexpr std::string_view kPayrollDetailTable = "employeepayrollinfodetail";
// A sub-detail table: the stem in lower case and "detail" ("earningsdetail").
SqlName SubDetailTable(std::string_view nestedRecordName, db::Dialect dialect);
// A plain column of a sub-detail table: shortened to 30, nothing else.
SqlName SubDetailColumn(std::string_view fieldName, db::Dialect dialect);

// The database name of a "server\name" text: the part after the last backslash, or all.
std::string DatabaseNameOf(std::string_view databaseName);
// A database name as statements write it ("USE x", "CREATE DATABASE x"): a plain
// identifier (letters, digits, "_" and "$") as it is, any other name quoted for the
// dialect. Throws com::ComError (0x800403E8) for an empty name, one with control
// characters, or one longer than the dialect allows.
std::string DatabaseIdentifier(std::string_view databaseName, db::Dialect dialect);
// Any identifier quoted for the dialect, inner quote characters doubled: `x` (MySQL),
// [x] (SQL Server, SQLite), "x" (Oracle).
std::string QuoteIdentifier(std::string_view identifier, db::Dialect dialect);
// Whether a name can stand in a statement without quotes: a letter or "_" first, then
// letters, digits, "_" and "$".
bool IsPlainIdentifier(std::string_view identifier);

}  // namespace corvalin::qbxml
