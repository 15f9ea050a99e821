// The read-back after a write stores a record whole, as a load of the mirror stores it: its
// lines, its links to other transactions, what it applies to and its custom fields stay as
// the company holds them. Every writer's table, by the writers' own settings, on a company
// generated for the test and loaded whole into the mirror by the mirror engine.
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "mirror/engine/rk_database.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/company/testing/company_generator.h"
#include "tests/support/temp_dir.h"
#include "tests/updater_writers/writers_fixture.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_collection.h"
#include "updater/common/record_keys.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {
namespace {

using testing::Backend;
using testing::TestMirror;

class ReadBackTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        company::GeneratorOptions options;
        options.size = 160;
        options.seed = 46;
        path_ = dir_.file("books.qbc").string();
        company::GenerateCompany(path_, options);
        // A connection of the test's own: the mirror engine's load opens and closes the
        // thread's shared one.
        company_ = std::make_shared<accounting::QBConnection>();
        company_->Open("", "Read-back tests", 2, path_);
        mirror_ = std::make_unique<TestMirror>(GetParam());
    }
    void TearDown() override {
        master_.reset();
        UpdaterState().qbConnection.reset();
        company_->Close();
    }

    std::string Send(const std::string& request) {
        return company_->ProcessRequest(
            "<?xml version=\"1.0\"?><?qbxml version=\"13.0\"?><QBXML><QBXMLMsgsRq "
            "onError=\"stopOnError\">" +
            request + "</QBXMLMsgsRq></QBXML>");
    }
    static bool Accepted(const std::string& answer) {
        return answer.find("statusCode=\"0\"") != std::string::npos;
    }

    // The record of the writer's kind to read back: one that links or applies to other
    // transactions where the company has one, with a value in the test's custom field.
    std::string Pick(const WriterSettings& writer) {
        const bool txn = writer.keyKind == KeyTxnID;
        const char* key = txn ? "TxnID" : "ListID";
        std::vector<std::pair<std::string, std::string>> filters;
        const qbxml::Element* query =
            qbxml::Request(qbxml::Edition::US, std::string(writer.entity) + "QueryRq");
        if (!query) return "";
        for (const char* part : {"IncludeLineItems", "IncludeLinkedTxns"}) {
            if (query->Child(part)) filters.emplace_back(part, "true");
        }
        if (!txn && query->Child("ActiveStatus")) filters.emplace_back("ActiveStatus", "All");
        const auto records = corvalin::testing::CompanyRecords(
            company_, std::string(writer.entity) + "QueryRq", filters);
        if (records.empty()) return "";
        std::string chosen = records.front().first_child().child_value(key);
        for (const auto& record : records) {
            pugi::xml_node ret = record.first_child();
            if (ret.child("LinkedTxn") || ret.child("AppliedToTxnRet")) {
                chosen = ret.child_value(key);
                break;
            }
        }
        std::string entity = writer.entity;
        if (!txn && entity.rfind("Item", 0) == 0) entity = "Item";
        // A custom field of the generated company's own, where the kind takes one.
        const auto* kinds = qbxml::EnumValues(qbxml::Edition::US, "DataExtAdd",
                                              txn ? "TxnDataExtType" : "ListDataExtType");
        if (!kinds || std::find(kinds->begin(), kinds->end(), entity) == kinds->end()) {
            return chosen;
        }
        const std::string value = std::string("<DataExtValue>") + writer.table + "</DataExtValue>";
        const std::string owner =
            txn ? "<TxnDataExtType>" + entity + "</TxnDataExtType><TxnID>" + chosen + "</TxnID>"
                : "<ListDataExtType>" + entity + "</ListDataExtType><ListObjRef><ListID>" + chosen +
                      "</ListID></ListObjRef>";
        Send("<DataExtAddRq><DataExtAdd><OwnerID>0</OwnerID><DataExtName>" +
             std::string(txn ? "Project Code" : "Region") + "</DataExtName>" + owner + value +
             "</DataExtAdd></DataExtAddRq>");
        return chosen;
    }

    // Every row of the record: its header row and the rows of every table naming it by
    // IDKEY, each table's rows sorted.
    std::vector<std::vector<std::string>> RowsOf(const WriterSettings& writer,
                                                 const std::string& key) {
        const std::string keyColumn = writer.keyKind == KeyTxnID ? "TxnID" : "ListID";
        std::vector<std::vector<std::string>> rows =
            mirror_->Rows("SELECT * FROM " + mirror_->Table(LowerText(writer.table)) + " WHERE " +
                              keyColumn + " = ?",
                          {key});
        for (const std::string& table : mirror_->connection()->TableNames()) {
            bool named = false;
            for (const auto& column : mirror_->connection()->Columns(table)) {
                named = named || LowerText(column.name) == "idkey";
            }
            if (!named || LowerText(table) == "error_table") continue;
            auto detail =
                mirror_->Rows("SELECT * FROM " + mirror_->Table(table) + " WHERE IDKEY = ?", {key});
            std::sort(detail.begin(), detail.end());
            for (auto& row : detail) {
                row.insert(row.begin(), table);
                rows.push_back(std::move(row));
            }
        }
        return rows;
    }

    corvalin::testing::TempDir dir_;
    std::string path_;
    std::shared_ptr<accounting::QBConnection> company_;
    std::unique_ptr<TestMirror> mirror_;
    std::shared_ptr<DatabaseMaster> master_;
};

TEST_P(ReadBackTest, EveryWrittenRecordKeepsEveryRowALoadStored) {
    std::vector<WriterSettings> writers;
    for (const testing::WriterTable& table : testing::EveryWriterTable()) {
        writers.push_back(table.settings);
    }
    std::vector<std::string> keys;
    for (const WriterSettings& writer : writers) keys.push_back(Pick(writer));
    {
        mirror::RkDatabase load;
        load.Connect("Read-back tests", path_);
        load.OpenDatabase(GetParam() == Backend::SQLite ? mirror_->path()
                                                        : mirror_->ConnectionString());
        EXPECT_EQ(load.PopulateAll(), 0);
        load.CloseDatabase();
    }
    master_ = DatabaseMaster::Create();
    master_->SetConnectionString(mirror_->ConnectionString());
    ASSERT_TRUE(master_->ConnectToDatabase()) << master_->ConnectionError();
    master_->SetQBConnection(company_);
    master_->SetSetStatusError(true);
    master_->SetRefreshAfterUpdate(true);

    int linked = 0;
    for (size_t i = 0; i < writers.size(); ++i) {
        const WriterSettings& writer = writers[i];
        SCOPED_TRACE(writer.table);
        if (keys[i].empty()) continue;  // the company has none of the kind
        const std::string keyColumn = writer.keyKind == KeyTxnID ? "TxnID" : "ListID";
        // The mark the read-back gives a written row.
        mirror_->Exec("UPDATE " + mirror_->Table(LowerText(writer.table)) +
                          " SET Status = 'DOWNLOADED' WHERE " + keyColumn + " = ?",
                      {keys[i]});
        const auto loaded = RowsOf(writer, keys[i]);
        ASSERT_FALSE(loaded.empty());
        linked += static_cast<int>(std::count_if(loaded.begin(), loaded.end(), [](const auto& r) {
            return r.front() == "linkedtxndetail" || r.front() == "appliedtotxndetail";
        }));
        EntityCollection collection(writer.entity, company_);
        RefreshUpdatedRecords(collection, {keys[i]}, writer.table, writer.refreshKind);
        // Every row the load stored is there again (the read-back may store more: custom
        // fields of kinds whose loads do not ask for them).
        auto after = RowsOf(writer, keys[i]);
        std::sort(after.begin(), after.end());
        auto expected = loaded;
        std::sort(expected.begin(), expected.end());
        std::vector<std::vector<std::string>> lost;
        std::set_difference(expected.begin(), expected.end(), after.begin(), after.end(),
                            std::back_inserter(lost));
        EXPECT_TRUE(lost.empty()) << ::testing::PrintToString(lost);
    }
    EXPECT_GT(linked, 0) << "no record with links was read back";
    EXPECT_EQ(mirror_->Count("error_table"), 0)
        << ::testing::PrintToString(mirror_->Rows("SELECT * FROM error_table"));
}

INSTANTIATE_TEST_SUITE_P(Mirrors, ReadBackTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         testing::BackendParamName);

}  // namespace
}  // namespace corvalin::updater
