// The report operation of the task worker: a memorized report or the task's own report
// definition, run by the mirror engine into a table of the mirror database.
#include <memory>
#include <string>

#include "engine/config/engine_state.h"
#include "engine/run/back_worker.h"
#include "engine/run/memorized_reports.h"
#include "engine/run/report_windows.h"
#include "mirror/engine/rk_database.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/qb_report.h"
#include "platform/com/com_error.h"
#include "platform/com/object_registry.h"
#include "platform/db/connection.h"
#include "platform/os/paths.h"

namespace corvalin::engine {

namespace {

// Runs one report and has the mirror engine save its rows into ReportTable. GetReport loads the
// definition, from the memorized reports or from the task's own XML, sets tracing and column
// naming, and opens a database connection of its own for the save. It then saves in one of three
// ways: appending in a single run, window by window through ForEachReportWindow, or as a single
// run that replaces. Failures leave as raised errors; neither WorkDone nor WorkError is raised
// here.
constexpr int16_t kDefaultEventRecords = 10;

std::shared_ptr<MemorizedReportsInterface> CreateMemorizedReports() {
    std::shared_ptr<com::ComObject> object;
    try {
        // A failure keeps its original error number but is raised again with the ProgID in the
        // text, so the log shows which component could not be made.
        object = com::CreateObject(kMemorizedReportsProgID);
    } catch (const com::ComError& e) {
        com::RaiseError(e.number, kBackWorkerSource,
                        std::string("Memorized reports are not available (") +
                            kMemorizedReportsProgID + "): " + e.description);
    }
    // An object can be created under this ProgID and still not offer the expected interface; the
    // cast then gives null and a type mismatch is raised.
    auto reports = std::dynamic_pointer_cast<MemorizedReportsInterface>(object);
    if (!reports)
        com::RaiseError(com::err::kTypeMismatch, kBackWorkerSource,
                        std::string("Memorized reports are not available (") +
                            kMemorizedReportsProgID + "): the object is not a report collection");
    return reports;
}

}  // namespace

void ForEachReportWindow(accounting::QBReport& report, int16_t chunkDays,
                         const std::function<bool(bool first)>& save) {
    // Both ends are read before the loop, because each pass overwrites the report's own dates.
    // When the start lies after the end, save is never called.
    com::OleDate start = report.FromDate();
    const com::OleDate end = report.ToDate();
    bool first = true;
    // Every day of the range, the last one included, lies in exactly one window.
    while (start <= end) {
        report.SetDateMacro(accounting::qbReportDateMacroCustom);
        report.SetFromDate(start);
        // Both dates belong to the window. With chunkDays 10 and a range of 1 to 25 January, the
        // windows are 1 to 11, 12 to 22 and 23 to 25, the last one cut back to the end of the
        // range.
        report.SetToDate(start.AddDays(chunkDays));
        if (report.ToDate() >= end) report.SetToDate(end);
        const bool cancel = save(first);
        first = false;
        if (cancel) break;
        // The next window starts the day after the one just saved. After the last window this
        // passes the end, which finishes the loop.
        start = report.ToDate().AddDays(1);
    }
}

void BackWorker::GetReport() {
    mirror::RkDatabase& engine = Mirror();
    EngineThreadState& state = EngineState();
    WorkerLog(0, "GetReport");
    auto report = std::make_shared<accounting::QBReport>();
    if (!ReportMemorizedName.empty()) {
        auto reports = CreateMemorizedReports();
        const std::filesystem::path file =
            os::JoinWindowsPath(state.LibraryRoot()->CommonDataFolder(), "Dravenhollow") /
            kMemorizedReportsFile;
        reports->LoadDefinitions(file.string());
        auto memorized = reports->Item(ReportMemorizedName);
        // A name that is not in the loaded definitions comes back as null and must be caught
        // before its XML is read.
        if (!memorized)
            com::RaiseError(com::err::kInvalidProcedureCall, kBackWorkerSource,
                            "Memorized report not found: " + ReportMemorizedName);
        report->LoadXML(memorized->XML());
    } else {
        report->LoadXML(ReportXML);
    }

    const bool trace = state.settings.TraceReports;
    const std::string tracePath = (state.gLogFolder / "Report.xml").string();
    auto connection = engine.QBConn();
    connection->SetTraceFilePath(trace ? tracePath : std::string());
    // Each window titles its columns after its own period, so the windows of one report
    // could not share a table under their titles: a split report uses the generic names.
    const bool windowed = !ReportAppend && ReportChunkDays > 0;
    if (windowed && !ReportGenericCols) {
        WorkerLog(0, "Report split into windows of " + std::to_string(ReportChunkDays) +
                         " days: generic column names used so that every window shares the "
                         "table; the titles are in its Header row");
    }
    engine.SetGenericColNames(ReportGenericCols || windowed);

    auto database = std::make_shared<db::Connection>();
    database->Open(DBConnectString);
    mirror::UseMirrorWriteSettings(*database);
    // Only a negative value means the default; 0 is passed on as it stands.
    if (ReportEventRecords < 0) ReportEventRecords = kDefaultEventRecords;

    bool cancel = false;
    if (ReportAppend) {
        engine.SaveRawReport(ReportTable, report, database, false, true, cancel, ReportEventRecords,
                             ReportDeleteRows);
    } else if (ReportChunkDays > 0) {
        ForEachReportWindow(*report, ReportChunkDays, [&](bool first) {
            connection->SetTraceFilePath("");
            if (trace) connection->SetTraceFilePath(tracePath);
            bool windowCancel = false;
            // The first window replaces what the table held and the later ones add to it. Passing
            // the same flags for every window would leave only the last period, or mix in rows of
            // an earlier run.
            engine.SaveRawReport(ReportTable, report, database, false, !first, windowCancel,
                                 ReportEventRecords, first);
            // A cancel during one window ends the walk before the next; the windows already saved
            // stay in the table.
            return windowCancel;
        });
        connection->SetTraceFilePath("");
    } else {
        // A negative number of days would walk backwards and never reach the end: one run.
        engine.SaveRawReport(ReportTable, report, database, false, false, cancel,
                             ReportEventRecords, true);
    }
    // The connection is the engine's and can outlive this report, so the trace path is cleared to
    // keep later requests out of Report.xml.
    if (trace) connection->SetTraceFilePath("");
}

}  // namespace corvalin::engine
