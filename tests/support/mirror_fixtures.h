#pragma once

// Mirrors that suites write into: every table of an edition built by the schema builder,
// on a SQLite desktop file or on the private MariaDB server.

#include <memory>
#include <string>

#include "platform/db/connection.h"
#include "platform/qbxml/mirror_names.h"
#include "platform/qbxml/qbxml_data.h"
#include "tests/support/database_fixtures.h"

namespace corvalin::testing {

// Builds every mirror table of `edition` over `connection` (open), in `database` on a server.
// A problem of the build is thrown: a test on half a mirror would fail far from the cause.
void BuildMirror(const std::shared_ptr<db::Connection>& connection, db::Dialect dialect,
                 const std::string& database, qbxml::Edition edition = qbxml::Edition::US);

// The US MariaDB mirror of this test program.
struct MariaDbMirror {
    std::unique_ptr<ScratchMariaDb> database;
    std::shared_ptr<db::Connection> connection;
};

// Builds the mirror on first use (once per program: the build takes seconds) and empties
// every table of it on each call, so each test starts from an empty mirror.
MariaDbMirror& EmptiedMariaDbMirror();

}  // namespace corvalin::testing
