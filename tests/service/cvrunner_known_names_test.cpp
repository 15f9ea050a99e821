// A name the user typed goes where it plainly says or fails whole saying why. The real runner,
// on a SQLite mirror and on the private MariaDB server, the company read back.
//
// The table: for each road that renames an entry (the company renaming it, with and without a
// newcomer taking the old name, loaded list-first or documents-first, with or without a
// document of the entry left unmarked; a swap of two names; a rename through the update, of the
// entry and of its parent) and each state of a document naming it (not marked, marked before the
// load, marked after it, an error row marked again, a mark given up and given again), the
// user's edit (the memo, a line's quantity, a move by name, a move by ListID) reaches the
// company on the entry the user meant, the task ends "Success" without an error row, and the
// mirror names every entry as the company does.
//
// Then the names that cannot be told: a former name of the record's entry that another entry
// bears now, and another entry's name the mirror knows as a third's former one, fail the row
// whole with nothing sent; a mirror without its table of known names gains it at its next task;
// and a name the company gave with characters no user may type blocks no edit.
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/config/cv_config.h"
#include "engine/config/cv_task.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/text.h"
#include "tests/service/runner_world.h"
#include "tests/support/test_company.h"

namespace corvalin::service {
namespace {

using corvalin::testing::Backend;
using testing::kUpdateTask;
using testing::UpdateWorld;

enum class Road {
    CompanyRename,       // the company renames the customer and the line's item
    Newcomer,            // ... and gives each old name to a new entry
    ListAfterDocuments,  // ... with the documents loaded before the lists
    MarkedOnly,          // ... and every document of the customer and item marked then
    Swap,                // the company swaps the names of two customers
    UpdateRename,        // the user renames the customer through the update
    ParentRename,        // the user renames the parent of the job the documents name
};

enum class State { Unmarked, MarkedBefore, MarkedAfter, Error, GivenUp };
enum class Edit { None, Memo, Quantity, MoveByName, MoveByListId };

const char* RoadName(Road road) {
    switch (road) {
        case Road::CompanyRename:
            return "CompanyRename";
        case Road::Newcomer:
            return "Newcomer";
        case Road::ListAfterDocuments:
            return "ListAfterDocuments";
        case Road::MarkedOnly:
            return "MarkedOnly";
        case Road::Swap:
            return "Swap";
        case Road::UpdateRename:
            return "UpdateRename";
        case Road::ParentRename:
            return "ParentRename";
    }
    return "?";
}

const char* StateName(State state) {
    switch (state) {
        case State::Unmarked:
            return "unmarked";
        case State::MarkedBefore:
            return "marked before the load";
        case State::MarkedAfter:
            return "marked after the load";
        case State::Error:
            return "an error row marked again";
        case State::GivenUp:
            return "a mark given up, then given again";
    }
    return "?";
}

const char* EditName(Edit edit) {
    switch (edit) {
        case Edit::None:
            return "none";
        case Edit::Memo:
            return "memo";
        case Edit::Quantity:
            return "quantity";
        case Edit::MoveByName:
            return "move by name";
        case Edit::MoveByListId:
            return "move by ListID";
    }
    return "?";
}

using Param = std::tuple<Backend, Road>;

class CvRunnerKnownNamesTest : public ::testing::TestWithParam<Param> {
  protected:
    struct Document {
        State state;
        Edit edit;
        std::string txnId;
    };

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_.SetUp());
        auto company = world_.Company();
        income_ = corvalin::testing::FirstField(company, "AccountQueryRq", "FullName", "Income");
        company->Close();
    }

    Road road() const { return std::get<1>(GetParam()); }
    bool ListsAfter() const {
        return road() == Road::ListAfterDocuments || road() == Road::MarkedOnly;
    }

    // The due task made an `operation` of `tables`, run by a real runner: its status.
    std::string RunAs(int32_t operation, const std::vector<std::string>& tables) {
        return world_.RunDueTaskAs(operation, tables);
    }

    std::string AddItem(const std::string& name) {
        return world_.AddToCompany("ItemService",
                                   {{"Name", name},
                                    {"SalesOrPurchase/Desc", name},
                                    {"SalesOrPurchase/Price", "10.00"},
                                    {"SalesOrPurchase/AccountRef/FullName", income_}});
    }

    // The company's record of a list entry.
    pugi::xml_document Entry(const std::string& request, const std::string& key) {
        auto company = world_.Company();
        auto records = corvalin::testing::CompanyRecords(company, request, {{"ListID", key}});
        company->Close();
        return records.empty() ? pugi::xml_document() : std::move(records.front());
    }
    std::string CompanyName(const std::string& request, const std::string& key) {
        return Entry(request, key).first_child().child_value("FullName");
    }

    // The user's edit of a document's rows in the mirror; the header's mark is set apart.
    void ApplyEdit(const Document& document) {
        switch (document.edit) {
            case Edit::None:
                return;
            case Edit::Memo:
                mirror_.Exec("UPDATE invoice SET Memo = ? WHERE TxnID = ?",
                             {MemoOf(document), document.txnId});
                return;
            case Edit::Quantity:
                mirror_.Exec("UPDATE invoicelinedetail SET Quantity = 3 WHERE IDKEY = ?",
                             {document.txnId});
                return;
            case Edit::MoveByName:
                mirror_.Exec("UPDATE invoice SET CustomerRef_FullName = ? WHERE TxnID = ?",
                             {otherName_, document.txnId});
                return;
            case Edit::MoveByListId:
                mirror_.Exec("UPDATE invoice SET CustomerRef_ListID = ? WHERE TxnID = ?",
                             {other_, document.txnId});
                return;
        }
    }
    void Mark(const Document& document, const char* status) {
        mirror_.Exec(
            "UPDATE invoice SET Status = ? WHERE TxnID = ?",
            {status ? com::Variant(std::string(status)) : com::Variant::Null(), document.txnId});
    }
    static std::string MemoOf(const Document& document) {
        return std::string("kn ") + StateName(document.state);
    }

    // The load that brings the road's renames (or the update that makes them).
    void Rename() {
        const std::vector<std::string> lists = {"Customer", "Item Service"};
        switch (road()) {
            case Road::CompanyRename:
            case Road::Newcomer:
            case Road::ListAfterDocuments:
            case Road::MarkedOnly: {
                world_.ModifyInCompany("Customer", entry_, {{"Name", "KN Cust Ren"}});
                world_.ModifyInCompany("ItemService", item_, {{"Name", "KN Item Ren"}});
                if (road() != Road::CompanyRename) {
                    newcomer_ = world_.AddToCompany("Customer", {{"Name", "KN Cust"}});
                    newItem_ = AddItem("KN Item");
                }
                ASSERT_EQ(
                    RunAs(ListsAfter() ? engine::cvOperPopulate : engine::cvOperRefresh, lists),
                    "Success")
                    << world_.env_.LogText();
                return;
            }
            case Road::Swap:
                world_.ModifyInCompany("Customer", entry_, {{"Name", "KN Swapping"}});
                world_.ModifyInCompany("Customer", other_, {{"Name", "KN Cust"}});
                world_.ModifyInCompany("Customer", entry_, {{"Name", "KN Other"}});
                ASSERT_EQ(RunAs(engine::cvOperRefresh, lists), "Success") << world_.env_.LogText();
                return;
            case Road::UpdateRename:
            case Road::ParentRename:
                mirror_.Exec(
                    "UPDATE customer SET Name = 'KN Cust Ren', FullName = 'KN Cust Ren', "
                    "Status = 'UPDATE' WHERE ListID = ?",
                    {parent_});
                ASSERT_EQ(RunAs(engine::cvOperUpdateQB, {"Customer"}), "Success")
                    << world_.env_.LogText() << Errors();
                return;
        }
    }

    std::string Errors() {
        return ::testing::PrintToString(mirror_.Rows("SELECT * FROM error_table"));
    }

    UpdateWorld world_{std::get<0>(GetParam())};
    corvalin::testing::TestMirror& mirror_ = world_.mirror_;
    std::string income_;
    std::string parent_, entry_, other_, otherName_ = "KN Other", item_;
    std::string newcomer_, newItem_;
};

TEST_P(CvRunnerKnownNamesTest, EveryEditGoesToTheEntryTheUserMeant) {
    // The customer the documents name (a job of it on the parent's road), another customer
    // to move to, and the line's item.
    parent_ = world_.AddToCompany("Customer", {{"Name", "KN Cust"}});
    entry_ = parent_;
    std::string documentsName = "KN Cust";
    if (road() == Road::ParentRename) {
        entry_ = world_.AddToCompany("Customer",
                                     {{"Name", "KN Job"}, {"ParentRef/FullName", "KN Cust"}});
        documentsName = "KN Cust:KN Job";
    }
    other_ = world_.AddToCompany("Customer", {{"Name", otherName_}});
    item_ = AddItem("KN Item");

    // A swap leaves no name to move to that is not the customer's own old one: there a move
    // is by ListID only.
    std::vector<Edit> edits = {Edit::Memo, Edit::Quantity, Edit::MoveByName, Edit::MoveByListId};
    if (road() == Road::Swap) edits = {Edit::Memo, Edit::Quantity, Edit::MoveByListId};
    std::vector<Document> documents = {{State::Unmarked, Edit::None, ""}};
    std::vector<State> states = {State::MarkedBefore, State::MarkedAfter, State::Error,
                                 State::GivenUp};
    // No row of the customer or the item is unmarked when their lists are first loaded.
    if (road() == Road::MarkedOnly) {
        documents.clear();
        states = {State::MarkedBefore, State::Error, State::GivenUp};
    }
    for (State state : states) {
        for (Edit edit : edits) documents.push_back({state, edit, ""});
    }
    int number = 0;
    for (Document& document : documents) {
        document.txnId =
            world_.AddToCompany("Invoice", {{"CustomerRef/FullName", documentsName},
                                            {"RefNumber", "KN-" + std::to_string(++number)},
                                            {"InvoiceLineAdd/ItemRef/ListID", item_},
                                            {"InvoiceLineAdd/Quantity", "1"}});
    }
    ASSERT_FALSE(::testing::Test::HasFailure());

    // The first load; the documents before their lists on that road.
    const std::vector<std::string> all = {"Customer", "Item Service", "Invoice"};
    ASSERT_EQ(
        RunAs(engine::cvOperPopulate, ListsAfter() ? std::vector<std::string>{"Invoice"} : all),
        "Success")
        << world_.env_.LogText();

    for (const Document& document : documents) {
        if (document.state == State::MarkedBefore || document.state == State::GivenUp ||
            document.state == State::Error) {
            ApplyEdit(document);
            Mark(document, document.state == State::Error ? "ERROR" : "UPDATE");
        }
    }
    ASSERT_NO_FATAL_FAILURE(Rename());
    for (const Document& document : documents) {
        switch (document.state) {
            case State::MarkedAfter:
                ApplyEdit(document);
                Mark(document, "UPDATE");
                break;
            case State::Error:
                Mark(document, "UPDATE");
                break;
            case State::GivenUp:
                Mark(document, nullptr);
                break;
            default:
                break;
        }
    }
    // The next load of the lists, after the marks were given up; then given again.
    ASSERT_EQ(RunAs(engine::cvOperRefresh, {"Customer", "Item Service"}), "Success")
        << world_.env_.LogText();
    for (const Document& document : documents) {
        if (document.state == State::GivenUp) Mark(document, "UPDATE");
    }

    ASSERT_EQ(RunAs(engine::cvOperUpdateQB, {"Invoice"}), "Success")
        << world_.env_.LogText() << Errors();
    EXPECT_EQ(mirror_.Count("error_table"), 0) << Errors();

    const std::string entryName = CompanyName("CustomerQueryRq", entry_);
    const std::string otherName = CompanyName("CustomerQueryRq", other_);
    const std::string itemName = CompanyName("ItemServiceQueryRq", item_);
    for (const Document& document : documents) {
        SCOPED_TRACE(std::string(StateName(document.state)) + ", " + EditName(document.edit));
        const pugi::xml_document found = world_.CompanyTransaction("Invoice", document.txnId);
        const pugi::xml_node invoice = found.first_child();
        const bool moved = document.edit == Edit::MoveByName || document.edit == Edit::MoveByListId;
        const std::string meant = moved ? other_ : entry_;
        EXPECT_EQ(invoice.child("CustomerRef").child_value("ListID"), meant);
        EXPECT_EQ(invoice.child("InvoiceLineRet").child("ItemRef").child_value("ListID"), item_);
        EXPECT_EQ(std::string(invoice.child_value("Memo")),
                  document.edit == Edit::Memo ? MemoOf(document) : std::string());
        EXPECT_EQ(
            std::stod("0" + std::string(invoice.child("InvoiceLineRet").child_value("Quantity"))),
            document.edit == Edit::Quantity ? 3.0 : 1.0);
        // The mirror names the entries as the company does.
        EXPECT_EQ(mirror_.Rows("SELECT CustomerRef_ListID, CustomerRef_FullName FROM invoice "
                               "WHERE TxnID = ?",
                               {document.txnId}),
                  (std::vector<std::vector<std::string>>{{meant, moved ? otherName : entryName}}));
        EXPECT_EQ(mirror_.Value("SELECT ItemRef_FullName FROM invoicelinedetail WHERE IDKEY = ?",
                                {document.txnId}),
                  itemName);
    }
    // The newcomers took nothing.
    for (const std::string& newcomer : {newcomer_, newItem_}) {
        if (newcomer.empty()) continue;
        EXPECT_EQ(mirror_.Count("invoice", "CustomerRef_ListID = ?", {newcomer}), 0);
        EXPECT_EQ(mirror_.Count("invoicelinedetail", "ItemRef_ListID = ?", {newcomer}), 0);
    }
}

std::string ParamName(const ::testing::TestParamInfo<Param>& info) {
    return corvalin::testing::BackendName(std::get<0>(info.param)) + "_" +
           RoadName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    Mirrors, CvRunnerKnownNamesTest,
    ::testing::Combine(::testing::Values(Backend::SQLite, Backend::MariaDB),
                       ::testing::Values(Road::CompanyRename, Road::Newcomer,
                                         Road::ListAfterDocuments, Road::MarkedOnly, Road::Swap,
                                         Road::UpdateRename, Road::ParentRename)),
    ParamName);

class CvRunnerKnownNamesOutcomeTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_.SetUp());
        auto company = world_.Company();
        income_ = corvalin::testing::FirstField(company, "AccountQueryRq", "FullName", "Income");
        company->Close();
    }

    std::string RunAs(int32_t operation, const std::vector<std::string>& tables) {
        return world_.RunDueTaskAs(operation, tables);
    }
    std::string AddItem(const std::string& name) {
        return world_.AddToCompany("ItemService",
                                   {{"Name", name},
                                    {"SalesOrPurchase/Desc", name},
                                    {"SalesOrPurchase/Price", "10.00"},
                                    {"SalesOrPurchase/AccountRef/FullName", income_}});
    }
    std::string AddInvoice(const std::string& customer, const std::string& item,
                           const std::string& ref) {
        return world_.AddToCompany("Invoice", {{"CustomerRef/ListID", customer},
                                               {"RefNumber", ref},
                                               {"InvoiceLineAdd/ItemRef/ListID", item},
                                               {"InvoiceLineAdd/Quantity", "1"}});
    }
    // A field of the company's invoice ("CustomerRef/ListID", "InvoiceLineRet/ItemRef/ListID").
    std::string CompanyInvoice(const std::string& txnId, const std::string& path) {
        const pugi::xml_document found = world_.CompanyTransaction("Invoice", txnId);
        return found.first_child().first_element_by_path(path.c_str()).child_value();
    }
    // The error row of an invoice, or of a line of it.
    std::string ErrorOf(const std::string& key) {
        return mirror_.Value("SELECT Error_Desc FROM error_table WHERE IDKEY = ? OR IDKEY LIKE ?",
                             {key, key + ":%"});
    }
    std::string FieldOf(const std::string& key) {
        return text::Lower(
            mirror_.Value("SELECT Error_Field FROM error_table WHERE IDKEY = ? OR IDKEY LIKE ?",
                          {key, key + ":%"}));
    }
    std::string Errors() {
        return ::testing::PrintToString(mirror_.Rows("SELECT * FROM error_table"));
    }
    void Change(const std::string& key, const char* column, const std::string& value) {
        mirror_.Exec(
            std::string("UPDATE invoice SET Status = 'UPDATE', ") + column + " = ? WHERE TxnID = ?",
            {value, key});
    }
    // The company's name for a customer.
    std::string CustomerName(const std::string& key) {
        auto company = world_.Company();
        auto records =
            corvalin::testing::CompanyRecords(company, "CustomerQueryRq", {{"ListID", key}});
        company->Close();
        return records.empty() ? std::string()
                               : records.front().first_child().child_value("FullName");
    }
    // The table of known names as a run killed before its seeding, or an earlier build, left it.
    void MakeUnseededKnownNames() {
        mirror_.Exec("DROP TABLE cv_known_names");
        mirror_.Exec(
            "CREATE TABLE cv_known_names (ListKind VARCHAR(40) NOT NULL, ListID VARCHAR(200) NOT "
            "NULL, FullName VARCHAR(255) NOT NULL)");
        mirror_.Exec("CREATE INDEX IX_cv_known_names ON cv_known_names (ListID)");
    }

    UpdateWorld world_{GetParam()};
    corvalin::testing::TestMirror& mirror_ = world_.mirror_;
    std::string income_;
};

// Names beside an unchanged ListID that two entries may answer to, each on its own invoice:
// the old name of the customer (and of the line's item) that a newcomer took; after a swap, the
// other customer's current name; a newcomer's name differing from the old one only in letter
// case; and a name typed before a refresh brought its entry's rename and a newcomer under it.
// Each row fails whole naming both entries, nothing reaches the company, the row keeps what the
// user wrote; giving the ListID then moves it.
TEST_P(CvRunnerKnownNamesOutcomeTest, ANameTwoEntriesAnswerToFailsTheRowWhole) {
    const std::string cust = world_.AddToCompany("Customer", {{"Name", "KO Cust"}});
    const std::string left = world_.AddToCompany("Customer", {{"Name", "KO Left"}});
    const std::string right = world_.AddToCompany("Customer", {{"Name", "KO Right"}});
    const std::string twin = world_.AddToCompany("Customer", {{"Name", "KO Twin"}});
    const std::string base = world_.AddToCompany("Customer", {{"Name", "KO Base"}});
    const std::string target = world_.AddToCompany("Customer", {{"Name", "KO Target"}});
    const std::string item = AddItem("KO Item");
    const std::string byNewcomer = AddInvoice(cust, item, "KO-1");
    const std::string bySwap = AddInvoice(left, item, "KO-2");
    const std::string byTwin = AddInvoice(twin, item, "KO-3");
    const std::string byLine = AddInvoice(base, item, "KO-4");
    const std::string beforeRefresh = AddInvoice(base, item, "KO-5");
    ASSERT_FALSE(::testing::Test::HasFailure());
    const std::vector<std::string> lists = {"Customer", "Item Service"};
    ASSERT_EQ(RunAs(engine::cvOperPopulate, {"Customer", "Item Service", "Invoice"}), "Success")
        << world_.env_.LogText();

    // A move to the target typed before the refresh that renames it.
    Change(beforeRefresh, "CustomerRef_FullName", "KO Target");
    // The company's renames, and the newcomers under the old names.
    world_.ModifyInCompany("Customer", cust, {{"Name", "KO Cust Ren"}});
    const std::string newcomer = world_.AddToCompany("Customer", {{"Name", "KO Cust"}});
    world_.ModifyInCompany("ItemService", item, {{"Name", "KO Item Ren"}});
    const std::string newItem = AddItem("KO Item");
    world_.ModifyInCompany("Customer", left, {{"Name", "KO Swapping"}});
    world_.ModifyInCompany("Customer", right, {{"Name", "KO Left"}});
    world_.ModifyInCompany("Customer", left, {{"Name", "KO Right"}});
    world_.ModifyInCompany("Customer", twin, {{"Name", "KO Twin Ren"}});
    const std::string twinNewcomer = world_.AddToCompany("Customer", {{"Name", "KO TWIN"}});
    world_.ModifyInCompany("Customer", target, {{"Name", "KO Target Ren"}});
    const std::string targetNewcomer = world_.AddToCompany("Customer", {{"Name", "KO Target"}});
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_EQ(RunAs(engine::cvOperRefresh, lists), "Success") << world_.env_.LogText();

    // Typed after the refresh: each a name the record's entry had that another bears now.
    Change(byNewcomer, "CustomerRef_FullName", "KO Cust");
    Change(bySwap, "CustomerRef_FullName", "KO Left");
    Change(byTwin, "CustomerRef_FullName", "KO TWIN");
    mirror_.Exec("UPDATE invoicelinedetail SET ItemRef_FullName = 'KO Item' WHERE IDKEY = ?",
                 {byLine});
    mirror_.Exec("UPDATE invoice SET Status = 'UPDATE' WHERE TxnID = ?", {byLine});
    std::map<std::string, std::string> sequences;
    for (const std::string& key : {byNewcomer, bySwap, byTwin, byLine, beforeRefresh}) {
        sequences[key] = CompanyInvoice(key, "EditSequence");
    }
    EXPECT_EQ(RunAs(engine::cvOperUpdateQB, {"Invoice"}).rfind("Failed", 0), 0u)
        << world_.env_.LogText() << Errors();

    struct Case {
        std::string key, field, kept, typed, entry, currentName, otherId;
    };
    const std::vector<Case> cases = {
        {byNewcomer, "customerref_fullname", cust, "KO Cust", "customer", "KO Cust Ren", newcomer},
        {bySwap, "customerref_fullname", left, "KO Left", "customer", "KO Right", right},
        {byTwin, "customerref_fullname", twin, "KO TWIN", "customer", "KO Twin Ren", twinNewcomer},
        {byLine, "itemref_fullname", item, "KO Item", "item", "KO Item Ren", newItem},
        {beforeRefresh, "customerref_fullname", base, "KO Target", "customer", "KO Base",
         targetNewcomer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(FieldOf(c.key), c.field) << Errors();
        const std::string error = ErrorOf(c.key);
        // Both entries and both ways out: the other's ListID to move, the current name to keep.
        EXPECT_NE(error.find(c.otherId), std::string::npos) << error;
        EXPECT_NE(error.find("\"" + c.currentName + "\" to keep"), std::string::npos) << error;
        EXPECT_NE(error.find("Nothing was sent."), std::string::npos) << error;
        EXPECT_EQ(CompanyInvoice(c.key, "EditSequence"), sequences[c.key]);
        const std::string path =
            c.entry == "item" ? "InvoiceLineRet/ItemRef/ListID" : "CustomerRef/ListID";
        EXPECT_EQ(CompanyInvoice(c.key, path), c.kept);
        // The row stays as the user wrote it.
        const std::string held =
            c.entry == "item"
                ? mirror_.Value("SELECT ItemRef_FullName FROM invoicelinedetail WHERE IDKEY = ?",
                                {c.key})
                : mirror_.Value("SELECT CustomerRef_FullName FROM invoice WHERE TxnID = ?",
                                {c.key});
        EXPECT_EQ(held, c.typed);
    }
    // The one typed before the refresh names the renamed target too.
    EXPECT_NE(ErrorOf(beforeRefresh).find(target), std::string::npos) << ErrorOf(beforeRefresh);

    // Doing what the error says: the ListID moves the record, the current name keeps it.
    mirror_.Exec("UPDATE invoice SET Status = 'UPDATE', CustomerRef_ListID = ? WHERE TxnID = ?",
                 {newcomer, byNewcomer});
    Change(bySwap, "CustomerRef_FullName", "KO Right");
    mirror_.Exec("DELETE FROM error_table");
    mirror_.Exec("UPDATE invoice SET Status = NULL WHERE TxnID <> ? AND TxnID <> ?",
                 {byNewcomer, bySwap});
    ASSERT_EQ(RunAs(engine::cvOperUpdateQB, {"Invoice"}), "Success")
        << world_.env_.LogText() << Errors();
    EXPECT_EQ(CompanyInvoice(byNewcomer, "CustomerRef/ListID"), newcomer);
    EXPECT_EQ(CompanyInvoice(bySwap, "CustomerRef/ListID"), left);
}

// A mirror whose table of known names is missing (an earlier version made it, or its user
// dropped it), its lists loaded before or after the invoices: a memo and a line's quantity
// marked before the load that renames the customer and the item and gives their old names to
// newcomers go to the entries they named, and the table is there again. A third invoice waits
// for no update: where the lists were never loaded, the names it holds are the ones the company
// gave (those that only marked rows hold may be the user's).
TEST_P(CvRunnerKnownNamesOutcomeTest, AMirrorWithoutItsKnownNamesGainsThemAtItsNextTask) {
    for (const bool listsFirst : {true, false}) {
        SCOPED_TRACE(listsFirst ? "lists loaded first" : "lists loaded after the invoices");
        const std::string tag = listsFirst ? "KM1 " : "KM2 ";
        const std::string cust = world_.AddToCompany("Customer", {{"Name", tag + "Cust"}});
        const std::string item = AddItem(tag + "Item");
        const std::string memo = AddInvoice(cust, item, tag + "1");
        const std::string quantity = AddInvoice(cust, item, tag + "2");
        const std::string plain = AddInvoice(cust, item, tag + "3");
        ASSERT_FALSE(::testing::Test::HasFailure());
        const std::vector<std::string> lists = {"Customer", "Item Service"};
        if (listsFirst) {
            ASSERT_EQ(RunAs(engine::cvOperPopulate, {"Customer", "Item Service", "Invoice"}),
                      "Success")
                << world_.env_.LogText();
        } else {
            mirror_.Exec("DELETE FROM customer");
            mirror_.Exec("DELETE FROM itemservice");
            ASSERT_EQ(RunAs(engine::cvOperPopulate, {"Invoice"}), "Success")
                << world_.env_.LogText();
        }
        mirror_.Exec("DROP TABLE cv_known_names");
        Change(memo, "Memo", tag + "memo");
        mirror_.Exec("UPDATE invoicelinedetail SET Quantity = 3 WHERE IDKEY = ?", {quantity});
        mirror_.Exec("UPDATE invoice SET Status = 'UPDATE' WHERE TxnID = ?", {quantity});
        world_.ModifyInCompany("Customer", cust, {{"Name", tag + "Cust Ren"}});
        const std::string newcomer = world_.AddToCompany("Customer", {{"Name", tag + "Cust"}});
        world_.ModifyInCompany("ItemService", item, {{"Name", tag + "Item Ren"}});
        const std::string newItem = AddItem(tag + "Item");
        ASSERT_FALSE(::testing::Test::HasFailure());
        ASSERT_EQ(RunAs(listsFirst ? engine::cvOperRefresh : engine::cvOperPopulate, lists),
                  "Success")
            << world_.env_.LogText();
        EXPECT_GE(mirror_.Count("cv_known_names"), 1);

        ASSERT_EQ(RunAs(engine::cvOperUpdateQB, {"Invoice"}), "Success")
            << world_.env_.LogText() << Errors();
        EXPECT_EQ(CompanyInvoice(memo, "Memo"), tag + "memo");
        EXPECT_EQ(std::stod(CompanyInvoice(quantity, "InvoiceLineRet/Quantity")), 3.0);
        for (const std::string& key : {memo, quantity, plain}) {
            EXPECT_EQ(CompanyInvoice(key, "CustomerRef/ListID"), cust);
            EXPECT_EQ(CompanyInvoice(key, "InvoiceLineRet/ItemRef/ListID"), item);
            EXPECT_EQ(
                mirror_.Value("SELECT CustomerRef_FullName FROM invoice WHERE TxnID = ?", {key}),
                tag + "Cust Ren");
        }
        EXPECT_EQ(mirror_.Count("invoice", "CustomerRef_ListID = ?", {newcomer}), 0);
        EXPECT_EQ(mirror_.Count("invoicelinedetail", "ItemRef_ListID = ?", {newItem}), 0);
    }
}

// An older mirror: its table of known names missing (an earlier build made the mirror, or its
// user dropped the table), or seeded by an earlier build from every row, those waiting to be
// written back included. A move typed by another customer's name waits in a marked row, a typo
// in an error row. The first task, then a refresh bringing the company's rename of the
// customer: the update refuses the typo, naming its column, with the row kept as the user wrote
// it. The move goes where the earlier build kept learning names; where the table was missing
// it fails whole (an old name of the customer's cannot be told from it), and emptying the
// ListID moves it. Once it is sent, a later move by that name from another record goes.
TEST_P(CvRunnerKnownNamesOutcomeTest, WhatWaitingRowsHoldIsNeverLearnedAsTheCompanysName) {
    for (const bool seededBefore : {false, true}) {
        SCOPED_TRACE(seededBefore ? "seeded by an earlier build" : "the table dropped");
        const std::string tag = seededBefore ? "KW2 " : "KW1 ";
        const std::string cust = world_.AddToCompany("Customer", {{"Name", tag + "Cust"}});
        const std::string other = world_.AddToCompany("Customer", {{"Name", tag + "Other"}});
        const std::string item = AddItem(tag + "Item");
        const std::string moved = AddInvoice(cust, item, tag + "1");
        const std::string typo = AddInvoice(cust, item, tag + "2");
        const std::string later = AddInvoice(cust, item, tag + "3");
        ASSERT_FALSE(::testing::Test::HasFailure());
        ASSERT_EQ(RunAs(engine::cvOperPopulate, {"Customer", "Item Service", "Invoice"}), "Success")
            << world_.env_.LogText();

        Change(moved, "CustomerRef_FullName", tag + "Other");
        mirror_.Exec(
            "UPDATE invoice SET Status = 'ERROR', CustomerRef_FullName = ? WHERE TxnID = ?",
            {tag + "Cusst", typo});
        if (seededBefore) {
            MakeUnseededKnownNames();
            mirror_.Exec(
                "INSERT INTO cv_known_names (ListKind, ListID, FullName) SELECT DISTINCT "
                "'entity', CustomerRef_ListID, CustomerRef_FullName FROM invoice WHERE "
                "CustomerRef_ListID IS NOT NULL AND CustomerRef_FullName IS NOT NULL");
            mirror_.Exec(
                "INSERT INTO cv_known_names (ListKind, ListID, FullName) SELECT 'entity', "
                "ListID, FullName FROM customer WHERE FullName IS NOT NULL");
        } else {
            mirror_.Exec("DROP TABLE cv_known_names");
        }
        ASSERT_EQ(RunAs(engine::cvOperRefresh, {"Customer"}), "Success") << world_.env_.LogText();
        world_.ModifyInCompany("Customer", cust, {{"Name", tag + "Cust Ren"}});
        ASSERT_EQ(RunAs(engine::cvOperRefresh, {"Customer"}), "Success") << world_.env_.LogText();
        mirror_.Exec("UPDATE invoice SET Status = 'UPDATE' WHERE TxnID = ?", {typo});

        EXPECT_EQ(RunAs(engine::cvOperUpdateQB, {"Invoice"}).rfind("Failed", 0), 0u)
            << world_.env_.LogText() << Errors();
        if (seededBefore) {
            // The earlier build kept learning the company's names: what it also learned from
            // the waiting row alone is the user's, a move.
            EXPECT_EQ(CompanyInvoice(moved, "CustomerRef/ListID"), other) << Errors();
            EXPECT_EQ(mirror_.Count("error_table", "IDKEY = ?", {moved}), 0) << Errors();
        } else {
            // Names were not kept before: the name may be an old one of the customer's as well
            // as the user's move. The row fails whole; emptying the ListID moves it.
            EXPECT_EQ(FieldOf(moved), "customerref_fullname") << Errors();
            EXPECT_NE(ErrorOf(moved).find("Empty CustomerRef_ListID to move"), std::string::npos)
                << Errors();
            EXPECT_EQ(CompanyInvoice(moved, "CustomerRef/ListID"), cust);
        }
        EXPECT_EQ(FieldOf(typo), "customerref_fullname") << Errors();
        EXPECT_EQ(CompanyInvoice(typo, "CustomerRef/ListID"), cust);
        EXPECT_EQ(mirror_.Value("SELECT CustomerRef_FullName FROM invoice WHERE TxnID = ?", {typo}),
                  tag + "Cusst");

        mirror_.Exec("DELETE FROM error_table");
        mirror_.Exec("UPDATE invoice SET Status = NULL WHERE TxnID = ?", {typo});
        if (!seededBefore) {
            Change(moved, "CustomerRef_ListID", "");
            ASSERT_EQ(RunAs(engine::cvOperUpdateQB, {"Invoice"}), "Success")
                << world_.env_.LogText() << Errors();
            EXPECT_EQ(CompanyInvoice(moved, "CustomerRef/ListID"), other);
        }
        Change(later, "CustomerRef_FullName", tag + "Other");
        ASSERT_EQ(RunAs(engine::cvOperUpdateQB, {"Invoice"}), "Success")
            << world_.env_.LogText() << Errors();
        EXPECT_EQ(CompanyInvoice(later, "CustomerRef/ListID"), other);
    }
}

// A run killed after making the table of known names and before seeding it (a server commits
// the table apart from its names): the next task seeds it from the rows loaded before, so
// documents marked since follow the company's rename of their customer, whose old name a
// newcomer took, when the customer list is first loaded.
TEST_P(CvRunnerKnownNamesOutcomeTest, ASeedingKilledHalfwayIsFinishedByTheNextTask) {
    const std::string cust = world_.AddToCompany("Customer", {{"Name", "KS Cust"}});
    const std::string item = AddItem("KS Item");
    const std::vector<std::string> invoices = {AddInvoice(cust, item, "KS-1"),
                                               AddInvoice(cust, item, "KS-2")};
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_EQ(RunAs(engine::cvOperPopulate, {"Invoice"}), "Success") << world_.env_.LogText();
    MakeUnseededKnownNames();
    ASSERT_EQ(RunAs(engine::cvOperRefresh, {"Item Service"}), "Success") << world_.env_.LogText();

    for (const std::string& key : invoices) Change(key, "Memo", "KS memo " + key);
    world_.ModifyInCompany("Customer", cust, {{"Name", "KS Cust Ren"}});
    const std::string newcomer = world_.AddToCompany("Customer", {{"Name", "KS Cust"}});
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_EQ(RunAs(engine::cvOperPopulate, {"Customer"}), "Success") << world_.env_.LogText();
    ASSERT_EQ(RunAs(engine::cvOperUpdateQB, {"Invoice"}), "Success")
        << world_.env_.LogText() << Errors();
    for (const std::string& key : invoices) {
        EXPECT_EQ(CompanyInvoice(key, "Memo"), "KS memo " + key);
        EXPECT_EQ(CompanyInvoice(key, "CustomerRef/ListID"), cust);
        EXPECT_EQ(mirror_.Value("SELECT CustomerRef_FullName FROM invoice WHERE TxnID = ?", {key}),
                  "KS Cust Ren");
    }
    EXPECT_EQ(mirror_.Count("invoice", "CustomerRef_ListID = ?", {newcomer}), 0);
}

// Customers the company named with a tab and with U+0085 (a Windows-1252 ellipsis after a bad
// import), and a vendor with U+0085: a memo-only edit of an invoice or a bill naming each goes. A
// name the user typed with a tab still fails naming its column.
TEST_P(CvRunnerKnownNamesOutcomeTest, ANameTheCompanyGaveBlocksNoEdit) {
    const std::string item = AddItem("KT Item");
    const std::string tab = world_.AddToCompany("Customer", {{"Name", "KT\tTab"}});
    const std::string ellipsis = world_.AddToCompany("Customer", {{"Name", "KT Dots\xC2\x85"}});
    const std::string plain = world_.AddToCompany("Customer", {{"Name", "KT Plain"}});
    const std::string byTab = AddInvoice(tab, item, "KT-1");
    const std::string byEllipsis = AddInvoice(ellipsis, item, "KT-2");
    const std::string typed = AddInvoice(plain, item, "KT-3");
    world_.AddToCompany("Account", {{"Name", "KT Expense"}, {"AccountType", "Expense"}});
    const std::string vendor = world_.AddToCompany("Vendor", {{"Name", "KT Vendor\xC2\x85"}});
    const std::string bill =
        world_.AddToCompany("Bill", {{"VendorRef/ListID", vendor},
                                     {"RefNumber", "KT-4"},
                                     {"ExpenseLineAdd/AccountRef/FullName", "KT Expense"},
                                     {"ExpenseLineAdd/Amount", "20.00"}});
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_EQ(RunAs(engine::cvOperPopulate,
                    {"Customer", "Vendor", "Account", "Item Service", "Invoice", "Bill"}),
              "Success")
        << world_.env_.LogText();

    Change(byTab, "Memo", "memo beside a tab");
    Change(byEllipsis, "Memo", "memo beside an ellipsis");
    Change(typed, "CustomerRef_FullName", "KT\tTab");
    mirror_.Exec("UPDATE bill SET Status = 'UPDATE', Memo = 'memo beside a vendor' WHERE TxnID = ?",
                 {bill});
    EXPECT_EQ(RunAs(engine::cvOperUpdateQB, {"Invoice", "Bill"}).rfind("Failed", 0), 0u)
        << world_.env_.LogText() << Errors();
    EXPECT_EQ(mirror_.Count("error_table", "IDKEY = ?", {bill}), 0) << Errors();
    EXPECT_EQ(world_.CompanyTransaction("Bill", bill).first_child().child_value("Memo"),
              std::string("memo beside a vendor"));
    EXPECT_EQ(mirror_.Count("error_table", "IDKEY = ? OR IDKEY = ?", {byTab, byEllipsis}), 0)
        << Errors();
    EXPECT_EQ(CompanyInvoice(byTab, "Memo"), "memo beside a tab");
    EXPECT_EQ(CompanyInvoice(byEllipsis, "Memo"), "memo beside an ellipsis");
    EXPECT_EQ(CompanyInvoice(byTab, "CustomerRef/ListID"), tab);
    EXPECT_EQ(CompanyInvoice(byEllipsis, "CustomerRef/ListID"), ellipsis);
    EXPECT_EQ(FieldOf(typed), "customerref_fullname") << Errors();
    EXPECT_EQ(CompanyInvoice(typed, "CustomerRef/ListID"), plain);
}

// An older mirror whose table of known names is begun when only rows waiting to be written back
// name a customer (its invoices loaded before its list, every one marked: a memo, a move typed
// by another customer's name, a typo in an error row). A refresh brings the list with the
// company's rename of the customer, without and with a newcomer under the old name. Nothing the
// rows hold is learned, and no name there moves a record: the old name may be the company's as
// well as the user's, so each row fails whole, kept as the user wrote it; following the advice
// (the current name to keep, an emptied ListID to move) sends each as meant.
TEST_P(CvRunnerKnownNamesOutcomeTest, NamesOnlyWaitingRowsHeldWhenNamesWereFirstKeptMoveNothing) {
    for (const bool withNewcomer : {false, true}) {
        SCOPED_TRACE(withNewcomer ? "a newcomer under the old name" : "no newcomer");
        const std::string tag = withNewcomer ? "KU2 " : "KU1 ";
        const std::string cust = world_.AddToCompany("Customer", {{"Name", tag + "Cust"}});
        const std::string other = world_.AddToCompany("Customer", {{"Name", tag + "Other"}});
        const std::string item = AddItem(tag + "Item");
        const std::string memo = AddInvoice(cust, item, tag + "1");
        const std::string moved = AddInvoice(cust, item, tag + "2");
        const std::string typo = AddInvoice(cust, item, tag + "3");
        ASSERT_FALSE(::testing::Test::HasFailure());
        mirror_.Exec("DELETE FROM customer");
        ASSERT_EQ(RunAs(engine::cvOperPopulate, {"Item Service", "Invoice"}), "Success")
            << world_.env_.LogText();
        Change(memo, "Memo", tag + "memo");
        Change(moved, "CustomerRef_FullName", tag + "Other");
        mirror_.Exec(
            "UPDATE invoice SET Status = 'ERROR', CustomerRef_FullName = ? WHERE TxnID = ?",
            {tag + "Cusst", typo});
        mirror_.Exec("DROP TABLE cv_known_names");
        world_.ModifyInCompany("Customer", cust, {{"Name", tag + "Cust Ren"}});
        std::string newcomer;
        if (withNewcomer) newcomer = world_.AddToCompany("Customer", {{"Name", tag + "Cust"}});
        ASSERT_FALSE(::testing::Test::HasFailure());
        ASSERT_EQ(RunAs(engine::cvOperRefresh, {"Customer"}), "Success") << world_.env_.LogText();
        EXPECT_EQ(mirror_.Count("cv_known_names", "ListID = ? AND FullName <> ?",
                                {cust, tag + "Cust Ren"}),
                  0);
        mirror_.Exec("UPDATE invoice SET Status = 'UPDATE' WHERE TxnID = ?", {typo});

        EXPECT_EQ(RunAs(engine::cvOperUpdateQB, {"Invoice"}).rfind("Failed", 0), 0u)
            << world_.env_.LogText() << Errors();
        const std::map<std::string, std::string> typed = {
            {memo, tag + "Cust"}, {moved, tag + "Other"}, {typo, tag + "Cusst"}};
        for (const auto& [key, name] : typed) {
            SCOPED_TRACE(name);
            EXPECT_EQ(FieldOf(key), "customerref_fullname") << Errors();
            EXPECT_NE(ErrorOf(key).find("\"" + tag + "Cust Ren\" to keep"), std::string::npos)
                << ErrorOf(key);
            EXPECT_EQ(CompanyInvoice(key, "CustomerRef/ListID"), cust);
            EXPECT_EQ(
                mirror_.Value("SELECT CustomerRef_FullName FROM invoice WHERE TxnID = ?", {key}),
                name);
        }
        EXPECT_EQ(CompanyInvoice(memo, "Memo"), "");

        // The advice followed: the current name keeps the entry, an emptied ListID moves.
        mirror_.Exec("DELETE FROM error_table");
        Change(memo, "CustomerRef_FullName", tag + "Cust Ren");
        Change(typo, "CustomerRef_FullName", tag + "Cust Ren");
        Change(moved, "CustomerRef_ListID", "");
        ASSERT_EQ(RunAs(engine::cvOperUpdateQB, {"Invoice"}), "Success")
            << world_.env_.LogText() << Errors();
        EXPECT_EQ(CompanyInvoice(memo, "Memo"), tag + "memo");
        EXPECT_EQ(CompanyInvoice(memo, "CustomerRef/ListID"), cust);
        EXPECT_EQ(CompanyInvoice(typo, "CustomerRef/ListID"), cust);
        EXPECT_EQ(CompanyInvoice(moved, "CustomerRef/ListID"), other);
        EXPECT_EQ(
            mirror_.Value("SELECT CustomerRef_FullName FROM invoice WHERE TxnID = ?", {moved}),
            tag + "Other");
    }
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerKnownNamesOutcomeTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return corvalin::testing::BackendName(info.param);
                         });

// A MariaDB mirror used through an account that may only read and write rows (no temporary
// table, no DDL): a refresh bringing the company's renames, a list loaded after its documents
// and an update renaming a customer each end "Success", the new name is learned, and every
// document names its entries as the company does, a marked one included.
class CvRunnerKnownNamesRowAccountTest : public CvRunnerKnownNamesOutcomeTest {
  protected:
    void UseRowAccount() {
        account_.emplace(mirror_, "cvknown" + std::to_string(::getpid()));
        engine::CVConfig config;
        ASSERT_EQ(config.Load(), 0);
        auto mirrorDb = config.Databases()->Item("Mirror");
        mirrorDb->DBUser = account_->user();
        mirrorDb->DBPassword = account_->password();
        ASSERT_EQ(config.Save(), 0);
    }
    std::optional<corvalin::testing::MirrorAccount> account_;
};

TEST_P(CvRunnerKnownNamesRowAccountTest, EveryLoadAndWriteCarriesItsNamesWithRowRightsOnly) {
    const std::string cust = world_.AddToCompany("Customer", {{"Name", "KA Cust"}});
    const std::string late = world_.AddToCompany("Customer", {{"Name", "KA Late"}});
    const std::string item = AddItem("KA Item");
    const std::string plain = AddInvoice(cust, item, "KA-1");
    const std::string marked = AddInvoice(cust, item, "KA-2");
    const std::string ofLate = AddInvoice(late, item, "KA-3");
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_NO_FATAL_FAILURE(UseRowAccount());
    ASSERT_EQ(RunAs(engine::cvOperPopulate, {"Customer", "Item Service", "Invoice"}), "Success")
        << world_.env_.LogText();
    Change(marked, "Memo", "KA memo");

    world_.ModifyInCompany("Customer", cust, {{"Name", "KA Cust Ren"}});
    world_.ModifyInCompany("ItemService", item, {{"Name", "KA Item Ren"}});
    ASSERT_EQ(RunAs(engine::cvOperRefresh, {"Customer", "Item Service"}), "Success")
        << world_.env_.LogText();

    mirror_.Exec("DELETE FROM customer WHERE ListID = ?", {late});
    world_.ModifyInCompany("Customer", late, {{"Name", "KA Late Ren"}});
    ASSERT_EQ(RunAs(engine::cvOperPopulate, {"Customer"}), "Success") << world_.env_.LogText();

    mirror_.Exec(
        "UPDATE customer SET Name = 'KA Cust Upd', FullName = 'KA Cust Upd', Status = 'UPDATE' "
        "WHERE ListID = ?",
        {cust});
    ASSERT_EQ(RunAs(engine::cvOperUpdateQB, {"Customer"}), "Success")
        << world_.env_.LogText() << Errors();
    EXPECT_EQ(CustomerName(cust), "KA Cust Upd");
    EXPECT_GE(mirror_.Count("cv_known_names", "ListID = ? AND FullName = 'KA Cust Upd'", {cust}),
              1);
    ASSERT_EQ(RunAs(engine::cvOperUpdateQB, {"Invoice"}), "Success")
        << world_.env_.LogText() << Errors();
    EXPECT_EQ(mirror_.Count("error_table"), 0) << Errors();
    EXPECT_EQ(CompanyInvoice(marked, "Memo"), "KA memo");

    for (const std::string& key : {plain, marked, ofLate}) {
        SCOPED_TRACE(key);
        const std::string customer = CompanyInvoice(key, "CustomerRef/ListID");
        EXPECT_EQ(customer, key == ofLate ? late : cust);
        EXPECT_EQ(mirror_.Value("SELECT CustomerRef_FullName FROM invoice WHERE TxnID = ?", {key}),
                  CustomerName(customer));
        EXPECT_EQ(
            mirror_.Value("SELECT ItemRef_FullName FROM invoicelinedetail WHERE IDKEY = ?", {key}),
            "KA Item Ren");
    }
}

// The same account on a mirror without its table of known names (an earlier version made it),
// which the account cannot make: a refresh bringing the customer's rename and a newcomer under
// its old name carries the name into the rows not marked. The old name beside the marked
// invoice, and a move typed by another's name, cannot be told from each other: both fail whole,
// nothing moves to the newcomer, and the advice followed sends each as meant.
TEST_P(CvRunnerKnownNamesRowAccountTest, WithoutItsTableOfKnownNamesNoNameMovesARecord) {
    const std::string cust = world_.AddToCompany("Customer", {{"Name", "KB Cust"}});
    const std::string other = world_.AddToCompany("Customer", {{"Name", "KB Other"}});
    const std::string item = AddItem("KB Item");
    const std::string plain = AddInvoice(cust, item, "KB-1");
    const std::string marked = AddInvoice(cust, item, "KB-2");
    const std::string moved = AddInvoice(cust, item, "KB-3");
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_EQ(RunAs(engine::cvOperPopulate, {"Customer", "Item Service", "Invoice"}), "Success")
        << world_.env_.LogText();
    mirror_.Exec("DROP TABLE cv_known_names");
    ASSERT_NO_FATAL_FAILURE(UseRowAccount());
    Change(marked, "Memo", "KB memo");
    Change(moved, "CustomerRef_FullName", "KB Other");
    world_.ModifyInCompany("Customer", cust, {{"Name", "KB Cust Ren"}});
    const std::string newcomer = world_.AddToCompany("Customer", {{"Name", "KB Cust"}});
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_EQ(RunAs(engine::cvOperRefresh, {"Customer"}), "Success") << world_.env_.LogText();
    EXPECT_EQ(mirror_.Value("SELECT CustomerRef_FullName FROM invoice WHERE TxnID = ?", {plain}),
              "KB Cust Ren");

    EXPECT_EQ(RunAs(engine::cvOperUpdateQB, {"Invoice"}).rfind("Failed", 0), 0u)
        << world_.env_.LogText() << Errors();
    for (const std::string& key : {marked, moved}) {
        EXPECT_EQ(FieldOf(key), "customerref_fullname") << Errors();
        EXPECT_NE(ErrorOf(key).find("\"KB Cust Ren\" to keep"), std::string::npos) << Errors();
        EXPECT_EQ(CompanyInvoice(key, "CustomerRef/ListID"), cust);
    }
    EXPECT_EQ(CompanyInvoice(marked, "Memo"), "");

    mirror_.Exec("DELETE FROM error_table");
    Change(marked, "CustomerRef_FullName", "KB Cust Ren");
    Change(moved, "CustomerRef_ListID", "");
    ASSERT_EQ(RunAs(engine::cvOperUpdateQB, {"Invoice"}), "Success")
        << world_.env_.LogText() << Errors();
    EXPECT_EQ(CompanyInvoice(marked, "Memo"), "KB memo");
    EXPECT_EQ(CompanyInvoice(marked, "CustomerRef/ListID"), cust);
    EXPECT_EQ(CompanyInvoice(moved, "CustomerRef/ListID"), other);
    EXPECT_EQ(mirror_.Count("invoice", "CustomerRef_ListID = ?", {newcomer}), 0);
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerKnownNamesRowAccountTest,
                         ::testing::Values(Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return corvalin::testing::BackendName(info.param);
                         });

}  // namespace
}  // namespace corvalin::service
