// RkDatabase's calls on the accounting library's database writer.
#include "mirror/engine/rk_database.h"
#include "platform/accounting/database_writer.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/text.h"
#include "platform/qbxml/mirror_names.h"

namespace corvalin::mirror {

void RkDatabase::PrepareWriter() {
    if (!writer_) writer_ = std::make_shared<accounting::DatabaseWriter>();
    writer_->SetProgressEvents(true);
}

// The writer is made on first need and kept in writer_, so the batch opened here, the blocks
// StoreResponse writes and the later commit or rollback all go through one object.
void RkDatabase::BeginWriterBatch() {
    if (!writer_) writer_ = std::make_shared<accounting::DatabaseWriter>();
    writer_->SetBatchFlag(true);
    writer_->BeginBatch();
}

void RkDatabase::CommitWriterBatch() {
    if (!writer_) writer_ = std::make_shared<accounting::DatabaseWriter>();
    writer_->CommitBatch();
}

void RkDatabase::RollbackWriterBatch() {
    // With no writer no batch was begun through this object, so there is nothing to undo and none
    // is made.
    if (writer_) writer_->RollbackBatch();
}

bool RkDatabase::StoreResponse(const pugi::xml_document& response, const std::string& tableName,
                               int32_t totalRecords, int32_t recordsBefore, com::OleDate loadTime) {
    if (!writer_) PrepareWriter();
    // Noted before Write, while the tables still hold the rows this block may replace.
    if (renameCarry_) renameCarry_->Note(*connection_, response, tableName);
    bool cancelled = false;
    writer_->Write(response, databaseSource_, tableName, totalRecords, recordsBefore, cancelled,
                   loadTime);
    // What a load left of the rows that wait to be written back: a whole load counts the
    // rows its removal left, a load that only adds the rows its records would have replaced.
    const accounting::WriteSummary& last = writer_->LastWrite();
    if (renameCarry_) {
        for (const accounting::WriteSummary::Replaced& replaced : last.replaced) {
            renameCarry_->NoteReplaced(replaced.table, replaced.details);
        }
    }
    // A replacing block sets the count outright, and from then on adding blocks leave it alone.
    // Adding blocks that skip 2 and 3 rows give 5; a replacing block that kept 4 makes it 4, and a
    // later one that skips 3 leaves it at 4.
    if (mQBConn->WriteMode() == accounting::qbWriteReplace) {
        heldRows_.replaced = true;
        heldRows_.kept = last.kept;
    } else if (!heldRows_.replaced) {
        heldRows_.kept += last.skipped;
    }
    // The earliest value over the blocks wins; a block without one changes nothing.
    if (last.passedSince &&
        (!heldRows_.passedSince || *last.passedSince < *heldRows_.passedSince)) {
        heldRows_.passedSince = last.passedSince;
    }
    if (readRecords_ && !cancelled) NoteRecordsRead(response, tableName);
    return cancelled;
}

void RkDatabase::NoteRecordsRead(const pugi::xml_document& response, const std::string& tableName) {
    const std::string table = text::Lower(tableName);
    const db::Dialect dialect = DatabaseDialect();
    for (pugi::xml_node answer : response.child("QBXML").child("QBXMLMsgsRs").children()) {
        for (pugi::xml_node record : answer.children()) {
            if (record.type() != pugi::node_element ||
                !std::string_view(record.name()).ends_with("Ret")) {
                continue;
            }
            // TxnID is tried before ListID; child_value gives an empty string for an absent child,
            // so a record with neither is passed over.
            std::string key = record.child_value("TxnID");
            if (key.empty()) key = record.child_value("ListID");
            if (key.empty()) continue;
            // The table named (an aggregate's records go to their own tables too).
            readRecords_->emplace(table, key);
            // The set keeps one pair when both names come to the same table. The key can be moved
            // only here, after the emplace above has copied it.
            readRecords_->emplace(text::Lower(qbxml::MainTable(record.name(), dialect).name),
                                  std::move(key));
        }
    }
}

void RkDatabase::CarryRenames(bool listRowsKept) {
    if (!renameCarry_) return;
    renameCarry_->KeepReferenceNames(*connection_);
    if (renameCarry_->Empty()) return;
    // Looked up only once there is something to carry, then reused while it stays set.
    if (!referenceColumns_) referenceColumns_ = ReferenceColumns(*connection_);
    renameCarry_->Carry(*connection_, *referenceColumns_, listRowsKept);
}

std::set<std::pair<std::string, std::string>> RkDatabase::TakeReadRecords() {
    std::set<std::pair<std::string, std::string>> read =
        std::move(readRecords_).value_or(std::set<std::pair<std::string, std::string>>());
    // Moving the set out leaves the optional engaged; the reset is what stops StoreResponse from
    // noting further records.
    readRecords_.reset();
    return read;
}

}  // namespace corvalin::mirror
