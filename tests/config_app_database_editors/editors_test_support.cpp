/*
 * Gives the wizard tests their common setup and the steps they repeat. The fixture builds a
 * configuration and a recording prompter, joins them in one context, and drops the process's open
 * company before and after each test. The free functions drive a wizard up to its name page, fill
 * a mirror with known rows, generate a company file, and load that company into a mirror to
 * compare row counts.
 */
#include "tests/config_app_database_editors/editors_test_support.h"

#include <cctype>

#include "mirror/engine/qb_table.h"
#include "mirror/engine/rk_database.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/company/request_processor.h"
#include "platform/company/store/company_store.h"
#include "platform/company/testing/company_generator.h"
#include "updater/common/writer_registry.h"

namespace corvalin::config_app::testing {

EditorsFixture::EditorsFixture()
    : config(std::make_shared<engine::CVConfig>()),
      prompter(std::make_shared<controls::RecordingPrompter>()) {
    updater::RegisterUpdaterClasses();
    // Clearing here as well as in the destructor means a test does not depend on what ran earlier
    // in the process.
    ForgetOpenCompany();
    // The context shares these two objects with the fixture, so an entry a test adds to config, or
    // an answer it queues on prompter, reaches the wizard under test.
    context = MakeStandaloneContext(config, prompter);
}

EditorsFixture::~EditorsFixture() {
    ForgetOpenCompany();
}

void ForgetOpenCompany() {
    // The process's open company, and the one the thread's shared connection had last.
    company::CloseOpenCompany();
    const auto connection = accounting::LibraryRoot::ForThread()->SharedConnection();
    connection->Close();
    connection->ForgetLastCompany();
}

// Returns copies in the order shown, so a test may clear the prompter's messages afterwards. Icons
// and titles have to be read from the prompter itself.
std::vector<std::string> EditorsFixture::Texts() const {
    std::vector<std::string> texts;
    for (const auto& m : prompter->messages) texts.push_back(m.text);
    return texts;
}

// Begins afresh on each call, so one wizard can be reused. The target is a file path for Access
// and a database name for the server kinds, where the path box is left alone.
void WizardToNamePage(DatabaseWizard& wizard, int kind, int action, const std::string& target,
                      const std::string& server, const std::string& user,
                      const std::string& password) {
    wizard.Begin();
    wizard.SetKindOption(kind);
    wizard.Next();
    wizard.SetActionOption(action);
    wizard.Next();
    if (kind == kOptAccess) {
        wizard.SetMdbPath(target);
    } else {
        wizard.SetServer(server);
        wizard.SetDatabase(target);
        wizard.SetUser(user);
        wizard.SetPassword(password);
    }
    // This step runs the page's checks, so arrival is not certain: a refused path leaves the
    // wizard on page 2, and an untested existing server database leaves it on page 3. Callers
    // check CurrentPage() before going on.
    wizard.Next();
}

void SeedPaneRows(db::Connection& mirror) {
    mirror.Execute("INSERT INTO invoice (TxnID, Status) VALUES ('T-1', 'ADD')");
    mirror.Execute("INSERT INTO invoice (TxnID, Status) VALUES ('T-2', 'UPDATE')");
    mirror.Execute("INSERT INTO billpaymentcheck (TxnID, Status) VALUES ('B-1', 'ADD')");
    const com::OleDate when = com::OleDate::FromCivil(2014, 3, 15, 14, 5, 9);
    mirror.Execute("INSERT INTO history (TableName, ModifiedDate, QBWFile) VALUES (?, ?, ?)",
                   {com::Variant("account"), com::Variant(when), com::Variant("a.qbc")});
    // A null date beside two real ones covers a table with no recorded time.
    mirror.Execute("INSERT INTO history (TableName, ModifiedDate, QBWFile) VALUES (?, ?, ?)",
                   {com::Variant("customer"), com::Variant::Null(), com::Variant("a.qbc")});
    mirror.Execute("INSERT INTO history (TableName, ModifiedDate, QBWFile) VALUES (?, ?, ?)",
                   {com::Variant("VENDOR"), com::Variant(when), com::Variant("a.qbc")});
    // Each row differs in number, text, second and key: i = 2 gives 3102, "failure 2", 14:05:02
    // and "T-2". "T-3" has no matching invoice row.
    for (int i = 1; i <= 3; ++i) {
        mirror.Execute(
            "INSERT INTO error_table (Error_Table, Error_Field, Error_Num, Error_Desc, TIME_DATE, "
            "IDKEY) VALUES (?, ?, ?, ?, ?, ?)",
            {com::Variant("invoice"), com::Variant("CustomerRef"), com::Variant(3100 + i),
             com::Variant("failure " + std::to_string(i)),
             com::Variant(com::OleDate::FromCivil(2014, 3, 15, 14, 5, i)),
             com::Variant("T-" + std::to_string(i))});
    }
}

// Returns one line for each table that fails, so an empty result means success. Only row counts
// are compared, not the values in the rows.
std::vector<std::string> PopulateAndCompare(const std::string& mirrorSource,
                                            const std::string& companyPath,
                                            const std::vector<std::string>& tables) {
    std::vector<std::string> differences;
    mirror::RkDatabase engine;
    engine.Connect("Corvalin", companyPath);
    engine.OpenDatabase(mirrorSource);
    auto store = company::CompanyStore::Open(companyPath);
    for (const auto& name : tables) {
        auto table = engine.QBTables()->Item(std::string_view(name));
        engine.PopulateTable(table->EnumValue());
        // The company's kinds are the tables' names without blanks ("ItemService").
        company::StoreStatement st(store->handle(),
                                   "SELECT COUNT(*) FROM records WHERE lower(kind) = ?");
        // Only the column is lowered in the query, so the bound name must already be lower case to
        // match.
        st.Bind(1, table->TableName());
        st.Step();
        const long expected = long(st.Int(0));
        auto rs = engine.DatabaseConnection()->OpenRecordset("SELECT COUNT(*) FROM " +
                                                             table->TableName());
        const long rows = rs->Fields(0L).Value().ToLong();
        // A company count of zero is reported even when the mirror agrees, because 0 against 0
        // would pass without proving that anything was loaded.
        if (rows != expected || expected == 0) {
            differences.push_back(name + ": company " + std::to_string(expected) + ", mirror " +
                                  std::to_string(rows));
        }
    }
    engine.CloseDatabase();
    return differences;
}

std::string MakeSmallCompany(const corvalin::testing::TempDir& dir, const std::string& name,
                             const std::string& companyName) {
    company::GeneratorOptions options;
    options.size = 150;
    options.companyName = companyName;
    const std::string path = dir.file(name).string();
    company::GenerateCompany(path, options);
    return path;
}

}  // namespace corvalin::config_app::testing
