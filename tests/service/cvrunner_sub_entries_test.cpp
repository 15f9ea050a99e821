// List entries renamed or moved through the mirror take the entries below them along: the
// company gives each sub-entry (every level, any kind) the new full name and a new edit
// sequence, and the mirror's rows follow, so that the next change of a sub-entry goes rather
// than being refused as changed in the company. The real runner program, on a SQLite mirror
// and on the private MariaDB server.
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/config/cv_config.h"
#include "engine/config/cv_database.h"
#include "engine/config/cv_databases.h"
#include "engine/config/cv_task.h"
#include "engine/config/cv_task_statuses.h"
#include "engine/config/cv_tasks.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/clock.h"
#include "platform/company/testing/company_generator.h"
#include "service/cv_manager.h"
#include "tests/service/service_test_env.h"
#include "tests/support/mirror_fixtures.h"
#include "tests/support/test_company.h"

namespace corvalin::service {
namespace {

using corvalin::testing::Backend;
using corvalin::testing::TestMirror;
using testing::RunnerProcess;

const std::vector<std::string> kTables = {"Item Service", "Item Inventory", "Customer"};

class CvRunnerSubEntriesTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        RegisterServiceClasses();
        company_ = (env_.Root() / "books.qbc").string();
        company::GeneratorOptions options;
        options.size = 60;
        company::GenerateCompany(company_, options);
        mirror_ = std::make_unique<TestMirror>(GetParam());
    }

    std::shared_ptr<accounting::QBConnection> Company() {
        auto connection = std::make_shared<accounting::QBConnection>();
        connection->Open("", "Sub-entry tests", 2, company_);
        return connection;
    }

    // Adds an item of `kind` ("ItemService", "ItemInventory") under `parent` (a full name,
    // empty for none), as a user of the company would; its ListID.
    std::string AddItem(const std::shared_ptr<accounting::QBConnection>& company,
                        const std::string& kind, const std::string& name,
                        const std::string& parent) {
        const std::string add = kind + "Add";
        accounting::XMLBuilder builder(company);
        builder.BeginRequest(add + "Rq", "", "", "");
        builder.AddElement(add + "/Name", name);
        if (!parent.empty()) builder.AddElement(add + "/ParentRef/FullName", parent);
        if (kind == "ItemService") {
            builder.AddElement(add + "/SalesOrPurchase/Desc", name);
            builder.AddElement(add + "/SalesOrPurchase/Price", "40.00");
            builder.AddElement(add + "/SalesOrPurchase/AccountRef/FullName", income_);
        } else {
            builder.AddElement(add + "/SalesDesc", name);
            builder.AddElement(add + "/IncomeAccountRef/FullName", income_);
            builder.AddElement(add + "/COGSAccountRef/FullName", cogs_);
            builder.AddElement(add + "/AssetAccountRef/FullName", asset_);
        }
        builder.EndRequest(add + "Rq");
        const auto answer = builder.Send();
        const std::string key = answer->document_element()
                                    .child("QBXMLMsgsRs")
                                    .child((add + "Rs").c_str())
                                    .child((kind + "Ret").c_str())
                                    .child_value("ListID");
        EXPECT_FALSE(key.empty()) << kind << " " << name;
        return key;
    }

    // The company's list entry of that key ("ItemQueryRq" reaches every kind of item).
    pugi::xml_document Entry(const std::string& request, const std::string& key) {
        auto company = Company();
        auto records = corvalin::testing::CompanyRecords(company, request, {{"ListID", key}});
        company->Close();
        return records.empty() ? pugi::xml_document() : std::move(records.front());
    }

    // Writes a configuration of the mirror with the task `name` (on the item and customer
    // tables); due now when `scheduled`, else run by hand only.
    void Configure(const std::string& name, int32_t operation, bool scheduled) {
        engine::CVConfig config;
        auto database = config.Databases()->Add("Mirror");
        database->SetDBTypeNumber(GetParam() == Backend::MariaDB ? engine::cvDBTypeMySQL
                                                                 : engine::cvDBTypeAccess);
        if (GetParam() == Backend::MariaDB) {
            database->OverrideConnectionString = mirror_->ConnectionString();
        } else {
            database->SetDBName(mirror_->path());
        }
        auto task = config.Tasks()->Add(name);
        task->QBFile = company_;
        task->DatabaseName = "Mirror";
        task->Operation = operation;
        task->SetTables(kTables);
        if (scheduled) {
            task->RepeatUnits = engine::cvRptDaily;
            task->RepeatInterval = 1;
            task->StartTime = com::DefaultClock().Now().AddDays(-1);
        }
        ASSERT_EQ(config.Save(), 0);
    }

    // Runs the update task `name` with the real runner until it has ended, then stops the
    // runner; the task's outcome as the status file holds it.
    std::string RunUpdate(const std::string& name) {
        Configure(name, engine::cvOperUpdateQB, true);
        auto status = [&] {
            engine::CVTaskStatuses statuses(env_.DataFolder() / "CVStatus.xml");
            statuses.Load();
            auto found = statuses.Item(name);
            return found ? found->LastRunStatus : std::string();
        };
        RunnerProcess runner(env_, "1");
        EXPECT_TRUE(runner.Spawned());
        CVManager controller;
        EXPECT_TRUE(testing::WaitOnLog(env_, [&] {
            const std::string now = status();
            return now == "Success" || now.rfind("Failed", 0) == 0;
        })) << env_.LogText();
        EXPECT_TRUE(controller.ShutDown());
        EXPECT_EQ(runner.WaitExit(), 0);
        return status();
    }

    std::string Mirror(const std::string& sql, const std::vector<com::Variant>& params = {}) {
        return mirror_->Value(sql, params);
    }
    std::string Errors() {
        return ::testing::PrintToString(mirror_->Rows("SELECT * FROM error_table"));
    }
    // The description column of the mirror's detail tables.
    std::string Desc() const { return GetParam() == Backend::MariaDB ? "Description" : "[Desc]"; }

    testing::ServiceEnv env_;
    std::string company_;
    std::unique_ptr<TestMirror> mirror_;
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
    {
        auto company = Company();
        income_ = corvalin::testing::FirstField(company, "AccountQueryRq", "FullName", "Income");
        cogs_ =
            corvalin::testing::FirstField(company, "AccountQueryRq", "FullName", "CostOfGoodsSold");
        asset_ = corvalin::testing::FirstField(company, "AccountQueryRq", "FullName",
                                               "OtherCurrentAsset");
        key["Parent"] = AddItem(company, "ItemService", "Sub Parent", "");
        key["Child"] = AddItem(company, "ItemService", "Sub Child", "Sub Parent");
        key["Grand"] = AddItem(company, "ItemInventory", "Sub Grand", "Sub Parent:Sub Child");
        key["Other"] = AddItem(company, "ItemService", "Sub Other", "");
        key["Nested"] = AddItem(company, "ItemService", "Sub Nested", "Sub Other");
        key["Leaf"] = AddItem(company, "ItemService", "Sub Leaf", "Sub Other:Sub Nested");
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

    Configure("Load", engine::cvOperPopulate, false);
    ASSERT_EQ(testing::RunTaskByHand("Load"), "") << env_.LogText();
    ASSERT_EQ(Mirror("SELECT FullName FROM iteminventory WHERE ListID = ?", {key["Grand"]}),
              "Sub Parent:Sub Child:Sub Grand");

    // Renamed and moved; made top level, with its sub-item changed at the same time; renamed.
    mirror_->Exec(
        "UPDATE itemservice SET Name = 'Sub Moved', ParentRef_ListID = NULL, "
        "ParentRef_FullName = 'Sub Other', Status = 'UPDATE' WHERE ListID = ?",
        {key["Parent"]});
    mirror_->Exec(
        "UPDATE itemservice SET ParentRef_ListID = NULL, ParentRef_FullName = NULL, "
        "Status = 'UPDATE' WHERE ListID = ?",
        {key["Nested"]});
    mirror_->Exec("UPDATE itemservice SET Status = 'UPDATE' WHERE ListID = ?", {key["Leaf"]});
    mirror_->Exec("UPDATE salesorpurchasedetail SET " + Desc() +
                      " = 'changed with its parent' WHERE IDKEY = ?",
                  {key["Leaf"]});
    const std::string renamed = customerName + " Renamed";
    mirror_->Exec("UPDATE customer SET Name = ?, Status = 'UPDATE' WHERE ListID = ?",
                  {renamed, key["Customer"]});

    ASSERT_EQ(RunUpdate("Move"), "Success") << Errors() << env_.LogText();
    EXPECT_EQ(mirror_->Count("error_table"), 0) << Errors();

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
        EXPECT_EQ(mirror_->Count(entry.table, "ListID = ? AND Status IN ('UPDATE', 'ERROR')",
                                 {key[entry.entry]}),
                  0);
    }
    EXPECT_EQ(std::string(Entry("ItemQueryRq", key["Leaf"])
                              .first_child()
                              .child("SalesOrPurchase")
                              .child_value("Desc")),
              "changed with its parent");

    // The next change of each sub-entry goes.
    mirror_->Exec("UPDATE itemservice SET Status = 'UPDATE' WHERE ListID IN (?, ?)",
                  {key["Child"], key["Leaf"]});
    mirror_->Exec("UPDATE salesorpurchasedetail SET " + Desc() +
                      " = 'changed after the move' WHERE IDKEY IN (?, ?)",
                  {key["Child"], key["Leaf"]});
    mirror_->Exec(
        "UPDATE iteminventory SET SalesDesc = 'changed after the move', Status = 'UPDATE' "
        "WHERE ListID = ?",
        {key["Grand"]});
    mirror_->Exec("UPDATE customer SET Phone = '555-0165', Status = 'UPDATE' WHERE ListID = ?",
                  {key["Job"]});

    ASSERT_EQ(RunUpdate("Change"), "Success") << Errors() << env_.LogText();
    EXPECT_EQ(mirror_->Count("error_table"), 0) << Errors();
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

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerSubEntriesTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
