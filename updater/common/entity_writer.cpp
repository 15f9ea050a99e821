/*
 * Gives writers their shared defaults: constructing one starts the thread's updater state, whose
 * single trace path the base accessors read and set for every writer there.
 */
#include "updater/common/entity_writer.h"

#include "updater/common/updater_state.h"

namespace corvalin::updater {

EntityWriter::EntityWriter() {
    UpdaterState();
}

EntityWriter::~EntityWriter() = default;

EntityWriter* EntityWriter::WriterOfTable(std::string_view) {
    return nullptr;
}

std::string EntityWriter::DebugPath() const {
    return UpdaterState().tracePath;
}

void EntityWriter::SetDebugPath(std::string path) {
    UpdaterState().tracePath = std::move(path);
}

}  // namespace corvalin::updater
