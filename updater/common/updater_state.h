#pragma once
// The updater's module state: one UpdaterThreadState per thread that uses the library.
//
// The first use on a thread runs the library's start-up: it takes the thread's root object
// of the accounting library, makes sure the log folder "Dravenhollow/QRP/Logs" exists under
// the common data folder (failures ignored) and marks in the mirror engine's table
// catalogue of the thread which kinds of update each table supports (DBUpdateMode). A
// failure of the root object is raised to whoever asked first, and the start-up runs
// again on the next use.
//
// Every object of the library touches the state when it is made, so the start-up has run
// before a caller holds one. The writers and the shared routines read and write the state
// of their own thread only; nothing here is locked.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/accounting/database_writer.h"
#include "updater/common/company_lists.h"

namespace corvalin::accounting {
class LibraryRoot;
class QBConnection;
}  // namespace corvalin::accounting
namespace corvalin::db {
class Connection;
}

namespace corvalin::updater {

class DatabaseMaster;

struct UpdaterThreadState {
    // The start-up of the library on this thread.
    UpdaterThreadState();
    ~UpdaterThreadState();

    // The mirror database connection; made unopened on first use (DbConnection()).
    std::shared_ptr<db::Connection> dbConnection;
    // The open company-file connection handed over by DatabaseMaster; kept until replaced.
    std::shared_ptr<accounting::QBConnection> qbConnection;
    // The DatabaseMaster made last on this thread: the writers raise their progress through
    // it and the status routines read its SetStatusError. Keeps it alive until replaced.
    std::shared_ptr<DatabaseMaster> currentMaster;

    // Dialect flags of the mirror database (at most one is set; neither: desktop or SQL
    // Server).
    bool isOracle = false;
    bool usesBackticks = false;
    // Table customer has billaddress_province (Canadian address columns).
    bool hasProvinceColumns = false;

    // Error rows counted by LogError since a writer reset it.
    int32_t errorCount = 0;
    // The one trace folder of the thread (DatabaseMaster.TracePath and every writer's
    // DebugPath); empty: no trace files.
    std::string tracePath;

    // Thread copies of DatabaseMaster's options.
    bool setStatusError = false;
    bool refreshAfterUpdate = false;
    bool autoAssignInvNum = false;

    // Custom-field names, in definition order, cached when the company-file connection is
    // handed over: of items (transaction lines), customers and vendors (transaction
    // headers). CustomField<n> holds the field named by entry n (counting from 1).
    std::vector<std::string> itemCustomFieldNames;
    std::vector<std::string> customerCustomFieldNames;
    std::vector<std::string> vendorCustomFieldNames;
    // The company's custom-field definitions, cached at the same time (list records number
    // their CustomField<n> columns by them).
    std::vector<accounting::CustomFieldDefinition> customFieldDefinitions;
    // Lists whose query cannot filter on a ListID or a name (templates), read whole on the
    // first look-up after the connection was handed over.
    std::vector<WholeList> wholeLists;

    // The thread's root object of the accounting library.
    std::shared_ptr<accounting::LibraryRoot> libraryRoot;
    // The updater's log folder (it may be missing when it could not be made).
    std::filesystem::path logFolder;

    // The owner id of the write-back's intents made through the mirror connection
    // `intentOwnerOf` (intent_table.h), whose session lock that connection holds.
    std::string intentOwner;
    std::weak_ptr<db::Connection> intentOwnerOf;

    // The database writer that stores the records read back after a write, kept while it
    // serves the same company connection and the same mirror catalogue (the connection's
    // tables version): what it learnt of the mirror's tables is learnt once per run, not
    // once per record.
    std::shared_ptr<accounting::DatabaseWriter> readBackWriter;
    std::weak_ptr<accounting::QBConnection> readBackCompany;
    std::weak_ptr<db::Connection> readBackMirror;
    uint64_t readBackTablesVersion = 0;

    // The thread's mirror connection, made (unopened) when there is none.
    std::shared_ptr<db::Connection> DbConnection();
};

// The calling thread's state, starting the library on this thread when needed.
UpdaterThreadState& UpdaterState();
// The state when the library has started on this thread, else null.
UpdaterThreadState* UpdaterStateIfStarted();

// The marks the start-up sets on the thread's catalogue: catalogue key and
// qbDBUpdateSupport bits. In the order they are set.
struct TableUpdateMark {
    const char* key;
    int32_t mode;
};
const std::vector<TableUpdateMark>& TableUpdateMarks();

// Sets the marks on the thread's catalogue. The first key the catalogue lacks (or any
// other failure) ends the marking silently; the later tables keep their marks.
void SetTableUpdateModes();

}  // namespace corvalin::updater
