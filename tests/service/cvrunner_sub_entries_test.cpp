// List entries renamed or moved through the mirror take the entries below them along: the
// company gives each sub-entry (every level, any kind) the new full name and a new edit
// sequence, and the mirror's rows follow, so that the next change of a sub-entry goes rather
// than being refused as changed in the company. The real runner program, on a SQLite mirror
// and on the private MariaDB server.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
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

namespace fs = std::filesystem;
using corvalin::testing::Backend;
using testing::ScheduledRunner;
using testing::UpdateWorld;

const std::vector<std::string> kTables = {"Item Service", "Item Inventory", "Customer"};

class CvRunnerSubEntriesTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_.SetUp());
        world_.AddTask("Load", engine::cvOperPopulate, kTables);
        world_.SetUpdateTables(kTables);
        auto company = world_.Company();
        income_ = corvalin::testing::FirstField(company, "AccountQueryRq", "FullName", "Income");
        cogs_ =
            corvalin::testing::FirstField(company, "AccountQueryRq", "FullName", "CostOfGoodsSold");
        asset_ = corvalin::testing::FirstField(company, "AccountQueryRq", "FullName",
                                               "OtherCurrentAsset");
        company->Close();
    }

    // Adds a service or inventory item under `parent` (a full name, empty for none).
    std::string AddItem(const std::string& kind, const std::string& name,
                        const std::string& parent) {
        std::vector<std::pair<std::string, std::string>> values = {{"Name", name}};
        if (!parent.empty()) values.emplace_back("ParentRef/FullName", parent);
        if (kind == "ItemService") {
            values.insert(values.end(), {{"SalesOrPurchase/Desc", name},
                                         {"SalesOrPurchase/Price", "40.00"},
                                         {"SalesOrPurchase/AccountRef/FullName", income_}});
        } else {
            values.insert(values.end(), {{"SalesDesc", name},
                                         {"IncomeAccountRef/FullName", income_},
                                         {"COGSAccountRef/FullName", cogs_},
                                         {"AssetAccountRef/FullName", asset_}});
        }
        return world_.AddToCompany(kind, values);
    }

    // The company's list entry of that key ("ItemQueryRq" reaches every kind of item).
    pugi::xml_document Entry(const std::string& request, const std::string& key) {
        auto company = world_.Company();
        auto records = corvalin::testing::CompanyRecords(company, request, {{"ListID", key}});
        company->Close();
        return records.empty() ? pugi::xml_document() : std::move(records.front());
    }

    std::string Mirror(const std::string& sql, const std::vector<com::Variant>& params = {}) {
        return mirror_.Value(sql, params);
    }
    // The description column of the mirror's detail tables.
    std::string Desc() const { return GetParam() == Backend::MariaDB ? "Description" : "[Desc]"; }

    UpdateWorld world_{GetParam()};
    corvalin::testing::TestMirror& mirror_ = world_.mirror_;
    std::string income_, cogs_, asset_;
};

// A service item renamed and moved under another parent, another made a top-level item while
// its own sub-item waits with a change of its own, and a customer renamed: every entry below
// them holds the company's full name and edit sequence in the mirror after the update, the
// waiting change reaches the company in the same update, and the next changes of the
// sub-entries (a service item, an inventory item two levels down, a job) go.
TEST_P(CvRunnerSubEntriesTest, TheEntriesBelowARenamedOrMovedEntryCanBeChangedNext) {
    std::map<std::string, std::string> key;  // by the entry's first name
    std::string customerName, jobName;
    key["Parent"] = AddItem("ItemService", "Sub Parent", "");
    key["Child"] = AddItem("ItemService", "Sub Child", "Sub Parent");
    key["Grand"] = AddItem("ItemInventory", "Sub Grand", "Sub Parent:Sub Child");
    key["Other"] = AddItem("ItemService", "Sub Other", "");
    key["Nested"] = AddItem("ItemService", "Sub Nested", "Sub Other");
    key["Leaf"] = AddItem("ItemService", "Sub Leaf", "Sub Other:Sub Nested");
    {
        auto company = world_.Company();
        // A customer with a job.
        for (const auto& record : corvalin::testing::CompanyRecords(company, "CustomerQueryRq")) {
            const pugi::xml_node job = record.first_child();
            if (!job.child("ParentRef") || std::string(job.child_value("Sublevel")) != "1") {
                continue;
            }
            key["Customer"] = job.child("ParentRef").child_value("ListID");
            key["Job"] = job.child_value("ListID");
            customerName = job.child("ParentRef").child_value("FullName");
            jobName = job.child_value("Name");
            break;
        }
        company->Close();
    }
    for (const auto& [what, listId] : key) ASSERT_FALSE(listId.empty()) << what;

    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();
    ASSERT_EQ(Mirror("SELECT FullName FROM iteminventory WHERE ListID = ?", {key["Grand"]}),
              "Sub Parent:Sub Child:Sub Grand");

    // Renamed and moved; made top level, with its sub-item changed at the same time; renamed.
    mirror_.Exec(
        "UPDATE itemservice SET Name = 'Sub Moved', ParentRef_ListID = NULL, "
        "ParentRef_FullName = 'Sub Other', Status = 'UPDATE' WHERE ListID = ?",
        {key["Parent"]});
    mirror_.Exec(
        "UPDATE itemservice SET ParentRef_ListID = NULL, ParentRef_FullName = NULL, "
        "Status = 'UPDATE' WHERE ListID = ?",
        {key["Nested"]});
    mirror_.Exec("UPDATE itemservice SET Status = 'UPDATE' WHERE ListID = ?", {key["Leaf"]});
    mirror_.Exec("UPDATE salesorpurchasedetail SET " + Desc() +
                     " = 'changed with its parent' WHERE IDKEY = ?",
                 {key["Leaf"]});
    const std::string renamed = customerName + " Renamed";
    mirror_.Exec("UPDATE customer SET Name = ?, Status = 'UPDATE' WHERE ListID = ?",
                 {renamed, key["Customer"]});
    {
        // Rows sent are marked, so that what a later read-back does to a mark shows.
        engine::CVConfig config;
        ASSERT_EQ(config.Load(), 0);
        config.SetStatusResult = true;
        ASSERT_EQ(config.Save(), 0);
    }

    ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());

    struct Below {
        const char* entry;
        const char* table;
        const char* request;
        std::string fullName;
    };
    const std::vector<Below> below = {
        {"Child", "itemservice", "ItemQueryRq", "Sub Other:Sub Moved:Sub Child"},
        {"Grand", "iteminventory", "ItemQueryRq", "Sub Other:Sub Moved:Sub Child:Sub Grand"},
        {"Leaf", "itemservice", "ItemQueryRq", "Sub Nested:Sub Leaf"},
        {"Job", "customer", "CustomerQueryRq", renamed + ":" + jobName},
    };
    for (const Below& entry : below) {
        SCOPED_TRACE(entry.entry);
        const pugi::xml_document read = Entry(entry.request, key[entry.entry]);
        EXPECT_EQ(std::string(read.first_child().child_value("FullName")), entry.fullName);
        const std::string where = std::string(" FROM ") + entry.table + " WHERE ListID = ?";
        EXPECT_EQ(Mirror("SELECT FullName" + where, {key[entry.entry]}), entry.fullName);
        EXPECT_EQ(Mirror("SELECT EditSequence" + where, {key[entry.entry]}),
                  read.first_child().child_value("EditSequence"));
        EXPECT_EQ(mirror_.Count(entry.table, "ListID = ? AND Status IN ('UPDATE', 'ERROR')",
                                {key[entry.entry]}),
                  0);
    }
    EXPECT_EQ(std::string(Entry("ItemQueryRq", key["Leaf"])
                              .first_child()
                              .child("SalesOrPurchase")
                              .child_value("Desc")),
              "changed with its parent");
    // Sent in the run of its parent's move, and read back again below it: it keeps the mark
    // the run gave the rows it sent.
    for (const char* sent : {"Nested", "Leaf"}) {
        EXPECT_EQ(Mirror("SELECT Status FROM itemservice WHERE ListID = ?", {key[sent]}),
                  "DOWNLOADED")
            << sent;
    }

    // The next change of each sub-entry goes.
    mirror_.Exec("UPDATE itemservice SET Status = 'UPDATE' WHERE ListID IN (?, ?)",
                 {key["Child"], key["Leaf"]});
    mirror_.Exec("UPDATE salesorpurchasedetail SET " + Desc() +
                     " = 'changed after the move' WHERE IDKEY IN (?, ?)",
                 {key["Child"], key["Leaf"]});
    mirror_.Exec(
        "UPDATE iteminventory SET SalesDesc = 'changed after the move', Status = 'UPDATE' "
        "WHERE ListID = ?",
        {key["Grand"]});
    mirror_.Exec("UPDATE customer SET Phone = '555-0165', Status = 'UPDATE' WHERE ListID = ?",
                 {key["Job"]});

    world_.DueAgain();
    ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());
    for (const char* entry : {"Child", "Leaf"}) {
        EXPECT_EQ(std::string(Entry("ItemQueryRq", key[entry])
                                  .first_child()
                                  .child("SalesOrPurchase")
                                  .child_value("Desc")),
                  "changed after the move")
            << entry;
    }
    EXPECT_EQ(
        std::string(Entry("ItemQueryRq", key["Grand"]).first_child().child_value("SalesDesc")),
        "changed after the move");
    const pugi::xml_document job = Entry("CustomerQueryRq", key["Job"]);
    EXPECT_EQ(std::string(job.first_child().child_value("Phone")), "555-0165");
    EXPECT_EQ(std::string(job.first_child().child_value("FullName")), renamed + ":" + jobName);
}

// A runner killed after the company took a rename and before the mirror held its answer: the
// next task follows the entries below as the answer would have, whether it works the answer
// again or the user changed the renamed entry again meanwhile. A sub-entry the user changed
// before that task goes in it; one two levels down, changed after it, goes in the next.
TEST_P(CvRunnerSubEntriesTest, TheEntriesBelowARenameKilledBeforeItsAnswerCanBeChangedNext) {
    struct Case {
        const char* prefix;  // of the entries' names
        // The renamed entry's name the user gives its row again before the next task, if any.
        const char* again;
    };
    for (const Case& gap : {Case{"Gap", nullptr}, Case{"Again", "Again Renamed Twice"}}) {
        SCOPED_TRACE(gap.prefix);
        const std::string p = gap.prefix;
        const std::string renamed = gap.again ? gap.again : p + " Renamed";
        const std::string parent = AddItem("ItemService", p + " Parent", "");
        const std::string child = AddItem("ItemService", p + " Child", p + " Parent");
        const std::string grand =
            AddItem("ItemInventory", p + " Grand", p + " Parent:" + p + " Child");
        ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();
        mirror_.Exec("UPDATE itemservice SET Name = ?, Status = 'UPDATE' WHERE ListID = ?",
                     {p + " Renamed", parent});
        world_.DueAgain();
        {
            const fs::path paused = world_.env_.Root() / ("paused-" + p);
            ScheduledRunner runner(world_.env_,
                                   {"CORVALIN_TEST_PAUSE_AFTER_COMMIT=1:" + paused.string()});
            ASSERT_TRUE(runner.Spawned());
            ASSERT_TRUE(world_.WaitOnProgress([&] { return fs::exists(paused); }))
                << world_.env_.LogText();
            runner.Kill();
            EXPECT_EQ(runner.WaitExit(), -2);
        }
        ASSERT_EQ(std::string(Entry("ItemQueryRq", child).first_child().child_value("FullName")),
                  p + " Renamed:" + p + " Child");
        ASSERT_EQ(Mirror("SELECT FullName FROM itemservice WHERE ListID = ?", {child}),
                  p + " Parent:" + p + " Child")
            << "the answer reached the mirror";
        // Changed before any other task runs.
        mirror_.Exec("UPDATE itemservice SET Status = 'UPDATE' WHERE ListID = ?", {child});
        mirror_.Exec("UPDATE salesorpurchasedetail SET " + Desc() +
                         " = 'changed after the kill' WHERE IDKEY = ?",
                     {child});
        if (gap.again) {
            mirror_.Exec("UPDATE itemservice SET Name = ? WHERE ListID = ?", {renamed, parent});
        }
        ASSERT_NO_FATAL_FAILURE(world_.WaitOwnersEnded());
        world_.DueAgain();
        ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());
        EXPECT_EQ(std::string(Entry("ItemQueryRq", child)
                                  .first_child()
                                  .child("SalesOrPurchase")
                                  .child_value("Desc")),
                  "changed after the kill");
        struct Below {
            std::string key;
            const char* table;
            std::string fullName;
        };
        for (const Below& entry :
             {Below{child, "itemservice", renamed + ":" + p + " Child"},
              Below{grand, "iteminventory", renamed + ":" + p + " Child:" + p + " Grand"}}) {
            SCOPED_TRACE(entry.fullName);
            const std::string where = std::string(" FROM ") + entry.table + " WHERE ListID = ?";
            EXPECT_EQ(Mirror("SELECT FullName" + where, {entry.key}), entry.fullName);
            EXPECT_EQ(Mirror("SELECT EditSequence" + where, {entry.key}),
                      Entry("ItemQueryRq", entry.key).first_child().child_value("EditSequence"));
        }

        mirror_.Exec(
            "UPDATE iteminventory SET SalesDesc = 'changed after the recovery', Status = 'UPDATE' "
            "WHERE ListID = ?",
            {grand});
        world_.DueAgain();
        ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());
        EXPECT_EQ(std::string(Entry("ItemQueryRq", grand).first_child().child_value("SalesDesc")),
                  "changed after the recovery");
    }
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerSubEntriesTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
