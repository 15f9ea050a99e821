// RkDatabase's calls on the accounting library's database writer.
#include "mirror/engine/rk_database.h"
#include "platform/accounting/database_writer.h"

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
    return cancelled;
}

}  // namespace corvalin::mirror
