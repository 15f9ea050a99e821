#pragma once
// The memorized-report collection as the task engine creates it by ProgID
// "pelorOCX7.Memorizedreports": the engine's report operation loads the memorized-report
// file and takes a report's definition by name. Creating it runs the library's per-thread
// start-up, as creating any object of the library does.
//
// The engine declares what it needs in a header of its own with no link dependency, so this
// library implements it here and the engine never links the controls.
#include <memory>
#include <string>

#include "controls/accounting/memorized_reports.h"
#include "engine/run/memorized_reports.h"

namespace corvalin::controls {

class MemorizedReportsObject : public engine::MemorizedReportsInterface {
  public:
    MemorizedReportsObject();

    void LoadDefinitions(const std::string& sPath) override;
    // ComError 5 when no report has that name (letter case ignored).
    std::shared_ptr<engine::MemorizedReportInterface> Item(const std::string& name) override;

    MemorizedReports& Reports() { return reports_; }

  private:
    MemorizedReports reports_;
};

// Registers the library's creatable classes with the object registry.
void RegisterAccountingControlsClasses();

}  // namespace corvalin::controls
