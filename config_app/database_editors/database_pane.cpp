/*
 * Holds what the database pane shows for one configured database at a time and runs its commands.
 * SetDB finds the entry, opens connection_, prepares the shared updater, then loads the status
 * rows and the error grid; a failure there ends in the overlay. LoadStatus and LoadErrorTable read
 * through current_ and connection_, so both must be set first. The grid, the row clicks and the
 * viewer all work on the one recordset errorRecords_. The two clear commands delete over a
 * connection of their own, then reload through the pane's.
 */
#include "config_app/database_editors/database_pane.h"

#include <algorithm>
#include <cstdio>

#include "config_app/database_editors/browser_launch.h"
#include "controls/input/prompter.h"
#include "engine/config/cv_config.h"
#include "engine/config/cv_database.h"
#include "engine/config/cv_databases.h"
#include "engine/config/cv_tasks.h"
#include "mirror/engine/qb_table.h"
#include "mirror/engine/rk_database.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "platform/os/paths.h"
#include "updater/common/database_master.h"

namespace corvalin::config_app {

namespace {

// LoadTableStatus compares this with a table's EnumValue() to pick the table whose pending
// operations are counted under "billpayment".
constexpr int32_t kBillPaymentCheck = 58;

using text::Lower;

// A null, an empty value or one that cannot be turned into text becomes an empty cell, so one odd
// value does not stop the whole error table from loading.
std::string CellText(const com::Variant& value) {
    if (value.IsNull() || value.IsEmpty()) return "";
    try {
        return value.ToString();
    } catch (const com::ComError&) {
        return "";
    }
}

}  // namespace

std::string LastUpdatedText(const std::string& table, db::Recordset* history) {
    const std::string never = "Never";
    if (!history) return never;
    try {
        // Eof and Bof together mean an empty recordset, on which MoveFirst would fail.
        if (history->Eof() && history->Bof()) return never;
        // One recordset serves a call for each table, so every scan must rewind: the call before
        // left it at its match or at the end.
        history->MoveFirst();
        // Only the name asked for is lowered. A history row "Customer" does not match "customer".
        const std::string wanted = Lower(table);
        while (!history->Eof()) {
            com::Variant name = history->Fields("TableName").Value();
            if (!name.IsNull() && name.ToString() == wanted) {
                com::Variant modified = history->Fields("ModifiedDate").Value();
                if (modified.IsNull() || modified.IsEmpty()) return never;
                // The date can also arrive as an empty string, which ToDate could not turn into a
                // date.
                if (modified.type() == com::VarType::String && modified.ToString().empty()) {
                    return never;
                }
                int y, mo, d, h, mi, s;
                modified.ToDate().ToCivil(y, mo, d, h, mi, s);
                // 5 March 2024, 14:07:09 becomes "03-05-2024 14:07:09", 19 characters and the
                // closing null, well within the buffer.
                char text[32];
                std::snprintf(text, sizeof text, "%02d-%02d-%04d %02d:%02d:%02d", mo, d, y, h, mi,
                              s);
                return text;
            }
            history->MoveNext();
        }
    } catch (const std::exception&) {
        // A history that cannot be read costs only the date; the caller still gets its row with
        // the pending counts.
        return never;
    }
    return never;
}

DatabasePane::DatabasePane(DatabaseEditorsContext context) : context_(std::move(context)) {
    startBrowser = [](const std::string& connectionString) {
        StartBrowser(os::ProgramFolder() / kBrowserProgram, connectionString);
    };
}

DatabasePane::~DatabasePane() = default;

void DatabasePane::Status(const std::string& text) {
    if (context_.setStatusText) context_.setStatusText(text);
}

void DatabasePane::Report(const std::string& text) {
    if (context_.prompter) {
        context_.prompter->ShowMessage(text, kProgramTitle, controls::MessageIcon::Critical);
    }
}

void DatabasePane::SetDB(const std::string& name) {
    // Cleared before the search, so an unknown name leaves no current entry and the clear and
    // browse commands do nothing.
    current_.reset();
    if (context_.config) {
        for (const auto& database : *context_.config->Databases()) {
            if (text::EqualsNoCase(database->Name, name)) {
                current_ = database;
                break;
            }
        }
    }
    if (!current_) {
        FailurePath();
        return;
    }
    nameText_ = current_->Name;
    typeText_ = current_->DBType();
    connectionText_ = current_->ConnectionStringForDisplay();
    tasks_.clear();
    for (const auto& task : *context_.config->Tasks()) {
        // A task refers to its database by name, and letter case is ignored here as in the search
        // above.
        if (text::EqualsNoCase(task->DatabaseName, name)) tasks_.push_back(task->Name);
    }
    overlayVisible_ = false;
    try {
        Status("Connecting to database");
        BusyPointer busy(context_);
        if (connection_ && connection_->State() == db::adStateOpen) connection_->Close();
        connection_ = std::make_shared<db::Connection>();
        // The old recordset belongs to the connection just replaced. Dropping it here also keeps
        // LoadErrorTable from calling Close on it.
        errorRecords_.reset();
        connection_->Open(current_->ConnectionString());
        overlayVisible_ = false;
        // LoadTableStatus asks this same object for the pending counts, so it is pointed at the
        // database and connected before LoadStatus runs.
        updater::DatabaseMaster& master = context_.updater();
        master.SetConnectionString(current_->ConnectionString());
        master.ConnectToDatabase();
        LoadStatus();
        LoadErrorTable();
        Status("");
    } catch (const std::exception&) {
        FailurePath();
    }
}

// Lets go in order: the recordset, the connection it reads through, then the updater's connection.
// Each step has its own try block, so a failure in one does not keep the others open.
void DatabasePane::Release() {
    try {
        if (errorRecords_ && errorRecords_->State() == db::adStateOpen) errorRecords_->Close();
    } catch (const std::exception&) {
        // The connection goes below all the same.
    }
    errorRecords_.reset();
    viewErrorEnabled_ = false;
    try {
        if (connection_ && connection_->State() == db::adStateOpen) connection_->Close();
    } catch (const std::exception&) {
    }
    connection_.reset();
    if (current_ && context_.updater) {
        try {
            context_.updater().CloseDBConnection();
        } catch (const std::exception&) {
        }
    }
}

void DatabasePane::FailurePath() {
    overlayVisible_ = true;
    overlayText_ = kNonCorvalinDatabase;
    // Takes away "Connecting to database", which SetDB may have left in the status bar.
    Status("");
}

void DatabasePane::LoadStatus() {
    auto history = std::make_shared<db::Recordset>();
    history->Open("select * from " + current_->FixTableName("history"), connection_,
                  db::adOpenDynamic, db::adLockReadOnly);
    LoadTableStatus(history);
}

void DatabasePane::LoadTableStatus(const std::shared_ptr<db::Recordset>& history) {
    statusRows_.clear();
    updater::DatabaseMaster& master = context_.updater();
    auto tables = context_.mirrorEngine().QBTables();
    for (const auto& table : *tables) {
        // Two kinds of table get no row: "billpayment" itself, and tables whose selectable version
        // is zero or less.
        if (table->TableName() == "billpayment" || table->SelectableVersion().scaled <= 0) {
            continue;
        }
        TableStatusRow row;
        row.table = table->TableName();
        row.lastUpdated = LastUpdatedText(table->TableName(), history.get());
        // The by-check bill payments are what the bill payment writer serves.
        std::string countName =
            table->EnumValue() == kBillPaymentCheck ? "billpayment" : table->TableName();
        master.GetPendingOps(connection_, countName, row.adds, row.updates, row.deletes);
        statusRows_.push_back(std::move(row));
    }
    // Ascending by name as a reader sorts, letter case aside.
    std::stable_sort(statusRows_.begin(), statusRows_.end(),
                     [](const TableStatusRow& a, const TableStatusRow& b) {
                         return Lower(a.table) < Lower(b.table);
                     });
}

void DatabasePane::LoadErrorTable() {
    if (errorRecords_) errorRecords_->Close();
    errorRecords_ = std::make_shared<db::Recordset>();
    // Opened with optimistic locking, unlike the read-only history, because the error viewer is
    // handed this same recordset.
    errorRecords_->Open("select * from " + current_->FixTableName("error_table"), connection_,
                        db::adOpenDynamic, db::adLockOptimistic);
    // Starts from an empty grid, so a reload leaves no columns or rows of the last load behind.
    errorGrid_ = ErrorGrid{};
    for (long i = 0; i < errorRecords_->FieldCount(); ++i) {
        errorGrid_.columns.push_back(errorRecords_->Fields(i).Name());
    }
    if (!errorRecords_->Eof() || !errorRecords_->Bof()) {
        errorRecords_->MoveFirst();
        while (!errorRecords_->Eof()) {
            std::vector<std::string> cells;
            for (long i = 0; i < errorRecords_->FieldCount(); ++i) {
                cells.push_back(CellText(errorRecords_->Fields(i).Value()));
            }
            errorGrid_.rows.push_back(std::move(cells));
            errorRecords_->MoveNext();
        }
        // The loop ended past the last record; this puts the shared recordset back on a real one.
        errorRecords_->MoveFirst();
    }
    viewErrorEnabled_ = !errorGrid_.rows.empty();
}

void DatabasePane::SelectTab(int tab) {
    currentTab_ = tab;
}

// With three error records, rows 1 to 3 enable "View Error"; the header row 0 and row 4 disable
// it.
void DatabasePane::ClickErrorRow(long row) {
    long count = errorRecords_ ? errorRecords_->RecordCount() : 0;
    viewErrorEnabled_ = row >= 1 && row <= count;
}

void DatabasePane::OpenErrorRow(long row) {
    if (!errorRecords_) return;
    long count = errorRecords_->RecordCount();
    if (row < 1 || row > count) return;
    try {
        errorRecords_->MoveFirst();
        // MoveFirst already stands on row 1, so row 3 takes two steps. This finds the right record
        // because the grid was filled by the same walk from first to last.
        for (long i = 1; i < row; ++i) errorRecords_->MoveNext();
    } catch (const com::ComError&) {
        return;
    }
    if (showErrorViewer) showErrorViewer(errorRecords_);
}

void DatabasePane::ClearErrors() {
    if (!current_) return;
    try {
        BusyPointer busy(context_);
        auto connection = std::make_shared<db::Connection>();
        connection->Open(current_->ConnectionString());
        connection->Execute("Delete from " + current_->FixTableName("error_table"));
        connection->Close();
        // Reads the table again over the pane's own connection, which refreshes the grid and
        // disables "View Error" when no rows remain.
        LoadErrorTable();
    } catch (const com::ComError& e) {
        Report("The error table could not be cleared: " + e.description);
    } catch (const std::exception& e) {
        Report(std::string("The error table could not be cleared: ") + e.what());
    }
}

void DatabasePane::ClearHistory() {
    if (!current_) return;
    try {
        BusyPointer busy(context_);
        auto connection = std::make_shared<db::Connection>();
        connection->Open(current_->ConnectionString());
        // The table's own name: servers that compare names by case know no "History".
        connection->Execute("Delete from " + current_->FixTableName("history"));
        connection->Close();
        // Builds the status rows again; with the history emptied, their dates read "Never".
        LoadStatus();
    } catch (const com::ComError& e) {
        Report("The history could not be cleared: " + e.description);
    } catch (const std::exception& e) {
        Report(std::string("The history could not be cleared: ") + e.what());
    }
}

void DatabasePane::BrowseDB() {
    if (!current_ || !startBrowser) return;
    try {
        // Passes the full connection string, since the one made for display masks the password and
        // could not connect.
        startBrowser(current_->ConnectionString());
    } catch (const com::ComError& e) {
        Report(e.description);
    } catch (const std::exception& e) {
        Report(e.what());
    }
}

}  // namespace corvalin::config_app
