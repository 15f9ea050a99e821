#pragma once
// CVTask: one task, the unit of work of the system: a named operation on a company file and
// a database, with its schedule and its operation's settings. A plain object: every field
// stores what it is given and checks nothing. Held by std::shared_ptr in CVTasks; belongs
// to the thread of its configuration.
//
// A new task gets a fresh Handle (32 hexadecimal digits) and otherwise empty texts, zero
// numbers and False flags: Operation 0 and RepeatUnits cvRptNone, so it is never scheduled.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/ole_date.h"

namespace corvalin::engine {

enum cvOperationEnum : int32_t {
    cvOperPopulate = 1,
    cvOperRefresh = 2,
    cvOperUpdateQB = 3,
    cvOperFullSync = 4,
    cvOperReport = 5,
    cvOperExtension = 6,
};

enum cvRepeatUnitsEnum : int32_t {
    cvRptNone = 0,
    cvRptDaily = 1,
    cvRptHours = 2,
    cvRptMins = 3,
};

class CVTask {
  public:
    CVTask();

    std::string Name;                 // the key in CVTasks (compared without case)
    std::string QBFile;               // company file path; empty when the task uses none
    std::string DatabaseName;         // CVDatabase.Name
    int32_t Operation = 0;            // cvOperationEnum
    std::string ReportMemorizedName;  // memorized report to run; empty: ReportXML is used
    std::string ReportXML;            // the task's own report definition, one element
    std::string ReportTable;          // table that receives the report's rows
    bool ReportAppend = false;        // kept for report tasks only
    bool ReportDeleteRows = false;    // kept for report tasks only
    bool ReportGenericCols = false;
    bool Disabled = false;
    std::string Handle;      // the task's identifier
    int32_t DateMacro = 0;   // 0 no filter, 9 all dates, 999 StartDate..EndDate, or a named range
    com::OleDate StartDate;  // used when DateMacro is 999
    com::OleDate EndDate;
    bool Append = false;
    bool ChunkByDate = false;
    int16_t DaysInChunk = 0;
    int16_t ReportChunkDays = 0;
    std::string Parameters;     // an extension task's parameters: one element named Parameters
    std::string ExtensionName;  // not empty makes the task an extension task in the file
    std::string MenuCaption;
    com::OleDate StartTime;           // first run of the schedule
    int32_t RepeatUnits = cvRptNone;  // cvRepeatUnitsEnum
    int32_t RepeatInterval = 0;

    // The names of the tables the task works on, in order; empty means all tables. Copied
    // in and out.
    std::vector<std::string> Tables() const { return tables_; }
    void SetTables(std::vector<std::string> tables) { tables_ = std::move(tables); }
    // The number of names.
    int16_t TableCount() const { return static_cast<int16_t>(tables_.size()); }

  private:
    std::vector<std::string> tables_;
};

}  // namespace corvalin::engine
