#pragma once
// The database writer: stores the records of a qbXML query response as rows of the mirror
// database. Every load, refresh and read-back of the system ends here.
//
//   DatabaseWriter writer;                         // bound to the thread's shared connection
//   connection->SetWriteMode(qbWriteReplace);
//   bool cancelled = false;
//   writer.Write(*response, "ADOCON", "invoice", total, 0, cancelled, startTime);
//
// Where the rows go. One row per record in its table, named by the schema builder's rules
// (platform/qbxml/mirror_names.h): fields become columns, a reference its _ListID and
// _FullName columns, an address block one prefixed column per part, any other aggregate one
// text column (its XML); a nested "...Ret" record a row of its detail table with IDKEY (the
// record's TxnID or ListID) and, for a line inside a line group, GroupIDKEY (the group's
// TxnLineID); custom fields (DataExtRet) a row of dataextdetail with OwnerType and the
// record's CustomField<n> column, n numbered as the updater reads them. Status stays empty.
// Records of an aggregate response (items, entities, terms) go to the aggregate table
// (ListID, FullName, TableName) and, when whole (they carry their EditSequence), to their
// own kind's table: the entity load's three-element records never replace full rows. Fields
// the mirror has no column for are passed over; text wider than its column is cut to the
// column's width where the database would refuse it (not on the desktop database).
//
// Write modes (the connection's WriteMode, or the argument of WriteTo):
//   1 replace   the table anew: its rows and their detail rows are removed, then the records
//               stored. Other tables' rows in a shared detail table stay.
//   2 append    add; a record whose key is there already replaces that row and its details,
//               so overlapping windows never duplicate.
//   3 refresh   as 2: the rows of the records' keys are replaced, details included.
//   4 re-read   as 3, also over a row that waits to be sent (the updater's read-back).
// Modes 1 to 3 never touch a row whose Status is pending ("ADD", "UPDATE", "UPDATEHO",
// "DELETE") or "ERROR", nor its detail rows: the record of that key is not stored. A table
// without a key column (company, dataextdef) is written anew in every mode.
//
// Atomic: one write is one transaction (a savepoint inside an open batch or a transaction
// the caller holds). A failure or a cancel leaves every table as it was before the write.
// A response whose status severity is "Error" raises (vbObjectError + its status code,
// source "QuickBooks", its message) before anything is touched; "Info" and "Warn" responses
// (status 1, no match) are stored, so a whole load of no records empties the table.
//
// Batch: with BatchFlag set, BeginBatch opens one transaction on the mirror database for
// the writes that follow until CommitBatch. A batch that is not committed is rolled back
// (RollbackBatch, or when the writer goes away).
//
// Progress: RecordProcessed2(CurrentRecord, TotalRecord, bCancel) is raised through the
// connection after each record (CurrentRecord counts from writtenBefore + 1); a handler that
// sets the flag stops the write, which is then rolled back and reports cancelled.
//
// Thread: a writer belongs to one thread, like the connections it uses.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "platform/com/ole_date.h"
#include "platform/qbxml/qbxml_data.h"

namespace corvalin::db {
class Connection;
}

namespace corvalin::accounting {

class QBConnection;
class WriterState;

// A custom-field definition of the company (a DataExtDefRet).
struct CustomFieldDefinition {
    std::string ownerID;                // "0" for the company's public custom fields
    std::string name;                   // DataExtName
    std::vector<std::string> assignTo;  // AssignToObject words: "Customer", "Item", ...
};

// The number n of the CustomField<n> column that holds the public custom field `name` of
// an owner object ("Customer", "Vendor", "Employee", "OtherName", "Item", ...): its place
// among the public definitions assigned to that object, in definition order (names compared
// without letter case); 0 when no such definition exists.
int CustomFieldNumber(const std::vector<CustomFieldDefinition>& definitions,
                      std::string_view ownerObject, std::string_view name);

// The definitions of a DataExtDefQueryRs response, in order.
std::vector<CustomFieldDefinition> ParseCustomFieldDefinitions(const pugi::xml_document& response);

// What one write did.
struct WriteSummary {
    int32_t records = 0;  // records stored (rows of their own tables)
    int64_t rows = 0;     // every row inserted: main, detail, custom-field and aggregate rows
    int32_t skipped = 0;  // records left out because their row waits to be sent
    int32_t kept = 0;     // rows a whole load left in place because they wait to be sent
    // The earliest TimeModified of the records left out because their row waits to be sent,
    // of those the company changed since the row was copied (another EditSequence).
    std::optional<com::OleDate> passedSince;
    bool cancelled = false;
    // The tables a whole load emptied and filled anew with none of their rows waiting to be
    // sent, so every row they hold is this write's; each with the detail tables whose rows
    // under its old rows went with them.
    struct Replaced {
        std::string table;
        std::vector<std::string> details;
    };
    std::vector<Replaced> replaced;
};

// Rows the database writers of this thread have inserted since the thread started (every
// write, committed or not): what a whole load or refresh cost in rows, for measurements.
int64_t RowsStoredOnThread();

// Progress of a write: CurrentRecord, TotalRecord, cancel flag.
using WriteProgress = std::function<void(int32_t, int32_t, bool&)>;

// The database source that stands for the connection handed to the shared connection.
inline constexpr const char* kHandedConnectionSource = "ADOCON";
// Source of the writer's own errors, and their numbers.
inline constexpr const char* kDatabaseWriterSource = "DatabaseWriter";
// The document is no qbXML response (no QBXML/QBXMLMsgsRs).
inline constexpr int32_t kErrWriterResponse = int32_t(0x80040000 + 2101);
// The mirror database lacks the table the records go to.
inline constexpr int32_t kErrWriterNoTable = int32_t(0x80040000 + 2102);
// A value does not suit its column (a Boolean column given "maybe").
inline constexpr int32_t kErrWriterValue = int32_t(0x80040000 + 2103);
// No mirror database to write to (nothing handed to the connection).
inline constexpr int32_t kErrWriterNoDatabase = int32_t(0x80040000 + 2104);
// A write mode outside 1-4 (invalid procedure call).
inline constexpr int32_t kErrWriterMode = 5;

class DatabaseWriter {
  public:
    // Bound to the thread's shared connection.
    DatabaseWriter();
    // Bound to `connection`; null makes a writer for WriteTo only.
    explicit DatabaseWriter(std::shared_ptr<QBConnection> connection);
    // Rolls back a batch that was not committed; raises nothing.
    ~DatabaseWriter();
    DatabaseWriter(const DatabaseWriter&) = delete;
    DatabaseWriter& operator=(const DatabaseWriter&) = delete;

    // Stores the records of `response` with the bound connection's write mode.
    //  - source: a desktop database file path, or "ADOCON" (or empty) for the open
    //    connection handed to the shared connection (SetDBConnection); a path is reached
    //    through that connection when it is open on the same file, else opened here.
    //  - mirrorTable: the mirror table (the catalogue's TableName); empty: each record's own
    //    table. An aggregate table (entity, items, terms) takes the records of its kinds.
    //  - totalRecords, writtenBefore: the progress counts of a load in several writes;
    //    totalRecords 0 means writtenBefore plus this response's records.
    //  - cancelled: set when a RecordProcessed2 handler cancelled (the write rolled back).
    //  - loadTime: when the load started; the rows do not keep it.
    // Failures: com::ComError (the response's error status; the database's errors unchanged;
    // kDatabaseWriterSource for a value that does not suit its column, a missing table or
    // no database to write to). Nothing of the write stays after a failure.
    void Write(const pugi::xml_document& response, const std::string& source,
               const std::string& mirrorTable, int32_t totalRecords, int32_t writtenBefore,
               bool& cancelled, com::OleDate loadTime);

    // The same on an explicit database and write mode, with progress reported to
    // `progress` (the bound connection's event is not raised). For callers that hold the
    // mirror connection themselves.
    WriteSummary WriteTo(const std::shared_ptr<db::Connection>& database, int32_t writeMode,
                         const pugi::xml_document& response, const std::string& mirrorTable,
                         int32_t totalRecords = 0, int32_t writtenBefore = 0,
                         const WriteProgress& progress = nullptr);

    // What the last write did.
    const WriteSummary& LastWrite() const;

    // Change batch. BeginBatch opens a transaction on the mirror database the next writes
    // use (the handed connection, or `database`) when BatchFlag is set, else does nothing;
    // an open batch stays open. CommitBatch commits an open batch (nothing when none).
    bool BatchFlag() const;
    void SetBatchFlag(bool value);
    void BeginBatch();
    void BeginBatch(const std::shared_ptr<db::Connection>& database);
    void CommitBatch();
    void RollbackBatch();
    bool BatchOpen() const;

    // Whether RecordProcessed2 is raised while records are stored (default True; the loads
    // set it before each request).
    bool ProgressEvents() const;
    void SetProgressEvents(bool value);

    // The edition whose element names the responses use, for WriteTo (Write takes the
    // bound connection's edition). Default US.
    qbxml::Edition Edition() const;
    void SetEdition(qbxml::Edition edition);

    // The company's custom-field definitions for numbering the CustomField<n> columns.
    // Unless set here, a bound writer asks the company for them (DataExtDefQueryRq) the
    // first time a response holds public custom fields, and again after the company file
    // changed; without them no CustomField<n> column is filled (the dataextdetail rows are
    // still written).
    void SetCustomFieldDefinitions(std::vector<CustomFieldDefinition> definitions);
    void ClearCustomFieldDefinitions();

    // Forgets the tables and columns read from the database (after the schema changed).
    void ResetSchemaCache();

  private:
    // The custom-field definitions in force: those set, else the company's (read once per
    // company file); null when there are none to be had.
    const std::vector<CustomFieldDefinition>* Definitions();

    std::shared_ptr<QBConnection> connection_;
    std::unique_ptr<WriterState> state_;
};

}  // namespace corvalin::accounting
