// The populate and refresh operations of the task worker.
#include <string>
#include <vector>

#include "engine/config/cv_config.h"
#include "engine/config/engine_state.h"
#include "engine/run/back_worker.h"
#include "mirror/engine/qb_table.h"
#include "mirror/engine/qb_tables.h"
#include "mirror/engine/rk_database.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_enums.h"
#include "platform/com/clock.h"
#include "platform/com/com_error.h"
#include "platform/xml/encoding.h"

namespace corvalin::engine {

namespace {

// Copies company data into the mirror database, either as a full populate or as a refresh of what
// is already there. Both operations take the engine from Mirror(), set its options from the
// thread's settings, and then hand it the whole catalogue when the task lists no tables, or walk
// the listed ones in the task's order. Populate opens the database itself and ends in LoadDone;
// RefreshTables does neither, so a full synchronisation can open the database before it and report
// its own outcome after it.
constexpr int32_t kDateMacroAll = 9;
constexpr int16_t kDefaultDaysInChunk = 90;

std::string NotSupportedMessage(const std::string& table) {
    return "Table " + table + " is not supported or not enabled in your version of QuickBooks";
}

// The engine's load calls take the library's table number, not the name, so the name is looked up
// in the table enumeration.
int32_t TableValue(const std::string& name) {
    return EngineState().LibraryRoot()->GetEnumValue(name, accounting::qbEnumIdTable);
}

// A name the mirror has no table of (a task written by hand: "All Tables") ends the task
// before any table is loaded, naming it.
void CheckTableNames(const mirror::QBTables& catalogue, const std::vector<std::string>& tables) {
    for (const std::string& table : tables) {
        try {
            // Called only for its error: Item raises for an unknown name, and the entry found is
            // not needed here.
            catalogue.Item(std::string_view(table));
        } catch (const com::ComError&) {
            com::RaiseError(com::err::kInvalidProcedureCall, kBackWorkerSource,
                            // Shown escaped: the status file would drop a control
                            // character, and the name would read as another.
                            "The task names a table the mirror does not have: \"" +
                                xml::VisibleText(table) +
                                "\". Name its tables as the task's editor lists them; nothing "
                                "was loaded.");
        }
    }
}

}  // namespace

void BackWorker::Populate() {
    mirror::RkDatabase& engine = Mirror();
    EngineThreadState& state = EngineState();
    WorkerLog(0, "PopulateAll");
    engine.OpenDatabase(DBConnectString);
    engine.SetInproc(!state.settings.MultiThread);
    engine.SetTracePath(state.settings.TracePopulate ? (state.gLogFolder / "Populate.xml").string()
                                                     : std::string());
    engine.SetDateMacro(DateMacro);
    // All dates still becomes an explicit range, from 1 January 1998 to one day past the current
    // time, so transactions entered today fall inside it.
    if (DateMacro == kDateMacroAll) {
        engine.SetStartTxnDate(com::OleDate::FromCivil(1998, 1, 1));
        engine.SetEndTxnDate(com::DefaultClock().Now().AddDays(1));
    } else {
        engine.SetStartTxnDate(StartDate);
        engine.SetEndTxnDate(EndDate);
    }
    engine.SetAppend(Append);
    // Chunking needs a date filter, so it is skipped when DateMacro is 0. The block size passed
    // here counts days: DaysInChunk 0 gives windows of 90 days, 30 gives 30.
    if (DateMacro != 0 && ChunkByDate) {
        engine.SetChunkByDate(true);
        engine.SetBlockSize(DaysInChunk == 0 ? kDefaultDaysInChunk : DaysInChunk);
    }

    if (TableCount() == 0) {
        engine.PopulateAll();
        LoadDone();
        return;
    }
    auto catalogue = engine.QBTables();
    CheckTableNames(*catalogue, Tables);
    for (const std::string& table : Tables) {
        auto entry = catalogue->Item(std::string_view(table));
        if (entry->CanSelect()) {
            engine.PopulateTable(TableValue(table));
        } else {
            // An unavailable table is logged and skipped; it does not fail the run.
            WorkerLog(1, NotSupportedMessage(table));
        }
        // Tested after each table, so a stop keeps the tables already loaded and still reaches
        // LoadDone, which raises the outcome.
        if (mCancel) break;
    }
    LoadDone();
}

void BackWorker::RefreshTables() {
    mirror::RkDatabase& engine = Mirror();
    EngineThreadState& state = EngineState();
    engine.SetIgnoreTimeOnRefresh(state.settings.RefreshByDateOnly);
    engine.SetTracePath(state.settings.TraceRefresh ? state.gLogFolder.string() : std::string());

    // The flag can already be set on entry, because in a full synchronisation the update stage
    // runs first on the same worker.
    if (mCancel) {
        WorkerLog(0, "Operation Cancelled");
        return;
    }
    if (TableCount() == 0) {
        WorkerLog(0, "Refresh All");
        engine.RefreshAll();
        return;
    }
    auto catalogue = engine.QBTables();
    CheckTableNames(*catalogue, Tables);
    for (const std::string& table : Tables) {
        // A cancel during one table ends the run before the next.
        if (mCancel) {
            WorkerLog(0, "Operation Cancelled");
            return;
        }
        auto entry = catalogue->Item(std::string_view(table));
        if (entry->CanSelect()) {
            WorkerLog(0, "Refresh table " + table);
            std::string message = table;
            bool cancel = false;
            // Handlers get the message by reference, so a copy is raised and the table's own name
            // stays intact for the refresh below.
            TablePopulate.Raise(message, cancel);
            if (cancel) {
                WorkerLog(0, "Operation Cancelled");
                return;
            }
            engine.RefreshTable(TableValue(table));
        } else {
            WorkerLog(1, NotSupportedMessage(table));
        }
    }
}

}  // namespace corvalin::engine
