#pragma once
// The mirror engine's module state, one set per thread: the table catalogue (built once, by
// the first object of the library that the thread creates), the marks that Connect sets, the
// accounting library's root object and the log writer. Every RkDatabase of a thread shares
// them; another thread gets its own set. Nothing here is locked.
#include <cstdint>
#include <memory>
#include <string>

#include "mirror/engine/qb_table.h"
#include "mirror/engine/qb_tables.h"

namespace corvalin::accounting {
class LibraryRoot;
class LogWriter;
}  // namespace corvalin::accounting

namespace corvalin::mirror {

struct ThreadState {
    // The start-up: builds the catalogue.
    ThreadState();

    std::shared_ptr<QBTables> catalogue;
    // Some RkDatabase of the thread has been connected; never cleared.
    bool connected = false;
    // The name used when the shared connection is opened; cleared by every release.
    std::string applicationName;
    // The last Connect named the online company ("QBOE").
    bool online = false;
    // The accounting library's root object, taken on first use.
    std::shared_ptr<accounting::LibraryRoot> root;
    // The shared connection's log writer, taken by the first LogMessage that finds one.
    std::shared_ptr<accounting::LogWriter> logWriter;
};

// The calling thread's state, built (with its catalogue) when the thread first asks for it.
ThreadState& CurrentThreadState();
// The same when it has been built on this thread, else null.
ThreadState* CurrentThreadStateIfBuilt();

// The calling thread's catalogue.
std::shared_ptr<QBTables> ThreadCatalogue();

// The thread's root object of the accounting library, created when the thread has none.
std::shared_ptr<accounting::LibraryRoot> ThreadLibraryRoot();

// Fills an empty collection with the catalogue: the 80 top-level tables in their order,
// their detail tables and the references to shared tables, with every flag and mark.
void BuildCatalogue(QBTables& catalogue);

// Writes one line through the shared connection's log writer, when it has a file path.
// Failures of the accounting library reach the caller.
void LogMessage(int32_t priority, const std::string& text);

// SelectionFacts over the thread's shared accounting connection and online mark.
class ThreadSelectionFacts : public SelectionFacts {
  public:
    std::string CompanyPath() override;
    float SupportedVersion() override;
    bool IsUSEdition() override;
    bool IsOnline() override;
    std::string VersionText() override;
    bool CurrencyEnabled() override;
    bool InventorySitesEnabled() override;
};

}  // namespace corvalin::mirror
