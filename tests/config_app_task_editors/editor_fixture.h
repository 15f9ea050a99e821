#pragma once
// What the task editor suites share: the engine's private data folder with a generated
// company and a desktop mirror (tests/engine_run's RunEnv), a configuration naming both,
// a recording prompter, and stand-ins for the two dialogs the sections open.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config_app/task_editors/task_sections.h"
#include "controls/input/prompter.h"
#include "engine/config/cv_config.h"
#include "platform/accounting/qb_report.h"
#include "tests/engine_run/run_test_support.h"

namespace corvalin::config_app::testing {

// A few catalogue names, unsorted, as the table list would get them.
inline std::vector<std::string> SomeTables() {
    return {"Vendor", "Bill", "Customer", "Account", "Invoice", "Class"};
}

// A report of the given type, optionally memorized.
std::shared_ptr<accounting::QBReport> MakeReport(const std::string& memorizedName = "");

class EditorTest : public ::testing::Test {
  protected:
    EditorTest();

    // The company (desktop, "Sample Company"), the online company and the database "Mirror".
    void AddTargets();
    SectionServices Services();
    std::vector<std::string> Texts() const;

    engine::testing::RunEnv env_;
    std::unique_ptr<engine::CVConfig> config_;
    std::shared_ptr<controls::RecordingPrompter> prompter_;
    // What the report dialog stand-in returns, and what it was asked.
    std::shared_ptr<accounting::QBReport> nextReport_;
    struct ReportCall {
        std::string path, xml, memorized;
    };
    std::vector<ReportCall> reportCalls_;
    int filterCalls_ = 0;
};

}  // namespace corvalin::config_app::testing
