#include "engine/config/cv_task_statuses.h"

#include <mutex>
#include <set>

#include "engine/config/config_names.h"
#include "engine/config/config_text.h"
#include "engine/config/engine_state.h"
#include "platform/accounting/log_writer.h"
#include "platform/com/com_error.h"
#include "platform/os/exclusive_file.h"
#include "platform/xml/dom.h"

namespace corvalin::engine {

namespace {
constexpr const char* kSource = "Corvalin:CVTaskStatuses";

// Says once per process that an entry of the status file was passed over: the file is read
// twice a second while it waits for the next save.
void ReportUnreadableEntry(const std::string& name, const std::string& element,
                           const std::string& text) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!reported.insert(name + '\n' + element + '\n' + text).second) return;
    }
    if (EngineThreadState* state = EngineStateIfBuilt(); state && state->gLogWriter) {
        state->gLogWriter->Write(1, "Task status of '" + name + "' passed over: its " + element +
                                        " '" + text +
                                        "' is not a date; the task runs as if it had no status");
    }
}
}  // namespace

CVTaskStatuses::CVTaskStatuses() : CVTaskStatuses(EngineState().gStatusPath) {}

CVTaskStatuses::CVTaskStatuses(std::filesystem::path statusPath)
    : ConfigCollection(kSource), path_(std::move(statusPath)) {}

std::shared_ptr<CVTaskStatus> CVTaskStatuses::Add(const std::string& name) {
    auto status = std::make_shared<CVTaskStatus>();
    status->Name = name;
    return AddExisting(std::move(status));
}

std::shared_ptr<CVTaskStatus> CVTaskStatuses::Item(std::string_view name) const {
    if (!ItemExists(name)) return nullptr;
    return ConfigCollection::Item(name);
}

std::shared_ptr<CVTaskStatus> CVTaskStatuses::Item(long position) const {
    if (!ItemExists(position)) return nullptr;
    return ConfigCollection::Item(position);
}

std::string CVTaskStatuses::ToXML(cvXMLBldr& b) const {
    for (const auto& status : *this) {
        b.OpenAggregate("TaskStatus", "Name", status->Name);
        b.CreateElement("LastRunStatus", status->LastRunStatus);
        b.CreateElement("LastRunTime", GeneralDateText(status->LastRunTime));
        b.CreateElement("NextRunTime", GeneralDateText(status->NextRunTime));
        b.EndAggregate("TaskStatus");
    }
    return {};
}

void CVTaskStatuses::FromDOM(pugi::xml_node root) {
    for (pugi::xml_node node : xml::ChildElements(root)) {
        pugi::xml_attribute first = node.first_attribute();
        if (!first)
            com::RaiseError(com::err::kObjectNotSet, kSource,
                            "A " + xml::NodeName(node) + " element has no name");
        // An entry no task can own (a name of blanks, or with a control character, which
        // no task name may hold) is passed over rather than failing every entry.
        if (CheckName(first.value(), nullptr).fault != NameFault::None) continue;
        std::shared_ptr<CVTaskStatus> status = Add(first.value());
        for (pugi::xml_node child : xml::ChildElements(node)) {
            const std::string name = xml::NodeName(child);
            if (name == "LastRunStatus") {
                status->LastRunStatus = xml::Text(child);
            } else if (name == "LastRunTime" || name == "NextRunTime") {
                const std::string text = xml::Text(child);
                try {
                    (name == "LastRunTime" ? status->LastRunTime : status->NextRunTime) =
                        TextToDate(text);
                } catch (const com::ComError&) {
                    // One damaged entry must not stop every task: it is dropped, and its
                    // task is due as if it had never run.
                    ReportUnreadableEntry(status->Name, name, text);
                    Remove(status->Name);
                    status.reset();
                    break;
                }
            }
        }
    }
}

void CVTaskStatuses::LoadText(std::string_view bytes) {
    Clear();
    pugi::xml_document doc;
    // Text that is not XML leaves no entries: every task's start time counts again.
    if (!ParseStoredXml(doc, bytes)) return;
    // The document element is the root, so a declaration or comment before it is no harm.
    if (pugi::xml_node root = doc.document_element()) FromDOM(root);
}

int32_t CVTaskStatuses::Load() {
    std::string bytes;
    try {
        bytes = os::ReadFileExclusive(path_, DataFileLockOptions());
    } catch (const com::ComError& e) {
        // No status file yet (nothing has saved one): keep what we hold.
        if (e.number == com::err::kFileNotFound) return 0;
        throw;
    }
    LoadText(bytes);
    return 0;
}

std::string CVTaskStatuses::ToFileText() const {
    cvXMLBldr b;
    b.OpenAggregate("CorvalinStatus", "Version", "1.0");
    ToXML(b);
    b.EndAggregate("CorvalinStatus");
    return b.GetXML() + "\r\n";
}

int32_t CVTaskStatuses::Save() {
    const std::string text = ToFileText();
    os::WriteFileExclusive(path_, text, DataFileLockOptions());
    return 0;
}

int32_t CVTaskStatuses::Update(const std::function<void(CVTaskStatuses&)>& change) {
    os::UpdateFileExclusive(
        path_,
        [&](const std::string& current) -> std::optional<std::string> {
            LoadText(current);
            change(*this);
            return ToFileText();
        },
        DataFileLockOptions());
    return 0;
}

}  // namespace corvalin::engine
