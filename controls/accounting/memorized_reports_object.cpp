/*
 * Adapts the memorized-report collection to the engine's interfaces. Making the object starts the
 * thread's shared state; LoadDefinitions then fills the collection, and Item looks a name up there
 * and wraps the entry found in a read-only view.
 */
#include "controls/accounting/memorized_reports_object.h"

#include "controls/accounting/pl_globals.h"
#include "platform/com/object_registry.h"

namespace corvalin::controls {

namespace {

// Shares ownership of the entry, so a view already handed out still works after a later load
// replaces the collection's entries.
class MemorizedReportView : public engine::MemorizedReportInterface {
  public:
    explicit MemorizedReportView(std::shared_ptr<MemorizedReport> report)
        : report_(std::move(report)) {}
    std::string XML() const override { return report_->XML(); }

  private:
    std::shared_ptr<MemorizedReport> report_;
};

}  // namespace

MemorizedReportsObject::MemorizedReportsObject() {
    Globals();
}

void MemorizedReportsObject::LoadDefinitions(const std::string& sPath) {
    reports_.LoadDefinitions(sPath);
}

std::shared_ptr<engine::MemorizedReportInterface> MemorizedReportsObject::Item(
    const std::string& name) {
    return std::make_shared<MemorizedReportView>(reports_.Item(std::string_view(name)));
}

void RegisterAccountingControlsClasses() {
    com::ObjectRegistry::Instance().Register<MemorizedReportsObject>(
        engine::kMemorizedReportsProgID);
}

}  // namespace corvalin::controls
