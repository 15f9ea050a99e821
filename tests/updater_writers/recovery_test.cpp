// A run that ends between the company's commit and the mirror's bookkeeping: the company
// took the add, modification or deletion, but its answer never reached the mirror (here:
// lost on the way back, as when the program is killed). The next task asks the company for
// the answer it kept and applies it as if it had just arrived; nothing is sent twice, no
// error row is written for work that was done, and a key goes only to the row it was sent
// for. The intents live in the mirror: a copy carries its own, a run that still holds one is
// left to it, and journals that earlier versions kept outside the mirror are taken into it
// once, or reported when they cannot be read.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/os/paths.h"
#include "tests/support/processor_script.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_company.h"
#include "tests/updater/updater_fixture.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_writer.h"
#include "updater/common/intent_table.h"
#include "updater/common/legacy_journal.h"
#include "updater/common/updater_state.h"
#include "updater/common/writer_registry.h"
#include "updater/writers/intent_recovery.h"
#include "updater/writers/other_records.h"

namespace corvalin::updater {
namespace {

using testing::Backend;
using testing::TestMirror;
namespace fs = std::filesystem;

constexpr const char* kProgID = "RecoveryTests.Company";

std::string Slot(std::string text) {
    text.resize(512, '\0');
    return text;
}

// A journal file as the version before kept it: a checksummed header, the intents, an end
// slot, in room allocated 64 slots at a time.
std::string IntentsFile(const std::vector<Intent>& intents) {
    auto checked = [](char first, const std::string& body) {
        return Slot(std::string(1, first) + body + "\t" + text::Hex64(text::Fnv1a(body)) + "\n");
    };
    std::string file = checked('H', "\tcorvalin intents\t1");
    for (const Intent& intent : intents) {
        file += checked('J', "\t" + std::string(1, static_cast<char>(intent.kind)) + "\t" +
                                 std::to_string(intent.keyKind) + "\t" + intent.table + "\t" +
                                 intent.key + "\t" + intent.identity + "\t" + intent.messageSet +
                                 "\t" + intent.appName);
    }
    file += Slot("E\n");
    file.resize(64 * 512, '\0');
    return file;
}

// A journal file as the version before that kept it: plain slots, without checksums.
std::string KeysFile(const std::vector<Intent>& intents) {
    std::string file;
    for (const Intent& intent : intents) {
        file += Slot("I\t" + std::string(1, static_cast<char>(intent.kind)) + "\t" +
                     std::to_string(intent.keyKind) + "\t" + intent.table + "\t" + intent.key +
                     "\t" + intent.identity + "\t" + intent.messageSet + "\n");
    }
    file.resize(64 * 512, '\0');
    return file;
}

class RecoveryTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        // The data folders journals of earlier versions are looked for in, this test's own.
        env_.Set("CORVALIN_COMMON_DATA", (dir_.path() / "common").c_str());
        env_.Set("XDG_CONFIG_HOME", (dir_.path() / "config").c_str());
        os::SetSiteSettingsFolder(dir_.path() / "site");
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
            std::string sent = request;
            if (!sentAs_.empty()) {
                // Sent as a run of an earlier version named it.
                const size_t at = sent.find("newMessageSetID=\"") + 17;
                sent.replace(at, sent.find('"', at) - at, sentAs_);
            }
            company.company::RequestProcessor::ProcessRequest(ticket, sent);
            com::RaiseError(-2147220000, "RequestProcessor", "the answer was lost");
        });
        company_ = std::make_shared<accounting::QBConnection>();
        company_->SetRequestProcessorProgID(kProgID);
        company_->Open("", "Recovery tests", 2, companyPath_);
        RegisterUpdaterClasses();
        Connect(mirror_->ConnectionString());
        customer_ = corvalin::testing::FirstField(company_, "CustomerQueryRq", "FullName");
        item_ = corvalin::testing::FirstField(company_, "ItemServiceQueryRq", "FullName");
    }
    void TearDown() override {
        master_.reset();
        UpdaterState().qbConnection.reset();
        UpdaterState().dbConnection.reset();
        company_->Close();
        os::SetSiteSettingsFolder({});
    }

    // A task's session on the mirror: the updater's connection to it (its intents' owner).
    void Connect(const std::string& connectionString) {
        master_ = DatabaseMaster::Create();
        master_->SetConnectionString(connectionString);
        master_->SetQBConnection(company_);
        master_->SetSetStatusError(true);
        master_->SetRefreshAfterUpdate(true);
        ASSERT_TRUE(master_->ConnectToDatabase()) << master_->ConnectionError();
        logLink_ = master_->LogLine.Connect(
            [this](int32_t&, std::string& text) { logLines_.push_back(text); });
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
    // The company's invoices of a reference number (with their lines when asked).
    std::vector<pugi::xml_document> Invoices(const std::string& ref, bool lines = false) {
        std::vector<std::pair<std::string, std::string>> filters = {{"RefNumber", ref}};
        if (lines) filters.emplace_back("IncludeLineItems", "true");
        return corvalin::testing::CompanyRecords(company_, "InvoiceQueryRq", filters);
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
    // The mirror's open intents, as OpenIntents reads them.
    std::vector<Intent> Intents() { return OpenIntents(); }
    long OpenCount() { return mirror_->Count("cv_intent"); }
    // The folder the version before kept this mirror's journals in, under the common data
    // folder or `dataFolder`.
    fs::path LegacyFolder(const fs::path& dataFolder = {}) {
        const fs::path base = dataFolder.empty() ? dir_.path() / "common" : dataFolder;
        return base / "Dravenhollow" / "QRP" / "Recovery" /
               MirrorJournalId(UpdaterState().DbConnection()->ConnectionString());
    }
    // Leaves one intent of a lost answer, then moves it out of the mirror into a journal
    // file of an earlier version: what an upgrade finds after a kill.
    Intent LeaveIntentInAJournal(const fs::path& file, bool keys) {
        AddInvoice("TMP-1", "R-1");
        lose_ = true;
        EXPECT_EQ(Run(), 1);
        const std::vector<Intent> intents = Intents();
        EXPECT_EQ(intents.size(), 1u);
        if (intents.empty()) return {};
        mirror_->Exec("DELETE FROM cv_intent");
        fs::create_directories(file.parent_path());
        Intent old = intents.front();
        if (keys) old.appName.clear();  // the version before kept no application name
        std::ofstream(file, std::ios::binary) << (keys ? KeysFile({old}) : IntentsFile({old}));
        return old;
    }

    corvalin::testing::ScopedEnv env_;
    corvalin::testing::TempDir dir_;
    std::string companyPath_;
    corvalin::testing::ProcessorScript script_{kProgID};
    bool lose_ = false;
    bool drop_ = false;
    std::string sentAs_;  // the message set id a lost request goes under instead of its own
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
    EXPECT_EQ(OpenCount(), 0) << "every intent done";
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

// What comes between the lost answer and the next update changes nothing: a load that
// downloaded the company's record (the pending row is then removed, lines and all, never
// sent again: an invoice's lines, a journal entry's debit and credit lines), or a session under
// another application name (the company is asked under the name the set went under). The
// settled record is read back.
TEST_P(RecoveryTest, ALoadOrAnotherApplicationBetweenTheLossAndTheNextRunAddsNothingTwice) {
    const std::string expense =
        corvalin::testing::FirstField(company_, "AccountQueryRq", "FullName", "Expense");
    const std::string income =
        corvalin::testing::FirstField(company_, "AccountQueryRq", "FullName", "Income");
    ASSERT_FALSE(expense.empty() || income.empty());
    struct Case {
        const char* name;
        bool loaded;
        bool journal;  // a journal entry; else an invoice
        const char* ref;
        const char* temp;
    };
    const Case cases[] = {
        {"an invoice, loaded", true, false, "R-L", "TMP-L"},
        {"an invoice, another application", false, false, "R-A", "TMP-A"},
        {"a journal entry, loaded", true, true, "R-J", "TMP-J"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ref = c.ref;
        const std::string temp = c.temp;
        const char* writer = c.journal ? "DoJournalEntry" : "DoInvoice";
        const std::string table = c.journal ? "journalentry" : "invoice";
        const std::vector<std::string> lineTables =
            c.journal
                ? std::vector<std::string>{"journaldebitlinedetail", "journalcreditlinedetail"}
                : std::vector<std::string>{"invoicelinedetail"};
        if (c.journal) {
            mirror_->Exec(
                "INSERT INTO journalentry (TxnID, Status, RefNumber) VALUES (?, 'ADD', ?)",
                {temp, ref});
            mirror_->Exec(
                "INSERT INTO journaldebitlinedetail (IDKEY, AccountRef_FullName, Amount) "
                "VALUES (?, ?, '12')",
                {temp, expense});
            mirror_->Exec(
                "INSERT INTO journalcreditlinedetail (IDKEY, AccountRef_FullName, Amount) "
                "VALUES (?, ?, '12')",
                {temp, income});
        } else {
            AddInvoice(temp, ref);
        }
        const std::string query = c.journal ? "JournalEntryQueryRq" : "InvoiceQueryRq";
        auto records = [&] {
            return corvalin::testing::CompanyRecords(company_, query, {{"RefNumber", ref}});
        };
        lose_ = true;
        EXPECT_EQ(Run(writer), 1);
        const auto sent = records();
        ASSERT_EQ(sent.size(), 1u);
        const pugi::xml_node record = sent.front().first_child();
        const std::string key = record.child_value("TxnID");
        if (c.loaded) {
            // As a load leaves it: the company's record under its key, the pending row kept.
            mirror_->Exec(
                "INSERT INTO " + table + " (TxnID, Status, RefNumber) VALUES (?, 'DOWNLOADED', ?)",
                {key, ref});
        } else {
            company_->Open("", "Another program", 2, companyPath_);
            master_->SetQBConnection(company_);
        }
        EXPECT_EQ(Run(writer), 0) << Errors();
        EXPECT_EQ(records().size(), 1u);
        EXPECT_EQ(Sent(c.journal ? "JournalEntryAddRq" : "InvoiceAddRq"),
                  c.journal ? 1u : (c.loaded ? 1u : 2u));
        EXPECT_EQ(mirror_->Count(table, "TxnID = ?", {temp}), 0);
        EXPECT_EQ(mirror_->Count(table, "TxnID = ?", {key}), 1);
        EXPECT_EQ(mirror_->Value("SELECT EditSequence FROM " + table + " WHERE TxnID = ?", {key}),
                  std::string(record.child_value("EditSequence")))
            << "read back";
        for (const std::string& lines : lineTables) {
            EXPECT_EQ(mirror_->Count(lines, "IDKEY = ?", {temp}), 0) << lines;
            EXPECT_EQ(mirror_->Count(lines, "IDKEY = ?", {key}), 1) << lines;
        }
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
        EXPECT_NE(Errors().find("Not settled: "), std::string::npos) << Errors();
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

// An intent whose owner still runs (another update of the mirror, from another data folder,
// account or machine) is that run's: no other task settles it, and no other run sends its
// row. Once the owner has ended, the next task settles it.
TEST_P(RecoveryTest, AnIntentIsSettledOnlyOnceItsOwnerHasEnded) {
    AddInvoice("TMP-1", "R-1");
    lose_ = true;
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(OpenCount(), 1);
    // The intent as another, still running, session left it.
    auto other = std::make_shared<db::Connection>();
    other->Open(mirror_->ConnectionString());
    other->HoldSessionLock("cvowner-oOtherRun");
    mirror_->Exec("UPDATE cv_intent SET OwnerID = 'oOtherRun'");

    EXPECT_EQ(Run(), 0) << Errors();
    EXPECT_EQ(Sent("InvoiceAddRq"), 1u) << "left to the run that holds it";
    EXPECT_EQ(mirror_->Value("SELECT Status FROM invoice WHERE TxnID = 'TMP-1'"), "ADD");
    EXPECT_EQ(mirror_->Value("SELECT OwnerID FROM cv_intent"), "oOtherRun");

    other->Close();  // the run ends, however it ends: its lock goes with it
    EXPECT_EQ(Run(), 0) << Errors();
    EXPECT_EQ(Sent("InvoiceAddRq"), 1u);
    EXPECT_EQ(Invoices("R-1").size(), 1u);
    EXPECT_EQ(mirror_->Count("invoice", "TxnID LIKE 'TMP-%'"), 0);
    EXPECT_EQ(OpenCount(), 0);
}

// The answer reached the mirror, but the run ended before its read-back: the row already has
// the company's key and edit sequence. The company changes the record and the user changes
// the row meanwhile: the user's change, made on what the update sent, is not merged into the
// company's unseen; the row gets the company's record and an edit-sequence error row, and
// nothing is sent. A record left alone is read back by the next task.
TEST_P(RecoveryTest, AReadBackLeftUndoneIsDoneByTheNextTaskAndNeverOverwritesTheCompany) {
    AddInvoice("TMP-1", "R-1");
    master_->SetRefreshAfterUpdate(false);  // the read-back is left to what follows
    EXPECT_EQ(Run(), 0) << Errors();
    const auto sent = Invoices("R-1");
    ASSERT_EQ(sent.size(), 1u);
    const pugi::xml_node record = sent.front().first_child();
    const std::string key = record.child_value("TxnID");
    EXPECT_EQ(mirror_->Value("SELECT EditSequence FROM invoice WHERE TxnID = ?", {key}),
              std::string(record.child_value("EditSequence")));
    EXPECT_EQ(mirror_->Value("SELECT Stage FROM cv_intent"), "R");
    EXPECT_EQ(mirror_->Value("SELECT RowKey FROM cv_intent"), key) << "the temporary key is free";

    // The company changes the record; the user changes it in the mirror.
    {
        accounting::XMLBuilder mod(company_);
        mod.BeginRequest("InvoiceModRq", "", "", "");
        mod.AddElement("InvoiceMod/TxnID", key);
        mod.AddElement("InvoiceMod/EditSequence", record.child_value("EditSequence"));
        mod.AddElement("InvoiceMod/PONumber", "PO-COMPANY");
        mod.EndRequest("InvoiceModRq");
        mod.Send();
    }
    mirror_->Exec("UPDATE invoice SET Status = 'UPDATE', Memo = 'user' WHERE TxnID = ?", {key});
    master_->SetRefreshAfterUpdate(true);
    const size_t modified = Sent("InvoiceModRq");
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(mirror_->Count("error_table", "Error_Num = '-2147221197' AND IDKEY = ?", {key}), 1)
        << Errors();
    EXPECT_EQ(Sent("InvoiceModRq"), modified) << "nothing was sent";
    const auto company = Invoices("R-1");
    const pugi::xml_node now = company.front().first_child();
    EXPECT_EQ(std::string(now.child_value("PONumber")), "PO-COMPANY");
    EXPECT_EQ(std::string(now.child_value("Memo")), "first");
    EXPECT_EQ(mirror_->Rows("SELECT PONumber, Memo, Status FROM invoice WHERE TxnID = ?", {key}),
              (std::vector<std::vector<std::string>>{{"PO-COMPANY", "first", "ERROR"}}))
        << "the row holds the company's record";
    EXPECT_EQ(OpenCount(), 0);

    // Left alone, a record waiting for its read-back gets it at the next task.
    AddInvoice("TMP-2", "R-2");
    master_->SetRefreshAfterUpdate(false);
    EXPECT_EQ(Run(), 0) << Errors();
    const std::string second = Invoices("R-2").front().first_child().child_value("TxnID");
    mirror_->Exec("UPDATE invoice SET PONumber = 'stale' WHERE TxnID = ?", {second});
    master_->SetRefreshAfterUpdate(true);
    EXPECT_EQ(Run(), 0) << Errors();
    EXPECT_EQ(mirror_->Value("SELECT PONumber FROM invoice WHERE TxnID = ?", {second}), "NULL");
    EXPECT_EQ(OpenCount(), 0);
}

// A stop during the read-back (the progress question answers "cancel") leaves the records
// written unread: their intents stay, and the log says the next task reads them back. A row
// the user changes and marks meanwhile gets the company's record with the change on top (a
// header column, a line's column, a line added), so what goes to the company empties nothing
// the company filled in; where the change cannot be told (what was sent is not known), the
// row fails, holds the company's record, and nothing is sent.
TEST_P(RecoveryTest, AReadBackCutShortIsTheNextTasksAndAChangeMeanwhileGoesOnTheCompanysRecord) {
    for (int i = 1; i <= 4; ++i) AddInvoice("TMP-" + std::to_string(i), "R-" + std::to_string(i));
    {
        com::ScopedConnection stop = company_->RecordProcessed2.Connect(
            [](int32_t&, int32_t&, bool& cancel) { cancel = true; });
        EXPECT_EQ(Run(), 0) << Errors();
    }
    EXPECT_EQ(mirror_->Count("cv_intent", "Stage = 'R'"), 4);
    EXPECT_TRUE(std::any_of(logLines_.begin(), logLines_.end(), [](const std::string& line) {
        return line.find("4 records") != std::string::npos &&
               line.find("the next task reads them back first") != std::string::npos;
    })) << ::testing::PrintToString(logLines_);
    std::vector<std::string> keys;
    for (int i = 1; i <= 4; ++i) {
        keys.push_back(
            Invoices("R-" + std::to_string(i)).front().first_child().child_value("TxnID"));
    }
    const auto before = Invoices("R-1", true);
    const pugi::xml_node added = before.front().first_child();
    const pugi::xml_node line = added.child("InvoiceLineRet");
    ASSERT_FALSE(std::string(added.child("ARAccountRef").child_value("ListID")).empty());
    ASSERT_FALSE(std::string(added.child("TermsRef").child_value("ListID")).empty());
    ASSERT_FALSE(std::string(line.child_value("Desc")).empty());

    const std::string desc = GetParam() == Backend::MariaDB ? "Description" : "Desc";
    mirror_->Exec("UPDATE invoice SET Status = 'UPDATE', Memo = 'the user' WHERE TxnID = ?",
                  {keys[0]});
    mirror_->Exec("UPDATE invoicelinedetail SET " + desc + " = 'by hand' WHERE IDKEY = ?",
                  {keys[0]});
    mirror_->Exec(
        "INSERT INTO invoicelinedetail (IDKEY, ItemRef_FullName, Quantity) VALUES (?, ?, '1')",
        {keys[0], item_});
    // Kept by an earlier version: what was sent is not known.
    mirror_->Exec("UPDATE cv_intent SET SentValues = NULL WHERE RowKey = ?", {keys[1]});
    mirror_->Exec("UPDATE invoice SET Status = 'UPDATE', Memo = 'lost' WHERE TxnID = ?", {keys[1]});
    mirror_->Exec("UPDATE invoice SET PONumber = 'stale' WHERE TxnID = ?", {keys[2]});
    // The line's quantity alone: the amount the company filled in follows it.
    const auto unread = Invoices("R-4", true);
    const pugi::xml_node quantityLine = unread.front().first_child().child("InvoiceLineRet");
    mirror_->Exec("UPDATE invoice SET Status = 'UPDATE' WHERE TxnID = ?", {keys[3]});
    mirror_->Exec("UPDATE invoicelinedetail SET Quantity = '5' WHERE IDKEY = ?", {keys[3]});

    EXPECT_EQ(Run(), 1) << Errors() << ::testing::PrintToString(logLines_);
    // What to do and why, within the row's 200 characters.
    EXPECT_EQ(mirror_->Count("error_table",
                             "IDKEY = ? AND Error_Desc LIKE '%make the change again%' AND "
                             "Error_Desc LIKE '%cannot be told (what the update sent%'",
                             {keys[1]}),
              1)
        << Errors();
    EXPECT_EQ(Sent("InvoiceModRq"), 2u) << "only the changes that could be told";

    const auto after = Invoices("R-1", true);
    const pugi::xml_node changed = after.front().first_child();
    EXPECT_EQ(std::string(changed.child_value("Memo")), "the user");
    for (const char* kept : {"ARAccountRef", "TermsRef", "SalesRepRef", "ItemSalesTaxRef",
                             "CustomerSalesTaxCodeRef", "BillAddress", "ShipAddress"}) {
        EXPECT_EQ(changed.child(kept).child_value("ListID") +
                      std::string(changed.child(kept).child_value("Addr1")),
                  added.child(kept).child_value("ListID") +
                      std::string(added.child(kept).child_value("Addr1")))
            << kept;
    }
    EXPECT_EQ(std::string(changed.child_value("SalesTaxPercentage")),
              std::string(added.child_value("SalesTaxPercentage")));
    std::vector<pugi::xml_node> lines;
    for (pugi::xml_node l : changed.children("InvoiceLineRet")) lines.push_back(l);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(std::string(lines[0].child_value("TxnLineID")), line.child_value("TxnLineID"));
    EXPECT_EQ(std::string(lines[0].child_value("Desc")), "by hand");
    EXPECT_EQ(std::string(lines[0].child_value("Amount")), line.child_value("Amount"));
    EXPECT_EQ(std::string(lines[0].child("SalesTaxCodeRef").child_value("ListID")),
              line.child("SalesTaxCodeRef").child_value("ListID"));

    EXPECT_EQ(std::string(Invoices("R-2").front().first_child().child_value("Memo")), "first");
    EXPECT_EQ(mirror_->Rows("SELECT Memo, Status FROM invoice WHERE TxnID = ?", {keys[1]}),
              (std::vector<std::vector<std::string>>{{"first", "ERROR"}}));
    EXPECT_EQ(mirror_->Value("SELECT PONumber FROM invoice WHERE TxnID = ?", {keys[2]}), "NULL");
    const auto fourth = Invoices("R-4", true);
    const pugi::xml_node fourthLine = fourth.front().first_child().child("InvoiceLineRet");
    EXPECT_EQ(std::string(fourthLine.child_value("TxnLineID")),
              quantityLine.child_value("TxnLineID"));
    EXPECT_EQ(std::string(fourthLine.child_value("Quantity")), "5");
    EXPECT_NEAR(std::stod(fourthLine.child_value("Amount")),
                5 * std::stod(quantityLine.child_value("Rate")), 0.005);
    EXPECT_EQ(OpenCount(), 0);
}

// A copy of the mirror (a backup) carries its own intents: a task on the copy settles the
// copy, and the original settles its own; the company holds the record once.
TEST_P(RecoveryTest, ACopyOfTheMirrorSettlesOnlyItself) {
    if (GetParam() != Backend::SQLite) GTEST_SKIP() << "a copy of a desktop file";
    const fs::path early = dir_.path() / "early-copy.db";
    const fs::path late = dir_.path() / "late-copy.db";
    master_->CloseDBConnection();
    mirror_->connection()->Close();
    fs::copy_file(mirror_->path(), early);  // before the rows to send
    mirror_->connection()->Open(mirror_->ConnectionString());
    Connect(mirror_->ConnectionString());
    AddInvoice("TMP-1", "R-1");
    lose_ = true;
    EXPECT_EQ(Run(), 1);
    master_->CloseDBConnection();
    mirror_->connection()->Close();
    fs::copy_file(mirror_->path(), late);  // after the kill
    for (const fs::path& copy : {early, late}) {
        SCOPED_TRACE(copy.filename().string());
        Connect(copy.string());
        std::string failure;
        ASSERT_TRUE(SettleMirrorIntents(failure)) << failure;
        EXPECT_EQ(master_->Writer("DoInvoice")->Update(), 0);
        master_->CloseDBConnection();
    }
    EXPECT_EQ(Sent("InvoiceAddRq"), 1u) << "neither copy sent it again";
    mirror_->connection()->Open(mirror_->ConnectionString());
    Connect(mirror_->ConnectionString());
    EXPECT_EQ(OpenCount(), 1) << "the original's intent is its own";
    EXPECT_EQ(Run(), 0) << Errors();
    EXPECT_EQ(Sent("InvoiceAddRq"), 1u);
    EXPECT_EQ(Invoices("R-1").size(), 1u);
    EXPECT_EQ(mirror_->Count("invoice", "TxnID LIKE 'TMP-%'"), 0);
    EXPECT_EQ(OpenCount(), 0);
}

// A mirror made before the intent table: a load has nothing to settle and leaves the mirror
// as it is; an update makes the table, and sends.
TEST_P(RecoveryTest, AMirrorWithoutTheIntentTableGetsItAtItsFirstUpdate) {
    mirror_->Exec("DROP TABLE cv_intent");
    std::string failure;
    EXPECT_TRUE(SettleMirrorIntents(failure, false)) << failure;
    EXPECT_FALSE(mirror_->connection()->TableExists("cv_intent"));
    AddInvoice("TMP-1", "R-1");
    EXPECT_EQ(Run(), 0) << Errors();
    EXPECT_TRUE(mirror_->connection()->TableExists("cv_intent"));
    EXPECT_EQ(Invoices("R-1").size(), 1u);
}

// An intent table of the earlier version (without SentValues) holding a record that waits
// for its read-back: the next task, a load too, adds the column and reads the record back; an
// update then keeps what it sends there.
TEST_P(RecoveryTest, AnIntentTableOfTheEarlierVersionGetsItsSentValuesWhenTheMirrorIsReached) {
    AddInvoice("TMP-1", "R-1");
    master_->SetRefreshAfterUpdate(false);
    EXPECT_EQ(Run(), 0) << Errors();
    const std::string key = Invoices("R-1").front().first_child().child_value("TxnID");
    mirror_->Exec("ALTER TABLE cv_intent DROP COLUMN SentValues");
    mirror_->Exec("UPDATE invoice SET PONumber = 'stale' WHERE TxnID = ?", {key});
    std::string failure;
    EXPECT_TRUE(SettleMirrorIntents(failure, false)) << failure;
    EXPECT_EQ(mirror_->Value("SELECT PONumber FROM invoice WHERE TxnID = ?", {key}), "NULL");
    EXPECT_EQ(OpenCount(), 0);

    AddInvoice("TMP-2", "R-2");
    EXPECT_EQ(Run(), 0) << Errors();
    EXPECT_EQ(mirror_->Count("cv_intent", "SentValues IS NOT NULL"), 1);
}

// A record waiting for its read-back is never sent as its row stands: while the run that
// wrote it still holds it, a change the user marks is left (a log line, nothing sent; a full
// synchronisation's load leaves its intent open too); once the run has ended, the next task
// reads the company's record back under the change and sends it.
TEST_P(RecoveryTest, ARowWhoseRecordWaitsForItsReadBackIsNeverSentAsItStands) {
    AddInvoice("TMP-1", "R-1");
    AddInvoice("TMP-2", "R-2");
    master_->SetRefreshAfterUpdate(false);
    EXPECT_EQ(Run(), 0) << Errors();
    const std::string key = Invoices("R-1").front().first_child().child_value("TxnID");
    mirror_->Exec("UPDATE invoice SET Status = 'UPDATE', Memo = 'user' WHERE TxnID = ?", {key});
    // A load that read both records.
    CloseReadBacks(
        OwnReadBacks(),
        {{"invoice", key}, {"invoice", Invoices("R-2").front().first_child().child_value("TxnID")}},
        ReadBackOthersNotLoaded);
    EXPECT_EQ(mirror_->Rows("SELECT RowKey FROM cv_intent"),
              (std::vector<std::vector<std::string>>{{key}}))
        << "the load leaves the row the user marked";

    auto other = std::make_shared<db::Connection>();
    other->Open(mirror_->ConnectionString());
    other->HoldSessionLock("cvowner-oOtherRun");
    mirror_->Exec("UPDATE cv_intent SET OwnerID = 'oOtherRun'");
    master_->SetRefreshAfterUpdate(true);
    logLines_.clear();
    EXPECT_EQ(Run(), 0) << Errors();
    EXPECT_EQ(Sent("InvoiceModRq"), 0u);
    EXPECT_TRUE(std::any_of(logLines_.begin(), logLines_.end(), [](const std::string& line) {
        return line.find("waits to be read back") != std::string::npos;
    })) << ::testing::PrintToString(logLines_);
    EXPECT_EQ(mirror_->Value("SELECT Status FROM invoice WHERE TxnID = ?", {key}), "UPDATE");

    other->Close();
    EXPECT_EQ(Run(), 0) << Errors();
    const auto company = Invoices("R-1");
    const pugi::xml_node record = company.front().first_child();
    EXPECT_EQ(std::string(record.child_value("Memo")), "user");
    EXPECT_FALSE(std::string(record.child("ARAccountRef").child_value("ListID")).empty());
    EXPECT_FALSE(std::string(record.child("TermsRef").child_value("ListID")).empty());
    EXPECT_EQ(OpenCount(), 0);
}

// Journals that earlier versions kept outside the mirror, of either kind, under the common
// data folder or under the data folder the settings name: the next task takes them into the
// mirror once, and settles them; the company holds the record once.
TEST_P(RecoveryTest, AJournalOfAnEarlierVersionIsTakenIntoTheMirrorOnce) {
    struct Case {
        const char* what;
        bool keys;
        bool dataPath;
    };
    for (const Case& c : {Case{"intents", false, false}, Case{"keys", true, false},
                          Case{"intents under a data path", false, true}}) {
        SCOPED_TRACE(c.what);
        mirror_->Exec("DELETE FROM invoice");
        mirror_->Exec("DELETE FROM invoicelinedetail");
        const fs::path dataFolder = c.dataPath ? dir_.path() / "data" : fs::path();
        if (c.dataPath) {
            fs::create_directories(dir_.path() / "config" / "Corvalin");
            std::ofstream(dir_.path() / "config" / "Corvalin" / "Corvalin.ini")
                << "[Default]\nDataPath=" << dataFolder.string() << "\n";
        }
        const size_t before = Sent("InvoiceAddRq");
        const fs::path file = LegacyFolder(dataFolder) / (c.keys ? "1-2-3.keys" : "1-2-3.intents");
        LeaveIntentInAJournal(file, c.keys);
        EXPECT_EQ(Run(), 0) << Errors();
        EXPECT_EQ(Sent("InvoiceAddRq"), before + 1);
        EXPECT_EQ(mirror_->Count("invoice", "TxnID LIKE 'TMP-%'"), 0);
        EXPECT_EQ(mirror_->Count("invoice", "RefNumber = 'R-1' AND Status = 'DOWNLOADED'"), 1);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(OpenCount(), 0);
        fs::remove_all(dir_.path() / "config");
        company_->Close();
        fs::copy_file(testing::TestCompanyPath(), companyPath_,
                      fs::copy_options::overwrite_existing);
        company_->Open("", "Recovery tests", 2, companyPath_);
        master_->SetQBConnection(company_);
    }
}

// A journal of an earlier version that cannot be read, or holds what no journal writes (a
// zeroed or torn entry, a file cut or emptied), may stand for a record the company took: no
// task uses the mirror, each failing with an error row and a log line naming the file, and
// the file is kept, until it is dealt with.
TEST_P(RecoveryTest, ADamagedJournalOfAnEarlierVersionIsReportedAndKept) {
    Intent pending;
    pending.kind = Intent::kAdd;
    pending.table = "invoice";
    pending.keyKind = 0;
    pending.key = "TMP-9";
    pending.identity = "0123456789abcdef";
    pending.messageSet = "abc-1";
    pending.appName = "Recovery tests";
    const std::string intents = IntentsFile({pending});
    const std::string keys = KeysFile({pending});
    struct Damage {
        const char* what;
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Damage damages[] = {
        {"a zeroed entry", "1.intents",
         [&](const fs::path& file) {
             std::string text = intents;
             std::fill(text.begin() + 512, text.begin() + 1024, '\0');
             std::ofstream(file, std::ios::binary) << text;
         }},
        {"a file cut after its intent", "2.intents",
         [&](const fs::path& file) {
             std::ofstream(file, std::ios::binary) << intents.substr(0, 1024);
         }},
        {"a file cut before its intent", "3.intents",
         [&](const fs::path& file) {
             std::ofstream(file, std::ios::binary) << intents.substr(0, 512);
         }},
        {"an emptied file", "4.intents",
         [](const fs::path& file) { std::ofstream(file, std::ios::binary).flush(); }},
        {"a torn entry", "5.keys",
         [](const fs::path& file) {
             std::ofstream(file, std::ios::binary) << Slot("I\tA\t0\tinvoice\tTMP-9");
         }},
        {"an emptied old file", "6.keys",
         [](const fs::path& file) { std::ofstream(file, std::ios::binary).flush(); }},
        {"a zeroed old file", "7.keys",
         [](const fs::path& file) {
             std::ofstream(file, std::ios::binary) << std::string(64 * 512, '\0');
         }},
        {"an old file cut", "8.keys",
         [&](const fs::path& file) {
             std::ofstream(file, std::ios::binary) << keys.substr(0, 512);
         }},
        {"an entry whose checksum holds for nothing", "10.intents",
         [](const fs::path& file) {
             std::string text = IntentsFile({});
             text.replace(512, 1024,
                          Slot("J\t" + text::Hex64(text::Fnv1a("")) + "\n") + Slot("E\n"));
             std::ofstream(file, std::ios::binary) << text;
         }},
        {"a file that cannot be opened", "9.keys",
         [](const fs::path& file) { fs::create_directories(file); }},
    };
    AddInvoice("TMP-1", "R-1");
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        const fs::path file = LegacyFolder() / damage.name;
        fs::create_directories(file.parent_path());
        damage.make(file);
        logLines_.clear();
        EXPECT_EQ(Run(), 1);
        const auto rows = mirror_->Rows("SELECT error_field, error_desc FROM error_table");
        ASSERT_EQ(rows.size(), 1u);
        // What to do within the row's 200 characters; the file in full in the log and the
        // task's outcome.
        EXPECT_NE(rows[0][1].find("cannot be read, so no task uses this mirror: compare the "
                                  "company's records of its last update with the mirror, then "
                                  "remove the file"),
                  std::string::npos)
            << rows[0][1];
        ASSERT_FALSE(logLines_.empty());
        EXPECT_NE(logLines_.back().find(file.string()), std::string::npos) << logLines_.back();
        // A load does not use the mirror either.
        std::string failure;
        EXPECT_FALSE(SettleMirrorIntents(failure, false));
        EXPECT_NE(failure.find(file.string()), std::string::npos) << failure;
        EXPECT_EQ(Sent("InvoiceAddRq"), 0u);
        EXPECT_TRUE(fs::exists(file)) << "never dropped";
        EXPECT_EQ(mirror_->Value("SELECT Status FROM invoice WHERE TxnID = 'TMP-1'"), "ADD");
        fs::remove_all(file);
    }
    EXPECT_EQ(Run(), 0) << Errors();
    EXPECT_EQ(Sent("InvoiceAddRq"), 1u);
}

// A journal of the version before that (".keys") has no end mark: its last entry zeroed
// reads like a file whose run wrote nothing after the entry before. That run named the set of
// each entry "<run>-<n>" in order, and a set goes only after its entry: the company holding
// the set after the last one read tells a zeroed entry, which is reported and kept, nothing
// sent; the whole file is taken and settled, the record in the company once.
TEST_P(RecoveryTest, AZeroedLastEntryOfAnOldJournalIsToldByTheSetItsRunSentNext) {
    const std::string run = "0123456789abcdef";
    AddInvoice("TMP-1", "R-1");
    sentAs_ = run + "-2";
    lose_ = true;
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(Intents().size(), 1u);
    Intent lost = Intents().front();
    mirror_->Exec("DELETE FROM cv_intent");
    lost.messageSet = run + "-2";
    Intent done = lost;
    done.key = "TMP-0";
    done.messageSet = run + "-1";
    std::string whole = KeysFile({done, lost});
    whole[0] = 'D';  // the run's first entry, done
    std::string zeroed = whole;
    std::fill(zeroed.begin() + 512, zeroed.begin() + 1024, '\0');
    const fs::path file = LegacyFolder() / "1-2-3.keys";
    fs::create_directories(file.parent_path());

    std::ofstream(file, std::ios::binary) << zeroed;
    logLines_.clear();
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(Errors().find("then remove the file"), std::string::npos) << Errors();
    ASSERT_FALSE(logLines_.empty());
    EXPECT_NE(logLines_.back().find(file.string()), std::string::npos) << logLines_.back();
    EXPECT_NE(logLines_.back().find("the company took the message set " + run + "-2"),
              std::string::npos)
        << logLines_.back();
    EXPECT_TRUE(fs::exists(file)) << "never dropped";
    EXPECT_EQ(Sent("InvoiceAddRq"), 1u);
    EXPECT_EQ(mirror_->Value("SELECT Status FROM invoice WHERE TxnID = 'TMP-1'"), "ADD");

    std::ofstream(file, std::ios::binary) << whole;
    EXPECT_EQ(Run(), 0) << Errors();
    EXPECT_EQ(Sent("InvoiceAddRq"), 1u);
    EXPECT_EQ(Invoices("R-1").size(), 1u);
    EXPECT_EQ(mirror_->Count("invoice", "TxnID LIKE 'TMP-%'"), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(OpenCount(), 0);
}

// An earlier version named a mirror's journal folder by an identity it kept in the mirror,
// which a copy of the mirror carries as well; the folder notes the place its mirror was
// reached at. A copy at another place reports such a journal and leaves it; the mirror at the
// place it was written for takes it, and the company holds the record once.
class DesktopRecoveryTest : public RecoveryTest {};

TEST_P(DesktopRecoveryTest, AnEarlierJournalIsTakenOnlyByTheMirrorAtThePlaceItWasWrittenFor) {
    const std::string identity = "m0123456789abcdef";
    mirror_->Exec(
        "CREATE TABLE cv_mirror (Slot INTEGER NOT NULL PRIMARY KEY, MirrorID VARCHAR(40) NOT "
        "NULL)");
    mirror_->Exec("INSERT INTO cv_mirror (Slot, MirrorID) VALUES (1, ?)", {identity});
    const fs::path folder = LegacyFolder().parent_path() / identity;
    const std::string place = LegacyFolder().filename().string();
    LeaveIntentInAJournal(folder / "1-2-3.intents", false);
    std::ofstream(folder / "mirror") << place << "\n";
    const fs::path copy = dir_.path() / "copy.db";
    master_->CloseDBConnection();
    mirror_->connection()->Close();
    fs::copy_file(mirror_->path(), copy);
    mirror_->connection()->Open(mirror_->ConnectionString());

    Connect(copy.string());
    std::string failure;
    int32_t unsettled = 0;
    ASSERT_TRUE(SettleMirrorIntents(failure, false, &unsettled)) << failure;
    EXPECT_EQ(unsettled, 1);
    {
        std::string errors;
        auto rows =
            UpdaterState().DbConnection()->OpenRecordset("SELECT Error_Desc FROM error_table");
        for (; !rows->Eof(); rows->MoveNext()) {
            errors += rows->Fields("Error_Desc").Value().ToString() + "\n";
        }
        EXPECT_NE(errors.find("is left to this mirror's copy or original at another place. "
                              "If this mirror was moved here, compare the company's last update "
                              "with it, then remove the folder"),
                  std::string::npos)
            << errors;
    }
    EXPECT_TRUE(std::any_of(logLines_.begin(), logLines_.end(), [&](const std::string& line) {
        return line.find(folder.string()) != std::string::npos;
    })) << ::testing::PrintToString(logLines_);
    EXPECT_TRUE(fs::exists(folder / "1-2-3.intents")) << "left to the mirror it was written for";
    master_->CloseDBConnection();

    Connect(mirror_->ConnectionString());
    EXPECT_EQ(Run(), 0) << Errors();
    EXPECT_EQ(Sent("InvoiceAddRq"), 1u);
    EXPECT_EQ(Invoices("R-1").size(), 1u);
    EXPECT_EQ(mirror_->Count("invoice", "TxnID LIKE 'TMP-%'"), 0);
    EXPECT_FALSE(fs::exists(folder / "1-2-3.intents"));
}

// A server that refuses the intent table's key (here to an account that may make tables but
// not indexes): the update that makes the table for a mirror of an earlier version says so,
// with the server's reason, and sends nothing; no update claims a row in the table without it.
class MariaDbRecoveryTest : public RecoveryTest {};

TEST_P(MariaDbRecoveryTest, AKeyTheServerRefusesIsToldAndNoRowIsClaimedWithoutIt) {
    mirror_->Exec("DROP TABLE cv_intent");
    const std::string text = mirror_->ConnectionString();
    const size_t at = text.find("DATABASE=") + 9;
    const std::string database = text.substr(at, text.find(';', at) - at);
    const std::string user = "cvnoindex" + std::to_string(::getpid());
    struct DropUser {
        TestMirror& mirror;
        std::string user;
        ~DropUser() {
            for (const char* host : {"localhost", "127.0.0.1"}) {
                mirror.Exec("DROP USER IF EXISTS '" + user + "'@'" + host + "'");
            }
        }
    } drop{*mirror_, user};
    for (const char* host : {"localhost", "127.0.0.1"}) {
        const std::string account = "'" + user + "'@'" + host + "'";
        mirror_->Exec("CREATE USER " + account + " IDENTIFIED BY 'no-index'");
        mirror_->Exec("GRANT SELECT, INSERT, UPDATE, DELETE, CREATE ON `" + database + "`.* TO " +
                      account);
    }
    std::string connection = text.substr(0, text.find("UID=")) + "UID=" + user + ";PWD=no-index" +
                             text.substr(text.find(';', text.find("PWD=")));
    master_->CloseDBConnection();
    Connect(connection);
    AddInvoice("TMP-1", "R-1");
    for (const bool making : {true, false}) {
        SCOPED_TRACE(making ? "the update that makes the table" : "the next update");
        logLines_.clear();
        EXPECT_EQ(Run(), 1);
        EXPECT_NE(Errors().find("has no unique key on (TableName, RowKey)"), std::string::npos)
            << Errors();
        ASSERT_FALSE(logLines_.empty());
        if (making) {
            EXPECT_NE(logLines_.back().find("The database refused the key: "), std::string::npos)
                << logLines_.back();
        }
        EXPECT_EQ(Sent("InvoiceAddRq"), 0u);
        EXPECT_EQ(mirror_->Value("SELECT Status FROM invoice WHERE TxnID = 'TMP-1'"), "ADD");
    }
    EXPECT_TRUE(mirror_->connection()->TableExists("cv_intent"));
    master_->CloseDBConnection();
}

// A journal left where this mirror is reached by a mirror that is no longer there (another
// mirror in its place, or this one without the identity an earlier version gave it) cannot be
// told to be this mirror's: it is reported with an error row naming it, and kept.
TEST_P(RecoveryTest, AJournalOfAMirrorThatCannotBeToldIsReportedAndKept) {
    const fs::path other = LegacyFolder().parent_path() / "mGone";
    fs::create_directories(other);
    std::ofstream(other / "mirror")
        << MirrorJournalId(UpdaterState().DbConnection()->ConnectionString()) << "\n";
    std::ofstream(other / "1-2-3.intents") << "whatever it holds";
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(Errors().find("run a task on that one, or compare the company's last update with "
                            "this one, then remove the folder"),
              std::string::npos)
        << Errors();
    EXPECT_TRUE(std::any_of(logLines_.begin(), logLines_.end(), [&](const std::string& line) {
        return line.find(other.string()) != std::string::npos;
    })) << ::testing::PrintToString(logLines_);
    EXPECT_TRUE(fs::exists(other / "1-2-3.intents"));
    // A load reports it too, and fails once its work is done.
    std::string failure;
    int32_t unsettled = 0;
    EXPECT_TRUE(SettleMirrorIntents(failure, false, &unsettled)) << failure;
    EXPECT_EQ(unsettled, 1);
    fs::remove_all(other);
    EXPECT_EQ(Run(), 0) << Errors();
}

INSTANTIATE_TEST_SUITE_P(Mirrors, RecoveryTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         testing::BackendParamName);
// A copy of a desktop file.
INSTANTIATE_TEST_SUITE_P(Mirrors, DesktopRecoveryTest, ::testing::Values(Backend::SQLite),
                         testing::BackendParamName);
INSTANTIATE_TEST_SUITE_P(Mirrors, MariaDbRecoveryTest, ::testing::Values(Backend::MariaDB),
                         testing::BackendParamName);

}  // namespace
}  // namespace corvalin::updater
