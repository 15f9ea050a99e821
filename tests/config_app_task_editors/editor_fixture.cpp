/*
 * Gives the task editors' tests a configuration with two companies to choose from, and services
 * that record prompts, report choices and filter calls in the fixture instead of opening dialogs.
 */
#include "tests/config_app_task_editors/editor_fixture.h"

#include "platform/accounting/report_catalogue.h"

namespace corvalin::config_app::testing {

std::shared_ptr<accounting::QBReport> MakeReport(const std::string& memorizedName) {
    auto report = std::make_shared<accounting::QBReport>();
    report->SetReportType(accounting::ReportTypes().FindTag("ProfitAndLossStandard")->ReportType());
    report->SetMemorizedName(memorizedName);
    return report;
}

EditorTest::EditorTest()
    : config_(engine::testing::NewConfig(env_)),
      prompter_(std::make_shared<controls::RecordingPrompter>()) {}

void EditorTest::AddTargets() {
    auto company = config_->QBFiles()->Add(env_.Company());
    company->CompanyName = "Sample Company";
    company->CompanyType = "Desktop";
    auto online = config_->QBFiles()->Add(engine::kOnlineCompanyPath);
    online->CompanyName = "Online Company";
}

// The callbacks capture this, so the returned services must not be called after the fixture is
// gone.
SectionServices EditorTest::Services() {
    SectionServices services;
    services.prompter = prompter_;
    services.selectReport = [this](const std::string& path, const std::string& xml,
                                   const std::string& memorized) {
        reportCalls_.push_back({path, xml, memorized});
        // Read at the time of the call, so a test can change the answer between two selections,
        // even after the services were handed out.
        return nextReport_;
    };
    services.showFilters = [this](engine::CVTask&) { ++filterCalls_; };
    return services;
}

std::vector<std::string> EditorTest::Texts() const {
    std::vector<std::string> texts;
    for (const auto& message : prompter_->messages) texts.push_back(message.text);
    return texts;
}

}  // namespace corvalin::config_app::testing
