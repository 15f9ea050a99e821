#pragma once
// The database pane (frmDatabase) without its face: for one configured database, its name,
// type, connection (password masked) and the tasks that use it; a "Status" tab with one row
// per loadable mirror table (last load, pending adds, updates and deletes); an "Error Table"
// tab over the rows of error_table; and the commands Clear Errors, Clear History, View Error
// and Browse DB.
//
//   DatabasePane pane(context);
//   pane.showErrorViewer = [&](auto records) { ErrorViewerDialog(records).exec(); };
//   pane.SetDB("Mirror");
//   if (pane.OverlayVisible()) ... "Non Corvalin Database" ...
//
// The pane keeps its connection open while it shows a database, and lets go of it (Release)
// when the program shows another pane, so a desktop mirror is one file again that can be
// copied; SetDB connects anew. A database that cannot be shown covers the pane with the
// overlay; the commands report their own failures through the prompter (title "Corvalin").
//
// Thread: the window thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config_app/database_editors/editor_context.h"

namespace corvalin::db {
class Connection;
class Recordset;
}  // namespace corvalin::db
namespace corvalin::engine {
class CVDatabase;
}

namespace corvalin::config_app {

struct TableStatusRow {
    std::string table;  // the mirror table name
    std::string lastUpdated;
    std::string adds, updates, deletes;
};

// The error grid: the columns of error_table and its rows as texts (null shown empty).
struct ErrorGrid {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

inline constexpr const char* kStatusColumns[] = {"Table Name", "Last Updated", "Pending Adds",
                                                 "Pending Updates", "Pending Deletes"};
inline constexpr const char* kNonCorvalinDatabase = "Non Corvalin Database";
inline constexpr const char* kBrowserProgram = "CVBrowser";

class DatabasePane {
  public:
    explicit DatabasePane(DatabaseEditorsContext context);
    ~DatabasePane();

    // Shows the configured database named `name` (letter case counts).
    void SetDB(const std::string& name);
    // Closes what the pane holds open of the database it shows (its connection, the error
    // rows' recordset and the updater's connection it opened); what it shows stays until the
    // next SetDB.
    void Release();

    // --- What the face shows. ---
    const std::string& NameText() const { return nameText_; }
    const std::string& TypeText() const { return typeText_; }
    const std::string& ConnectionText() const { return connectionText_; }
    const std::vector<std::string>& Tasks() const { return tasks_; }
    const std::vector<TableStatusRow>& StatusRows() const { return statusRows_; }
    const ErrorGrid& Errors() const { return errorGrid_; }
    bool OverlayVisible() const { return overlayVisible_; }
    const std::string& OverlayText() const { return overlayText_; }
    int CurrentTab() const { return currentTab_; }
    // "Clear Errors" and "View Error" are shown only on the "Error Table" tab.
    bool ErrorButtonsVisible() const { return currentTab_ == 1; }
    bool ViewErrorEnabled() const { return viewErrorEnabled_; }

    // --- User actions. ---
    void SelectTab(int tab);
    // A click on a cell of the error grid (rows counted from 1; 0 is the header).
    void ClickErrorRow(long row);
    // A double-click: on a data row, moves the shared recordset to it and opens the viewer.
    void OpenErrorRow(long row);
    // "View Error": what a double-click on the active row does.
    void ViewError(long activeRow) { OpenErrorRow(activeRow); }
    void ClearErrors();
    void ClearHistory();
    void BrowseDB();

    // The recordset over error_table that the grid and the viewer share.
    std::shared_ptr<db::Recordset> ErrorRecords() const { return errorRecords_; }

    // Opens the error record viewer on the recordset (positioned on the row to show).
    std::function<void(std::shared_ptr<db::Recordset>)> showErrorViewer;
    // Starts the database browser; the default runs kBrowserProgram from the program's
    // folder (see browser_launch.h).
    std::function<void(const std::string& connectionString)> startBrowser;

  private:
    void FailurePath();
    void LoadStatus();
    void LoadTableStatus(const std::shared_ptr<db::Recordset>& history);
    void LoadErrorTable();
    void Report(const std::string& text);
    void Status(const std::string& text);

    DatabaseEditorsContext context_;
    std::shared_ptr<engine::CVDatabase> current_;
    std::shared_ptr<db::Connection> connection_;
    std::shared_ptr<db::Recordset> errorRecords_;

    std::string nameText_, typeText_, connectionText_;
    std::vector<std::string> tasks_;
    std::vector<TableStatusRow> statusRows_;
    ErrorGrid errorGrid_;
    bool overlayVisible_ = false;
    std::string overlayText_;
    int currentTab_ = 0;
    bool viewErrorEnabled_ = false;
};

// "Never" when the history has no row whose TableName equals the lower-case `table` exactly,
// or its ModifiedDate is empty, or the history cannot be read; else the date as
// "MM-DD-YYYY HH:MM:SS". The first matching row counts.
std::string LastUpdatedText(const std::string& table, db::Recordset* history);

}  // namespace corvalin::config_app
