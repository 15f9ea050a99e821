// Deposits, inventory adjustments and transfers, purchase orders, journal entries, assembly
// builds and time tracking: sent through DatabaseMaster to the company stand-in, and the
// checks each writer makes itself.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/accounting/xml_builder.h"
#include "platform/com/com_error.h"
#include "tests/updater_writers/writers_fixture.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_writer.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_types.h"
#include "updater/writers/banking_writers.h"

namespace corvalin::updater {
namespace {

using testing::WritersTest;
using Rows = std::vector<std::vector<std::string>>;

// The company's records through the stand-in itself (not the answering processor).
class BankingWritersTest : public WritersTest {
  protected:
    void SetUp() override {
        WritersTest::SetUp();
        company_ = testing::OpenSharedCompany();
        master().SetQBConnection(company_);
    }

    // The full name of the first entry a query answers (optionally filtered).
    std::string Name(const char* request, const char* filter = nullptr,
                     const char* value = nullptr, int position = 0) {
        accounting::XMLBuilder query(company_);
        query.BeginRequest(request, "", "", "");
        if (filter) query.AddElement(filter, value);
        query.EndRequest(request);
        const auto answer = query.Send();
        pugi::xml_node rs = answer->document_element().child("QBXMLMsgsRs").first_child();
        int index = 0;
        for (pugi::xml_node ret : rs.children()) {
            if (index++ != position) continue;
            const std::string full = ret.child_value("FullName");
            return full.empty() ? ret.child_value("Name") : full;
        }
        return "";
    }

    // The company's record of a transaction, with its lines.
    pugi::xml_document Record(const std::string& entity, const std::string& txnId) {
        accounting::XMLBuilder query(company_);
        const std::string request = entity + "QueryRq";
        query.BeginRequest(request, "", "", "");
        query.AddElement("TxnID", txnId);
        if (entity != "TimeTracking" && entity != "BuildAssembly") {
            query.AddElement("IncludeLineItems", "true");
        }
        query.EndRequest(request);
        const auto answer = query.Send();
        pugi::xml_document doc;
        doc.append_copy(
            answer->document_element().child("QBXMLMsgsRs").first_child().first_child());
        return doc;
    }

    std::string KeyOf(const std::string& table, const std::string& memoColumn,
                      const std::string& memo) {
        return mirror().Value("SELECT TxnID FROM " + table + " WHERE " + memoColumn + " = ?",
                              {memo});
    }

    std::shared_ptr<accounting::QBConnection> company_;
};

TEST_P(BankingWritersTest, UpdateAllLeavesTheCompanyHoldingEachRecord) {
    const std::string bank = Name("AccountQueryRq", "AccountType", "Bank");
    const std::string expense = Name("AccountQueryRq", "AccountType", "Expense");
    const std::string income = Name("AccountQueryRq", "AccountType", "Income");
    const std::string customer = Name("CustomerQueryRq");
    const std::string vendor = Name("VendorQueryRq");
    const std::string employee = Name("EmployeeQueryRq");
    const std::string part = Name("ItemInventoryQueryRq");
    const std::string assembly = Name("ItemInventoryAssemblyQueryRq");
    const std::string service = Name("ItemServiceQueryRq");
    const std::string site1 = Name("InventorySiteQueryRq");
    const std::string site2 = Name("InventorySiteQueryRq", nullptr, nullptr, 1);
    ASSERT_FALSE(site2.empty());
    ASSERT_FALSE(assembly.empty());

    mirror().Exec(
        "INSERT INTO deposit (TxnID, Status, DepositToAccountRef_FullName, Memo, TxnDate) "
        "VALUES ('D-1', 'ADD', ?, 'rt deposit', '2026-03-04')",
        {bank});
    mirror().Exec(
        "INSERT INTO depositlinedetail (IDKEY, TxnLineID, AccountRef_FullName, "
        "EntityRef_FullName, Amount, Memo) VALUES ('D-1', 'L2', ?, ?, '25', 'second'), "
        "('D-1', 'L1', ?, NULL, '10.5', 'first')",
        {income, customer, income});
    mirror().Exec(
        "INSERT INTO inventoryadjustment (TxnID, Status, AccountRef_FullName, Memo) "
        "VALUES ('A-1', 'ADD', ?, 'rt adjustment')",
        {expense});
    mirror().Exec(
        "INSERT INTO inventoryadjustmentlinedetail (IDKEY, TxnLineID, ItemRef_FullName, "
        "QuantityDifference) VALUES ('A-1', 'L1', ?, '3')",
        {part});
    mirror().Exec(
        "INSERT INTO transferinventory (TxnID, Status, FromInventorySiteRef_FullName, "
        "ToInventorySiteRef_FullName, Memo) VALUES ('T-1', 'ADD', ?, ?, 'rt transfer')",
        {site1, site2});
    mirror().Exec(
        "INSERT INTO transferinventorylinedetail (IDKEY, TxnLineID, ItemRef_FullName, "
        "QuantityTransferred, SerialNumber, LotNumber) VALUES ('T-1', 'L1', ?, '1', NULL, NULL)",
        {part});
    mirror().Exec(
        "INSERT INTO purchaseorder (TxnID, Status, VendorRef_FullName, Memo, "
        "ShipAddress_City) VALUES ('P-1', 'ADD', ?, 'rt order', 'Reno')",
        {vendor});
    mirror().Exec(
        "INSERT INTO purchaseorderlinedetail (IDKEY, TxnLineID, ItemRef_FullName, Quantity, "
        "Rate) VALUES ('P-1', 'L1', ?, '4', '2.5')",
        {part});
    mirror().Exec(
        "INSERT INTO buildassembly (TxnID, Status, ItemInventoryAssemblyRef_FullName, Memo, "
        "QuantityToBuild) VALUES ('B-1', 'ADD', ?, 'rt build', '1')",
        {assembly});
    mirror().Exec(
        "INSERT INTO timetracking (TxnID, Status, EntityRef_FullName, CustomerRef_FullName, "
        "ItemServiceRef_FullName, Duration, BillableStatus, Notes, TxnDate) "
        "VALUES ('TT-1', 'ADD', ?, ?, ?, 'PT1H30M', 'Has Been Billed', 'rt time', '2026-03-05')",
        {employee, customer, service});

    EXPECT_FALSE(master().UpdateAll());  // not cancelled
    EXPECT_EQ(ErrorRows(), Rows{});

    struct Case {
        const char* table;
        const char* memoColumn;
        const char* memo;
        const char* entity;
        const char* lineTable;  // null: none
        int lines;
    };
    const Case cases[] = {
        {"deposit", "Memo", "rt deposit", "Deposit", "depositlinedetail", 2},
        {"inventoryadjustment", "Memo", "rt adjustment", "InventoryAdjustment",
         "inventoryadjustmentlinedetail", 1},
        {"transferinventory", "Memo", "rt transfer", "TransferInventory",
         "transferinventorylinedetail", 1},
        {"purchaseorder", "Memo", "rt order", "PurchaseOrder", "purchaseorderlinedetail", 1},
        {"buildassembly", "Memo", "rt build", "BuildAssembly", nullptr, 0},
        {"timetracking", "Notes", "rt time", "TimeTracking", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const std::string key = KeyOf(c.table, c.memoColumn, c.memo);
        EXPECT_EQ(mirror().Value("SELECT Status FROM " + std::string(c.table)), "DOWNLOADED");
        if (c.lineTable) {
            EXPECT_EQ(mirror().Count(c.lineTable, "IDKEY = ?", {key}), c.lines);
        }
        const pugi::xml_document record = Record(c.entity, key);
        EXPECT_EQ(std::string(record.first_child().child_value(c.memoColumn)), c.memo);
    }

    // The deposit's lines in TxnLineID order, the time entry's duration and status.
    const pugi::xml_document deposit = Record("Deposit", KeyOf("deposit", "Memo", "rt deposit"));
    std::vector<std::string> memos;
    for (pugi::xml_node line : deposit.first_child().children("DepositLineRet")) {
        memos.push_back(line.child_value("Memo"));
    }
    EXPECT_EQ(memos, (std::vector<std::string>{"first", "second"}));
    const pugi::xml_document time =
        Record("TimeTracking", KeyOf("timetracking", "Notes", "rt time"));
    EXPECT_EQ(std::string(time.first_child().child_value("Duration")).rfind("PT1H30M", 0), 0u);
    EXPECT_EQ(std::string(time.first_child().child_value("BillableStatus")), "HasBeenBilled");
}

TEST(DurationTexts, AreReadAsHoursAndMinutesOrRefused) {
    struct Case {
        const char* text;
        bool valid;
        int minutes;  // hours * 60 + minutes
    };
    const Case cases[] = {
        {"PT8H15M", true, 495},   {"pt0h30m", true, 30},     {"PT0H90M", true, 90},
        {"PT12H0M", true, 720},   {"PT15M8H", false, 0},     {"PT8H15M30S", false, 0},
        {"PT45M", false, 0},      {"PT8H", false, 0},        {"P1DT2H3M", false, 0},
        {"PTH15M", false, 0},     {"PT8H15", false, 0},      {" PT8H15M", false, 0},
        {"PT8H15M ", false, 0},   {"PT8X1H15M", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsValidDuration(c.text), c.valid);
        if (!c.valid) continue;
        const Duration d = ReadDuration(c.text);
        EXPECT_EQ(d.hours * 60 + d.minutes, c.minutes);
    }
    // A blank text has no hours to read; a part beyond 16 bits overflows.
    try {
        ReadDuration("");
        ADD_FAILURE() << "read a blank duration";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, com::err::kTypeMismatch);
    }
    try {
        ReadDuration("PT40000H0M");
        ADD_FAILURE() << "read 40000 hours";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, com::err::kOverflow);
    }
}

INSTANTIATE_TEST_SUITE_P(Mirrors, BankingWritersTest,
                         ::testing::Values(testing::Backend::SQLite, testing::Backend::MariaDB),
                         testing::ParamName);

}  // namespace
}  // namespace corvalin::updater
