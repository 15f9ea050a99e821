// A run that ends between the company's commit and the mirror's bookkeeping: the company
// took the add, modification or deletion, but its answer never reached the mirror (here:
// lost on the way back, as when the program is killed). The next run asks the company for
// the answer it kept and applies it as if it had just arrived; nothing is sent twice, no
// error row is written for work that was done, and a key goes only to the row it was sent
// for. A recovery journal that cannot be read stops the table's update.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "tests/support/processor_script.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_company.h"
#include "tests/updater/updater_fixture.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_writer.h"
#include "updater/common/key_journal.h"
#include "updater/common/updater_state.h"
#include "updater/common/writer_registry.h"
#include "updater/writers/intent_recovery.h"

namespace corvalin::updater {
namespace {

using testing::Backend;
using testing::TestMirror;
namespace fs = std::filesystem;

constexpr const char* kProgID = "RecoveryTests.Company";

class RecoveryTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        mirror_ = std::make_unique<TestMirror>(GetParam());
        companyPath_ = (dir_.path() / "company.qbc").string();
        fs::copy_file(testing::TestCompanyPath(), companyPath_);
        // The company answers as usual; an answer is lost on the way back while `lose` is set
        // (after the company committed), or the request never reaches it while `drop` is.
        script_.AnswerWith([this](company::RequestProcessor& company, const std::string& ticket,
                                  const std::string& request) -> std::optional<std::string> {
            if (request.find("newMessageSetID") == std::string::npos) return std::nullopt;
            if (drop_) {
                drop_ = false;
                com::RaiseError(-2147220000, "RequestProcessor", "the line went down");
            }
            if (!lose_) return std::nullopt;
            lose_ = false;
            company.company::RequestProcessor::ProcessRequest(ticket, request);
            com::RaiseError(-2147220000, "RequestProcessor", "the answer was lost");
        });
        company_ = std::make_shared<accounting::QBConnection>();
        company_->SetRequestProcessorProgID(kProgID);
        company_->Open("", "Recovery tests", 2, companyPath_);
        RegisterUpdaterClasses();
        master_ = DatabaseMaster::Create();
        master_->SetConnectionString(mirror_->ConnectionString());
        master_->SetQBConnection(company_);
        master_->SetSetStatusError(true);
        master_->SetRefreshAfterUpdate(true);
        ASSERT_TRUE(master_->ConnectToDatabase()) << master_->ConnectionError();
        fs::remove_all(KeyJournalFolder());
        logLink_ = master_->LogLine.Connect(
            [this](int32_t&, std::string& text) { logLines_.push_back(text); });
        customer_ = corvalin::testing::FirstField(company_, "CustomerQueryRq", "FullName");
        item_ = corvalin::testing::FirstField(company_, "ItemServiceQueryRq", "FullName");
    }
    void TearDown() override {
        fs::remove_all(KeyJournalFolder());
        master_.reset();
        UpdaterState().qbConnection.reset();
        company_->Close();
    }

    // A task's update of one table: the recovery of the whole mirror first, as every task
    // does; the error rows of both.
    int32_t Run(const char* writer = "DoInvoice") {
        mirror_->Exec("DELETE FROM error_table");
        std::string failure;
        if (SettleMirrorIntents(failure)) master_->Writer(writer)->Update();
        return static_cast<int32_t>(mirror_->Count("error_table"));
    }
    void AddInvoice(const std::string& key, const std::string& ref) {
        mirror_->Exec(
            "INSERT INTO invoice (TxnID, Status, CustomerRef_FullName, RefNumber, Memo) "
            "VALUES (?, 'ADD', ?, ?, 'first')",
            {key, customer_, ref});
        mirror_->Exec(
            "INSERT INTO invoicelinedetail (IDKEY, ItemRef_FullName, Quantity) VALUES (?, ?, '2')",
            {key, item_});
    }
    // The company's invoices of a reference number.
    std::vector<pugi::xml_document> Invoices(const std::string& ref) {
        return corvalin::testing::CompanyRecords(company_, "InvoiceQueryRq", {{"RefNumber", ref}});
    }
    // Requests sent of a kind ("InvoiceAddRq"), answered or not.
    size_t Sent(const std::string& name) {
        size_t n = 0;
        for (const std::string& request : script_.Requests()) {
            if (request.find("<" + name + ">") != std::string::npos) ++n;
        }
        return n;
    }
    std::string Errors() {
        return ::testing::PrintToString(mirror_->Rows(
            "SELECT error_table, error_num, error_field, error_desc, IDKEY FROM error_table"));
    }

    corvalin::testing::TempDir dir_;
    std::string companyPath_;
    corvalin::testing::ProcessorScript script_{kProgID};
    bool lose_ = false;
    bool drop_ = false;
    std::unique_ptr<TestMirror> mirror_;
    std::shared_ptr<accounting::QBConnection> company_;
    std::shared_ptr<DatabaseMaster> master_;
    com::ScopedConnection logLink_;
    std::vector<std::string> logLines_;
    std::string customer_;
    std::string item_;
};

TEST_P(RecoveryTest, LostAnswersOfAnAddAModificationAndADeletionAreAppliedOnce) {
    AddInvoice("TMP-1", "R-1");
    lose_ = true;
    EXPECT_EQ(Run(), 1) << "the lost answer ends the run";
    ASSERT_EQ(Invoices("R-1").size(), 1u);
    const std::string key = Invoices("R-1").front().first_child().child_value("TxnID");
    EXPECT_EQ(mirror_->Value("SELECT Status FROM invoice WHERE TxnID = 'TMP-1'"), "ADD");

    // Applied as the answer would have been: re-keyed, marked, lines along, read back.
    EXPECT_EQ(Run(), 0) << Errors();
    EXPECT_EQ(Sent("InvoiceAddRq"), 1u);
    EXPECT_EQ(Invoices("R-1").size(), 1u);
    EXPECT_EQ(mirror_->Value("SELECT Status FROM invoice WHERE RefNumber = 'R-1'"), "DOWNLOADED");
    EXPECT_EQ(mirror_->Value("SELECT TxnID FROM invoice WHERE RefNumber = 'R-1'"), key);
    EXPECT_EQ(mirror_->Count("invoicelinedetail", "IDKEY = ?", {key}), 1);
    EXPECT_EQ(mirror_->Value("SELECT EditSequence FROM invoice WHERE TxnID = ?", {key}),
              std::string(Invoices("R-1").front().first_child().child_value("EditSequence")));

    // A modification: the company's edit sequence moved on, which is no reason to refuse.
    mirror_->Exec("UPDATE invoice SET Status = 'UPDATE', Memo = 'second' WHERE TxnID = ?", {key});
    lose_ = true;
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(std::string(Invoices("R-1").front().first_child().child_value("Memo")), "second");
    EXPECT_EQ(Run(), 0) << Errors();
    EXPECT_EQ(Sent("InvoiceModRq"), 1u);
    EXPECT_EQ(mirror_->Value("SELECT Status FROM invoice WHERE TxnID = ?", {key}), "DOWNLOADED");

    // A deletion: the company no longer knowing the record is no reason either.
    mirror_->Exec("UPDATE invoice SET Status = 'DELETE' WHERE TxnID = ?", {key});
    lose_ = true;
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(Invoices("R-1").empty());
    EXPECT_EQ(Run(), 0) << Errors();
    EXPECT_EQ(Sent("TxnDelRq"), 1u);
    EXPECT_EQ(mirror_->Count("invoice", "TxnID = ?", {key}), 0);
    EXPECT_EQ(mirror_->Count("invoicelinedetail", "IDKEY = ?", {key}), 0);
    for (const auto& file : fs::directory_iterator(KeyJournalFolder())) {
        EXPECT_NE(file.path().extension(), ".intents") << "every intent done";
    }
}

// A list entry's key also goes to the rows that name it, as after any add.
TEST_P(RecoveryTest, ALostListAddIsRekeyedWithTheRowsThatNameIt) {
    mirror_->Exec("INSERT INTO customer (ListID, Status, Name) VALUES ('TMP-C', 'ADD', 'Lost')");
    mirror_->Exec(
        "INSERT INTO invoice (TxnID, Status, CustomerRef_ListID, RefNumber) "
        "VALUES ('TMP-I', 'ADD', 'TMP-C', 'R-C')");
    mirror_->Exec(
        "INSERT INTO invoicelinedetail (IDKEY, ItemRef_FullName, Quantity) VALUES "
        "('TMP-I', ?, '1')",
        {item_});
    lose_ = true;
    EXPECT_EQ(Run("DoCustomer"), 1);
    EXPECT_EQ(Run("DoCustomer"), 0) << Errors();
    EXPECT_EQ(Sent("CustomerAddRq"), 1u);
    const std::string key = mirror_->Value("SELECT ListID FROM customer WHERE Name = 'Lost'");
    EXPECT_NE(key, "TMP-C");
    EXPECT_EQ(mirror_->Value("SELECT CustomerRef_ListID FROM invoice WHERE TxnID = 'TMP-I'"), key);
    EXPECT_EQ(Run(), 0) << Errors();
    EXPECT_EQ(std::string(
                  Invoices("R-C").front().first_child().child("CustomerRef").child_value("ListID")),
              key);
}

// What comes between the lost answer and the next update changes nothing: a load that
// downloaded the company's record (the pending row is then removed, lines and all, never
// sent again), or a session under another application name (the company is asked under the
// name the set went under). The settled record is read back.
// The kept answer is held against the row as a sent one is: a value the company did not take
// (a fifth address line the writer leaves out) is an error row naming the column.
TEST_P(RecoveryTest, AKeptAnswerIsHeldAgainstWhatTheRowWrote) {
    AddInvoice("TMP-1", "R-1");
    mirror_->Exec("UPDATE invoice SET BillAddress_Addr5 = 'Suite 5' WHERE TxnID = 'TMP-1'");
    lose_ = true;
    EXPECT_EQ(Run(), 1) << "the lost answer ends the run";
    ASSERT_EQ(Invoices("R-1").size(), 1u);
    const std::string key = Invoices("R-1").front().first_child().child_value("TxnID");

    EXPECT_EQ(Run(), 1) << Errors();
    EXPECT_EQ(Sent("InvoiceAddRq"), 1u);
    const auto rows = mirror_->Rows("SELECT error_field, IDKEY FROM error_table");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"billaddress_addr5", key}));
    EXPECT_EQ(mirror_->Value("SELECT Status FROM invoice WHERE RefNumber = 'R-1'"), "DOWNLOADED");
}

TEST_P(RecoveryTest, ALoadOrAnotherApplicationBetweenTheLossAndTheNextRunAddsNothingTwice) {
    for (const bool loaded : {true, false}) {
        SCOPED_TRACE(loaded ? "loaded" : "another application");
        const std::string ref = loaded ? "R-L" : "R-A";
        const std::string temp = loaded ? "TMP-L" : "TMP-A";
        AddInvoice(temp, ref);
        lose_ = true;
        EXPECT_EQ(Run(), 1);
        const auto sent = Invoices(ref);
        ASSERT_EQ(sent.size(), 1u);
        const pugi::xml_node record = sent.front().first_child();
        const std::string key = record.child_value("TxnID");
        if (loaded) {
            // As a load leaves it: the company's record under its key, the pending row kept.
            mirror_->Exec(
                "INSERT INTO invoice (TxnID, Status, CustomerRef_FullName, RefNumber) "
                "VALUES (?, 'DOWNLOADED', ?, ?)",
                {key, customer_, ref});
        } else {
            company_->Open("", "Another program", 2, companyPath_);
            master_->SetQBConnection(company_);
        }
        EXPECT_EQ(Run(), 0) << Errors();
        EXPECT_EQ(Invoices(ref).size(), 1u);
        EXPECT_EQ(Sent("InvoiceAddRq"), loaded ? 1u : 2u);
        EXPECT_EQ(mirror_->Count("invoice", "TxnID = ?", {temp}), 0);
        EXPECT_EQ(mirror_->Count("invoicelinedetail", "IDKEY = ?", {temp}), 0);
        EXPECT_EQ(mirror_->Count("invoice", "TxnID = ?", {key}), 1);
        EXPECT_EQ(mirror_->Value("SELECT EditSequence FROM invoice WHERE TxnID = ?", {key}),
                  std::string(record.child_value("EditSequence")))
            << "read back";
        EXPECT_EQ(mirror_->Count("invoicelinedetail", "IDKEY = ?", {key}), 1);
    }
}

TEST_P(RecoveryTest, ASetTheCompanyNeverTookIsSentAgain) {
    AddInvoice("TMP-1", "R-1");
    drop_ = true;
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(Invoices("R-1").empty());
    EXPECT_EQ(Run(), 0) << Errors();
    EXPECT_EQ(Invoices("R-1").size(), 1u);
    EXPECT_EQ(mirror_->Count("invoice", "TxnID LIKE 'TMP-%'"), 0);
}

// The row under the key now is not the row that was sent (the user put another in its
// place, or added a second row with the same key): its key is not applied to it, and it is
// not sent, until the user has dealt with it.
TEST_P(RecoveryTest, AKeyGoesOnlyToTheRowItWasSentFor) {
    for (const bool replaced : {true, false}) {
        SCOPED_TRACE(replaced ? "replaced" : "second row");
        mirror_->Exec("DELETE FROM invoice");
        mirror_->Exec("DELETE FROM invoicelinedetail");
        const std::string sent = replaced ? "R-SENT-1" : "R-SENT-2";
        const std::string other = replaced ? "R-OTHER-1" : "R-OTHER-2";
        AddInvoice("TMP-1", sent);
        lose_ = true;
        EXPECT_EQ(Run(), 1);
        if (replaced) {
            mirror_->Exec("DELETE FROM invoice WHERE TxnID = 'TMP-1'");
            mirror_->Exec("DELETE FROM invoicelinedetail WHERE IDKEY = 'TMP-1'");
        }
        AddInvoice("TMP-1", other);

        EXPECT_EQ(Run(), 1);
        EXPECT_NE(Errors().find("not settled"), std::string::npos) << Errors();
        EXPECT_EQ(Invoices(sent).size(), 1u);
        EXPECT_TRUE(Invoices(other).empty());
        EXPECT_EQ(mirror_->Count("invoice", "TxnID = 'TMP-1'"), replaced ? 1 : 2);
        EXPECT_EQ(mirror_->Count("invoice", "Status = 'ADD'"), replaced ? 1 : 2);

        // The user gives the other row a key of its own: it goes, and so does the first.
        mirror_->Exec("UPDATE invoice SET TxnID = 'TMP-2' WHERE RefNumber = ?", {other});
        mirror_->Exec("DELETE FROM invoicelinedetail");
        for (const char* key : {"TMP-1", "TMP-2"}) {
            if (replaced && std::string(key) == "TMP-1") continue;
            mirror_->Exec(
                "INSERT INTO invoicelinedetail (IDKEY, ItemRef_FullName, Quantity) "
                "VALUES (?, ?, '2')",
                {std::string(key), item_});
        }
        EXPECT_EQ(Run(), 0) << Errors();
        EXPECT_EQ(Invoices(sent).size(), 1u);
        EXPECT_EQ(Invoices(other).size(), 1u);
        EXPECT_EQ(mirror_->Count("invoice", "TxnID LIKE 'TMP-%'"), 0);
    }
}

// A journal that cannot be read may stand for a record the company took: the table's update
// stops with an error row and a log line naming it, and nothing of the table is sent until
// the file is dealt with.
TEST_P(RecoveryTest, AJournalThatCannotBeReadStopsTheTable) {
    AddInvoice("TMP-1", "R-1");
    const fs::path folder = KeyJournalFolder();
    struct Damage {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const Damage damages[] = {
        {"a torn entry",
         [](const fs::path& file) {
             std::ofstream out(file, std::ios::binary);
             std::string slot = "I\tA\t0\tinvoice\tTMP-9";  // cut short
             slot.resize(512, '\0');
             out << slot;
         }},
        {"a cut file", [](const fs::path& file) { std::ofstream(file, std::ios::binary) << "I"; }},
        {"a file that cannot be opened",
         [](const fs::path& file) { fs::create_directories(file); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        fs::create_directories(folder);
        const fs::path file = folder / "1-2-3.keys";
        damage.make(file);
        logLines_.clear();
        EXPECT_EQ(Run(), 1);
        const auto rows = mirror_->Rows("SELECT error_field, error_desc FROM error_table");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], "recovery journal");
        EXPECT_NE(rows[0][1].find(file.string()), std::string::npos) << rows[0][1];
        ASSERT_EQ(logLines_.size(), 1u);
        EXPECT_NE(logLines_[0].find(file.string()), std::string::npos) << logLines_[0];
        EXPECT_EQ(Sent("InvoiceAddRq"), 0u);
        EXPECT_TRUE(fs::exists(file)) << "never dropped";
        EXPECT_EQ(mirror_->Value("SELECT Status FROM invoice WHERE TxnID = 'TMP-1'"), "ADD");
        fs::remove_all(file);
    }
    EXPECT_EQ(Run(), 0) << Errors();
    EXPECT_EQ(Sent("InvoiceAddRq"), 1u);
}

// Outside damage to a journal this program wrote, each kind on a file that holds a pending
// intent: a zeroed entry, a file cut on an entry's boundary, an emptied file. Each is found
// by the entries' checksums and the file's end, and stops the mirror's use with an error row
// naming the file.
TEST_P(RecoveryTest, DamageToAJournalIsFoundWhateverItsKind) {
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> damages = {
        {"a zeroed entry",
         [](const fs::path& file) {
             std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
             out.seekp(512);
             out << std::string(512, '\0');
         }},
        {"a file cut after its intent", [](const fs::path& file) { fs::resize_file(file, 1024); }},
        {"a file cut before its intent", [](const fs::path& file) { fs::resize_file(file, 512); }},
        {"an emptied file", [](const fs::path& file) { fs::resize_file(file, 0); }},
    };
    int n = 0;
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        const std::string key = "TMP-D" + std::to_string(++n);
        AddInvoice(key, "R-D" + std::to_string(n));
        drop_ = true;
        EXPECT_EQ(Run(), 1);
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(KeyJournalFolder())) {
            if (entry.path().extension() == ".intents") files.push_back(entry.path());
        }
        ASSERT_EQ(files.size(), 1u);
        const fs::path file = files.front();
        damage(file);
        logLines_.clear();
        const size_t sent = Sent("InvoiceAddRq");
        EXPECT_EQ(Run(), 1);
        const auto rows = mirror_->Rows("SELECT error_field, error_desc FROM error_table");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_NE(rows[0][1].find(file.string()), std::string::npos) << rows[0][1];
        ASSERT_FALSE(logLines_.empty());
        EXPECT_NE(logLines_.back().find(file.string()), std::string::npos) << logLines_.back();
        EXPECT_EQ(Sent("InvoiceAddRq"), sent) << "nothing sent";
        EXPECT_TRUE(fs::exists(file)) << "never dropped";
        fs::remove(file);
        EXPECT_EQ(Run(), 0) << Errors();
        EXPECT_EQ(mirror_->Count("invoice", "TxnID = ?", {key}), 0);
    }
}

// A journal of an earlier build: kept under the mirror's connection string, its intents
// without checksums or application names. The next run moves it to the mirror's own folder
// and settles it.
TEST_P(RecoveryTest, AJournalOfAnEarlierBuildIsFoundAndSettled) {
    AddInvoice("TMP-1", "R-1");
    lose_ = true;
    EXPECT_EQ(Run(), 1);
    fs::path written;
    for (const auto& file : fs::directory_iterator(KeyJournalFolder())) {
        if (file.path().extension() == ".intents") written = file.path();
    }
    ASSERT_FALSE(written.empty());
    std::string slot(512, '\0');
    {
        std::ifstream in(written, std::ios::binary);
        in.seekg(512);
        in.read(slot.data(), 512);
    }
    std::vector<std::string> parts;
    std::string part;
    for (char c : slot.substr(0, slot.find('\n'))) {
        if (c != '\t') {
            part += c;
            continue;
        }
        parts.push_back(part);
        part.clear();
    }
    ASSERT_GE(parts.size(), 7u);  // J, operation, kind, table, key, identity, set, ...
    std::string old = "I\t" + parts[1] + "\t" + parts[2] + "\t" + parts[3] + "\t" + parts[4] +
                      "\t" + parts[5] + "\t" + parts[6] + "\n";
    old.resize(512, '\0');
    fs::remove(written);
    const fs::path folder =
        KeyJournalRoot() / MirrorJournalId(UpdaterState().DbConnection()->ConnectionString());
    fs::create_directories(folder);
    std::ofstream(folder / "1-2-3.keys", std::ios::binary) << old;

    EXPECT_EQ(Run(), 0) << Errors();
    EXPECT_EQ(Sent("InvoiceAddRq"), 1u);
    EXPECT_EQ(Invoices("R-1").size(), 1u);
    EXPECT_EQ(mirror_->Count("invoice", "TxnID LIKE 'TMP-%'"), 0);
    EXPECT_FALSE(fs::exists(folder)) << "moved to the mirror's own folder";
}

// A journal left by a mirror that is no longer where it was reached (another mirror stands
// there now) is reported with an error row naming it, and kept.
TEST_P(RecoveryTest, AJournalOfAMirrorNoLongerFoundIsReportedAndKept) {
    const fs::path other = KeyJournalRoot() / "mGone";
    fs::create_directories(other);
    std::ofstream(other / "mirror")
        << MirrorJournalId(UpdaterState().DbConnection()->ConnectionString()) << "\n";
    std::ofstream(other / "1-2-3.intents") << "whatever it holds";
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(Errors().find(other.string()), std::string::npos) << Errors();
    EXPECT_TRUE(fs::exists(other / "1-2-3.intents"));
    fs::remove_all(other);
    EXPECT_EQ(Run(), 0) << Errors();
}

INSTANTIATE_TEST_SUITE_P(Mirrors, RecoveryTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         testing::BackendParamName);

}  // namespace
}  // namespace corvalin::updater
