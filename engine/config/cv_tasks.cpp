/*
 * Turns tasks into the elements of the configuration's task section and back. WriteTask puts one
 * task's fields into the builder and ReadTaskChild takes one child element back into a task, so a
 * field added to one needs its counterpart in the other, under the same element name. Fields that
 * are empty or don't apply are not written, and a missing child leaves the new task's default,
 * which is what makes the two directions agree. Names are trimmed on every way into the collection
 * and again on writing, because the name identifies the task in the file.
 */
#include "engine/config/cv_tasks.h"

#include <string_view>

#include "engine/config/config_text.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_enums.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/xml/dom.h"

namespace corvalin::engine {

namespace {

constexpr const char* kSource = "Corvalin:CVTasks";

using text::Upper;

// Takes a number as it stands, without checking it against cvOperationEnum, and otherwise looks
// the word up without regard to case: "3" gives 3, and "Sync" becomes "SYNC" and gives 4. A word
// outside the table raises, which ends the reading of the section.
int32_t OperationFromText(const std::string& text) {
    if (IsNumericText(text)) return TextToLong(text);
    static constexpr std::pair<std::string_view, int32_t> kWords[] = {
        {"EXTENSION", cvOperExtension}, {"SYNC", cvOperFullSync}, {"POPULATE", cvOperPopulate},
        {"REFRESH", cvOperRefresh},     {"REPORT", cvOperReport}, {"UPDATE", cvOperUpdateQB},
    };
    const std::string upper = Upper(text);
    for (const auto& [word, value] : kWords)
        if (upper == word) return value;
    com::RaiseError(com::vbObjectError, kSource, "Bad operation value in config file");
}

// Writes no Tables element for an empty list, so the task reads back with an empty list, which
// means all tables.
void WriteTablesXml(const CVTask& task, cvXMLBldr& b) {
    const std::vector<std::string> tables = task.Tables();
    if (tables.empty()) return;
    b.OpenAggregateOnly("Tables");
    for (const std::string& table : tables) b.CreateElement("Table", table);
    b.EndAggregate("Tables");
}

// The memorized report wins when both kinds of report are set; ReportXML is then not written.
// ReportTable is written only along with one of the two, so a task without a report definition
// loses that text on saving.
void WriteReportXml(const CVTask& task, cvXMLBldr& b) {
    bool wrote = false;
    if (!task.ReportMemorizedName.empty()) {
        b.CreateElement("MemorizedReport", task.ReportMemorizedName);
        wrote = true;
    } else if (!task.ReportXML.empty()) {
        // Checked before the wrapper is opened, because InsertXML copies the text unescaped and a
        // stray tag in it would break the structure of the whole file.
        CheckSingleElement(task.ReportXML, {}, kSource,
                           "The report definition of task " + task.Name);
        b.OpenAggregateOnly("ReportXMLRq");
        b.InsertXML(task.ReportXML);
        b.EndAggregate("ReportXMLRq");
        wrote = true;
    }
    if (wrote) b.CreateElement("ReportTable", task.ReportTable);
}

// Every CreateElement call drops an empty text, but numbers and flags always have a text, so 0 and
// False are written out. An error raised partway leaves the opened Task element unfinished in the
// builder, so the builder's text must not be used after a failure.
void WriteTask(const CVTask& task, cvXMLBldr& b) {
    // Name is a public field that can change after the task was added, so it is trimmed here as
    // well.
    b.OpenAggregate("Task", "Name", text::TrimSpaces(task.Name));
    b.CreateElement("QBFile", task.QBFile);
    b.CreateElement("DatabaseName", task.DatabaseName);
    // An extension name overrides the number: a task with Operation 1 and an ExtensionName is
    // written as "Extension" and reads back as 6. An Operation of 0 has no word, so its element is
    // omitted and reads back as 0.
    b.CreateElement("Operation",
                    task.ExtensionName.empty() ? OperationText(task.Operation) : "Extension");
    b.CreateElement("Handle", task.Handle);
    b.CreateElement("RepeatInterval", std::to_string(task.RepeatInterval));
    b.CreateElement("RepeatUnits", std::to_string(task.RepeatUnits));
    b.CreateElement("StartTime", GeneralDateText(task.StartTime));
    b.CreateElement("Disabled", BoolText(task.Disabled));
    b.CreateElement("MenuCaption", task.MenuCaption);
    b.CreateElement("ChunkByDate", BoolText(task.ChunkByDate));
    b.CreateElement("DaysInChunk", std::to_string(task.DaysInChunk));
    b.CreateElement("ReportChunkDays", std::to_string(task.ReportChunkDays));
    b.CreateElement("ReportGenericCols", BoolText(task.ReportGenericCols));
    // Parameters already holds its own outer tag, so it goes in whole, without a wrapper or
    // escaping.
    if (!task.Parameters.empty()) {
        CheckSingleElement(task.Parameters, "Parameters", kSource,
                           "The parameters of task " + task.Name);
        b.InsertXML(task.Parameters);
    }
    b.CreateElement("ExtensionName", task.ExtensionName);
    if (task.Operation == cvOperReport) {
        b.CreateElement("ReportAppend", BoolText(task.ReportAppend));
        b.CreateElement("ReportDeleteRows", BoolText(task.ReportDeleteRows));
    }
    // The filter is stored as the library's text for the number, and ReadTaskChild turns it back
    // with the same enumeration id. With DateMacro 0 neither DateFilter nor Append is written;
    // with 9 both are, but no dates; with 999 StartDate and EndDate are added between them.
    if (task.DateMacro != 0) {
        b.CreateElement("DateFilter", accounting::LibraryRoot::ForThread()->GetEnumText(
                                          task.DateMacro, accounting::qbEnumIdDateMacro));
    }
    if (task.DateMacro == accounting::qbDateMacroCustom) {
        b.CreateElement("StartDate", MonthDayYearText(task.StartDate));
        b.CreateElement("EndDate", MonthDayYearText(task.EndDate));
    }
    if (task.DateMacro != 0) b.CreateElement("Append", BoolText(task.Append));
    WriteTablesXml(task, b);
    WriteReportXml(task, b);
    b.EndAggregate("Task");
}

// Applies one child element, in whatever order the children come; a repeated single-value element
// overwrites the earlier value. Names are compared with letter case, and an unknown name is
// ignored, so its content is gone after the next save. The conversions may raise, leaving the task
// with the children applied so far.
void ReadTaskChild(CVTask& task, pugi::xml_node child) {
    const std::string name = xml::LocalName(child);
    const std::string text = xml::Text(child);
    if (name == "QBFile")
        task.QBFile = text;
    else if (name == "DatabaseName")
        task.DatabaseName = text;
    else if (name == "Handle")
        task.Handle = text;
    else if (name == "MenuCaption")
        task.MenuCaption = text;
    else if (name == "ExtensionName")
        task.ExtensionName = text;
    else if (name == "ReportTable")
        task.ReportTable = text;
    else if (name == "MemorizedReport")
        task.ReportMemorizedName = text;
    else if (name == "Operation")
        task.Operation = OperationFromText(text);
    else if (name == "RepeatInterval")
        task.RepeatInterval = TextToLong(text);
    else if (name == "RepeatUnits")
        task.RepeatUnits = TextToLong(text);
    else if (name == "StartTime")
        task.StartTime = TextToDate(text);
    else if (name == "StartDate")
        task.StartDate = TextToDate(text);
    else if (name == "EndDate")
        task.EndDate = TextToDate(text);
    else if (name == "Disabled")
        task.Disabled = IsTrueText(text);
    else if (name == "Append")
        task.Append = TextToBool(text);
    else if (name == "ReportAppend")
        task.ReportAppend = TextToBool(text);
    else if (name == "ReportDeleteRows")
        task.ReportDeleteRows = TextToBool(text);
    else if (name == "ChunkByDate")
        task.ChunkByDate = TextToBool(text);
    else if (name == "ReportGenericCols")
        task.ReportGenericCols = TextToBool(text);
    else if (name == "DaysInChunk")
        task.DaysInChunk = LeadingInteger16(text);
    else if (name == "ReportChunkDays")
        task.ReportChunkDays = LeadingInteger16(text);
    else if (name == "DateFilter")
        task.DateMacro =
            accounting::LibraryRoot::ForThread()->GetEnumValue(text, accounting::qbEnumIdDateMacro);
    else if (name == "Parameters")
        task.Parameters = xml::OuterXml(child);
    else if (name == "ReportXMLRq") {
        // ReportXML holds the definition without its ReportXMLRq wrapper, which WriteReportXml
        // adds again. Only the first child node is kept; an empty wrapper gives an empty text.
        pugi::xml_node first = child.first_child();
        task.ReportXML = first ? xml::OuterXml(first) : std::string();
    } else if (name == "Tables") {
        // Starts from the names already held, so a second Tables element adds to the first instead
        // of replacing it.
        std::vector<std::string> tables = task.Tables();
        for (pugi::xml_node table : xml::ChildElements(child)) tables.push_back(xml::Text(table));
        task.SetTables(std::move(tables));
    }
}

}  // namespace

// Each word here must match an entry of kWords in OperationFromText, letter case aside, or a saved
// task could not be read again.
std::string OperationText(int32_t operation) {
    switch (operation) {
        case cvOperPopulate:
            return "Populate";
        case cvOperRefresh:
            return "Refresh";
        case cvOperUpdateQB:
            return "Update";
        case cvOperFullSync:
            return "Sync";
        case cvOperReport:
            return "Report";
        case cvOperExtension:
            return "Extension";
        default:
            return {};
    }
}

CVTasks::CVTasks() : ConfigCollection(kSource) {}

std::shared_ptr<CVTask> CVTasks::Add(const std::string& name) {
    auto task = std::make_shared<CVTask>();
    // Stored as it is saved: " X " next to "X" would be two tasks written under one name,
    // and the file could not be read again.
    task->Name = text::TrimSpaces(name);
    return AddExisting(std::move(task));
}

// A null task, or one whose name is only spaces, is passed on unchanged for the collection's own
// AddExisting to judge.
std::shared_ptr<CVTask> CVTasks::AddExisting(std::shared_ptr<CVTask> task) {
    if (task) {
        const std::string trimmed(text::TrimSpaces(task->Name));
        // Refused before the task changes, so a refused task keeps the name it had.
        if (!trimmed.empty() && ItemExists(trimmed))
            com::RaiseError(com::err::kKeyAlreadyExists, ErrorSource());
        if (!trimmed.empty()) task->Name = trimmed;
    }
    return ConfigCollection::AddExisting(std::move(task));
}

std::string CVTasks::ToXML(cvXMLBldr& builder) const {
    WriteWithLeftOut(builder, [&builder](const CVTask& task) { WriteTask(task, builder); });
    return {};
}

void CVTasks::FromDOM(pugi::xml_node section) {
    for (pugi::xml_node node : xml::ChildElements(section)) {
        pugi::xml_attribute first = node.first_attribute();
        // A missing attribute is a null handle that tests false. This raises and ends the reading,
        // unlike a problem found by ReadEntryProblem, which costs only that one element.
        if (!first)
            com::RaiseError(com::err::kObjectNotSet, kSource,
                            "A " + xml::NodeName(node) + " element has no name");
        // Asked before Add, so an element that is left out never becomes a task, not even a partly
        // filled one.
        if (std::string problem = ReadEntryProblem("task", first.value(), node); !problem.empty()) {
            LeaveOut(node, std::move(problem));
            continue;
        }
        // Add gives the task a new Handle, which stays only when the element has no Handle child
        // of its own.
        std::shared_ptr<CVTask> task = Add(first.value());
        for (pugi::xml_node child : xml::ChildElements(node)) ReadTaskChild(*task, child);
    }
}

}  // namespace corvalin::engine
