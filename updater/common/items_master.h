#pragma once
// The six item writers as one group: DoItemInventory, DoItemNonInventory, DoItemService,
// DoItemOtherCharge, DoItemDiscount and DoItemAssembly. Each is made the first time the
// group needs it and kept for the group's life. DatabaseMaster holds one group and
// re-raises its TableUpdate events.
//
// Runs on its caller's thread; raises its events synchronously.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/com/signal.h"

namespace corvalin::updater {

class EntityWriter;

class ItemsMaster {
  public:
    ItemsMaster();

    // The group's writers (null for a class no family has registered).
    std::shared_ptr<EntityWriter> DoItemDiscount();
    std::shared_ptr<EntityWriter> DoItemOtherCharge();
    std::shared_ptr<EntityWriter> DoItemInventory();
    std::shared_ptr<EntityWriter> DoItemNonInventory();
    std::shared_ptr<EntityWriter> DoItemService();
    std::shared_ptr<EntityWriter> DoItemAssembly();

    // The sum of the six writers' counts (service, non-inventory, other charge, inventory,
    // discount, assembly). An overflow raises ComError 6.
    int32_t QueryNewRecords(int32_t queryType);

    // Raises TableUpdate before each writer (inventory, non-inventory, service, other
    // charge, discount, assembly) and runs its Update unless a handler set the cancel flag,
    // which stops the group. Errors of a writer go to the caller.
    void UpdateAllItems();

    // Message (the item table's name) and cancel flag, both by reference.
    com::Signal<std::string, bool> TableUpdate;

  private:
    std::shared_ptr<EntityWriter> Writer(const std::string& className);

    std::map<std::string, std::shared_ptr<EntityWriter>> writers_;
};

}  // namespace corvalin::updater
