#pragma once
// Memorized reports: report definitions the user saved under names of their own, kept as a
// collection keyed by name (letter case ignored) and stored whole in one file.
//
// The file: lines ended by CR LF, no declaration, no indentation, UTF-8:
//   <MemorizedReports>
//   <Report>
//   <ReportName>
//   name with & < > escaped
//   </ReportName>
//   <XML>
//   the definition, a single element, as is
//   </XML>
//   </Report>
//   ...
//   </MemorizedReports>
//
// Loading never fails for a missing or unreadable file (the collection is then empty), but
// the collection remembers that a file which exists could not be read, and refuses to save
// over it, so a damaged file is never replaced by an empty one. Saving checks that the text
// it writes reads back (every definition a single element) before it replaces the file, and
// replaces it atomically, so a reader in another process sees the old or the new file whole.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "platform/com/keyed_collection.h"

namespace corvalin::controls {

inline constexpr const char* kMemorizedReportsSource = "MemorizedReports";
// The file name, in "Dravenhollow" under the data folder.
inline constexpr const char* kMemorizedReportsFileName = "MemorizedReports.xml";

class MemorizedReport {
  public:
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& XML() const { return xml_; }
    void SetXML(std::string xml) { xml_ = std::move(xml); }
    // Kept in memory only, for the report picker; not stored in the file.
    const std::string& BaseReportName() const { return baseReportName_; }
    void SetBaseReportName(std::string name) { baseReportName_ = std::move(name); }

    // Fills Name and XML from a Report element: "ReportName" gives the name (trimmed),
    // the first child of "XML" the definition's markup. A missing (or, for XML, empty)
    // element leaves the earlier value; the later of two same-named children wins.
    void FromDom(pugi::xml_node report);

  private:
    std::string name_;
    std::string xml_;
    std::string baseReportName_;
};

class MemorizedReports {
  public:
    MemorizedReports();

    long Count() const { return items_.Count(); }
    // By name (letter case ignored; 5 when missing) or 1-based position (9 out of range).
    std::shared_ptr<MemorizedReport> Item(std::string_view name) const;
    std::shared_ptr<MemorizedReport> Item(long position) const;
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    // Appends a new entry; 457 when the name is present in any letter case.
    // Fails with 457 for a name that is taken (letter case ignored) and with 5 for a name the
    // file cannot hold (control characters), which would otherwise block every later save.
    std::shared_ptr<MemorizedReport> Add(const std::string& name, const std::string& xml);
    // Removes the first entry whose name equals `name` exactly; nothing when none does.
    void Remove(const std::string& name);

    // Replaces the entries by those of the file. A missing, unreadable or malformed file
    // gives an empty collection without an error. Two entries whose names differ only in
    // letter case stop the load at the second with 457 (the earlier ones stay).
    void LoadDefinitions(const std::string& sPath);
    // Writes every entry to the file, replacing it atomically. The folder is not created.
    // Refuses (5, nothing written) a definition that is not a single element, and a file
    // that the last load of this collection found but could not read in full.
    void SaveDefinitions(const std::string& sPath) const;

    // The file text SaveDefinitions writes.
    std::string ToFileText() const;
    // Why the last LoadDefinitions read nothing or not all of an existing file; empty when
    // the file was read whole or did not exist.
    const std::string& LastLoadError() const { return lastLoadError_; }

  private:
    com::KeyedCollection<MemorizedReport> items_;
    std::string lastLoadError_;
    std::string unreadablePath_;  // the file the last load could not read in full
};

}  // namespace corvalin::controls
