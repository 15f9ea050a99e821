#pragma once
// What the database editors' suites share: a loaded (empty) configuration with a recording
// prompter and a standalone context, a wizard driven through its pages, the rows a pane
// fixture puts into a mirror, and a populate compared with the company's records.
#include <memory>
#include <string>
#include <vector>

#include "config_app/database_editors/database_wizard.h"
#include "config_app/database_editors/editor_context.h"
#include "controls/input/prompter.h"
#include "engine/config/cv_config.h"
#include "platform/db/connection.h"
#include "tests/support/temp_dir.h"

namespace corvalin::config_app::testing {

// No company is open in the process, nor remembered by the thread's shared connection, when
// a test begins or after it ends (the company file dialog takes the one open).
void ForgetOpenCompany();

struct EditorsFixture {
    EditorsFixture();
    ~EditorsFixture();
    corvalin::testing::TempDir dir;
    std::shared_ptr<engine::CVConfig> config;
    std::shared_ptr<controls::RecordingPrompter> prompter;
    DatabaseEditorsContext context;

    // The texts of the messages shown so far.
    std::vector<std::string> Texts() const;
};

// Drives the wizard from page 0 to page 4 for a kind and an action. For Access `target` is
// the file path; for the server kinds it is the database name, and `server`, `user`,
// `password` fill the connection page. Stops early when a page refuses to be left.
void WizardToNamePage(DatabaseWizard& wizard, int kind, int action, const std::string& target,
                      const std::string& server = "", const std::string& user = "",
                      const std::string& password = "");

// Puts into an open mirror: two pending invoices (an add and an update) and a pending bill
// payment by check (add); history rows for "account" (a time), "customer" (no time) and
// "VENDOR" (in capitals); three error_table rows.
void SeedPaneRows(db::Connection& mirror);

// Loads `tables` (display names) of `companyPath` into the mirror and returns, per table,
// where the mirror's row count differs from the company's records of that kind.
std::vector<std::string> PopulateAndCompare(const std::string& mirrorSource,
                                            const std::string& companyPath,
                                            const std::vector<std::string>& tables);

// A small generated company; returns its path.
std::string MakeSmallCompany(const corvalin::testing::TempDir& dir, const std::string& name,
                             const std::string& companyName = "");

}  // namespace corvalin::config_app::testing
