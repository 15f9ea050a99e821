#pragma once
// CVTasks: the tasks of a configuration, keyed by Name (compared without case), in the
// order they were added; and the "Tasks" section of "CVConfig.xml":
//
//   <Task Name = "Nightly">            name without surrounding spaces
//   <QBFile>..</QBFile> <DatabaseName>..</DatabaseName> <Operation>Populate</Operation>
//   <Handle>..</Handle> <RepeatInterval>1</RepeatInterval> <RepeatUnits>1</RepeatUnits>
//   <StartTime>1/2/2024 3:00:00 AM</StartTime> <Disabled>False</Disabled> <MenuCaption>..
//   <ChunkByDate> <DaysInChunk> <ReportChunkDays> <ReportGenericCols> <Parameters>..</Parameters>
//   <ExtensionName> <ReportAppend> <ReportDeleteRows> (report tasks) <DateFilter> <StartDate>
//   <EndDate> (DateMacro 999, "MM/DD/YYYY") <Append> (a date filter set)
//   <Tables><Table>..</Table></Tables> <MemorizedReport> or <ReportXMLRq>..</ReportXMLRq>
//   <ReportTable>
//   </Task>
//
// one element per line, empty texts omitted. Dates and times are always written and read
// in month/day/year order, whatever the locale. The Parameters text and a task's own report
// definition are placed into the file as they are, so ToXML first checks that each is one
// well-formed element (Parameters named "Parameters") and raises otherwise; a save built
// on it then writes nothing.
//
// Belongs to the thread of its configuration.
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "engine/config/config_collection.h"
#include "engine/config/cv_task.h"
#include "engine/config/cv_xml_bldr.h"

namespace corvalin::engine {

class CVTasks : public ConfigCollection<CVTask, &CVTask::Name> {
  public:
    CVTasks();

    // A new task (with a new Handle) named `name` without its surrounding spaces (as the
    // file stores it), added under that name; 457 when a task of that name exists, and
    // nothing is added.
    std::shared_ptr<CVTask> Add(const std::string& name);
    // Adds a task made by the caller under its name without surrounding spaces (the name is
    // trimmed in the task too: the file keeps it so); the refusals of the collection's.
    std::shared_ptr<CVTask> AddExisting(std::shared_ptr<CVTask> task);

    // Appends one Task element per task, in order. The caller writes the section's tags.
    // Returns empty text.
    std::string ToXML(cvXMLBldr& builder) const;

    // Adds one task per child element of `section`, in document order (the collection is
    // not cleared first). Errors end the reading and reach the caller; tasks added before
    // stay, the failing one included when it was already added: an element without an
    // attribute, a name already present (457), an Operation text that names no operation
    // ("Bad operation value in config file"), a number, date or Boolean text that does not
    // convert.
    void FromDOM(pugi::xml_node section);
};

// The element text of an operation (1 "Populate" ... 6 "Extension"); empty for other values.
std::string OperationText(int32_t operation);

}  // namespace corvalin::engine
