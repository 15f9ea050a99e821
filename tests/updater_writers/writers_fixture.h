#pragma once
// What the sales writers' tests share: a mirror (SQLite or MariaDB), the generated test
// company reached through the answering processor of the updater tests, and a connected
// DatabaseMaster that holds the sales writers.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_company.h"
#include "tests/updater/updater_fixture.h"
#include "updater/writers/writer_base.h"

namespace corvalin::accounting {
class QBConnection;
}

namespace corvalin::updater {

class DatabaseMaster;
class EntityWriter;

namespace testing {

class WritersTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override;
    void TearDown() override;

    TestMirror& mirror() { return *mirror_; }
    DatabaseMaster& master() { return *master_; }
    std::shared_ptr<EntityWriter> Writer(const char* className);

    // The requests sent whose first request element is `name` ("InvoiceAddRq").
    static std::vector<std::string> Sent(const std::string& name);
    // error_table as (table, number, field, description, key), in the order written.
    std::vector<std::vector<std::string>> ErrorRows();

    // Full names of the company's first entries of a list ("CustomerQueryRq").
    std::string FirstName(const char* request, int position = 0);

    std::unique_ptr<TestMirror> mirror_;
    std::shared_ptr<accounting::QBConnection> company_;
    std::shared_ptr<DatabaseMaster> master_;
};

std::string ParamName(const ::testing::TestParamInfo<Backend>& info);

// Every table a writer of the updater sends, with the writer's class and its settings for
// that table (a writer of several tables gives one entry each), by the registry's own
// lists of classes.
struct WriterTable {
    std::string writerClass;
    WriterSettings settings;
};
std::vector<WriterTable> EveryWriterTable();

using corvalin::testing::FirstField;

// What the tests of a Canadian company share: a Canadian SQLite mirror, the answering
// processor on the Canadian test company and a connected DatabaseMaster (status marks on).
class CanadianWriters {
  public:
    CanadianWriters();
    ~CanadianWriters();
    // A field of the company's first entry of a list ("TaxCodeQueryRq", "Name").
    std::string First(const char* request, const char* element);
    // The last request sent whose text holds "<" + name ("BillAddRq"); empty when none.
    static std::string LastSent(const std::string& name);
    // error_table as text.
    std::vector<std::vector<std::string>> ErrorRows();

    TestMirror mirror;
    std::shared_ptr<accounting::QBConnection> company;
    std::shared_ptr<DatabaseMaster> master;
};

}  // namespace testing
}  // namespace corvalin::updater
