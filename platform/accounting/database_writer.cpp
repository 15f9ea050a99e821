/*
 * Chooses the mirror connection a response is written on, gathers the settings of that write and
 * hands both to writer::RunWrite, which stores the rows. What must outlast one write, such as the
 * schema cache, a connection opened here, an open batch and the custom-field definitions, is kept
 * in WriterState. Write takes its database and mode from the bound connection, WriteTo from its
 * arguments; both end in the same call and leave their summary for LastWrite. A batch needs
 * SetBatchFlag(true) before BeginBatch, and CommitBatch before the writer goes away.
 */
#include "platform/accounting/database_writer.h"

#include <cctype>
#include <optional>

#include "platform/accounting/database_writer_session.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/log_writer.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/connection_string.h"

namespace corvalin::accounting {
namespace {

using text::EqualsNoCase;

// A definition without an OwnerID element reads as an empty string here and counts as public, just
// like "0".
bool IsPublic(std::string_view ownerID) {
    return ownerID.empty() || ownerID == "0";
}

}  // namespace

// Counts only public assignments to the owner object, so other definitions take up no number. With
// public A for Customer, B for Vendor and C for Customer, C is 2 for Customer although it stands
// third in the list, and B asked for Customer gives 0. The order of the definitions therefore
// decides the column.
int CustomFieldNumber(const std::vector<CustomFieldDefinition>& definitions,
                      std::string_view ownerObject, std::string_view name) {
    int number = 0;
    for (const CustomFieldDefinition& definition : definitions) {
        if (!IsPublic(definition.ownerID)) continue;
        for (const std::string& object : definition.assignTo) {
            if (!EqualsNoCase(object, ownerObject)) continue;
            ++number;
            if (EqualsNoCase(definition.name, name)) return number;
        }
    }
    return 0;
}

std::vector<CustomFieldDefinition> ParseCustomFieldDefinitions(const pugi::xml_document& response) {
    std::vector<CustomFieldDefinition> definitions;
    // Missing nodes are empty in pugixml, so a document without this path gives an empty list, not
    // an error. The responses are searched whatever their element name.
    for (pugi::xml_node r : response.child("QBXML").child("QBXMLMsgsRs").children()) {
        for (pugi::xml_node def : r.children("DataExtDefRet")) {
            CustomFieldDefinition d;
            d.ownerID = def.child_value("OwnerID");
            d.name = def.child_value("DataExtName");
            for (pugi::xml_node object : def.children("AssignToObject")) {
                d.assignTo.emplace_back(object.child_value());
            }
            definitions.push_back(std::move(d));
        }
    }
    return definitions;
}

// What a writer keeps between writes.
class WriterState {
  public:
    std::unique_ptr<writer::MirrorSchema> schema;
    // A connection the writer opened itself (a file path it was given), and what it opened.
    std::shared_ptr<db::Connection> own;
    // The text `own` was opened with; a write that names the same text again reuses the
    // connection.
    std::string ownTarget;
    // The connection whose transaction this writer began itself; null when there is none, also
    // when the caller's transaction serves as the batch.
    std::shared_ptr<db::Connection> batch;
    bool batchFlag = false;
    bool progressEvents = true;
    qbxml::Edition edition = qbxml::Edition::US;
    // Set by the caller. An empty list counts as set too and keeps the company from being asked.
    std::optional<std::vector<CustomFieldDefinition>> definitions;
    std::vector<CustomFieldDefinition> companyDefinitions;
    std::string companyDefinitionsPath;
    // True once the query was tried, even if it failed.
    bool companyDefinitionsRead = false;
    WriteSummary last;

    // Keeps the schema of one connection at a time: going to another connection and back builds it
    // anew. The reference holds until the next such change or ResetSchemaCache.
    writer::MirrorSchema& SchemaFor(const std::shared_ptr<db::Connection>& connection) {
        if (!schema || !schema->Serves(connection)) {
            schema = std::make_unique<writer::MirrorSchema>(connection);
        }
        return *schema;
    }
};

DatabaseWriter::DatabaseWriter() : DatabaseWriter(LibraryRoot::ForThread()->SharedConnection()) {}

DatabaseWriter::DatabaseWriter(std::shared_ptr<QBConnection> connection)
    : connection_(std::move(connection)), state_(std::make_unique<WriterState>()) {}

// RollbackBatch swallows its failures, so no exception leaves the destructor, which would end the
// program.
DatabaseWriter::~DatabaseWriter() {
    RollbackBatch();
}

namespace {

std::shared_ptr<db::Connection> OpenConnection(const std::string& target, bool desktopPath) {
    auto connection = std::make_shared<db::Connection>();
    // A bare path opens as a desktop database once a desktop provider is named.
    if (desktopPath) connection->SetProvider("Microsoft.ACE.OLEDB.12.0");
    connection->Open(target);
    return connection;
}

// Whether an open connection is the desktop file `path`: the file its connection string
// names, read as a setting (a path holding '"' or ';' is quoted there), or the string
// itself when it is a bare path. Another connection to the same file would wait on this
// one's transaction.
bool ConnectionNamesFile(const db::Connection& connection, const std::string& path) {
    const std::string& text = connection.ConnectionString();
    if (text == path) return true;
    try {
        const auto settings = db::ParseConnectionString(text);
        for (const char* key : {"Data Source", "Database", "DBQ"}) {
            if (auto file = db::FindSetting(settings, key); file && *file == path) return true;
        }
    } catch (const com::ComError&) {
        // Not a settings list: compared as it stands below.
    }
    return text.find(path) != std::string::npos;
}

}  // namespace

void DatabaseWriter::Write(const pugi::xml_document& response, const std::string& source,
                           const std::string& mirrorTable, int32_t totalRecords,
                           int32_t writtenBefore, bool& cancelled, com::OleDate /*loadTime*/) {
    cancelled = false;
    if (!connection_) {
        com::RaiseError(kErrWriterNoDatabase, kDatabaseWriterSource,
                        "This writer is bound to no connection.");
    }
    // Which database: the connection handed over, or the file the source names.
    std::shared_ptr<db::Connection> database = connection_->DBConnection();
    // An empty source means the handed connection, as "ADOCON" in any letter case does.
    const bool handed = source.empty() || EqualsNoCase(source, kHandedConnectionSource);
    const bool handedOpen = database && database->State() == db::adStateOpen;
    // Nothing open was handed over, but the bound connection may still hold a connection string,
    // which is opened here as it stands.
    if (handed && !handedOpen) {
        const std::string text = connection_->DBConnectionString();
        if (text.empty()) {
            com::RaiseError(kErrWriterNoDatabase, kDatabaseWriterSource,
                            "No mirror database has been handed to the connection.");
        }
        if (!state_->own || state_->ownTarget != text) {
            // The target is noted only after the open succeeded, so a failed open leaves the
            // former connection and its text matching.
            state_->own = OpenConnection(text, false);
            state_->ownTarget = text;
        }
        database = state_->own;
    } else if (!handed && !(handedOpen && ConnectionNamesFile(*database, source))) {
        // The source is a file the handed connection is not open on. The write then runs on the
        // writer's own connection, outside a batch begun on the handed one.
        if (!state_->own || state_->ownTarget != source) {
            state_->own = OpenConnection(source, true);
            state_->ownTarget = source;
        }
        database = state_->own;
    }

    writer::SessionSettings settings;
    settings.mode = connection_->WriteMode();
    settings.edition = connection_->IsUSVersion() ? qbxml::Edition::US : qbxml::Edition::Canada;
    settings.totalRecords = totalRecords;
    settings.writtenBefore = writtenBefore;
    if (state_->progressEvents) {
        std::shared_ptr<QBConnection> connection = connection_;
        settings.progress = [connection](int32_t current, int32_t total, bool& cancel) {
            // The flag is only ever raised here, so a handler that does not cancel leaves an
            // earlier cancel standing.
            if (connection->RaiseRecordProcessed2(current, total)) cancel = true;
        };
    }
    // Passed as a function, not as a list, so the company is queried only when the write asks for
    // the definitions.
    settings.definitions = [this] { return Definitions(); };
    std::shared_ptr<QBConnection> connection = connection_;
    settings.note = [connection](const std::string& text) {
        connection->GetLogWriter()->Write(1, text);
    };
    // Cleared first, so that after a write that throws LastWrite shows an empty summary and not
    // the one before.
    state_->last = WriteSummary();
    state_->last = writer::RunWrite(state_->SchemaFor(database), response, mirrorTable, settings);
    cancelled = state_->last.cancelled;
}

WriteSummary DatabaseWriter::WriteTo(const std::shared_ptr<db::Connection>& database,
                                     int32_t writeMode, const pugi::xml_document& response,
                                     const std::string& mirrorTable, int32_t totalRecords,
                                     int32_t writtenBefore, const WriteProgress& progress) {
    if (!database || database->State() != db::adStateOpen) {
        com::RaiseError(kErrWriterNoDatabase, kDatabaseWriterSource,
                        "The mirror database connection is not open.");
    }
    if (writeMode < qbWriteReplace || writeMode > qbWriteReread) {
        com::RaiseError(kErrWriterMode, kDatabaseWriterSource,
                        "Write mode " + std::to_string(writeMode) + " is none of 1 to 4.");
    }
    writer::SessionSettings settings;
    settings.mode = writeMode;
    settings.edition = state_->edition;
    settings.totalRecords = totalRecords;
    settings.writtenBefore = writtenBefore;
    if (state_->progressEvents) settings.progress = progress;
    settings.definitions = [this] { return Definitions(); };
    // A writer bound to no connection has no log to write to, so its notes are left unset.
    if (connection_) {
        std::shared_ptr<QBConnection> connection = connection_;
        settings.note = [connection](const std::string& text) {
            connection->GetLogWriter()->Write(1, text);
        };
    }
    state_->last = WriteSummary();
    state_->last = writer::RunWrite(state_->SchemaFor(database), response, mirrorTable, settings);
    return state_->last;
}

namespace {
// Runs on for the life of the thread and is never reset here. The cost of one load is the
// difference of two readings: 100 before and 350 after make 250 rows.
thread_local int64_t storedRowsOnThread = 0;
}  // namespace

namespace writer {
void CountStoredRows(int64_t rows) {
    storedRowsOnThread += rows;
}
}  // namespace writer

int64_t RowsStoredOnThread() {
    return storedRowsOnThread;
}

const WriteSummary& DatabaseWriter::LastWrite() const {
    return state_->last;
}

bool DatabaseWriter::BatchFlag() const {
    return state_->batchFlag;
}

void DatabaseWriter::SetBatchFlag(bool value) {
    state_->batchFlag = value;
}

void DatabaseWriter::BeginBatch() {
    // Tested before the connection, so with the flag off or a batch open the call does nothing,
    // even on an unbound writer.
    if (!state_->batchFlag || state_->batch) return;
    if (!connection_) {
        com::RaiseError(kErrWriterNoDatabase, kDatabaseWriterSource,
                        "This writer is bound to no connection.");
    }
    std::shared_ptr<db::Connection> database = connection_->DBConnection();
    if (!database || database->State() != db::adStateOpen) {
        com::RaiseError(kErrWriterNoDatabase, kDatabaseWriterSource,
                        "No open mirror database has been handed to the connection.");
    }
    BeginBatch(database);
}

void DatabaseWriter::BeginBatch(const std::shared_ptr<db::Connection>& database) {
    if (!state_->batchFlag || state_->batch) return;
    if (!database || database->State() != db::adStateOpen) {
        com::RaiseError(kErrWriterNoDatabase, kDatabaseWriterSource,
                        "The mirror database connection is not open.");
    }
    // A transaction the caller holds already is the batch's; it stays the caller's.
    if (database->InTransaction()) return;
    database->BeginTrans();
    // Recorded only after BeginTrans succeeded, so a failed begin leaves no batch to commit or
    // roll back.
    state_->batch = database;
}

void DatabaseWriter::CommitBatch() {
    // The batch is let go before the commit. If the commit throws, BatchOpen is already false and
    // a later RollbackBatch does nothing.
    std::shared_ptr<db::Connection> batch = std::move(state_->batch);
    state_->batch.reset();
    if (batch && batch->InTransaction()) batch->CommitTrans();
}

void DatabaseWriter::RollbackBatch() {
    std::shared_ptr<db::Connection> batch = std::move(state_->batch);
    state_->batch.reset();
    if (!batch) return;
    try {
        // The transaction may have ended on the connection already; then there is nothing to roll
        // back.
        if (batch->InTransaction()) batch->RollbackTrans();
    } catch (...) {
        // Nothing more can be done for a batch whose connection failed.
    }
}

bool DatabaseWriter::BatchOpen() const {
    // Also false when BeginBatch found a transaction the caller holds; CommitBatch then leaves
    // that one alone.
    return state_->batch != nullptr;
}

bool DatabaseWriter::ProgressEvents() const {
    return state_->progressEvents;
}

void DatabaseWriter::SetProgressEvents(bool value) {
    state_->progressEvents = value;
}

qbxml::Edition DatabaseWriter::Edition() const {
    return state_->edition;
}

void DatabaseWriter::SetEdition(qbxml::Edition edition) {
    state_->edition = edition;
}

void DatabaseWriter::SetCustomFieldDefinitions(std::vector<CustomFieldDefinition> definitions) {
    state_->definitions = std::move(definitions);
}

void DatabaseWriter::ClearCustomFieldDefinitions() {
    state_->definitions.reset();
    state_->companyDefinitions.clear();
    // Clearing this mark is enough to force a new query, so the remembered path may stay.
    state_->companyDefinitionsRead = false;
}

void DatabaseWriter::ResetSchemaCache() {
    state_->schema.reset();
}

// The pointer leads into the writer's state, so setting or clearing the definitions, or a later
// call that reads another company, changes what it shows.
const std::vector<CustomFieldDefinition>* DatabaseWriter::Definitions() {
    if (state_->definitions) return &*state_->definitions;
    if (!connection_ || !connection_->IsOpen()) return nullptr;
    const std::string path = connection_->CompanyPath();
    // Only the last company is remembered: A, then B, then A again makes three queries.
    if (!state_->companyDefinitionsRead || state_->companyDefinitionsPath != path) {
        // Marked before the query, so a company that refuses it is not asked again at each write.
        // The empty list stands until the path changes or ClearCustomFieldDefinitions is called.
        state_->companyDefinitionsRead = true;
        state_->companyDefinitionsPath = path;
        state_->companyDefinitions.clear();
        try {
            XMLBuilder builder(connection_);
            builder.BeginRequest("DataExtDefQueryRq", "", "", "");
            builder.AddElement("OwnerID", "0");
            builder.EndRequest("DataExtDefQueryRq");
            state_->companyDefinitions = ParseCustomFieldDefinitions(*builder.Send());
        } catch (const com::ComError& e) {
            // The rows are stored all the same; only the numbered columns stay empty.
            connection_->GetLogWriter()->Write(
                1, std::string("Custom field definitions could not be read: ") + e.what());
        }
    }
    // After a failed query this is an empty list, not null, so CustomFieldNumber finds nothing in
    // it and gives 0.
    return &state_->companyDefinitions;
}

}  // namespace corvalin::accounting
