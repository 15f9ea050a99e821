#pragma once
// The "Error Details" viewer (frmErrorView) without its face: one row of error_table at a
// time from the recordset the database pane lends it, with steps to the previous and next
// row. Moving steps the shared recordset, so the pane's current error row is the one last
// shown.
//
// Thread: the window thread.
#include <memory>
#include <string>

#include "config_app/database_editors/editor_context.h"

namespace corvalin::db {
class Recordset;
}

namespace corvalin::config_app {

struct ErrorRecordTexts {
    std::string table, field, dateTime, number, idKey, description;
};

class ErrorViewer {
  public:
    ErrorViewer(DatabaseEditorsContext context, std::shared_ptr<db::Recordset> records);

    // The current row's six columns as texts (null shown empty; the time as
    // "MM/DD/YYYY HH:MM:SS").
    const ErrorRecordTexts& Shown() const { return shown_; }

    void Previous();  // beeps on the first row and stays
    void Next();      // beeps on the last row and stays
    void Ok();        // lets go of the recordset

  private:
    void ShowRecord();

    DatabaseEditorsContext context_;
    std::shared_ptr<db::Recordset> records_;
    ErrorRecordTexts shown_;
};

}  // namespace corvalin::config_app
