// Refresh of RkDatabase: the records modified since each table's last load, found in the
// history table, loaded inside the database writer's change batch.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

#include "mirror/engine/library_startup.h"
#include "mirror/engine/list_renames.h"
#include "mirror/engine/load_requests.h"
#include "mirror/engine/load_support.h"
#include "mirror/engine/rk_database.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"

namespace corvalin::mirror {

namespace {

using namespace load;

using text::Upper;

// Whether a history row's table name stands for the table refreshed (both upper case).
bool HistoryNameMatches(const std::string& wanted, const std::string& row) {
    return row == wanted || (wanted == "BILLPAYMENT" && row == "BILLPAYMENTCHECK") ||
           (wanted == "TRANSACTION" && row == "[TRANSACTION]") ||
           (wanted == "CURRENCY" && row == "[CURRENCY]");
}

com::OleDate Midnight(com::OleDate d) {
    return com::OleDate(std::floor(d.value()));
}

// Clears the shared connection's trace file when the refresh request ends, however it ends.
class TraceReset {
  public:
    TraceReset(accounting::QBConnection& connection, bool active)
        : connection_(connection), active_(active) {}
    ~TraceReset() {
        if (active_) connection_.SetTraceFilePath(std::string());
    }

  private:
    accounting::QBConnection& connection_;
    bool active_;
};

}  // namespace

void RkDatabase::BeginDynamicRefresh() {
    PrepareOwnTables();
    BeginWriterBatch();
}

com::Variant RkDatabase::CommitDynamicRefresh() {
    CommitWriterBatch();
    return com::Variant();
}

int32_t RkDatabase::RefreshAll() {
    CheckState(true, true);
    LogMessage(0, "Refresh All");
    cancel_ = false;
    refreshAll_ = true;
    struct ClearMark {
        RkDatabase& db;
        ~ClearMark() {
            db.refreshAll_ = false;
            db.historySnapshot_.reset();
            db.refreshRows_.reset();
        }
    } clearMark{*this};
    BeginDynamicRefresh();
    // A refresh that stops early takes back what its batch wrote, history rows included, so
    // that no later write of the session runs inside a batch nobody commits; the next
    // refresh asks for the same changes again.
    try {
        // The history is read once for the whole refresh rather than once per table; the
        // rows this refresh writes are kept in step with it (PopulateHistory).
        historySnapshot_ = ReadHistory("", {});
        refreshRows_.emplace();
        for (const HistoryRow& row : *historySnapshot_) ++refreshRows_->rowsAtStart[row.name];
        std::vector<std::shared_ptr<QBTable>> tables(QBTables()->begin(), QBTables()->end());
        for (const auto& table : tables) {
            if (table->TableName() == "transaction" && !enableTransactionTable_) continue;
            if (!(table->ParentName().empty() || table->ParentName() == "Entity")) continue;
            if (!table->CanSelect()) continue;
            std::string message = table->Name();
            bool cancel = false;
            TablePopulate.Raise(message, cancel);
            if (!cancel) {
                RefreshTable(table->EnumValue());
                cancel = cancel_;
            }
            if (cancel) {
                RollbackWriterBatch();
                return 0;
            }
        }
        WriteRefreshRows();
    } catch (...) {
        RollbackWriterBatch();
        throw;
    }
    // No checkpoint of its own: a refresh leaves a few hundred scattered pages in the log,
    // which SQLite's automatic checkpoint copies when the log has grown past its limit,
    // once for several refreshes (a page changed by each is copied once).
    CommitDynamicRefresh();
    return 0;
}

int32_t RkDatabase::RefreshTable(int32_t table) {
    CheckState(true, true);
    const com::OleDate start = Now();
    const std::string text = TableText(table);
    std::shared_ptr<QBTable> entry = QBTables()->Item(std::string_view(text));
    const std::string tableName = entry->TableName();
    LogMessage(0, "Refresh Table: " + tableName);
    cancel_ = false;

    // The time of the table's last load from this company file.
    std::optional<com::OleDate> lastLoad;
    const std::string company = Upper(mQBConn->CompanyPath());
    const std::string wanted = Upper(tableName);
    auto findLoad = [&](const std::vector<HistoryRow>& rows) {
        for (const HistoryRow& row : rows) {
            if (Upper(row.file) != company) continue;
            if (!HistoryNameMatches(wanted, Upper(row.name))) continue;
            lastLoad = row.modified.ToDate();
            break;
        }
    };
    if (historySnapshot_) {
        findLoad(*historySnapshot_);
    } else {
        // Only the rows that can match: reading the whole history for each table made a
        // refresh of few changes cost a scan per table.
        std::vector<com::Variant> names{com::Variant(wanted)};
        if (wanted == "BILLPAYMENT") names.emplace_back("BILLPAYMENTCHECK");
        if (wanted == "TRANSACTION" || wanted == "CURRENCY") names.emplace_back("[" + wanted + "]");
        std::string markers = "?";
        for (size_t i = 1; i < names.size(); ++i) markers += ", ?";
        findLoad(ReadHistory(" WHERE UPPER(TableName) IN (" + markers + ")", names));
    }
    if (!lastLoad) {
        mQBConn->SetWriteMode(accounting::qbWriteReplace);
        LogMessage(
            0, "No history entry found for table: " + tableName + " performing a full populate.");
        if (!tracePath_.empty()) tracePath_.clear();
        PopulateOneTable(table);
        return 0;
    }

    const com::OleDate fromDate = ignoreTimeOnRefresh_
                                      ? Midnight(*lastLoad).AddDays(-1)
                                      : lastLoad->AddSeconds(-double(refreshOverlapSeconds_));
    if (Now() <= fromDate) return 0;
    const bool ownBatch = !refreshAll_;
    if (ownBatch) BeginDynamicRefresh();

    bool cancelled = false;
    try {
        if (table == kTableBillPayment) {
            com::OleDate checks = Now(), cards = Now();
            cancelled = RefreshOneTable(kTableBillPaymentCheck, fromDate, &checks);
            if (!cancelled) {
                cancelled = RefreshOneTable(kTableBillPaymentCreditCard, fromDate, &cards);
            }
            if (!cancelled)
                NoteRefreshHistory(entry->TableName(), std::min({Now(), checks, cards}));
        } else {
            cancelled = RefreshOneTable(table, fromDate);
        }
    } catch (...) {
        // A failed lone refresh leaves no batch open behind it.
        if (ownBatch) RollbackWriterBatch();
        throw;
    }
    cancel_ = cancelled;
    NoteRefreshLogRow(tableName, cancelled ? "Cancelled" : "Success", start, Now(),
                      currentRecordCount_);
    if (!refreshAll_) CommitDynamicRefresh();
    return 0;
}

com::OleDate RkDatabase::HeldWindowStart(com::OleDate start) const {
    return heldRows_.passedSince && *heldRows_.passedSince < start ? *heldRows_.passedSince : start;
}

bool RkDatabase::RefreshOneTable(int32_t table, com::OleDate fromDate, com::OleDate* noted) {
    const com::OleDate runStart = Now();
    PrepareWriter();
    const com::OleDate toDate = ignoreTimeOnRefresh_ ? Midnight(Now()) : Now();
    const com::OleDate writeTime = Now();
    const std::string text = TableText(table);
    std::shared_ptr<QBTable> entry = QBTables()->Item(std::string_view(RemoveSpaces(text)));
    const std::string tableName = entry->TableName();
    const bool online = CurrentThreadState().online;

    accounting::XMLBuilder builder;
    TraceReset traceReset(*mQBConn, !tracePath_.empty());
    if (!tracePath_.empty()) {
        builder.SetTraceFile(
            (std::filesystem::path(tracePath_) / ("Refresh" + text + ".xml")).string());
    }

    // Tables that cannot be asked for their changes are loaded whole first.
    if (!RefreshAsksForChanges(*entry)) PopulateOneTable(table);
    const std::string requestName = RefreshRequestName(*entry);
    builder.Reset();
    AddRefreshQuery(builder, *entry, requestName, fromDate, toDate, online);
    std::shared_ptr<pugi::xml_document> response = builder.Send();

    currentRecordCount_ = ResponseRecordCount(*response);
    mQBConn->SetWriteMode(accounting::qbWriteRefresh);
    mQBConn->SetDBConnection(connection_);
    heldRows_ = HeldRows();
    // The names the changes bring are carried into the rows that name their entries
    // (documents are not read again when an entry is renamed).
    if (carryNames_) renameCarry_.emplace(/*wholeLoad=*/false);
    const CarryEnd carryEnd{renameCarry_};
    const bool cancelled = StoreResponse(*response, tableName, currentRecordCount_, 0, writeTime);
    if (!cancelled) {
        CarryRenames(false);
        // A record whose row waits to be written back is not stored, and a window that moved
        // past it would never ask for it again: the company's change would be lost once the
        // row no longer waits. The window starts no later than that change.
        const com::OleDate windowStart = HeldWindowStart(runStart);
        if (noted) *noted = windowStart;
        NoteRefreshHistory(tableName, windowStart);
        for (const std::string& member : MembersLoadedWith(*QBTables(), *entry)) {
            NoteRefreshHistory(member, windowStart);
        }
        if (heldRows_.kept > 0) {
            LogMessage(0, text + ": kept " + std::to_string(heldRows_.kept) +
                              " rows with changes not yet written back");
        }
    }
    return cancelled;
}

}  // namespace corvalin::mirror
