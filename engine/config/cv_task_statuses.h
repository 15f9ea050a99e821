#pragma once
// CVTaskStatuses: the task status file "CVStatus.xml" in the data folder, which the
// scheduler of the runner process and the configuration program both read and write:
//
//   <CorvalinStatus Version = "1.0">
//   <TaskStatus Name = "Nightly">
//   <LastRunStatus>Success</LastRunStatus>
//   <LastRunTime>3/1/2024 2:05:09 AM</LastRunTime>      month/day/year, any locale
//   <NextRunTime>3/2/2024 2:00:00 AM</NextRunTime>      the zero date is "12:00:00 AM"
//   </TaskStatus>
//   </CorvalinStatus>
//
// Nothing is cached: every Load reads the file and every Save writes it, each under the
// exclusive lock (20 attempts 100 ms apart while another process holds it, then error 70),
// and a write replaces the file atomically. A change that depends on what the file holds
// (set one task's outcome, drop one entry) goes through Update, which keeps the lock from
// the read to the write so two processes never lose each other's changes.
//
// Belongs to one thread. The file path is the thread's (EngineState().gStatusPath) unless
// one is given.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "engine/config/config_collection.h"
#include "engine/config/cv_task_status.h"
#include "engine/config/cv_xml_bldr.h"

namespace corvalin::engine {

class CVTaskStatuses : public ConfigCollection<CVTaskStatus, &CVTaskStatus::Name> {
  public:
    // Works on the calling thread's status file (runs the engine start-up when needed).
    CVTaskStatuses();
    // Works on `statusPath`.
    explicit CVTaskStatuses(std::filesystem::path statusPath);

    const std::filesystem::path& StatusPath() const { return path_; }

    // A new entry named `name`; 457 when present.
    std::shared_ptr<CVTaskStatus> Add(const std::string& name);

    // By name or position; null when there is none (never raises).
    std::shared_ptr<CVTaskStatus> Item(std::string_view name) const;
    std::shared_ptr<CVTaskStatus> Item(long position) const;
    std::shared_ptr<CVTaskStatus> Item(const char* name) const {
        return Item(std::string_view(name));
    }
    std::shared_ptr<CVTaskStatus> Item(const std::string& name) const {
        return Item(std::string_view(name));
    }

    // Appends one TaskStatus element per entry. Returns empty text.
    std::string ToXML(cvXMLBldr& builder) const;
    // Adds one entry per child element of `root`; the first attribute, whatever its name,
    // gives the name. An entry without a name, a second entry of a name and an entry whose
    // date does not convert are passed over, each logged once per process.
    void FromDOM(pugi::xml_node root);

    // Reads the file into the collection, replacing its content; returns 0. A missing file
    // (nothing has saved one yet) leaves the collection as it is; text that is not XML (an
    // empty file included) gives an empty collection; other failures are raised.
    int32_t Load();
    // Writes the whole collection to the file; returns 0. Failures are raised and leave the
    // file as it was.
    int32_t Save();
    // Read-change-write under one lock: reads the file into the collection (as Load, a
    // missing file giving an empty collection), lets `change` edit it, and writes it back.
    // When reading or `change` fails, the error is raised and the file stays as it was.
    int32_t Update(const std::function<void(CVTaskStatuses&)>& change);

    // The file text for the collection as it stands.
    std::string ToFileText() const;

  private:
    void LoadText(std::string_view bytes);

    std::filesystem::path path_;
};

}  // namespace corvalin::engine
