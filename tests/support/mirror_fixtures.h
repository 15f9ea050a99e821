#pragma once

// Mirrors that suites write into: every table of an edition built by the schema builder,
// on a SQLite desktop file or on the private MariaDB server, and helpers that read rows
// back as text.

#include <memory>
#include <string>
#include <vector>

#include "platform/com/variant.h"
#include "platform/db/connection.h"
#include "platform/qbxml/mirror_names.h"
#include "platform/qbxml/qbxml_data.h"
#include "tests/support/backend.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/temp_dir.h"

namespace corvalin::testing {

// Builds every mirror table of `edition` over `connection` (open), in `database` on a server.
// A problem of the build is thrown: a test on half a mirror would fail far from the cause.
void BuildMirror(const std::shared_ptr<db::Connection>& connection, db::Dialect dialect,
                 const std::string& database, qbxml::Edition edition = qbxml::Edition::US);

// A value in one text form whatever the dialect stored: "NULL"; Booleans "true"/"false"
// (also when a dialect keeps them as text); numbers without trailing zeros ("1250.5");
// dates "YYYY-MM-DD" with " HH:MM:SS" when they hold a time; other text as it is.
std::string Canon(const com::Variant& value);

// How TestMirror's Rows and Value render a value: as the driver gives it back ("NULL" for
// Null), or in Canon form, for tests that compare what two dialects stored.
enum class ValueText { AsStored, Canonical };

class TestMirror {
  public:
    // A mirror with no rows. SQLite: a new file each time, of either edition. MariaDB: one
    // US database per test program, built on first use (the build takes seconds) and
    // emptied for each mirror made.
    explicit TestMirror(Backend backend, qbxml::Edition edition = qbxml::Edition::US,
                        ValueText text = ValueText::AsStored);
    ~TestMirror();
    TestMirror(const TestMirror&) = delete;
    TestMirror& operator=(const TestMirror&) = delete;

    Backend backend() const { return backend_; }
    const std::string& ConnectionString() const { return connectionString_; }
    const std::shared_ptr<db::Connection>& connection() const { return connection_; }
    // The desktop file (SQLite only).
    const std::string& path() const { return path_; }

    long Exec(const std::string& sql, const std::vector<com::Variant>& params = {});
    // Every row of a query, each value as `text` says.
    std::vector<std::vector<std::string>> Rows(const std::string& sql,
                                               const std::vector<com::Variant>& params = {});
    // The first value of the first row ("<no row>" when there is none).
    std::string Value(const std::string& sql, const std::vector<com::Variant>& params = {});
    long Count(const std::string& table, const std::string& where = "",
               const std::vector<com::Variant>& params = {});
    // The table as a statement writes it ("check" and "transaction" are reserved words).
    std::string Table(const std::string& name) const;

  private:
    Backend backend_;
    ValueText text_;
    std::unique_ptr<TempDir> dir_;
    std::string path_;
    std::string connectionString_;
    std::shared_ptr<db::Connection> connection_;
};

// A MariaDB account on a server mirror's database with only `rights` there (by default those
// of an account that may only read and write rows), dropped again with this object.
class MirrorAccount {
  public:
    MirrorAccount(TestMirror& mirror, const std::string& user,
                  const std::string& rights = "SELECT, INSERT, UPDATE, DELETE");
    ~MirrorAccount();
    MirrorAccount(const MirrorAccount&) = delete;
    MirrorAccount& operator=(const MirrorAccount&) = delete;

    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    // The mirror's connection string with this account's user and password.
    std::string ConnectionString() const;

  private:
    TestMirror& mirror_;
    std::string user_;
    std::string password_ = "rows-only";
};

}  // namespace corvalin::testing
