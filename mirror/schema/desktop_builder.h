#pragma once
// Builds a desktop mirror (a SQLite file) table by table through the desktop database builder
// (DAO), from the edition's response template: one main table per response, a line-detail
// table per nested record of a record, a nested detail table per nested record of a line,
// then the history and system tables, the link and custom-field columns, and one key index
// per table.
//
// This is the second way to a desktop mirror; the usual one copies a finished template
// database (database_creation.h). Where to start: CreateDesktopMirror.
//
// Field rules, in a main table: an address block gives one text field per part
// ("BillAddress_City"), a reference two ("CustomerRef_ListID", "CustomerRef_FullName"), a
// nested record a detail table, any other element one field typed by its type word
// (AMTTYPE currency, DATETYPE date, INTTYPE long, BOOLTYPE Boolean, anything else text;
// ListID and TxnID are text, TimeCreated and TimeModified dates). Main tables end with a
// Status field, which the updater reads. Text widths come from the annotation that follows
// an element (see DesktopFieldSize).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace corvalin::db::dao {
class Database;
}  // namespace corvalin::db::dao

namespace corvalin::mirror {

// The fields of an RkDatabase that the desktop build reads and writes.
struct DesktopBuildSession {
    // Template choice: exactly 1 (CanadianVersion) gives the Canadian edition.
    int32_t dbVersion = 0;
    // Path of the last desktop file created or opened; an empty MDBPath reuses it.
    std::string& databaseSource;
};

// Creates the desktop file (`mdbPath`, or the session's path when empty) and builds its
// tables. Returns 0 when built, 1 when the file exists and `overwrite` is false (the file is
// left as it is); with `overwrite` an existing file is deleted first. Every failure is raised
// as com::ComError with its number and description and the source "PelorObjXDB"; tables
// made before a failure stay in the file.
int32_t CreateDesktopMirror(DesktopBuildSession& session, const std::string& mdbPath,
                            bool overwrite);

// Builds the tables of a loaded response template (root QBXML, comments kept) into an open
// database, then the history and system tables, the detail columns and the indexes. Tables
// that exist are left as they are. Throws com::ComError on the first failure that is not a
// table that exists.
void BuildDesktopTables(db::dao::Database& database, const pugi::xml_document& templateDocument);

// The names of the main and detail tables BuildDesktopTables makes from the template (the
// history and system tables are those of the schema builder), without a database.
std::vector<std::string> DesktopTableNames(const pugi::xml_document& templateDocument);

// Appends to every table the columns the templates do not describe, by table name (exact):
// "...LineGroupDetail": IDKEY, GroupIDKEY, TxnLineID; "DataExtDetail": IDKEY, GroupIDKEY,
// OwnerType; other "...Detail": IDKEY, GroupIDKEY; "JournalEntry": Name, TxnType; then
// CustomField1 to CustomField15 on every table. Text fields; a column that exists is passed
// over. Reports no failure.
void AddAccessDetailColumns(db::dao::Database& database);

// Gives every table (but the engine's own "MSys..." tables) one index on its first field
// named exactly ListID, TxnID or IDKEY, named like that field. Raises the first failure
// (com::ComError), leaving the indexes made so far.
void CreateAccessIndexes(db::dao::Database& database);

// The text width of a field made from `element`: the digits of the node that follows it
// (usually the annotation comment) read as one number V, the width being V + 1 for V from 1
// to 254 and 255 otherwise ("max length = 16" gives 17; no digits, or no next node, 255).
// Version notes ("v8.0") and repetition counts ("rep (1 or more)") are no lengths and are
// not read.
int DesktopFieldSize(const pugi::xml_node& element);

// The desktop field type (a DAO type number) of a template type word, compared exactly.
int DesktopFieldType(std::string_view typeWord);

}  // namespace corvalin::mirror
