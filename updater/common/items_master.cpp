/*
 * Looks up item writers by class name in one cache and drives them in two passes, a count and an
 * update, each following its own order list. The named accessors and both passes go through
 * Writer, so they work on the same instances. A class the registry cannot make is skipped by both
 * passes without an error.
 */
#include "updater/common/items_master.h"

#include <limits>

#include "platform/com/com_error.h"
#include "updater/common/entity_writer.h"
#include "updater/common/updater_state.h"
#include "updater/common/writer_registry.h"

namespace corvalin::updater {

ItemsMaster::ItemsMaster() {
    UpdaterState();
}

std::shared_ptr<EntityWriter> ItemsMaster::Writer(const std::string& className) {
    auto it = writers_.find(className);
    if (it != writers_.end()) return it->second;
    std::shared_ptr<EntityWriter> writer = WriterRegistry::Instance().Create(className);
    // An unregistered class is asked again next time: a family may register it later.
    if (writer) writers_[className] = writer;
    return writer;
}

std::shared_ptr<EntityWriter> ItemsMaster::DoItemDiscount() {
    return Writer("DoItemDiscount");
}
std::shared_ptr<EntityWriter> ItemsMaster::DoItemOtherCharge() {
    return Writer("DoItemOtherCharge");
}
std::shared_ptr<EntityWriter> ItemsMaster::DoItemInventory() {
    return Writer("DoItemInventory");
}
std::shared_ptr<EntityWriter> ItemsMaster::DoItemNonInventory() {
    return Writer("DoItemNonInventory");
}
std::shared_ptr<EntityWriter> ItemsMaster::DoItemService() {
    return Writer("DoItemService");
}
std::shared_ptr<EntityWriter> ItemsMaster::DoItemAssembly() {
    return Writer("DoItemAssembly");
}

int32_t ItemsMaster::QueryNewRecords(int32_t queryType) {
    // Kept in 64 bits so the range check sees the true total: 2147483647 plus 1 gives 2147483648
    // and raises, where a 32-bit sum would overflow first.
    int64_t sum = 0;
    for (const char* className : ItemCountOrder()) {
        if (std::shared_ptr<EntityWriter> writer = Writer(className)) {
            sum += writer->QueryNewRecords(queryType);
            // Tested after each addition, so a partial sum out of range raises even if a later
            // negative count would bring it back.
            if (sum > std::numeric_limits<int32_t>::max() ||
                sum < std::numeric_limits<int32_t>::min()) {
                com::RaiseError(com::err::kOverflow, "ItemsMaster", "Overflow");
            }
        }
    }
    return static_cast<int32_t>(sum);
}

void ItemsMaster::UpdateAllItems() {
    bool cancel = false;
    for (const UpdateStep& step : ItemUpdateOrder()) {
        // Handlers get a copy by reference, so their edits never reach the step list.
        std::string message = step.message;
        // Raised even when the step's class has no writer. A cancel here skips this step's writer
        // too, while updates already run stay done.
        TableUpdate.Raise(message, cancel);
        if (cancel) return;
        if (std::shared_ptr<EntityWriter> writer = Writer(step.writerClass)) writer->Update();
    }
}

}  // namespace corvalin::updater
