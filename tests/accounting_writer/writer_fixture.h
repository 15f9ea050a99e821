#pragma once
// Mirrors for the writer's tests: real databases built by the schema builder from the US
// template, a SQLite file or a database on the private MariaDB server, and helpers that read
// rows back in one text form whatever the dialect stored.
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/com/variant.h"
#include "platform/db/connection.h"
#include "platform/qbxml/qbxml_data.h"
#include "tests/support/backend.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/temp_dir.h"

namespace corvalin::accounting::testing {

using corvalin::testing::Backend;
using corvalin::testing::BackendName;
using corvalin::testing::BackendParamName;

// A value as the tests compare it: "NULL"; Booleans "true"/"false" (also when a dialect
// keeps them as text); numbers without trailing zeros ("1250.5"); dates "YYYY-MM-DD" with
// " HH:MM:SS" when they hold a time; other text as it is.
std::string Canon(const com::Variant& value);

class TestMirror {
  public:
    // A mirror with no rows. SQLite: a new file each time, of either edition. MariaDB: one
    // US database per test program, built once and emptied for each test.
    explicit TestMirror(Backend backend, qbxml::Edition edition = qbxml::Edition::US);
    ~TestMirror();

    Backend backend() const { return backend_; }
    const std::shared_ptr<db::Connection>& connection() const { return connection_; }
    // The desktop file (SQLite only).
    const std::string& path() const { return path_; }

    // Every row of a query, values in Canon form.
    std::vector<std::vector<std::string>> Rows(const std::string& sql,
                                               const std::vector<com::Variant>& params = {});
    // The first value of the first row.
    std::string Value(const std::string& sql, const std::vector<com::Variant>& params = {});
    long Count(const std::string& table, const std::string& where = "");
    // Table name as a statement writes it ("check" is a reserved word).
    std::string Table(const std::string& name) const;

  private:
    Backend backend_;
    std::unique_ptr<corvalin::testing::TempDir> dir_;
    std::string path_;
    std::shared_ptr<db::Connection> connection_;
};

// A canned response from tests/fixtures/accounting_writer.
std::string FixtureText(const std::string& name);
std::unique_ptr<pugi::xml_document> ParseXml(const std::string& text);
std::unique_ptr<pugi::xml_document> Fixture(const std::string& name);

}  // namespace corvalin::accounting::testing
