/*
 * Builds and hands out the state that the library's objects share within a thread. Globals gives
 * the thread's instance, whose constructor obtains the connection and then fills the tables.
 */
#include "controls/accounting/pl_globals.h"

#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/com/module_state.h"

namespace corvalin::controls {

PlGlobals::PlGlobals() {
    gLibraryRoot = accounting::LibraryRoot::ForThread();
    gConn = gLibraryRoot->SharedConnection();
    if (!gConn)
        com::RaiseError(com::err::kObjectNotSet, "pelorOCX7",
                        "The accounting library gave no shared connection");
    // Must precede InitFormTemplates, which is given the descriptor table.
    BuildPropertyDescriptors(gPropertyDescriptors);
    InitFormTemplates(gFormTemplates, gPropertyDescriptors, gLibraryRoot->CommonDataFolder());
}

MemorizedReports& PlGlobals::gMemorizedReports() {
    if (!memorizedReports_) memorizedReports_ = std::make_shared<MemorizedReports>();
    return *memorizedReports_;
}

PlGlobals& Globals() {
    // The reference is to this thread's instance; another thread calling Globals gets its own.
    return com::ModuleState<PlGlobals>::Get();
}

}  // namespace corvalin::controls
