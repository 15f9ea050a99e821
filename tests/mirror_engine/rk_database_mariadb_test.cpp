// OpenDatabase against the private MariaDB server: the MySQL dialect, the "ADOCON" source
// and an open connection handed to the shared accounting connection.
#include <gtest/gtest.h>

#include <string>

#include "mirror/engine/rk_database.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "tests/support/database_fixtures.h"

namespace corvalin::mirror {
namespace {

// The scratch database is declared before the session, so it is destroyed after the session has
// been released.
TEST(RkDatabaseMariaDb, OpensTheServerDatabaseAsMySQL) {
    testing::ScratchMariaDb scratch;
    RkDatabase db;
    EXPECT_TRUE(db.OpenDatabase(scratch.ConnectionString()).IsEmpty());
    EXPECT_TRUE(db.DatabaseOpened());
    EXPECT_EQ(db.DBType(), MySQL);
    EXPECT_EQ(db.DatabaseDialect(), db::Dialect::MySQL);
    EXPECT_EQ(db.DatabaseSource(), "ADOCON");
    EXPECT_EQ(db.QBConn()->DBConnectionString(), scratch.ConnectionString());

    const auto conn = db.DatabaseConnection();
    ASSERT_NE(conn, nullptr);
    // The shared accounting connection must hold the very same connection object, not a second one
    // opened from the same text.
    EXPECT_EQ(db.QBConn()->DBConnection(), conn);
    ASSERT_EQ(conn->State(), db::adStateOpen);

    // "check" is a reserved word on MySQL: the quoted name works in SQL text.
    std::string name = "Check";
    // QuoteTableName takes its argument by reference and lowers it in place, so a named string is
    // passed here; "Check" comes back as `check` in backticks.
    const std::string quoted = db.QuoteTableName(name);
    EXPECT_EQ(quoted, "`check`");
    conn->Execute("CREATE TABLE " + quoted + " (TxnID VARCHAR(36))");
    EXPECT_EQ(conn->Execute("INSERT INTO " + quoted + " (TxnID) VALUES (?)", {com::Variant("1-A")}),
              1);
    const auto rs = conn->OpenRecordset("SELECT COUNT(*) AS n FROM " + quoted);
    EXPECT_EQ(rs->Fields("n").Value().ToLong(), 1);

    EXPECT_EQ(db.CloseDatabase(), 0);
    // The test's own pointer keeps the connection object alive after CloseDatabase, so its closed
    // state can still be read.
    EXPECT_EQ(conn->State(), db::adStateClosed);
}

TEST(RkDatabaseMariaDb, RefusedLoginReachesTheCallerAndLeavesTheObjectUnopened) {
    const auto server = testing::MariaDbFromEnvironment();
    ASSERT_TRUE(server.has_value());
    // The driver name is spelled "MySQL" with its usual case because the database type is read
    // from it, and the last check expects that type even though the login fails.
    const std::string bad = "DRIVER={MySQL ODBC 8.0 Unicode Driver}; SERVER=" + server->host +
                            "; DATABASE=mysql; UID=" + server->user +
                            "; PWD=not-the-password; PORT=" + std::to_string(server->port) + ";";
    RkDatabase db;
    EXPECT_THROW(db.OpenDatabase(bad), com::ComError);
    EXPECT_FALSE(db.DatabaseOpened());
    EXPECT_EQ(db.DBType(), MySQL);
}

}  // namespace
}  // namespace corvalin::mirror
