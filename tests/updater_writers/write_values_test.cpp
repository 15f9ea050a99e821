// The values a writer sends, against the published request definitions and through the
// company: every field of every writer's maps is an element its requests have, of the kind
// its conversion sends; and the faults each kind of value once had stay mended.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/com/text.h"
#include "platform/company/sdk_errors.h"
#include "platform/company/testing/store_test_changer.h"
#include "platform/qbxml/qbxml_data.h"
#include "tests/support/test_company.h"
#include "tests/updater_writers/writers_fixture.h"
#include "updater/common/entity_collection.h"
#include "updater/common/entity_writer.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/writer_registry.h"

namespace corvalin::updater {
namespace {

using testing::AllWriterClasses;
using testing::WritersOf;

// The request aggregate a table's values go into: the record's ("InvoiceAdd") or its line
// kind's ("InvoiceLineMod", "EmployeePayrollInfoMod/Earnings", the journal's "JournalLineMod").
const qbxml::Element* Aggregate(const std::string& entity, const std::string& kind, bool modify) {
    const std::string suffix = modify ? "Mod" : "Add";
    const qbxml::Element* record =
        qbxml::RequestAggregate(qbxml::Edition::US, entity + suffix + "Rq", entity + suffix);
    if (!record || kind.empty()) return record;
    if (modify && kind.starts_with("Journal")) return record->Child("JournalLineMod");
    const qbxml::Element* at = record;
    std::string rest = kind;
    while (at && !rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string part = rest.substr(0, slash);
        rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
        const qbxml::Element* child = at->Child(part + suffix);
        at = child ? child : at->Child(part);
    }
    return at;
}

// An element below an aggregate by its path ("BillAddress/City", "SalesOrPurchase/Desc");
// a part the request names with its suffix ("SalesOrPurchaseMod") or keeps deeper
// ("QuantityAdjustment/QuantityDifference") is found too.
const qbxml::Element* ElementAt(const qbxml::Element* at, const std::string& path, bool modify) {
    std::string rest = path;
    while (at && !rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string part = rest.substr(0, slash);
        rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
        const qbxml::Element* child = at->Child(part);
        if (!child) child = at->Child(part + (modify ? "Mod" : "Add"));
        if (!child) child = at->Find(part);
        at = child;
    }
    return at;
}

// The type words a conversion may send into.
std::vector<std::string> TypesOf(Conv conv) {
    switch (conv) {
        case Conv::Text:
            return {"STRTYPE", "TIMEINTERVALTYPE"};
        case Conv::Enum:
            return {"ENUMTYPE"};
        case Conv::Bool:
        case Conv::TrueOnly:
            return {"BOOLTYPE"};
        case Conv::Date:
            return {"DATETYPE"};
        case Conv::Duration:
            return {"TIMEINTERVALTYPE"};
        case Conv::Amount:
            return {"AMTTYPE"};
        case Conv::Price:
            return {"PRICETYPE"};
        case Conv::Quantity:
            return {"QUANTYPE"};
        case Conv::Percent:
            return {"PERCENTTYPE"};
        case Conv::Integer:
            return {"INTTYPE"};
        default:
            return {};
    }
}

class WriterFieldMapsTest : public testing::WriteBackTest {};

// Every field of every writer's maps names an element of its add or modify request, of the
// type its conversion writes (an amount as AMTTYPE, a rate as PRICETYPE, a quantity as
// QUANTYPE, ...), that the company's edition takes; every reference names a reference.
TEST_P(WriterFieldMapsTest, EveryFieldOfEveryWriterIsAnElementOfItsKind) {
    int fields = 0;
    for (const std::string& writerClass : AllWriterClasses()) {
        auto writer = MakeWriter(writerClass);
        ASSERT_TRUE(writer) << writerClass;
        for (const WriterBase* part : WritersOf(*writer)) {
            const std::string entity = part->Settings().entity;
            const bool adds = qbxml::Request(qbxml::Edition::US, entity + "AddRq") != nullptr;
            const bool modifies =
                part->UpdateAllowed() && qbxml::Request(qbxml::Edition::US, entity + "ModRq");
            for (const FieldTable& table : part->FieldTables()) {
                for (const bool modify : {false, true}) {
                    if (modify ? !modifies : !adds) continue;
                    SCOPED_TRACE(writerClass + " " + table.table + (modify ? " Mod" : " Add"));
                    const qbxml::Element* aggregate = Aggregate(entity, table.kind, modify);
                    ASSERT_TRUE(aggregate) << table.kind;
                    for (const FieldRule& entry : table.fields) {
                        if (modify ? entry.addOnly : entry.modifyOnly) continue;
                        for (const FieldRule& field : PlainFields(entry)) {
                            // The flags a time entry's billable status is worked out from
                            // are no elements of their own.
                            if (entry.conv == Conv::BillableFlags && field.conv == Conv::Bool) {
                                continue;
                            }
                            const qbxml::Element* element =
                                ElementAt(aggregate, field.element, modify);
                            ASSERT_TRUE(element) << field.element;
                            const std::vector<std::string> types = TypesOf(field.conv);
                            EXPECT_NE(std::find(types.begin(), types.end(), element->type),
                                      types.end())
                                << field.element << " is " << element->type;
                            // The journal entry's memo, which the desktop editions take
                            // neither way, is told instead of sent (an error row naming it).
                            const bool told = entity == "JournalEntry" && field.column == "Memo" &&
                                              table.kind.empty();
                            EXPECT_TRUE(!element->notInEdition || told) << field.element;
                            ++fields;
                        }
                    }
                    for (const RefRule& ref : table.refs) {
                        if (modify && ref.addOnly) continue;
                        const qbxml::Element* element = ElementAt(aggregate, ref.element, modify);
                        ASSERT_TRUE(element) << ref.element;
                        EXPECT_TRUE(element->aggregate && element->Child("FullName"))
                            << ref.element;
                        EXPECT_FALSE(element->notInEdition) << ref.element;
                    }
                }
            }
        }
    }
    EXPECT_GT(fields, 300);
}

INSTANTIATE_TEST_SUITE_P(Mirrors, WriterFieldMapsTest, ::testing::Values(testing::Backend::SQLite),
                         testing::ParamName);

class WriteValuesTest : public testing::RecordedWriteBackTest {
  protected:
    // A field of the company's first entry of a list (of that account type).
    std::string First(const char* request, const char* element = "FullName",
                      const char* accountType = nullptr) {
        return corvalin::testing::FirstField(company_, request, element, accountType);
    }
    // The keys of the company's records of a kind whose record holds `path` (a child, or a
    // child's child: "SalesOrPurchase/Desc").
    std::vector<std::string> Holding(const std::string& entity, const std::string& path) {
        const bool txn = EntityCollection(entity, company_).IsTxn();
        std::vector<std::pair<std::string, std::string>> filters;
        const qbxml::Element* query = qbxml::Request(qbxml::Edition::US, entity + "QueryRq");
        if (query && query->Child("IncludeLineItems")) {
            filters.emplace_back("IncludeLineItems", "true");
        }
        std::vector<std::string> keys;
        for (const auto& record :
             corvalin::testing::CompanyRecords(company_, entity + "QueryRq", filters)) {
            pugi::xml_node node = record.first_child();
            const size_t slash = path.find('/');
            pugi::xml_node at = node.child(path.substr(0, slash).c_str());
            if (slash != std::string::npos) at = at.child(path.substr(slash + 1).c_str());
            if (at) keys.push_back(node.child_value(txn ? "TxnID" : "ListID"));
        }
        return keys;
    }
    // Sets a column of the rows `where` selects; false (a server's typed column refusing or
    // converting it) when the mirror does not hold the value as given.
    bool Set(const std::string& table, const std::string& column, const std::string& value,
             const std::string& where, const std::vector<com::Variant>& params) {
        std::vector<com::Variant> all = {com::Variant(value)};
        all.insert(all.end(), params.begin(), params.end());
        try {
            mirror().Exec("UPDATE " + table + " SET " + column + " = ? WHERE " + where, all);
        } catch (const com::ComError&) {
            EXPECT_EQ(GetParam(), testing::Backend::MariaDB) << column << " " << value;
            return false;
        }
        const std::string held =
            mirror().Value("SELECT " + column + " FROM " + table + " WHERE " + where, params);
        if (text::Lower(held) == text::Lower(value)) return true;
        EXPECT_EQ(GetParam(), testing::Backend::MariaDB) << column << " holds " << held;
        return false;
    }
    // The full name (the name, for a list without one) of the company's last entry of a list
    // other than `than`, of that account type for accounts; empty when there is none.
    std::string OtherEntry(const char* request, const std::string& than,
                           const char* accountType = nullptr) {
        std::string other;
        for (const auto& entry : corvalin::testing::CompanyRecords(company_, request)) {
            const pugi::xml_node e = entry.first_child();
            std::string name = e.child_value("FullName");
            if (name.empty()) name = e.child_value("Name");
            if (accountType && std::string(e.child_value("AccountType")) != accountType) continue;
            if (name != than) other = name;
        }
        return other;
    }
    // Loads into the mirror the entry a query of the company names by its full name, as a load
    // of its list would leave it there.
    void LoadNamed(const std::string& request, const std::string& fullName) {
        const auto found =
            corvalin::testing::CompanyRecords(company_, request, {{"FullName", fullName}});
        ASSERT_FALSE(found.empty()) << request << " " << fullName;
        const pugi::xml_node entry = found.front().first_child();
        const std::string kind = entry.name();
        Load(kind.substr(0, kind.size() - 3), entry.child_value("ListID"));
    }
    std::vector<std::string> LineIds(pugi::xml_node record, const char* line) {
        std::vector<std::string> ids;
        for (pugi::xml_node l : record.children(line)) ids.push_back(l.child_value("TxnLineID"));
        return ids;
    }
};

// Numbers were read by their leading number: a deposit line of "1,234.56" went as 1.00, a
// purchase order line of "2,000.00" as 2.00, quantity differences and transfers of "2,5" as
// 2. Each now fails its row naming the column, and nothing is added.
TEST_P(WriteValuesTest, ATextThatIsNoPlainNumberFailsItsRowInEveryWriterThatOnceReadItsLead) {
    const std::string bank = First("AccountQueryRq", "FullName", "Bank");
    const std::string income = First("AccountQueryRq", "FullName", "Income");
    const std::string expense = First("AccountQueryRq", "FullName", "Expense");
    const std::string vendor = First("VendorQueryRq", "Name");
    const std::string part = First("ItemInventoryQueryRq");
    const auto sites = corvalin::testing::CompanyRecords(company_, "InventorySiteQueryRq");
    ASSERT_GE(sites.size(), 2u);
    const std::string from = sites[0].first_child().child_value("Name");
    const std::string to = sites[1].first_child().child_value("Name");
    struct Case {
        const char* writer;
        const char* entity;
        const char* header;
        const char* lines;
        std::string headerColumns;
        std::vector<std::string> headerValues;
        std::string lineColumns;
        std::vector<std::string> lineValues;
        const char* column;
        std::string value;
    };
    const Case cases[] = {
        {"DoDeposit",
         "Deposit",
         "deposit",
         "depositlinedetail",
         "DepositToAccountRef_FullName",
         {bank},
         "AccountRef_FullName, Amount",
         {income, "10"},
         "Amount",
         "1,234.56"},
        {"DoDeposit",
         "Deposit",
         "deposit",
         "depositlinedetail",
         "DepositToAccountRef_FullName",
         {bank},
         "AccountRef_FullName, Amount",
         {income, "10"},
         "Amount",
         "12.5%"},
        {"DoPurchaseOrder",
         "PurchaseOrder",
         "purchaseorder",
         "purchaseorderlinedetail",
         "VendorRef_FullName",
         {vendor},
         "ItemRef_FullName, Quantity, Amount",
         {part, "1", "10"},
         "Amount",
         "2,000.00"},
        {"DoInventoryAdjustment",
         "InventoryAdjustment",
         "inventoryadjustment",
         "inventoryadjustmentlinedetail",
         "AccountRef_FullName",
         {expense},
         "ItemRef_FullName, QuantityDifference",
         {part, "2"},
         "QuantityDifference",
         "2,5"},
        {"DoInventoryTransfer",
         "TransferInventory",
         "transferinventory",
         "transferinventorylinedetail",
         "FromInventorySiteRef_FullName, ToInventorySiteRef_FullName",
         {from, to},
         "ItemRef_FullName, QuantityTransferred",
         {part, "3"},
         "QuantityTransferred",
         "3,5"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.writer) + " " + c.value);
        const std::string key = "T-" + std::to_string(++n);
        for (const std::string table : {c.header, c.lines, "error_table"}) {
            mirror().Exec("DELETE FROM " + table);
        }
        auto insert = [&](const char* table, const std::string& key, const std::string& columns,
                          const std::vector<std::string>& values, const char* extra) {
            std::string marks = "?, " + std::string(extra == nullptr ? "'L1'" : "'ADD'");
            std::vector<com::Variant> params = {com::Variant(key)};
            for (const std::string& value : values) {
                marks += ", ?";
                params.emplace_back(value);
            }
            mirror().Exec("INSERT INTO " + std::string(table) + " (" +
                              (extra == nullptr ? "IDKEY, TxnLineID" : "TxnID, Status") + ", " +
                              columns + ") VALUES (" + marks + ")",
                          params);
        };
        insert(c.header, key, c.headerColumns, c.headerValues, "header");
        insert(c.lines, key, c.lineColumns, c.lineValues, nullptr);
        if (!Set(c.lines, c.column, c.value, "IDKEY = ?", {com::Variant(key)})) continue;
        ClearRequests();

        EXPECT_EQ(Run(c.writer), 1) << Errors();
        const auto errors = ErrorRows();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0][2], text::Lower(c.column)) << errors[0][3];
        EXPECT_TRUE(Requests(std::string(c.entity) + "AddRq").empty());
        EXPECT_EQ(mirror().Value(std::string("SELECT Status FROM ") + c.header + " WHERE TxnID = ?",
                                 {key}),
                  "ERROR");
    }
}

// Quantities went in single precision (a bill line of 100000.25 at 3.00 reached the company
// as 100000.2 and 300000.60): every number goes as the decimal the mirror holds.
TEST_P(WriteValuesTest, PreciseQuantitiesReachTheCompanyAsTheMirrorHoldsThem) {
    const std::string vendor = First("VendorQueryRq", "Name");
    const std::string customer = First("CustomerQueryRq");
    const std::string part = First("ItemInventoryQueryRq");
    const std::string service = First("ItemServiceQueryRq");
    const std::string expense = First("AccountQueryRq", "FullName", "Expense");
    mirror().Exec(
        "INSERT INTO bill (TxnID, Status, VendorRef_FullName, Memo) VALUES "
        "('B-1', 'ADD', ?, 'rt precise')",
        {vendor});
    mirror().Exec(
        "INSERT INTO txnitemlinedetail (IDKEY, TxnLineID, ItemRef_FullName, Quantity, "
        "Cost, Amount) VALUES ('B-1', 'L1', ?, '100000.25', '3.00', '300000.75')",
        {part});
    mirror().Exec(
        "INSERT INTO invoice (TxnID, Status, CustomerRef_FullName, Memo) VALUES "
        "('I-1', 'ADD', ?, 'rt precise')",
        {customer});
    mirror().Exec(
        "INSERT INTO invoicelinedetail (IDKEY, TxnLineID, ItemRef_FullName, Quantity, "
        "Rate, Amount) VALUES ('I-1', 'L1', ?, '100000.25', '0.125', '12500.03')",
        {service});
    mirror().Exec(
        "INSERT INTO inventoryadjustment (TxnID, Status, AccountRef_FullName, Memo) "
        "VALUES ('A-1', 'ADD', ?, 'rt precise')",
        {expense});
    mirror().Exec(
        "INSERT INTO inventoryadjustmentlinedetail (IDKEY, TxnLineID, ItemRef_FullName, "
        "QuantityDifference) VALUES ('A-1', 'L1', ?, '100000.25')",
        {part});
    struct Case {
        const char* writer;
        const char* entity;
        const char* table;
        const char* line;
        std::vector<std::pair<const char*, const char*>> values;
    };
    const Case cases[] = {
        {"DoBill",
         "Bill",
         "bill",
         "ItemLineRet",
         {{"Quantity", "100000.25"}, {"Amount", "300000.75"}}},
        {"DoInvoice",
         "Invoice",
         "invoice",
         "InvoiceLineRet",
         {{"Quantity", "100000.25"}, {"Rate", "0.125"}, {"Amount", "12500.03"}}},
        {"DoInventoryAdjustment",
         "InventoryAdjustment",
         "inventoryadjustment",
         "InventoryAdjustmentLineRet",
         {{"QuantityDifference", "100000.25"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        EXPECT_EQ(Run(c.writer), 0) << Errors();
        const std::string key = mirror().Value(std::string("SELECT TxnID FROM ") + c.table +
                                               " WHERE Memo = 'rt precise'");
        const pugi::xml_node line = Read(c.entity, key).child(c.line);
        for (const auto& [element, value] : c.values) {
            EXPECT_EQ(std::string(line.child_value(element)), value) << element;
        }
    }
}

// A deposit line's memo and check number skipped the exact reader: a carriage return went as
// a line feed and a control character was stored. Now each fails its row naming the column.
TEST_P(WriteValuesTest, ADepositLinesTextsAreReadExactly) {
    const std::vector<std::string> deposits = Holding("Deposit", "DepositLineRet");
    ASSERT_FALSE(deposits.empty());
    const std::string key = deposits.front();
    for (const auto& [column, value] :
         {std::pair<std::string, std::string>{"Memo", "a\rb"}, {"CheckNumber", "x\x01y"}}) {
        SCOPED_TRACE(column);
        Load("Deposit", key);
        mirror().Exec("DELETE FROM error_table");
        const std::string before = Read("Deposit", key).child_value("EditSequence");
        ASSERT_TRUE(Set("depositlinedetail", column, value, "IDKEY = ?", {com::Variant(key)}));
        mirror().Exec("UPDATE deposit SET Status = 'UPDATE' WHERE TxnID = ?", {key});

        EXPECT_EQ(Run("DoDeposit"), 1);
        const auto errors = ErrorRows();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0][2], text::Lower(column)) << errors[0][3];
        EXPECT_EQ(std::string(Read("Deposit", key).child_value("EditSequence")), before);
    }
}

// An item whose price could not be read was still sent, without its price or description (a
// new item was made and its row cleared; a modification lost the changed description). Now
// the row fails naming the column and nothing is sent.
TEST_P(WriteValuesTest, AnItemWhoseValueCannotBeReadIsNotSent) {
    const std::string income = First("AccountQueryRq", "FullName", "Income");
    const std::string desc = GetParam() == testing::Backend::MariaDB ? "Description" : "[Desc]";
    mirror().Exec("INSERT INTO itemservice (ListID, Status, Name) VALUES ('S-1', 'ADD', ?)",
                  {"rt unread " + testing::BackendName(GetParam())});
    mirror().Exec("INSERT INTO salesorpurchasedetail (IDKEY, AccountRef_FullName, " + desc +
                      ") VALUES ('S-1', ?, 'kept text')",
                  {income});
    ASSERT_TRUE(Set("salesorpurchasedetail", "Price", "1,234.56", "IDKEY = 'S-1'", {}));
    EXPECT_EQ(Run("DoItemService"), 1) << Errors();
    auto errors = ErrorRows();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0][2], "price");
    EXPECT_TRUE(Requests("ItemServiceAddRq").empty());
    EXPECT_EQ(mirror().Value("SELECT Status FROM itemservice WHERE ListID = 'S-1'"), "ERROR");
    EXPECT_EQ(mirror().Value("SELECT " + desc + " FROM salesorpurchasedetail WHERE IDKEY = 'S-1'"),
              "kept text");

    const std::vector<std::string> items = Holding("ItemService", "SalesOrPurchase/Desc");
    ASSERT_FALSE(items.empty());
    const std::string key = items.front();
    Load("ItemService", key);
    mirror().Exec("DELETE FROM error_table");
    const std::string before =
        Read("ItemService", key).child("SalesOrPurchase").child_value("Desc");
    mirror().Exec("UPDATE salesorpurchasedetail SET " + desc + " = 'rt changed' WHERE IDKEY = ?",
                  {key});
    ASSERT_TRUE(Set("salesorpurchasedetail", "Price", "99.5%", "IDKEY = ?", {com::Variant(key)}));
    mirror().Exec("UPDATE itemservice SET Status = 'UPDATE' WHERE ListID = ?", {key});
    EXPECT_EQ(Run("DoItemService"), 1) << Errors();
    errors = ErrorRows();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0][2], "price");
    EXPECT_EQ(std::string(Read("ItemService", key).child("SalesOrPurchase").child_value("Desc")),
              before);
}

// Sub-records were sent as new ones, so what the user emptied in them stayed in the company:
// an item detail's description or preferred vendor, a deposit line's memo. An existing
// sub-record follows the modification's rules.
TEST_P(WriteValuesTest, WhatTheUserEmptiesInASubRecordIsEmptiedInTheCompany) {
    const std::string vendor = First("VendorQueryRq", "Name");
    const std::string desc = GetParam() == testing::Backend::MariaDB ? "Description" : "[Desc]";
    struct Case {
        const char* writer;
        const char* entity;
        const char* header;
        const char* detail;   // the sub-record's table (IDKEY)
        const char* holding;  // an element the company's records to change hold
        std::string column;   // the column emptied, after `given` is set
        std::string given;
        const char* sub;      // the sub-record in the company's record
        const char* element;  // the element emptied there
    };
    const Case cases[] = {
        {"DoItemService", "ItemService", "itemservice", "salesorpurchasedetail",
         "SalesOrPurchase/Desc", desc, "rt detail", "SalesOrPurchase", "Desc"},
        {"DoItemService", "ItemService", "itemservice", "salesandpurchasedetail",
         "SalesAndPurchase/SalesDesc", "PrefVendorRef_FullName", vendor, "SalesAndPurchase",
         "PrefVendorRef"},
        {"DoDeposit", "Deposit", "deposit", "depositlinedetail", "DepositLineRet", "Memo",
         "rt line memo", "DepositLineRet", "Memo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        const std::vector<std::string> keys = Holding(c.entity, c.holding);
        ASSERT_FALSE(keys.empty());
        const std::string key = keys.front();
        const bool txn = EntityCollection(c.entity, company_).IsTxn();
        const std::string mark = std::string("UPDATE ") + c.header +
                                 " SET Status = 'UPDATE' WHERE " + (txn ? "TxnID" : "ListID") +
                                 " = ?";
        for (const std::optional<std::string>& value :
             {std::optional<std::string>(c.given), std::optional<std::string>()}) {
            Load(c.entity, key);
            // A reference is named by its full name alone.
            const std::string listId =
                c.column.ends_with("Ref_FullName")
                    ? ", " + c.column.substr(0, c.column.size() - 8) + "ListID = NULL"
                    : "";
            mirror().Exec("UPDATE " + std::string(c.detail) + " SET " + c.column + " = ?" + listId +
                              " WHERE IDKEY = ?",
                          {value ? com::Variant(*value) : com::Variant::Null(), key});
            mirror().Exec(mark, {key});
            EXPECT_EQ(Run(c.writer), 0) << Errors();
            const pugi::xml_node sub = Read(c.entity, key).child(c.sub);
            ASSERT_TRUE(sub);
            const pugi::xml_node element = sub.child(c.element);
            const std::string held = element.first_child().type() == pugi::node_element
                                         ? element.child_value("FullName")
                                         : element.child_value();
            EXPECT_EQ(held, value.value_or("")) << c.element;
        }
    }
}

// The desktop editions' JournalEntryAdd has no header memo: a memo given with a new entry is
// an error row naming it (as a changed one on a modification is), and the entry is added.
TEST_P(WriteValuesTest, AJournalEntrysMemoOnAnAdditionIsAnErrorRow) {
    const std::string expense = First("AccountQueryRq", "FullName", "Expense");
    const std::string income = First("AccountQueryRq", "FullName", "Income");
    mirror().Exec(
        "INSERT INTO journalentry (TxnID, Status, Memo, RefNumber) VALUES "
        "('J-1', 'ADD', 'rt lost memo', 'JE-M')");
    mirror().Exec(
        "INSERT INTO journaldebitlinedetail (IDKEY, TxnLineID, AccountRef_FullName, "
        "Amount) VALUES ('J-1', 'L1', ?, '5')",
        {expense});
    mirror().Exec(
        "INSERT INTO journalcreditlinedetail (IDKEY, TxnLineID, AccountRef_FullName, "
        "Amount) VALUES ('J-1', 'L2', ?, '5')",
        {income});
    EXPECT_EQ(Run("DoJournalEntry"), 1);
    const auto errors = ErrorRows();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0][1], "-1");
    EXPECT_EQ(errors[0][2], "memo");
    EXPECT_EQ(errors[0][4], "J-1");
    const std::string key =
        mirror().Value("SELECT TxnID FROM journalentry WHERE RefNumber = 'JE-M'");
    EXPECT_NE(key, "J-1");
    EXPECT_TRUE(Read("JournalEntry", key));
}

// A customer's or vendor's currency was sent by no writer.
TEST_P(WriteValuesTest, ANewCustomersAndVendorsCurrencyIsSent) {
    const std::string suffix = testing::BackendName(GetParam());
    mirror().Exec(
        "INSERT INTO customer (ListID, Status, Name, CurrencyRef_FullName) VALUES "
        "('T-C', 'ADD', ?, 'Euro')",
        {"rt euro customer " + suffix});
    mirror().Exec(
        "INSERT INTO vendor (ListID, Status, Name, CurrencyRef_FullName) VALUES "
        "('T-V', 'ADD', ?, 'Euro')",
        {"rt euro vendor " + suffix});
    for (const auto& [writer, table, entity] : {std::tuple{"DoCustomer", "customer", "Customer"},
                                                std::tuple{"DoVendor", "vendor", "Vendor"}}) {
        SCOPED_TRACE(writer);
        EXPECT_EQ(Run(writer), 0) << Errors();
        const std::string key = mirror().Value(std::string("SELECT ListID FROM ") + table +
                                               " WHERE CurrencyRef_FullName = 'Euro'");
        EXPECT_EQ(std::string(Read(entity, key).child("CurrencyRef").child_value("FullName")),
                  "Euro");
    }
}

// Every downloaded bill holds the due date the company worked out from its terms, and the
// writer dropped the terms whenever the row had a due date: a changed terms reference never
// reached the company.
TEST_P(WriteValuesTest, AChangedTermsReferenceOfAPopulatedBillReachesTheCompany) {
    const std::vector<std::string> bills = Holding("Bill", "DueDate");
    ASSERT_FALSE(bills.empty());
    const std::string key = bills.front();
    const std::string before = Read("Bill", key).child("TermsRef").child_value("FullName");
    const std::string terms = OtherEntry("TermsQueryRq", before);
    ASSERT_FALSE(terms.empty());
    Load("Bill", key);
    ASSERT_FALSE(mirror().Value("SELECT DueDate FROM bill WHERE TxnID = ?", {key}).empty());
    mirror().Exec(
        "UPDATE bill SET Status = 'UPDATE', TermsRef_ListID = NULL, "
        "TermsRef_FullName = ? WHERE TxnID = ?",
        {terms, key});
    EXPECT_EQ(Run("DoBill"), 0) << Errors();
    EXPECT_EQ(std::string(Read("Bill", key).child("TermsRef").child_value("FullName")), terms);
    EXPECT_EQ(mirror().Value("SELECT TermsRef_FullName FROM bill WHERE TxnID = ?", {key}), terms);
}

// A modification of a populated record sends what the user changed, also what it once sent
// only on an addition: an item's account, a discount's name, a job set back to no status.
// What the company's modification cannot take fails the row, naming the column, and nothing
// is sent.
TEST_P(WriteValuesTest, WhatAModificationChangesReachesTheCompanyOrFailsItsRow) {
    const std::vector<std::string> services = Holding("ItemService", "SalesOrPurchase/AccountRef");
    ASSERT_FALSE(services.empty());
    const std::string service = services.front();
    const std::string before = Read("ItemService", service)
                                   .child("SalesOrPurchase")
                                   .child("AccountRef")
                                   .child_value("FullName");
    const std::string income = OtherEntry("AccountQueryRq", before, "Income");
    ASSERT_FALSE(income.empty());
    Load("ItemService", service);
    mirror().Exec(
        "UPDATE salesorpurchasedetail SET AccountRef_ListID = NULL, "
        "AccountRef_FullName = ? WHERE IDKEY = ?",
        {income, service});
    mirror().Exec("UPDATE itemservice SET Status = 'UPDATE' WHERE ListID = ?", {service});
    EXPECT_EQ(Run("DoItemService"), 0) << Errors();
    EXPECT_EQ(std::string(Read("ItemService", service)
                              .child("SalesOrPurchase")
                              .child("AccountRef")
                              .child_value("FullName")),
              income);

    // A job set back to no status.
    std::string job;
    for (const auto& entry : corvalin::testing::CompanyRecords(company_, "CustomerQueryRq")) {
        const std::string status = entry.first_child().child_value("JobStatus");
        if (!status.empty() && status != "None") job = entry.first_child().child_value("ListID");
    }
    if (!job.empty()) {
        Load("Customer", job);
        mirror().Exec("UPDATE customer SET JobStatus = 'None', Status = 'UPDATE' WHERE ListID = ?",
                      {job});
        EXPECT_EQ(Run("DoCustomer"), 0) << Errors();
        EXPECT_EQ(std::string(Read("Customer", job).child_value("JobStatus")), "None");
    }

    // An inventory part's quantity on hand changes through adjustments only: the company
    // works it out, so whatever the row holds refuses nothing, and the read-back puts the
    // company's back.
    const std::string part = First("ItemInventoryQueryRq", "ListID");
    Load("ItemInventory", part);
    const std::string onHand = Read("ItemInventory", part).child_value("QuantityOnHand");
    mirror().Exec(
        "UPDATE iteminventory SET QuantityOnHand = '987', SalesDesc = 'counted', "
        "Status = 'UPDATE' WHERE ListID = ?",
        {part});
    EXPECT_EQ(Run("DoItemInventory"), 0) << Errors();
    EXPECT_EQ(std::string(Read("ItemInventory", part).child_value("SalesDesc")), "counted");
    EXPECT_EQ(std::string(Read("ItemInventory", part).child_value("QuantityOnHand")), onHand);
    EXPECT_EQ(com::Val(mirror().Value("SELECT QuantityOnHand FROM iteminventory WHERE ListID = ?",
                                      {part})),
              com::Val(onHand));

    // An employee's name is made from its parts: changed alone, it fails its row; changed
    // with a part, the part goes.
    mirror().Exec("DELETE FROM error_table");
    const std::string employee = First("EmployeeQueryRq", "ListID");
    Load("Employee", employee);
    const std::string employeeSequence = Read("Employee", employee).child_value("EditSequence");
    mirror().Exec("UPDATE employee SET Name = 'Renamed Alone', Status = 'UPDATE' WHERE ListID = ?",
                  {employee});
    EXPECT_EQ(Run("DoEmployee"), 1);
    const auto nameRows = ErrorRows();
    ASSERT_EQ(nameRows.size(), 1u) << Errors();
    EXPECT_EQ(nameRows[0][2], "name");
    EXPECT_EQ(std::string(Read("Employee", employee).child_value("EditSequence")),
              employeeSequence);
    mirror().Exec("DELETE FROM error_table");
    mirror().Exec(
        "UPDATE employee SET FirstName = 'Rtfirst', Name = 'Rtfirst Renamed', Status = 'UPDATE' "
        "WHERE ListID = ?",
        {employee});
    EXPECT_EQ(Run("DoEmployee"), 0) << Errors();
    EXPECT_EQ(std::string(Read("Employee", employee).child_value("FirstName")), "Rtfirst");
}

// A purchase order closed by hand cannot be added so: the company's addition takes no such
// flag, and the read-back would open it again without a word.
TEST_P(WriteValuesTest, AFlagAnAdditionCannotCarryFailsItsRow) {
    const std::string vendor = First("VendorQueryRq", "Name");
    const std::string part = First("ItemInventoryQueryRq");
    for (const char* closed : {"1", "0"}) {
        SCOPED_TRACE(closed);
        mirror().Exec("DELETE FROM error_table");
        const std::string key = std::string("P-C") + closed;
        mirror().Exec(
            "INSERT INTO purchaseorder (TxnID, Status, VendorRef_FullName, Memo, "
            "IsManuallyClosed) VALUES (?, 'ADD', ?, ?, ?)",
            {key, vendor, "closed " + std::string(closed), std::string(closed)});
        mirror().Exec(
            "INSERT INTO purchaseorderlinedetail (IDKEY, TxnLineID, ItemRef_FullName, Quantity, "
            "Rate) VALUES (?, 'L1', ?, '1', '2')",
            {key, part});
        ClearRequests();
        const int32_t errors = Run("DoPurchaseOrder");
        if (std::string(closed) == "1") {
            EXPECT_EQ(errors, 1);
            const auto rows = ErrorRows();
            ASSERT_EQ(rows.size(), 1u) << Errors();
            EXPECT_EQ(rows[0][2], "ismanuallyclosed");
            EXPECT_TRUE(Requests("PurchaseOrderAddRq").empty());
        } else {
            EXPECT_EQ(errors, 0) << Errors();
            EXPECT_EQ(Requests("PurchaseOrderAddRq").size(), 1u);
        }
    }
}

// A modification sent every line as a new one: the company gave them new ids (links to the
// old lines broke) and a description the user emptied came back as the item's. The company's
// lines are now modified by their TxnLineID and only new rows are added.
TEST_P(WriteValuesTest, AModificationChangesTheCompanysLinesByTheirIds) {
    const std::string vendor = First("VendorQueryRq", "Name");
    const std::string part = First("ItemInventoryQueryRq");
    const std::string desc = GetParam() == testing::Backend::MariaDB ? "Description" : "[Desc]";
    mirror().Exec(
        "INSERT INTO purchaseorder (TxnID, Status, VendorRef_FullName, Memo) VALUES "
        "('P-1', 'ADD', ?, 'rt lines')",
        {vendor});
    mirror().Exec(
        "INSERT INTO purchaseorderlinedetail (IDKEY, TxnLineID, ItemRef_FullName, "
        "Quantity, Rate, " +
            desc +
            ") VALUES ('P-1', 'L1', ?, '1', '2', 'first'), "
            "('P-1', 'L2', ?, '1', '3', 'second')",
        {part, part});
    ASSERT_EQ(Run("DoPurchaseOrder"), 0) << Errors();
    const std::string order =
        mirror().Value("SELECT TxnID FROM purchaseorder WHERE Memo = 'rt lines'");
    const std::vector<std::string> ids =
        LineIds(Read("PurchaseOrder", order), "PurchaseOrderLineRet");
    ASSERT_EQ(ids.size(), 2u);

    mirror().Exec("UPDATE purchaseorderlinedetail SET Quantity = '7' WHERE TxnLineID = ?",
                  {ids[0]});
    mirror().Exec("UPDATE purchaseorderlinedetail SET " + desc + " = NULL WHERE TxnLineID = ?",
                  {ids[1]});
    mirror().Exec(
        "INSERT INTO purchaseorderlinedetail (IDKEY, ItemRef_FullName, Quantity, Rate) "
        "VALUES (?, ?, '2', '4')",
        {order, part});
    mirror().Exec("UPDATE purchaseorder SET Status = 'UPDATE' WHERE TxnID = ?", {order});
    EXPECT_EQ(Run("DoPurchaseOrder"), 0) << Errors();
    const pugi::xml_node changed = Read("PurchaseOrder", order);
    const std::vector<std::string> after = LineIds(changed, "PurchaseOrderLineRet");
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], ids[0]);
    EXPECT_EQ(after[1], ids[1]);
    EXPECT_EQ(std::string(changed.child("PurchaseOrderLineRet").child_value("Quantity")), "7");
    for (pugi::xml_node line : changed.children("PurchaseOrderLineRet")) {
        if (line.child_value("TxnLineID") == ids[1]) {
            EXPECT_FALSE(line.child("Desc")) << line.child_value("Desc");
        }
    }

    // The same holds for every writer whose modification sends lines: a changed memo keeps
    // the company's line ids.
    for (const auto& [writer, entity, table, line] :
         {std::tuple{"DoInvoice", "Invoice", "invoice", "InvoiceLineRet"},
          std::tuple{"DoCreditMemo", "CreditMemo", "creditmemo", "CreditMemoLineRet"},
          std::tuple{"DoEstimate", "Estimate", "estimate", "EstimateLineRet"},
          std::tuple{"DoSalesOrder", "SalesOrder", "salesorder", "SalesOrderLineRet"},
          std::tuple{"DoSalesReceipt", "SalesReceipt", "salesreceipt", "SalesReceiptLineRet"},
          std::tuple{"DoItemReceipt", "ItemReceipt", "itemreceipt", "ItemLineRet"},
          std::tuple{"DoBill", "Bill", "bill", "ExpenseLineRet"},
          std::tuple{"DoDeposit", "Deposit", "deposit", "DepositLineRet"}}) {
        SCOPED_TRACE(writer);
        const std::vector<std::string> keys = Holding(entity, line);
        ASSERT_FALSE(keys.empty());
        const std::vector<std::string> before = LineIds(Read(entity, keys.front()), line);
        Load(entity, keys.front());
        mirror().Exec(std::string("UPDATE ") + mirror().Table(table) +
                          " SET Status = 'UPDATE', Memo = 'rt ids' WHERE TxnID = ?",
                      {keys.front()});
        EXPECT_EQ(Run(writer), 0) << Errors();
        EXPECT_EQ(LineIds(Read(entity, keys.front()), line), before);
    }
}

// A customer's balance moves with every sale and payment, without a new edit sequence: a
// phone change made since the last load goes, and the read-back brings the moved balance.
TEST_P(WriteValuesTest, APhoneChangeGoesWhenTheCompanysBalanceMovedSinceTheLoad) {
    const std::string customer = First("CustomerQueryRq", "ListID");
    Load("Customer", customer);
    const std::string loaded =
        mirror().Value("SELECT Balance FROM customer WHERE ListID = ?", {customer});
    company::StoreTestChanger(testing::TestCompanyPath())
        .ModifyRecord("Customer", customer, "Balance", "4321.09");
    // The edit sequence the mirror knows is the company's: only the balance moved.
    mirror().Exec(
        "UPDATE customer SET Phone = '555-0199', Status = 'UPDATE', EditSequence = ? "
        "WHERE ListID = ?",
        {std::string(Read("Customer", customer).child_value("EditSequence")), customer});
    ASSERT_NE(com::Val(loaded), 4321.09);

    EXPECT_EQ(Run("DoCustomer"), 0) << Errors();
    EXPECT_EQ(std::string(Read("Customer", customer).child_value("Phone")), "555-0199");
    EXPECT_EQ(mirror().Value("SELECT Status FROM customer WHERE ListID = ?", {customer}),
              "DOWNLOADED");
    EXPECT_EQ(com::Val(mirror().Value("SELECT Balance FROM customer WHERE ListID = ?", {customer})),
              4321.09);
}

// A value the company's request carries but the company does not hold afterwards (a fifth
// address line, which the writer's address leaves out) fails its row with an error row naming
// the column, the user's value and the company's; the row's other changes stand.
TEST_P(WriteValuesTest, AValueTheCompanyDidNotTakeFailsItsRowAndTheOtherChangesStand) {
    const std::string customer = First("CustomerQueryRq", "ListID");
    Load("Customer", customer);
    mirror().Exec(
        "UPDATE customer SET Phone = '555-0142', BillAddress_Addr5 = 'Floor 5', "
        "Status = 'UPDATE' WHERE ListID = ?",
        {customer});
    EXPECT_EQ(Run("DoCustomer"), 1);
    const auto rows = ErrorRows();
    ASSERT_EQ(rows.size(), 1u) << Errors();
    EXPECT_EQ(rows[0][0], "customer");
    EXPECT_EQ(rows[0][1], UpdaterErrorText(code::kInvalidValue));
    EXPECT_EQ(rows[0][2], "billaddress_addr5");
    EXPECT_EQ(rows[0][3],
              "BillAddress_Addr5 was not taken: the company file holds nothing where the row has "
              "\"Floor 5\". The row's other changes were sent.");
    EXPECT_EQ(rows[0][4], customer);
    EXPECT_EQ(std::string(Read("Customer", customer).child_value("Phone")), "555-0142");

    // The same on an addition: a new invoice's fifth ship-to line is not taken, its line's
    // values are.
    const std::string item = First("ItemServiceQueryRq");
    mirror().Exec(
        "INSERT INTO invoice (TxnID, Status, CustomerRef_FullName, RefNumber, "
        "ShipAddress_Addr5) VALUES ('NEW-I', 'ADD', ?, 'AT-1', 'Dock 5')",
        {First("CustomerQueryRq")});
    mirror().Exec(
        "INSERT INTO invoicelinedetail (IDKEY, ItemRef_FullName, Quantity, Other1) "
        "VALUES ('NEW-I', ?, '2', 'kept')",
        {item});
    mirror().Exec("DELETE FROM error_table");
    EXPECT_EQ(Run("DoInvoice"), 1);
    const auto added = ErrorRows();
    ASSERT_EQ(added.size(), 1u) << Errors();
    EXPECT_EQ(added[0][2], "shipaddress_addr5");
    const std::string key = mirror().Value("SELECT TxnID FROM invoice WHERE RefNumber = 'AT-1'");
    EXPECT_EQ(added[0][4], key);
    EXPECT_EQ(mirror().Value("SELECT Status FROM invoice WHERE RefNumber = 'AT-1'"), "DOWNLOADED");
}

// A floating-point value (an exchange rate) was read by its leading number and compared to six
// decimals, so a change finer than the company keeps passed as taken while the company held its
// own value. It is read as the writers read every other number: a value the company cannot hold
// is said not taken, and the row's other changes stand. A rate the mirror's column holds only
// nearly (1.3 in a single-precision column) is the company's own, and no change.
TEST_P(WriteValuesTest, AnExchangeRateFinerThanTheCompanyKeepsIsSaidNotTaken) {
    const std::string invoice = First("InvoiceQueryRq", "TxnID");
    company::StoreTestChanger(testing::TestCompanyPath())
        .ModifyRecord("Invoice", invoice, "ExchangeRate", "1.3");
    Load("Invoice", invoice);
    mirror().Exec("UPDATE invoice SET Memo = 'memo only', Status = 'UPDATE' WHERE TxnID = ?",
                  {invoice});
    EXPECT_EQ(Run("DoInvoice"), 0) << Errors();
    EXPECT_EQ(std::string(Read("Invoice", invoice).child_value("Memo")), "memo only");

    mirror().Exec(
        "UPDATE invoice SET Memo = 'rate checked', ExchangeRate = '1.3000001', Status = 'UPDATE' "
        "WHERE TxnID = ?",
        {invoice});
    EXPECT_EQ(Run("DoInvoice"), 1);
    const auto rows = ErrorRows();
    ASSERT_EQ(rows.size(), 1u) << Errors();
    EXPECT_EQ(rows[0][2], "exchangerate");
    EXPECT_EQ(rows[0][3].rfind("ExchangeRate was not taken: the company file holds ", 0), 0u)
        << rows[0][3];
    EXPECT_EQ(rows[0][4], invoice);
    EXPECT_EQ(std::string(Read("Invoice", invoice).child_value("Memo")), "rate checked");
}

// A modification sent an item's parent on an addition only: an item moved under another
// parent, or made a top-level item, kept its old place and the read-back undid the move.
// The parent is changed by its full name while its ListID column keeps the loaded value, as a
// user edits it.
TEST_P(WriteValuesTest, AnItemMovedUnderAnotherParentOrToTheTopReachesTheCompany) {
    struct Case {
        const char* writer;
        const char* entity;
        const char* table;
    };
    const Case cases[] = {
        {"DoItemService", "ItemService", "itemservice"},
        {"DoItemNonInventory", "ItemNonInventory", "itemnoninventory"},
        {"DoItemOtherCharge", "ItemOtherCharge", "itemothercharge"},
        {"DoItemInventory", "ItemInventory", "iteminventory"},
        {"DoItemAssembly", "ItemInventoryAssembly", "iteminventoryassembly"},
        {"DoItemDiscount", "ItemDiscount", "itemdiscount"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        // The item to move: one under a parent where the kind has one.
        std::string key, name, current;
        for (const auto& entry :
             corvalin::testing::CompanyRecords(company_, std::string(c.entity) + "QueryRq")) {
            const pugi::xml_node item = entry.first_child();
            if (key.empty() || item.child("ParentRef")) {
                key = item.child_value("ListID");
                name = item.child_value("Name");
                current = item.child("ParentRef").child_value("FullName");
            }
            if (item.child("ParentRef")) break;
        }
        ASSERT_FALSE(key.empty());
        // Its new parent: a top-level item of its kind, or of another where it has none.
        std::string parent;
        for (const std::string& request :
             {std::string(c.entity) + "QueryRq", std::string("ItemQueryRq")}) {
            for (const auto& entry : corvalin::testing::CompanyRecords(company_, request)) {
                const pugi::xml_node item = entry.first_child();
                const std::string full = item.child_value("FullName");
                if (parent.empty() && item.child_value("ListID") != key && full != current &&
                    full.find(':') == std::string::npos &&
                    std::string(item.child_value("IsActive")) != "false") {
                    parent = full;
                }
            }
            if (!parent.empty()) break;
        }
        ASSERT_FALSE(parent.empty());

        mirror().Exec("DELETE FROM error_table");
        Load(c.entity, key);
        // The mirror's item list knows the current parent by the company's name: not renamed
        // since the load, so the name is the user's change.
        const std::string currentId = mirror().Value(
            std::string("SELECT ParentRef_ListID FROM ") + c.table + " WHERE ListID = ?", {key});
        if (!currentId.empty() && currentId != "NULL") {
            const auto found =
                corvalin::testing::CompanyRecords(company_, "ItemQueryRq", {{"ListID", currentId}});
            ASSERT_FALSE(found.empty());
            const std::string kind = found.front().first_child().name();
            Load(kind.substr(0, kind.size() - 3), currentId);
        }
        // The new parent as the mirror's list shows it.
        LoadNamed(std::string(c.entity).starts_with("Item") ? "ItemQueryRq"
                                                            : std::string(c.entity) + "QueryRq",
                  parent);
        mirror().Exec(std::string("UPDATE ") + c.table +
                          " SET ParentRef_FullName = ?, Status = 'UPDATE' WHERE ListID = ?",
                      {parent, key});
        EXPECT_EQ(Run(c.writer), 0) << Errors();
        EXPECT_EQ(std::string(Read(c.entity, key).child("ParentRef").child_value("FullName")),
                  parent);
        EXPECT_EQ(mirror().Value(
                      std::string("SELECT FullName FROM ") + c.table + " WHERE ListID = ?", {key}),
                  parent + ":" + name);

        mirror().Exec(std::string("UPDATE ") + c.table +
                          " SET ParentRef_ListID = NULL, ParentRef_FullName = NULL, "
                          "Status = 'UPDATE' WHERE ListID = ?",
                      {key});
        EXPECT_EQ(Run(c.writer), 0) << Errors();
        EXPECT_FALSE(Read(c.entity, key).child("ParentRef"));
        EXPECT_EQ(mirror().Value(
                      std::string("SELECT FullName FROM ") + c.table + " WHERE ListID = ?", {key}),
                  name);
    }
}

// A parent renamed in the company since the load leaves a stale full name in its job's and
// sub-item's ParentRef_FullName, beside the parent's ListID. A job's modification failed with
// "The parent was not found in QuickBooks." and a sub-item's (which sends its parent) with
// "List entry not found"; each now goes (the user emptied its edit sequence to write over the
// company's, which renamed it too), keeps its parent, and no error row says otherwise.
TEST_P(WriteValuesTest, AParentRenamedInTheCompanyNeverBlocksItsJobOrSubItem) {
    struct Case {
        const char* writer;
        const char* entity;
        const char* table;
        const char* column;  // a column the user changes
    };
    const Case cases[] = {
        {"DoCustomer", "Customer", "customer", "Phone"},
        {"DoItemService", "ItemService", "itemservice", "Name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        std::string key, parentId;
        for (const auto& entry :
             corvalin::testing::CompanyRecords(company_, std::string(c.entity) + "QueryRq")) {
            const pugi::xml_node record = entry.first_child();
            if (key.empty() && record.child("ParentRef")) {
                key = record.child_value("ListID");
                parentId = record.child("ParentRef").child_value("ListID");
            }
        }
        ASSERT_FALSE(key.empty());
        Load(c.entity, key);
        const std::string stale = mirror().Value(
            std::string("SELECT ParentRef_FullName FROM ") + c.table + " WHERE ListID = ?", {key});
        const std::string renamed = "Renamed " + testing::BackendName(GetParam());
        const std::string answer = company_->ProcessRequest(
            "<?xml version=\"1.0\"?><?qbxml version=\"13.0\"?><QBXML><QBXMLMsgsRq "
            "onError=\"stopOnError\"><" +
            std::string(c.entity) + "ModRq><" + c.entity + "Mod><ListID>" + parentId +
            "</ListID><EditSequence>" + Read(c.entity, parentId).child_value("EditSequence") +
            "</EditSequence><Name>" + renamed + "</Name></" + c.entity + "Mod></" + c.entity +
            "ModRq></QBXMLMsgsRq></QBXML>");
        ASSERT_NE(answer.find("statusCode=\"0\""), std::string::npos) << answer;
        ASSERT_NE(stale, renamed);
        mirror().Exec("DELETE FROM error_table");
        const std::string value = std::string("Changed ") + c.column;
        mirror().Exec(std::string("UPDATE ") + c.table + " SET " + c.column +
                          " = ?, EditSequence = NULL, Status = 'UPDATE' WHERE ListID = ?",
                      {value, key});
        EXPECT_EQ(Run(c.writer), 0) << Errors();
        const pugi::xml_node record = Read(c.entity, key);
        EXPECT_EQ(std::string(record.child_value(c.column)), value);
        EXPECT_EQ(std::string(record.child("ParentRef").child_value("ListID")), parentId);
        EXPECT_EQ(mirror().Value(std::string("SELECT ParentRef_FullName FROM ") + c.table +
                                     " WHERE ListID = ?",
                                 {key}),
                  renamed);
    }
}

// The assembly's manufacturer part number was never sent, and a discount's active flag never
// read: both now reach the company on an addition and a modification, and a flag that is no
// Boolean fails its row.
TEST_P(WriteValuesTest, AnAssemblysPartNumberAndADiscountsActiveFlagReachTheCompany) {
    const std::string suffix = testing::BackendName(GetParam());
    const std::string assembly = First("ItemInventoryAssemblyQueryRq", "ListID");
    const pugi::xml_node kit = Read("ItemInventoryAssembly", assembly);
    const std::string part =
        kit.child("ItemInventoryAssemblyLine").child("ItemInventoryRef").child_value("FullName");
    ASSERT_FALSE(part.empty());
    mirror().Exec(
        "INSERT INTO iteminventoryassembly (ListID, Status, Name, ManufacturerPartNumber, "
        "AssetAccountRef_FullName, COGSAccountRef_FullName, IncomeAccountRef_FullName) "
        "VALUES ('A-P', 'ADD', ?, 'MPN-NEW', ?, ?, ?)",
        {"rt kit " + suffix, kit.child("AssetAccountRef").child_value("FullName"),
         kit.child("COGSAccountRef").child_value("FullName"),
         kit.child("IncomeAccountRef").child_value("FullName")});
    mirror().Exec(
        "INSERT INTO iteminventoryassemblylinedetail (IDKEY, ItemInventoryRef_FullName, "
        "Quantity) VALUES ('A-P', ?, '1')",
        {part});
    EXPECT_EQ(Run("DoItemAssembly"), 0) << Errors();
    const std::string added = mirror().Value(
        "SELECT ListID FROM iteminventoryassembly WHERE Name = ?", {"rt kit " + suffix});
    EXPECT_EQ(
        std::string(Read("ItemInventoryAssembly", added).child_value("ManufacturerPartNumber")),
        "MPN-NEW");
    Load("ItemInventoryAssembly", assembly);
    mirror().Exec(
        "UPDATE iteminventoryassembly SET ManufacturerPartNumber = 'MPN-2', Status = 'UPDATE' "
        "WHERE ListID = ?",
        {assembly});
    EXPECT_EQ(Run("DoItemAssembly"), 0) << Errors();
    EXPECT_EQ(
        std::string(Read("ItemInventoryAssembly", assembly).child_value("ManufacturerPartNumber")),
        "MPN-2");

    const std::string discount = First("ItemDiscountQueryRq", "ListID");
    const std::string account =
        Read("ItemDiscount", discount).child("AccountRef").child_value("FullName");
    mirror().Exec(
        "INSERT INTO itemdiscount (ListID, Status, Name, AccountRef_FullName, DiscountRate, "
        "IsActive) VALUES ('D-P', 'ADD', ?, ?, '5', ?)",
        {"rt off " + suffix, account, com::Variant(false)});
    EXPECT_EQ(Run("DoItemDiscount"), 0) << Errors();
    const std::string inactive =
        mirror().Value("SELECT ListID FROM itemdiscount WHERE Name = ?", {"rt off " + suffix});
    EXPECT_EQ(std::string(Read("ItemDiscount", inactive).child_value("IsActive")), "false");
    Load("ItemDiscount", discount);
    ASSERT_NE(std::string(Read("ItemDiscount", discount).child_value("IsActive")), "false");
    mirror().Exec("UPDATE itemdiscount SET IsActive = ?, Status = 'UPDATE' WHERE ListID = ?",
                  {com::Variant(false), discount});
    EXPECT_EQ(Run("DoItemDiscount"), 0) << Errors();
    EXPECT_EQ(std::string(Read("ItemDiscount", discount).child_value("IsActive")), "false");

    mirror().Exec("DELETE FROM error_table");
    const std::string sequence = Read("ItemDiscount", discount).child_value("EditSequence");
    if (Set("itemdiscount", "IsActive", "Yes", "ListID = ?", {com::Variant(discount)})) {
        mirror().Exec("UPDATE itemdiscount SET Status = 'UPDATE' WHERE ListID = ?", {discount});
        EXPECT_EQ(Run("DoItemDiscount"), 1);
        const auto rows = ErrorRows();
        ASSERT_EQ(rows.size(), 1u) << Errors();
        EXPECT_EQ(rows[0][2], "isactive");
        EXPECT_EQ(std::string(Read("ItemDiscount", discount).child_value("EditSequence")),
                  sequence);
    }
}

// A fixed-percentage price level whose percentage the user emptied sent none, and the
// read-back put the old one back; added without one, the company made a level of the other
// kind. The row fails naming the column.
TEST_P(WriteValuesTest, AFixedPercentageLevelWithoutItsPercentageFailsItsRow) {
    std::string level;
    for (const auto& entry : corvalin::testing::CompanyRecords(company_, "PriceLevelQueryRq")) {
        const pugi::xml_node record = entry.first_child();
        if (std::string(record.child_value("PriceLevelType")) == "FixedPercentage") {
            level = record.child_value("ListID");
        }
    }
    ASSERT_FALSE(level.empty());
    Load("PriceLevel", level);
    const std::string sequence = Read("PriceLevel", level).child_value("EditSequence");
    mirror().Exec(
        "UPDATE pricelevel SET PriceLevelFixedPercentage = NULL, Status = 'UPDATE' "
        "WHERE ListID = ?",
        {level});
    mirror().Exec(
        "INSERT INTO pricelevel (ListID, Status, Name, PriceLevelType) VALUES "
        "('L-P', 'ADD', ?, 'FixedPercentage')",
        {"rt no percent " + testing::BackendName(GetParam())});
    ClearRequests();
    EXPECT_EQ(Run("DoPriceLevel"), 2);
    const auto rows = ErrorRows();
    ASSERT_EQ(rows.size(), 2u) << Errors();
    for (const auto& row : rows) EXPECT_EQ(row[2], "pricelevelfixedpercentage") << row[3];
    EXPECT_TRUE(Requests("PriceLevelAddRq").empty());
    EXPECT_TRUE(Requests("PriceLevelModRq").empty());
    EXPECT_EQ(std::string(Read("PriceLevel", level).child_value("EditSequence")), sequence);
}

// A check payment's flag to print it and its number are one choice of the request: true on
// a payment with a number was a malformed request, and that ended the table ("Critical"); a
// false was never sent. The change the row made goes; where the row gives both and that
// cannot be told (an addition, both changed) it fails naming the flag, and the other rows of
// the table are still sent.
TEST_P(WriteValuesTest, ACheckPaymentIsToBePrintedOrHasItsNumber) {
    const std::vector<std::string> payments = Holding("BillPaymentCheck", "RefNumber");
    ASSERT_FALSE(payments.empty());
    const std::string key = payments.front();
    Load("BillPaymentCheck", key);
    mirror().Exec(
        "UPDATE billpaymentcheck SET IsToBePrinted = ?, Status = 'UPDATE' WHERE TxnID = ?",
        {com::Variant(true), key});
    // A new payment of the same payee and accounts, to print and numbered.
    mirror().Exec(
        "INSERT INTO billpaymentcheck (TxnID, Status, PayeeEntityRef_FullName, "
        "APAccountRef_FullName, BankAccountRef_FullName, IsToBePrinted, RefNumber) "
        "SELECT 'P-N', 'ADD', PayeeEntityRef_FullName, APAccountRef_FullName, "
        "BankAccountRef_FullName, IsToBePrinted, 'RT-8' FROM billpaymentcheck WHERE TxnID = ?",
        {key});
    ClearRequests();
    EXPECT_EQ(Run("DoBillPayment"), 1);
    auto rows = ErrorRows();
    ASSERT_EQ(rows.size(), 1u) << Errors();
    EXPECT_EQ(rows[0][2], "istobeprinted");
    EXPECT_EQ(rows[0][4], "P-N");
    EXPECT_TRUE(Requests("BillPaymentCheckAddRq").empty());
    pugi::xml_node payment = Read("BillPaymentCheck", key);
    EXPECT_EQ(std::string(payment.child_value("IsToBePrinted")), "true");
    EXPECT_FALSE(payment.child("RefNumber")) << payment.child_value("RefNumber");

    mirror().Exec("DELETE FROM billpaymentcheck WHERE TxnID = 'P-N'");
    mirror().Exec("DELETE FROM error_table");
    mirror().Exec(
        "UPDATE billpaymentcheck SET IsToBePrinted = ?, Status = 'UPDATE' WHERE TxnID = ?",
        {com::Variant(false), key});
    EXPECT_EQ(Run("DoBillPayment"), 0) << Errors();
    EXPECT_EQ(std::string(Read("BillPaymentCheck", key).child_value("IsToBePrinted")), "false");

    // Both changed: nothing is sent.
    const std::string sequence = Read("BillPaymentCheck", key).child_value("EditSequence");
    mirror().Exec(
        "UPDATE billpaymentcheck SET IsToBePrinted = ?, RefNumber = 'RT-9', Status = 'UPDATE' "
        "WHERE TxnID = ?",
        {com::Variant(true), key});
    EXPECT_EQ(Run("DoBillPayment"), 1);
    rows = ErrorRows();
    ASSERT_EQ(rows.size(), 1u) << Errors();
    EXPECT_EQ(rows[0][2], "istobeprinted");
    EXPECT_EQ(std::string(Read("BillPaymentCheck", key).child_value("EditSequence")), sequence);
}

// A request the company refuses as malformed raised out of the send and ended the table:
// the rows after it were neither sent nor given an error row. It now fails its own row.
TEST_P(WriteValuesTest, AMalformedRequestFailsItsRowAndTheRunGoesOn) {
    const std::string suffix = testing::BackendName(GetParam());
    mirror().Exec(
        "INSERT INTO customer (ListID, Status, Name) VALUES ('C-1', 'ADD', ?), "
        "('C-2', 'ADD', ?)",
        {"rt refused " + suffix, "rt taken " + suffix});
    Script().FailRequests("rt refused", 0, company::sdk::kParseError, "malformed for the test");
    EXPECT_EQ(Run("DoCustomer"), 1);
    Script().StopFailingRequests();
    const auto rows = ErrorRows();
    ASSERT_EQ(rows.size(), 1u) << Errors();
    EXPECT_EQ(rows[0][1], std::to_string(company::sdk::kParseError));
    EXPECT_EQ(rows[0][4], "C-1");
    EXPECT_EQ(mirror().Value("SELECT Status FROM customer WHERE ListID = 'C-1'"), "ERROR");
    const std::string taken =
        mirror().Value("SELECT ListID FROM customer WHERE Name = ?", {"rt taken " + suffix});
    EXPECT_NE(taken, "C-2");
    EXPECT_TRUE(Read("Customer", taken));
}

// An employee's name is made by the company from its parts: the writer sent the old name back
// with every modification, so a changed last name left the old name in the company and the
// read-back put it over the mirror's.
TEST_P(WriteValuesTest, AnEmployeesNameChangedWithItsPartsReachesTheCompany) {
    const std::string employee = First("EmployeeQueryRq", "ListID");
    Load("Employee", employee);
    const std::string first = Read("Employee", employee).child_value("FirstName");
    const std::string name = first + " Hernandez-Lee";
    mirror().Exec(
        "UPDATE employee SET LastName = 'Hernandez-Lee', Name = ?, Status = 'UPDATE' "
        "WHERE ListID = ?",
        {name, employee});
    ClearRequests();
    EXPECT_EQ(Run("DoEmployee"), 0) << Errors();
    const auto sent = Requests("EmployeeModRq");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].find("<Name>"), std::string::npos) << sent[0];
    const pugi::xml_node record = Read("Employee", employee);
    EXPECT_EQ(std::string(record.child_value("LastName")), "Hernandez-Lee");
    EXPECT_EQ(std::string(record.child_value("Name")), name);
    EXPECT_EQ(mirror().Value("SELECT Name FROM employee WHERE ListID = ?", {employee}), name);
}

// A modification sent a sales order's and its lines' IsManuallyClosed false too, so an edit of
// a row loaded before the company closed the order (its edit sequence blanked to overwrite)
// opened the order and the line again. False is never sent; over the company's true it fails
// the row, naming the column, and nothing is sent.
TEST_P(WriteValuesTest, ASalesOrderClosedInTheCompanyIsNeverOpenedAgain) {
    const std::vector<std::string> orders = Holding("SalesOrder", "SalesOrderLineRet");
    ASSERT_FALSE(orders.empty());
    const std::string key = orders.front();
    const std::string line =
        Read("SalesOrder", key).child("SalesOrderLineRet").child_value("TxnLineID");
    // The order's and its line's flags, the order marked.
    auto setClosed = [&](bool order, bool orderLine) {
        mirror().Exec(
            "UPDATE salesorder SET IsManuallyClosed = ?, Status = 'UPDATE' WHERE TxnID = ?",
            {com::Variant(order), key});
        mirror().Exec(std::string("UPDATE ") + mirror().Table("salesorderlinedetail") +
                          " SET IsManuallyClosed = ? WHERE TxnLineID = ?",
                      {com::Variant(orderLine), line});
    };
    Load("SalesOrder", key);
    setClosed(true, true);
    EXPECT_EQ(Run("DoSalesOrder"), 0) << Errors();
    ASSERT_EQ(std::string(Read("SalesOrder", key).child_value("IsManuallyClosed")), "true");

    // The rows as they were before the close, edited with the edit sequence blanked.
    const std::string sequence = Read("SalesOrder", key).child_value("EditSequence");
    for (const bool header : {true, false}) {
        SCOPED_TRACE(header ? "header" : "line");
        mirror().Exec("DELETE FROM error_table");
        setClosed(!header, header);
        mirror().Exec("UPDATE salesorder SET EditSequence = NULL, Memo = 'rt memo' WHERE TxnID = ?",
                      {key});
        EXPECT_EQ(Run("DoSalesOrder"), 1);
        const auto rows = ErrorRows();
        ASSERT_EQ(rows.size(), 1u) << Errors();
        EXPECT_EQ(rows[0][2], "ismanuallyclosed");
        const pugi::xml_node order = Read("SalesOrder", key);
        EXPECT_EQ(std::string(order.child_value("EditSequence")), sequence);
        EXPECT_EQ(std::string(order.child("SalesOrderLineRet").child_value("IsManuallyClosed")),
                  "true");
    }
    // Left closed, the memo goes and the order stays closed.
    mirror().Exec("DELETE FROM error_table");
    setClosed(true, true);
    EXPECT_EQ(Run("DoSalesOrder"), 0) << Errors();
    const pugi::xml_node order = Read("SalesOrder", key);
    EXPECT_EQ(std::string(order.child_value("Memo")), "rt memo");
    EXPECT_EQ(std::string(order.child_value("IsManuallyClosed")), "true");
}

// A reference changed by its full name while its ListID column kept the loaded value sent
// the old ListID: the company kept the old entry and the read-back wrote the old name back.
// The column the user changed goes; on an addition two that disagree fail the row.
TEST_P(WriteValuesTest, AReferenceChangedByEitherColumnReachesTheCompany) {
    const std::vector<std::string> services = Holding("ItemService", "SalesOrPurchase/AccountRef");
    ASSERT_FALSE(services.empty());
    const std::string service = services.front();
    const pugi::xml_node held =
        Read("ItemService", service).child("SalesOrPurchase").child("AccountRef");
    const std::string before = held.child_value("FullName");
    const std::string beforeId = held.child_value("ListID");
    const std::string income = OtherEntry("AccountQueryRq", before, "Income");
    ASSERT_FALSE(income.empty());
    // By its full name, the ListID as loaded, beside an entry the mirror's list knows by the
    // company's name (not renamed since the load).
    Load("ItemService", service);
    Load("Account", beforeId);
    LoadNamed("AccountQueryRq", income);
    mirror().Exec("UPDATE salesorpurchasedetail SET AccountRef_FullName = ? WHERE IDKEY = ?",
                  {income, service});
    mirror().Exec("UPDATE itemservice SET Status = 'UPDATE' WHERE ListID = ?", {service});
    EXPECT_EQ(Run("DoItemService"), 0) << Errors();
    auto account = [&] {
        return std::string(Read("ItemService", service)
                               .child("SalesOrPurchase")
                               .child("AccountRef")
                               .child_value("FullName"));
    };
    EXPECT_EQ(account(), income);
    EXPECT_EQ(
        mirror().Value("SELECT AccountRef_FullName FROM salesorpurchasedetail WHERE IDKEY = ?",
                       {service}),
        income);
    // By its ListID, the full name as loaded.
    mirror().Exec("UPDATE salesorpurchasedetail SET AccountRef_ListID = ? WHERE IDKEY = ?",
                  {beforeId, service});
    mirror().Exec("UPDATE itemservice SET Status = 'UPDATE' WHERE ListID = ?", {service});
    EXPECT_EQ(Run("DoItemService"), 0) << Errors();
    EXPECT_EQ(account(), before);

    // A customer's type, by its full name.
    std::string customer, type;
    for (const auto& entry : corvalin::testing::CompanyRecords(company_, "CustomerQueryRq")) {
        const pugi::xml_node record = entry.first_child();
        if (customer.empty() && record.child("CustomerTypeRef")) {
            customer = record.child_value("ListID");
            type = record.child("CustomerTypeRef").child_value("FullName");
        }
    }
    ASSERT_FALSE(customer.empty());
    const std::string otherType = OtherEntry("CustomerTypeQueryRq", type);
    ASSERT_FALSE(otherType.empty());
    Load("Customer", customer);
    Load("CustomerType", Read("Customer", customer).child("CustomerTypeRef").child_value("ListID"));
    LoadNamed("CustomerTypeQueryRq", otherType);
    mirror().Exec(
        "UPDATE customer SET CustomerTypeRef_FullName = ?, Status = 'UPDATE' WHERE ListID = ?",
        {otherType, customer});
    EXPECT_EQ(Run("DoCustomer"), 0) << Errors();
    EXPECT_EQ(
        std::string(Read("Customer", customer).child("CustomerTypeRef").child_value("FullName")),
        otherType);

    // An addition whose columns name two entries.
    mirror().Exec("DELETE FROM error_table");
    mirror().Exec(
        "INSERT INTO customer (ListID, Status, Name, CustomerTypeRef_ListID, "
        "CustomerTypeRef_FullName) VALUES ('C-T', 'ADD', ?, ?, ?)",
        {"rt two types " + testing::BackendName(GetParam()),
         std::string(Read("Customer", customer).child("CustomerTypeRef").child_value("ListID")),
         type});
    ClearRequests();
    EXPECT_EQ(Run("DoCustomer"), 1);
    const auto rows = ErrorRows();
    ASSERT_EQ(rows.size(), 1u) << Errors();
    EXPECT_EQ(rows[0][2], "customertyperef_fullname");
    EXPECT_TRUE(Requests("CustomerAddRq").empty());
}

// On SQLite a Boolean column holding 2 or 0.5 was read as true and sent; MariaDB refuses to
// hold them. Either way the value is never sent: the row fails naming the column.
TEST_P(WriteValuesTest, ABooleanColumnHoldingAnotherNumberFailsItsRow) {
    int n = 0;
    for (const char* value : {"2", "0.5"}) {
        SCOPED_TRACE(value);
        mirror().Exec("DELETE FROM error_table");
        const std::string key = "C-B" + std::to_string(++n);
        mirror().Exec("INSERT INTO customer (ListID, Status, Name) VALUES (?, 'ADD', ?)",
                      {key, "rt flag " + std::to_string(n) + testing::BackendName(GetParam())});
        if (!Set("customer", "IsActive", value, "ListID = ?", {com::Variant(key)})) {
            mirror().Exec("DELETE FROM customer WHERE ListID = ?", {key});
            continue;
        }
        ClearRequests();
        EXPECT_EQ(Run("DoCustomer"), 1);
        const auto rows = ErrorRows();
        ASSERT_EQ(rows.size(), 1u) << Errors();
        EXPECT_EQ(rows[0][2], "isactive");
        EXPECT_TRUE(Requests("CustomerAddRq").empty());
        mirror().Exec("DELETE FROM customer WHERE ListID = ?", {key});
    }
}

INSTANTIATE_TEST_SUITE_P(Mirrors, WriteValuesTest,
                         ::testing::Values(testing::Backend::SQLite, testing::Backend::MariaDB),
                         testing::ParamName);

}  // namespace
}  // namespace corvalin::updater
