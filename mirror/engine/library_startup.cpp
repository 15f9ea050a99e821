/*
 * Keeps one set of engine state per thread and answers questions about the connected company
 * through it. The catalogue is built together with the state, while the root object and the log
 * writer are filled in by the first call that needs them. Connection questions go through the root
 * each time, as the state holds no connection pointer.
 */
#include "mirror/engine/library_startup.h"

#include "platform/accounting/library_root.h"
#include "platform/accounting/log_writer.h"
#include "platform/accounting/qb_company.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/module_state.h"

namespace corvalin::mirror {

namespace {

std::shared_ptr<accounting::QBConnection> SharedConnection() {
    return ThreadLibraryRoot()->SharedConnection();
}

}  // namespace

// The library's start-up for a thread: the catalogue; the rest is taken on first use.
ThreadState::ThreadState() : catalogue(std::make_shared<QBTables>()) {
    // The initializer has already made the empty collection that this call fills.
    BuildCatalogue(*catalogue);
}

ThreadState& CurrentThreadState() {
    return com::ModuleState<ThreadState>::Get();
}

ThreadState* CurrentThreadStateIfBuilt() {
    return com::ModuleState<ThreadState>::Peek();
}

// The caller shares ownership, so the catalogue lives on while the pointer is held.
std::shared_ptr<QBTables> ThreadCatalogue() {
    return CurrentThreadState().catalogue;
}

std::shared_ptr<accounting::LibraryRoot> ThreadLibraryRoot() {
    ThreadState& state = CurrentThreadState();
    if (!state.root) state.root = accounting::LibraryRoot::ForThread();
    return state.root;
}

void LogMessage(int32_t priority, const std::string& text) {
    ThreadState& state = CurrentThreadState();
    // A connection without a log writer leaves the state empty; the next call tries again.
    if (!state.logWriter) state.logWriter = SharedConnection()->GetLogWriter();
    // A writer with an empty path stays cached, so the path is tested on every call and the
    // message is dropped meanwhile.
    if (state.logWriter && !state.logWriter->FilePath().empty()) {
        state.logWriter->Write(priority, text);
    }
}

std::string ThreadSelectionFacts::CompanyPath() {
    return SharedConnection()->CompanyPath();
}

float ThreadSelectionFacts::SupportedVersion() {
    return SharedConnection()->QBXMLVersion();
}

bool ThreadSelectionFacts::IsUSEdition() {
    return SharedConnection()->IsUSVersion();
}

// Reads only the mark, without creating the root or asking for a connection.
bool ThreadSelectionFacts::IsOnline() {
    return CurrentThreadState().online;
}

std::string ThreadSelectionFacts::VersionText() {
    return SharedConnection()->QBXMLVersionText();
}

bool ThreadSelectionFacts::CurrencyEnabled() {
    return ThreadLibraryRoot()->Company()->Preferences()->IsMultiCurrencyOn();
}

bool ThreadSelectionFacts::InventorySitesEnabled() {
    return ThreadLibraryRoot()->Company()->Preferences()->IsMultiLocationInventoryEnabled();
}

}  // namespace corvalin::mirror
