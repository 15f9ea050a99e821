#pragma once
// What the sales writers' tests share: a mirror (SQLite or MariaDB), the generated test
// company reached through the answering processor of the updater tests, and a connected
// DatabaseMaster that holds the sales writers.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/processor_script.h"
#include "tests/support/test_company.h"
#include "tests/updater/updater_fixture.h"
#include "updater/writers/writer_base.h"

#include <pugixml.hpp>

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

// What the write-back tests share: the writers on the shared test company itself (the
// stand-in, no answering processor), the read-back on, as an update task runs them; records
// are read into the mirror as a download does and read back from the company. A suite
// derives its own class from it, so that each instantiates only its own tests.
class WriteBackTest : public WritersTest {
  protected:
    void SetUp() override;

    // The company's record of that key ("Invoice", TxnID or ListID), lines included; an
    // empty node when the company holds none.
    pugi::xml_node Read(const std::string& entity, const std::string& key);
    // Reads the company's record into the mirror as a download would.
    void Load(const std::string& entity, const std::string& key);
    // A writer by class (item writers through the items master).
    std::shared_ptr<EntityWriter> MakeWriter(const std::string& writerClass);
    // Runs a writer and answers its error count.
    int32_t Run(const std::string& writerClass);
    std::string Errors();

    pugi::xml_document read_;
};

// A WriteBackTest whose requests are recorded: the shared connection is opened through a
// script that hands every message on to the company.
class RecordedWriteBackTest : public WriteBackTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // The requests sent since the last ClearRequests whose text holds "<" + name.
    std::vector<std::string> Requests(const std::string& name) const;
    void ClearRequests();
    // The script the requests go through, to fail some of them.
    corvalin::testing::ProcessorScript& Script() { return *script_; }

    // The walks over every writer: `walk` is called once for each writer a class runs (the
    // check and card payments of bill payments), with the members below set; a kind the
    // company holds none of is noted in `uncovered_` instead.
    void WalkParts(const std::string& writerClass, const std::function<void()>& walk);
    std::shared_ptr<EntityWriter> writer_;  // the class's writer
    const WriterBase* part_ = nullptr;      // the writer in hand
    std::string entity_;                    // its record kind ("Invoice")
    std::string keyColumn_;                 // "TxnID" or "ListID"
    std::vector<std::string> candidates_;   // the company's first keys of the kind
    std::vector<std::string> uncovered_;
    // The keys of the company's first records of a kind (at most twelve).
    std::vector<std::string> CompanyKeys(const std::string& entity);
    // Takes records out of the company where it lets them go (their mirror rows stay): added
    // copies of a transaction would meet its payments, deposits and quantities taken.
    void TakeOut(const std::string& entity, const std::vector<std::string>& keys);
    // A copy of a record's mirror rows in `tables` (the header table first, then tables of
    // rows naming it by IDKEY) under the key `copy`, to add: unmarked, without its edit
    // sequence, and a list entry (`listName` not empty) named so.
    void CopyRows(const std::string& key, const std::string& copy,
                  const std::vector<std::string>& tables, const std::string& keyColumn,
                  const std::string& listName);

  private:
    std::unique_ptr<corvalin::testing::ProcessorScript> script_;
};

// Every writer class of an update, in its order: the master's steps, the items master's.
std::vector<std::string> AllWriterClasses();
// The writers a writer class runs (the check and card tables of the bill payments; the
// writer itself otherwise).
std::vector<const WriterBase*> WritersOf(const EntityWriter& writer);

using corvalin::testing::FirstField;

// The text of the element at a path below a node ("BillAddress/City"); empty when none.
std::string ValueAt(pugi::xml_node node, const std::string& path);
// The company's lines of a kind in its record ("InvoiceLine" is InvoiceLineRet,
// "JournalDebitLine" itself, "EmployeePayrollInfo/Earnings" below its aggregate,
// "SalesOrPurchase" the aggregate); the record itself for no kind.
std::vector<pugi::xml_node> LinesOf(pugi::xml_node record, const std::string& kind);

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
