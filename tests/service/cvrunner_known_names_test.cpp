// A name the mirror has known an entry by is never the user's move. The real runner, on a
// SQLite mirror and on the private MariaDB server, the company read back: for each road that
// renames an entry (the company renaming it, with and without a newcomer taking the old name,
// loaded list-first or documents-first; a swap of two names; a rename through the update, of the
// entry and of its parent) and each state of a document naming it (not marked, marked before the
// load, marked after it, an error row marked again, a mark given up and given again), the
// user's edit (the memo, a line's quantity, a move by name, a move by ListID) reaches the
// company on the entry the user meant, the task ends "Success" without an error row, and the
// mirror names every entry as the company does.
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/config/cv_config.h"
#include "engine/config/cv_task.h"
#include "platform/accounting/qb_connection.h"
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
            case Road::ListAfterDocuments: {
                world_.ModifyInCompany("Customer", entry_, {{"Name", "KN Cust Ren"}});
                world_.ModifyInCompany("ItemService", item_, {{"Name", "KN Item Ren"}});
                if (road() != Road::CompanyRename) {
                    newcomer_ = world_.AddToCompany("Customer", {{"Name", "KN Cust"}});
                    newItem_ = AddItem("KN Item");
                }
                ASSERT_EQ(RunAs(road() == Road::ListAfterDocuments ? engine::cvOperPopulate
                                                                   : engine::cvOperRefresh,
                                lists),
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
    for (State state : {State::MarkedBefore, State::MarkedAfter, State::Error, State::GivenUp}) {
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
    ASSERT_EQ(RunAs(engine::cvOperPopulate,
                    road() == Road::ListAfterDocuments ? std::vector<std::string>{"Invoice"} : all),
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

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerKnownNamesTest,
                         ::testing::Combine(::testing::Values(Backend::SQLite, Backend::MariaDB),
                                            ::testing::Values(Road::CompanyRename, Road::Newcomer,
                                                              Road::ListAfterDocuments, Road::Swap,
                                                              Road::UpdateRename,
                                                              Road::ParentRename)),
                         ParamName);

}  // namespace
}  // namespace corvalin::service
