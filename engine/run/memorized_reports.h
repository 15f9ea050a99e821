#pragma once
// What the report operation needs of the report picker library's memorized reports: a
// collection, made by ProgID "pelorOCX7.Memorizedreports", that loads the memorized reports
// of a file and hands out a report's definition (the XML text the report object loads) by
// the report's name.
//
// The collection class of that library implements these interfaces. Header only, so the
// library can implement it without linking the engine.
#include <memory>
#include <string>

#include "platform/com/com_object.h"

namespace corvalin::engine {

inline constexpr const char* kMemorizedReportsProgID = "pelorOCX7.Memorizedreports";
// The memorized-report file, in "Dravenhollow" under the common data folder.
inline constexpr const char* kMemorizedReportsFile = "MemorizedReports.xml";

class MemorizedReportInterface {
  public:
    virtual ~MemorizedReportInterface() = default;
    // The report definition text.
    virtual std::string XML() const = 0;
};

class MemorizedReportsInterface : public com::ComObject {
  public:
    // Loads the memorized reports of the file at `sPath`, keyed by report name.
    virtual void LoadDefinitions(const std::string& sPath) = 0;
    // The report of that name; raises a ComError when the collection holds none.
    virtual std::shared_ptr<MemorizedReportInterface> Item(const std::string& name) = 0;
};

}  // namespace corvalin::engine
