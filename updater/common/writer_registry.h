#pragma once
// Where the writer classes are found: each writer family registers a factory under its
// class name ("DoInvoice", "DoItemService", ...), and DatabaseMaster and ItemsMaster make
// their writers from here in the fixed update order below. A class that is not registered
// has no writer: its steps raise their events and send nothing, and its pending counts
// are empty texts.
//
// Registration is explicit (RegisterUpdaterClasses, called by programs and tests), since
// a static library drops self-registering objects.
//
// Thread safety: the registry may be used from any thread; factories run on the calling
// thread, so a writer belongs to the thread that made it.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvalin::updater {

class EntityWriter;

using WriterFactory = std::function<std::shared_ptr<EntityWriter>()>;

class WriterRegistry {
  public:
    static WriterRegistry& Instance();

    // Registers (or replaces) the factory of a class; a null factory removes it.
    void Register(std::string className, WriterFactory factory);
    bool IsRegistered(std::string_view className) const;
    // A new writer of the class, or null when the class is not registered.
    std::shared_ptr<EntityWriter> Create(std::string_view className) const;

  private:
    WriterRegistry();
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// The step of UpdateAll that runs the item writers' group.
inline constexpr const char* kItemsStep = "ItemsMaster";

// One step of an update run: the message of its TableUpdate event and the writer class.
struct UpdateStep {
    const char* message;
    const char* writerClass;
};

// DatabaseMaster::UpdateAll: lists before the transactions that refer to them.
const std::vector<UpdateStep>& UpdateOrder();
// ItemsMaster::UpdateAllItems.
const std::vector<UpdateStep>& ItemUpdateOrder();
// The item classes in the order ItemsMaster sums their counts.
const std::vector<const char*>& ItemCountOrder();

// The writer classes DatabaseMaster holds (its writer properties).
const std::vector<const char*>& MasterWriterClasses();

// Tables whose pending counts DatabaseMaster::GetPendingOps gives, and the writer class
// that counts them; `countingItem` marks the item classes, counted by DatabaseMaster's own
// item writers. Names are compared exactly.
struct PendingTable {
    const char* table;
    const char* writerClass;
    bool countingItem;
};
const std::vector<PendingTable>& PendingTables();

// Registers the library's classes: "QRP_ZOV7.DatabaseMaster" with the object registry and
// every writer class the library holds with the writer registry. Safe to call again.
void RegisterUpdaterClasses();

}  // namespace corvalin::updater
