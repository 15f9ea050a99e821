#pragma once
// Builds the tables of a mirror database from a response template: one main table for
// every record of the template that is a table of the catalogue, a detail table for every
// nested record kind, then the history table and the system tables (entity, items, terms,
// error_table, userconfig). The same walk serves the server databases (MySQL, SQL Server,
// Oracle) and the desktop database (SQLite), so every mirror has the same tables and
// columns; only type names, quoting and indexes differ by dialect.
//
// Tables that exist already are left as they are (their rows kept) and reported as kept;
// on Oracle with `overwrite` an existing main table is dropped and made anew.
//
// Where to start: SchemaBuilder(sink, options).BuildServerTables(edition, catalogue).
// Everything runs on the caller's thread; the catalogue is the caller's thread's.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "mirror/schema/column_types.h"
#include "mirror/schema/statement_sink.h"
#include "platform/qbxml/qbxml_data.h"

namespace corvalin::mirror {

class QBTable;
class QBTables;

struct SchemaBuildOptions {
    SchemaBuildOptions(db::Dialect dialect = db::Dialect::SQLServer, std::string databaseName = {},
                       bool clusteredIndexes = false, bool overwrite = false)
        : dialect(dialect),
          databaseName(std::move(databaseName)),
          clusteredIndexes(clusteredIndexes),
          overwrite(overwrite) {}

    db::Dialect dialect = db::Dialect::SQLServer;
    // The database the tables go into, made current with "Use" on MySQL and SQL Server; of a
    // "server\name" text the part after the last backslash. Unused on Oracle and SQLite.
    std::string databaseName;
    // Clustered indexes (SQL Server through its native client). Ignored on SQLite.
    bool clusteredIndexes = false;
    // Oracle: a main table that exists is dropped and created anew.
    bool overwrite = false;
};

// A statement the database refused without ending the build.
struct SchemaRefusal {
    std::string table;   // the table as the database lists it
    std::string reason;  // the driver's message
};

struct SchemaBuildReport {
    // Tables created by this build, in the order made.
    std::vector<std::string> created;
    // Tables whose CREATE TABLE the database refused, as a rule because they exist; they
    // are left as they were.
    std::vector<SchemaRefusal> kept;
    // Failures that were passed over and written to the log (a detail table that could not
    // be made, a timeout).
    std::vector<std::string> problems;
};

// Receives the lines the build writes to the library's log.
using SchemaLog = std::function<void(const std::string& line)>;

class SchemaBuilder {
  public:
    SchemaBuilder(StatementSink& sink, SchemaBuildOptions options, SchemaLog log = nullptr);

    // Builds the tables of the edition's built-in response template. The catalogue's
    // CreatedFlag marks are cleared first and set on each main table made or kept.
    // Throws com::ComError: the template's load errors, and every failure the error rules
    // do not pass over (a lost connection, a refused "Use", an Oracle table that exists
    // without `overwrite` ...). Tables made before a failure stay.
    SchemaBuildReport BuildServerTables(qbxml::Edition edition, QBTables& catalogue);
    // The same over a loaded template document (root QBXML, comments kept).
    SchemaBuildReport BuildServerTables(const pugi::xml_document& templateDocument,
                                        QBTables& catalogue);

    // The history table alone; an existing one keeps its rows. Reports nothing.
    void CreateHistoryTable();
    // The system tables alone. Refusals with 0x80040E14 (a table or index that exists) are
    // passed over; any other failure is raised.
    void CreateSystemTables();

    // What the builds of this object made and kept so far.
    const SchemaBuildReport& report() const { return report_; }

  private:
    struct TableWork;

    void CreateServerTable(const pugi::xml_node& messageSet, QBTables& catalogue);
    void BuildMainTable(const pugi::xml_node& response, const pugi::xml_node& record,
                        QBTable& table);
    void ExecuteMainCreate(TableWork& work);
    void ExecuteMainIndex(const TableWork& work);
    // The look-up index of each reference ListID column of a table just made (quoted names).
    void ExecuteReferenceIndexes(const std::string& table, const std::vector<std::string>& columns);
    void CreateDetailTable(const pugi::xml_node& response, const pugi::xml_node& nested);
    void CreateSubDetailTable(const pugi::xml_node& nested);

    // Sends a CREATE TABLE. On MySQL a table refused for its row size is sent once more as
    // a single-byte table with strict row checks off, since the templates' records are
    // wider than a multi-byte or strict InnoDB row allows.
    void ExecuteCreate(const std::string& sql);
    void Execute(const std::string& sql) { sink_.Execute(sql); }
    void Log(const std::string& line);

    StatementSink& sink_;
    SchemaBuildOptions options_;
    db::Dialect dialect_;
    SchemaLog log_;
    // Detail tables made in the current build, by name.
    std::set<std::string> createdDetails_;
    SchemaBuildReport report_;
};

// Clears CreatedFlag on every table of the catalogue.
void ResetCreatedFlags(QBTables& catalogue);
// The first table of the catalogue whose TableName equals `name` without regard to case;
// null when there is none.
std::shared_ptr<QBTable> FindTableByTableName(QBTables& catalogue, std::string_view name);

}  // namespace corvalin::mirror
