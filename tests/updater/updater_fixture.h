#pragma once
// What the updater's tests share: mirrors built by the schema builder (a SQLite file, or a
// database on the private MariaDB server), a generated company file reached through the
// company stand-in, and a request processor that answers adds and modifications itself
// (new keys, refusals on demand) and records every request, so tests leave the shared
// company unchanged.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/variant.h"
#include "platform/db/connection.h"
#include "platform/qbxml/qbxml_data.h"
#include "tests/support/backend.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/temp_dir.h"

namespace corvalin::accounting {
class QBConnection;
}

namespace corvalin::updater::testing {

using corvalin::testing::Backend;
using corvalin::testing::BackendName;
using corvalin::testing::BackendParamName;

class TestMirror {
  public:
    // An empty mirror. SQLite: a new file. MariaDB: one database per test program (US
    // only), emptied for each test.
    explicit TestMirror(Backend backend, qbxml::Edition edition = qbxml::Edition::US);
    ~TestMirror();

    Backend backend() const { return backend_; }
    const std::string& ConnectionString() const { return connectionString_; }
    const std::shared_ptr<db::Connection>& connection() const { return connection_; }

    long Exec(const std::string& sql, const std::vector<com::Variant>& params = {});
    // Every value of a query as text ("NULL" for Null).
    std::vector<std::vector<std::string>> Rows(const std::string& sql,
                                               const std::vector<com::Variant>& params = {});
    std::string Value(const std::string& sql, const std::vector<com::Variant>& params = {});
    long Count(const std::string& table, const std::string& where = "",
               const std::vector<com::Variant>& params = {});
    // The table as a statement writes it ("check" is a reserved word).
    std::string Table(const std::string& name) const;

  private:
    Backend backend_;
    std::unique_ptr<corvalin::testing::TempDir> dir_;
    std::string connectionString_;
    std::shared_ptr<db::Connection> connection_;
};

// A generated company file (made once per test program) and the size it was made with.
const std::string& TestCompanyPath(qbxml::Edition edition = qbxml::Edition::US);

// The thread's shared connection, opened on the US test company.
std::shared_ptr<accounting::QBConnection> OpenSharedCompany();

// A connection of its own on the test company through the answering processor.
std::shared_ptr<accounting::QBConnection> OpenAnsweringCompany(
    qbxml::Edition edition = qbxml::Edition::US);

// The answering processor: queries go to the company stand-in; an add or modification is
// accepted with a new key ("NEW-<n>") and the request's values echoed in the record, or
// refused while Refuse is set; deletions are accepted.
struct AnsweringProcessorState {
    std::mutex mutex;  // guards every field
    std::vector<std::string> requests;
    bool refuse = false;
    int nextKey = 1;
};
AnsweringProcessorState& Answering();
void ResetAnswering();
extern const char* const kAnsweringProgID;

// A fresh updater state on this thread: a new current DatabaseMaster connected to the
// mirror, options off, counter 0, no company connection.
void StartUpdater(const TestMirror& mirror);

}  // namespace corvalin::updater::testing
