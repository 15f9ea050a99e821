/*
 * Keeps an in-memory copy of the logged error rows and hands it out by position. GetAll fills
 * entries_ from the table, and Item, Count and Remove then work on that copy without touching the
 * database. ClearTable deletes the rows but not the copy, so the two differ until GetAll runs
 * again.
 */
#include "updater/common/qrp_errors.h"

#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "updater/common/error_log.h"
#include "updater/common/row_fields.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {

namespace {

// Guards each column separately, so one that is missing or cannot be converted gives empty text
// while the rest of the row still loads.
std::string ColumnText(db::Recordset& rs, std::string_view column) {
    try {
        com::Variant value = rs.Fields(column).Value();
        if (value.IsNull() || value.IsEmpty()) return std::string();
        return value.ToString();
    } catch (...) {
        return std::string();
    }
}

}  // namespace

qrpErrors::qrpErrors() {
    UpdaterState();
}

std::shared_ptr<qrpError> qrpErrors::Item(long index) const {
    return entries_.Item(index);
}

std::shared_ptr<qrpError> qrpErrors::Item(std::string_view key) const {
    return entries_.Item(key);
}

long qrpErrors::Count() const {
    return entries_.Count();
}

// Drops the object only; its row stays in the table and returns with the next GetAll.
void qrpErrors::Remove(long index) {
    entries_.Remove(index);
}

void qrpErrors::ClearTable() {
    std::shared_ptr<db::Connection> connection = UpdaterState().dbConnection;
    if (!connection || connection->State() != db::adStateOpen) RaiseUpdaterError(kNotConnectedText);
    connection->Execute("DELETE FROM " + FormatTableName("error_table"));
}

void qrpErrors::GetAll() {
    // Cleared before the table is opened, so a null recordset leaves no stale entries.
    entries_.Clear();
    std::shared_ptr<db::Recordset> rs = OpenErrorTable();
    if (!rs) return;
    for (; !rs->Eof(); rs->MoveNext()) {
        auto entry = std::make_shared<qrpError>();
        entry->ErrNumber = ColumnText(*rs, "Error_Num");
        entry->ErrField = ColumnText(*rs, "Error_Field");
        entry->ErrTable = ColumnText(*rs, "error_table");
        entry->ErrDesc = ColumnText(*rs, "Error_Desc");
        entry->TimeDate = ColumnText(*rs, "Time_Date");
        entry->ErrID = ColumnText(*rs, "IDKEY");
        entries_.Add(entry);
    }
    rs->Close();
}

}  // namespace corvalin::updater
