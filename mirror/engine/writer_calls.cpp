// RkDatabase's calls on the accounting library's database writer.
#include "mirror/engine/rk_database.h"
#include "platform/accounting/database_writer.h"
#include "platform/accounting/qb_connection.h"

namespace corvalin::mirror {

void RkDatabase::PrepareWriter() {
    if (!writer_) writer_ = std::make_shared<accounting::DatabaseWriter>();
    writer_->SetProgressEvents(true);
}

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
    if (writer_) writer_->RollbackBatch();
}

bool RkDatabase::StoreResponse(const pugi::xml_document& response, const std::string& tableName,
                               int32_t totalRecords, int32_t recordsBefore, com::OleDate loadTime) {
    if (!writer_) PrepareWriter();
    bool cancelled = false;
    writer_->Write(response, databaseSource_, tableName, totalRecords, recordsBefore, cancelled,
                   loadTime);
    // What a load left of the rows that wait to be written back: a whole load counts the
    // rows its removal left, a load that only adds the rows its records would have replaced.
    const accounting::WriteSummary& last = writer_->LastWrite();
    if (mQBConn->WriteMode() == accounting::qbWriteReplace) {
        heldRows_.replaced = true;
        heldRows_.kept = last.kept;
    } else if (!heldRows_.replaced) {
        heldRows_.kept += last.skipped;
    }
    return cancelled;
}

}  // namespace corvalin::mirror
