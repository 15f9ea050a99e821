// Full loads of RkDatabase: one table, every table, and the request of one table, which
// chooses between one request, date windows and iterator blocks.
#include <algorithm>
#include <array>
#include <vector>

#include "mirror/engine/library_startup.h"
#include "mirror/engine/list_renames.h"
#include "mirror/engine/load_requests.h"
#include "mirror/engine/load_support.h"
#include "mirror/engine/rk_database.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/db/connection.h"
#include "platform/db/transaction_scope.h"

namespace corvalin::mirror {

namespace {

using namespace load;

// Lowest request version with iterators, and the size above which a table is iterated.
constexpr double kIteratorVersion = 5.0;
constexpr int32_t kIteratorThreshold = 100;

}  // namespace

bool RkDatabase::PopulateTable(int32_t table) {
    CheckState(true, true);
    std::shared_ptr<QBTable> entry = QBTables()->ItemByEnumVal(table);
    if (!entry) {
        com::RaiseError(com::ObjectError(kErrInvalidTable), kEngineSourceLower,
                        "Invalid table specified:");
    }
    if (!entry->CanSelect()) {
        com::RaiseError(com::ObjectError(kErrChildTable), kEngineSourceLower,
                        "Child tables cannot be selected.");
    }
    LogMessage(0, "Populate Table: " + entry->Name());
    std::string message = entry->Name();
    bool cancel = false;
    TablePopulate.Raise(message, cancel);
    if (cancel) return true;
    // A cancel left by an earlier operation must not end this load's waits.
    cancel_ = false;
    PrepareOwnTables();
    try {
        return PopulateOneTable(table);
    } catch (const com::ComError& e) {
        LogMessage(0, "Populate Error: " + e.description);
        com::RaiseError(e.number, std::string(), e.description);
    }
}

int32_t RkDatabase::PopulateAll() {
    CheckState(true, true);
    LogMessage(0, "Populate All");
    cancel_ = false;
    PrepareOwnTables();
    learnedNames_.emplace();
    // What the run's loads store is known once each is committed; inside a transaction the
    // caller holds, none is until the caller's commit, and every table is looked at.
    if (!connection_->InTransaction()) loadedRun_.emplace();
    loadedRunVersion_ = DataVersion();
    if (carryNames_ && loadedRun_) {
        try {
            loadedRun_->NoteEmptyTables(*connection_, ReferenceColumns(*connection_));
        } catch (const com::ComError&) {
            // Nothing known empty: every table is looked at as before.
            loadedRun_->whole.clear();
        }
    }
    struct LearnedEnd {
        std::optional<std::unordered_set<std::string>>& learned;
        std::optional<LoadedRun>& run;
        ~LearnedEnd() {
            learned.reset();
            run.reset();
        }
    } learnedEnd{learnedNames_, loadedRun_};
    // A copy of the entries, so that handlers may touch the catalogue.
    std::vector<std::shared_ptr<QBTable>> tables(QBTables()->begin(), QBTables()->end());
    for (const auto& table : tables) {
        if (table->TableName() == "transaction" && !enableTransactionTable_) continue;
        if (!(table->ParentName() == "Entity" || table->ParentName().empty())) continue;
        if (!table->CanSelect()) continue;
        std::string message = table->Name();
        bool cancel = false;
        TablePopulate.Raise(message, cancel);
        if (cancel) break;
        if (PopulateOneTable(table->EnumValue())) break;
    }
    CheckpointDesktop();
    return 0;
}

int64_t RkDatabase::DataVersion() {
    // SQLite counts the commits of other connections; a server tells no such thing.
    if (!connection_ || connection_->dialect() != db::Dialect::SQLite) return 0;
    try {
        auto rs = connection_->OpenRecordset("PRAGMA data_version", {}, db::adOpenForwardOnly,
                                             db::adLockReadOnly);
        return rs->Eof() ? -1 : int64_t(rs->Fields(0L).Value().ToLong());
    } catch (const com::ComError&) {
        return -1;
    }
}

void RkDatabase::CheckpointDesktop() {
    if (databaseType_ != Access2000 || !connection_) return;
    // The pages this load left in the write-ahead log go to the database file now, so that
    // the next operation's commit does not pay for them. Every load is committed already; a
    // checkpoint that cannot run (a reader holds the log) is left to a later commit.
    try {
        connection_->Execute("PRAGMA wal_checkpoint(PASSIVE)");
    } catch (const com::ComError&) {
    }
}

bool RkDatabase::PopulateOneTable(int32_t table) {
    PrepareWriter();
    const com::OleDate start = Now();
    // The log row tells of this load only, however early it stops.
    currentRecordCount_ = 0;
    // The writer stores into this session's database, inside the load's transaction.
    mQBConn->SetDBConnection(connection_);
    bool cancelled = false;
    const std::string text = TableText(table);
    int64_t heldKept = 0;
    // The history row's time: no later than the change of a record the load left out.
    com::OleDate windowStart = start;
    // Each request of the load (Bill Payment's two kinds are two) counts its own.
    auto request = [&](int32_t kind) {
        heldRows_ = HeldRows();
        const bool stopped = PopulateTableRequest(kind);
        heldKept += heldRows_.kept;
        windowStart = std::min(windowStart, HeldWindowStart(start));
        return stopped;
    };
    // The names the mirror has known its entries by are kept from the first load on; on a
    // server the table cannot be made inside the load's transaction.
    try {
        if (carryNames_) EnsureKnownNames(*connection_);
    } catch (const com::ComError&) {
    }
    {
        // Why a load is atomic: a divided load replaces the table with its first block and appends
        // the rest, and the history row that a refresh reads is written at the end. Stopped half
        // way (a cancel, a failure, a killed process), the table would hold only its first blocks
        // under the earlier load's history date, and a refresh would never ask for the rest. So a
        // whole load (every block or window and its history rows) is one transaction on the mirror
        // connection, which the writer's statements join: SQLite and InnoDB both take one long
        // write transaction well, it costs no copy of the table, and a killed process leaves the
        // earlier load as it was. Inside a transaction the caller holds (a refresh's change batch)
        // the load is a savepoint of it instead.
        db::TransactionScope scope(*connection_, "cv_load");
        std::shared_ptr<QBTable> entry = QBTables()->Item(std::string_view(text));
        // The names the load brings are carried into the rows that name its entries
        // (documents are not read again when an entry is renamed, and a list may be loaded
        // after its documents).
        if (carryNames_) {
            renameCarry_.emplace(/*wholeLoad=*/true, learnedNames_ ? &*learnedNames_ : nullptr,
                                 loadedRun_ ? &*loadedRun_ : nullptr);
        }
        const CarryEnd carryEnd{renameCarry_};
        if (table == kTableBillPayment) {
            cancelled = request(kTableBillPaymentCheck);
            if (!cancelled) cancelled = request(kTableBillPaymentCreditCard);
        } else {
            cancelled = request(table);
        }
        if (cancelled) {
            // A cancelled load keeps the earlier one whole, with its history row.
            scope.Rollback();
        } else {
            // Another connection's commit since the run's last one may have written any table:
            // what the run stored is no longer all its tables hold.
            if (loadedRun_) {
                const int64_t version = DataVersion();
                if (version < 0 || version != loadedRunVersion_) *loadedRun_ = LoadedRun();
            }
            CarryRenames(heldKept > 0);
            PopulateHistory(entry->TableName(), windowStart);
            // The tables this load filled besides its own were loaded now too: a refresh and
            // the database pane read each table's own row.
            for (const std::string& member : MembersLoadedWith(*QBTables(), *entry)) {
                PopulateHistory(member, windowStart);
            }
            scope.Commit();
            // Only what is committed for good: not a savepoint of a transaction the caller
            // holds, which may still be undone.
            if (renameCarry_ && !connection_->InTransaction()) {
                if (learnedNames_) {
                    std::unordered_set<std::string> learned = renameCarry_->TakeLearned();
                    learnedNames_->merge(learned);
                }
                if (loadedRun_) loadedRun_->Merge(renameCarry_->TakeLoaded());
            }
        }
    }
    if (!cancelled && heldKept > 0) {
        LogMessage(0, text + ": kept " + std::to_string(heldKept) +
                          " rows with changes not yet written back");
    }
    // After the load's transaction: the first log row of a session may create the log
    // table, which a server would take as the end of the transaction.
    WriteLogRow(text, companyPath_, "Populate", cancelled ? "Cancelled" : "Success", start, Now(),
                currentRecordCount_, connection_);
    return cancelled;
}

bool RkDatabase::PopulateTableRequest(int32_t table) {
    const com::OleDate requestStart = Now();
    std::shared_ptr<QBTable> entry =
        QBTables()->Item(std::string_view(RemoveSpaces(TableText(table))));
    const std::string tableName = entry->TableName();
    const std::string requestName = QueryRequestName(table, entry->ObjectType());
    if (!entry->CanSelect()) {
        RaiseTableError("This table is not support by your version of QuickBooks");
    }
    const bool online = CurrentThreadState().online;
    if (!online) {
        if (chunkByDate_ && entry->IsTxn()) {
            if (!startTxnDate_.IsSet() || !endTxnDate_.IsSet()) {
                com::RaiseError(com::ObjectError(0), kEngineSource,
                                "Date chunking requires a start and end date");
            }
            int32_t unused = 0;
            return PopulateByDateChunks(*entry, tableName, requestName, unused, requestStart);
        }
        if (com::Val(mQBConn->RequestVersionText()) >= kIteratorVersion &&
            !NeverInBlocks(tableName)) {
            int32_t count = CountRecords(requestName, *entry);
            if (count > kIteratorThreshold) {
                return DoBlockPopulate(*entry, tableName, requestName, count, requestStart);
            }
        }
    }

    accounting::XMLBuilder builder;
    builder.Reset();
    AddWholeTableQuery(builder, *entry, requestName, {dateMacro_, startTxnDate_, endTxnDate_},
                       online);
    std::shared_ptr<pugi::xml_document> response = builder.Send();

    currentRecordCount_ = ResponseRecordCount(*response);
    mQBConn->SetWriteMode(append_ ? accounting::qbWriteAppend : accounting::qbWriteReplace);
    return StoreResponse(*response, tableName, currentRecordCount_, 0, requestStart);
}

}  // namespace corvalin::mirror
