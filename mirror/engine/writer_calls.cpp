// RkDatabase's calls on the accounting library's database writer.
//
// The writer's files join the accounting library's build shortly; until then the calls are
// empty here (responses are counted, not stored) so that every program still links.
#include "mirror/engine/rk_database.h"

namespace corvalin::mirror {

void RkDatabase::PrepareWriter() {}

void RkDatabase::BeginWriterBatch() {}

void RkDatabase::CommitWriterBatch() {}

void RkDatabase::RollbackWriterBatch() {}

bool RkDatabase::StoreResponse(const pugi::xml_document&, const std::string&, int32_t, int32_t,
                               com::OleDate) {
    return false;
}

}  // namespace corvalin::mirror
