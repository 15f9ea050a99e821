#pragma once
// The public contract of every writer class (DoInvoice, DoCustomer, DoBill, ...): what
// DatabaseMaster, ItemsMaster and the engine's update operation call.
//
// A writer sends the pending rows of its mirror table to the company file; failures
// become rows of error_table, never errors raised to the caller. Writers live on their
// caller's thread and share that thread's updater state (connections, trace folder,
// error counter, options).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/signal.h"

namespace corvalin::updater {

class EntityWriter {
  public:
    // Starts the library on the calling thread when it has not started there.
    EntityWriter();
    virtual ~EntityWriter();
    EntityWriter(const EntityWriter&) = delete;
    EntityWriter& operator=(const EntityWriter&) = delete;

    // Constants of the class: whether it sends modifications ("UPDATE", "UPDATEHO") and
    // deletions ("DELETE").
    virtual bool UpdateAllowed() const = 0;
    virtual bool DeletesAllowed() const = 0;

    // The folder for request trace files; empty: none. By default the thread's one trace
    // folder (DatabaseMaster::TracePath), so setting it on any writer sets it for all.
    virtual std::string DebugPath() const;
    virtual void SetDebugPath(std::string path);

    // Sends every pending row; returns the number of error rows written during the run.
    virtual int32_t Update() = 0;
    // Pending rows of the header table for a selection (qrQueryType); -1 when the mirror
    // database has no connection string.
    virtual int32_t QueryNewRecords(int32_t queryType) = 0;

    // The writer of a mirror table among this writer's own (this one, or one of the tables
    // it updates in turn), or null: how the recovery finds a table's writer.
    virtual EntityWriter* WriterOfTable(std::string_view table);

    // Raised once per processed header row with whether the company accepted it.
    com::Signal<bool> RecordProcessed;
};

}  // namespace corvalin::updater
