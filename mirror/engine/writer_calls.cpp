// RkDatabase's calls on the accounting library's database writer.
#include "mirror/engine/rk_database.h"

namespace corvalin::mirror {

// The database writer is not part of this build yet: responses are counted, not stored.
void RkDatabase::PrepareWriter() {}

void RkDatabase::BeginWriterBatch() {}

void RkDatabase::CommitWriterBatch() {}

bool RkDatabase::StoreResponse(const pugi::xml_document&, const std::string&, int32_t, int32_t,
                               com::OleDate) {
    return false;
}

}  // namespace corvalin::mirror
