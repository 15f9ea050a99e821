#pragma once
// What the load tests share: a generated company file, a desktop (or MariaDB) mirror built
// from the US template, a connected RkDatabase, and a recorder of every qbXML request that
// reaches the company through the SDK-shaped request processor, whichever thread sends it
// (the ProcessorScript of tests/support).
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "mirror/engine/rk_database.h"
#include "platform/com/clock.h"
#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "tests/support/child_process.h"
#include "tests/support/processor_script.h"
#include "tests/support/temp_dir.h"

namespace corvalin::testing {

// The recorded table queries of a script (messages whose first request ends in "QueryRq",
// except the host and preferences queries of the connection and the custom-field
// definitions that the database writer reads).
std::vector<SentRequest> TableQueries(const ProcessorScript& script);

// The element names and values of a request element, in document order, as
// "Name=value" lines (aggregates as "Aggregate/Name=value"); attributes as "@name=value".
std::string RequestOutline(const std::string& messageText);

// The request text with the value of iteratorID replaced by "{ITERATOR}".
std::string WithoutIteratorId(std::string text);

// A fixture file's text (tests/fixtures/mirror_loads/<name>).
std::string Fixture(const std::string& name);

// Builds the tables of a US mirror into an open connection.
void BuildUSMirror(const std::shared_ptr<db::Connection>& connection, bool mysql,
                   const std::string& databaseName = "");

// Rows of a mirror table.
long RowCount(db::Connection& connection, const std::string& table);

// The error `call` raises; fails the test when it raises none.
com::ComError ErrorOf(const std::function<void()>& call);

std::string ReadFile(const std::filesystem::path& path);
// The texts of a log file's lines (date, level and source left out).
std::vector<std::string> LogFileLines(const std::filesystem::path& path);

// Makes a ManualClock the process clock while it lives (the engine and the company stand-in
// both read it).
class ManualClockScope {
  public:
    explicit ManualClockScope(com::OleDate now);
    ~ManualClockScope();
    com::ManualClock& clock() { return *clock_; }

  private:
    std::shared_ptr<com::ManualClock> clock_;
};

// One history row as the mirror holds it.
struct HistoryRow {
    std::string table;
    com::OleDate modified;
    std::string file;
};
std::vector<HistoryRow> HistoryRows(db::Connection& connection);

// One cv_log row: TableName, QBWFile, Operation, Result, RecordsProcessed.
struct LogRow {
    std::string table, file, operation, result;
    long records = 0;
    com::OleDate start, end;
};
std::vector<LogRow> LogRows(db::Connection& connection);

// Where the mirror's rows of `tables` differ from the company's records of the same kinds
// (by ListID or TxnID, else by count), one line per table; empty when they agree. Tables
// whose kind the company does not hold are passed over; of the custom-field definitions
// only the public ones count, as the loads ask for no others.
std::vector<std::string> CompareWithCompany(db::Connection& mirror, const std::string& companyPath,
                                            const std::vector<std::string>& tables);

// Adds a list entry to the company as a user would, made now: a copy of the top-level
// entry `sourceId` of `kind` under a new ListID and name. Returns the new ListID.
std::string AddCopyOfListEntry(const std::string& companyPath, const std::string& kind,
                               const std::string& sourceId, const std::string& name);
// The ids of a kind's top-level records (lists) or records (transactions), in store order.
std::vector<std::string> CompanyIds(const std::string& companyPath, const std::string& kind);

// One column of a mirror row found by its ListID or TxnID; Null when the row is missing.
com::Variant MirrorValue(db::Connection& mirror, const std::string& table,
                         const std::string& idColumn, const std::string& id,
                         const std::string& column);

class LoadsTest : public ::testing::Test {
  protected:
    // A generated company of about `size` records and a desktop mirror; the engine is
    // connected and has the mirror open.
    void SetUpLoads(int64_t size = 300);
    void SetUp() override { SetUpLoads(); }
    void TearDown() override;

    // The open mirror through a connection of the test's own.
    db::Connection& Mirror();
    // The company file's records of a kind (not deleted).
    long CompanyCount(const std::string& kind);
    // Sends the engine's log to a file of the test; LogLines reads it back (texts only).
    void CaptureLog();
    std::vector<std::string> LogLines();
    // Query names of the recorded requests, in order.
    std::vector<std::string> QueryNames();

    TempDir dir_;
    std::string companyPath_;
    std::string mirrorPath_;
    std::unique_ptr<ProcessorScript> recorder_;
    std::unique_ptr<mirror::RkDatabase> db_;
    std::shared_ptr<db::Connection> mirror_;
};

}  // namespace corvalin::testing

namespace corvalin::testing {

// Invoices that carry a change not yet written back, planted in a loaded mirror: one the
// user added (no company record has its TxnID) and company invoices the user changed, each
// with a Status of another spelling ("Add", " update", "UPDATEHO ", "delete", "Error") and
// a line row of the user's own. Every load must leave them (and their lines) as they are.
struct HeldInvoices {
    // Plants them; `companyInvoices` are TxnIDs of the company (at least four).
    static HeldInvoices Plant(db::Connection& mirror,
                              const std::vector<std::string>& companyInvoices);
    // What is missing or changed, one line each; empty when every row and line is there.
    std::vector<std::string> Missing(db::Connection& mirror) const;

    std::vector<std::pair<std::string, std::string>> rows;  // TxnID, Status
};

// Each kind of populate (one request, a date filter, iterator blocks, date windows, Append,
// every table, a scheduled task's options), each on a freshly loaded invoice table with
// HeldInvoices planted: they stay, and the log tells how many were kept.
void ExpectHeldRowsSurviveEveryLoad(
    const std::function<std::unique_ptr<mirror::RkDatabase>()>& session, db::Connection& mirror,
    const std::string& companyPath, const std::function<std::vector<std::string>()>& logLines);

// A row to add that the user gave a company invoice's key (a refused row, with a line of its
// own) never takes that record out of the mirror nor keeps its changes out: a refresh after
// the company changed the invoice, and a populate, store the company's record and its lines
// beside the user's row, which keeps its values and its line; once the user's row is gone,
// a populate stores the company's record alone. `later` moves the company's time on by a
// second or more.
void ExpectARecordSharingItsKeyWithARowToAddStays(
    const std::function<std::unique_ptr<mirror::RkDatabase>()>& session, db::Connection& mirror,
    const std::string& companyPath, const std::function<void()>& later);

// One populate of the documents that share detail tables (invoices, estimates, sales and
// purchase orders, bills, item receipts, credits, payments, checks, charges), in a company
// where an estimate and a sales order are each billed by two invoices and a purchase order is
// received by a bill and an item receipt: every link, application, item line and expense
// line the company's records hold is a row of its shared table under its own record's key;
// and so again after the orders are linked once more and the mirror refreshed. `later` moves
// the company's time on by a second or more.
void ExpectEveryNestedRecordUnderItsParent(
    const std::function<std::unique_ptr<mirror::RkDatabase>()>& session, db::Connection& mirror,
    const std::string& companyPath, const std::function<void()>& later);

// Two Populate Alls, into an empty mirror and then over its rows, where the company renames
// a vendor that bills name and an item that invoice lines name after those documents are
// loaded and before their lists are: each list's load carries the new name into every
// document and line naming the entry, and every other reference keeps its list's name.
void ExpectAListLoadedAfterItsDocumentsCarriesANameChangedBetween(
    const std::function<std::unique_ptr<mirror::RkDatabase>()>& session, db::Connection& mirror,
    const std::string& companyPath);

}  // namespace corvalin::testing
