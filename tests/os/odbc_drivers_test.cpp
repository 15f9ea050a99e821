#include "platform/os/odbc_drivers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace corvalin::os {
namespace {

TEST(OdbcDriversTest, MySqlDriverIsTheFirstNameContainingMySqlInAnyCase) {
    struct Case {
        std::vector<std::string> names;
        std::string expected;
    } cases[] = {
        {{"MariaDB Unicode", "MySQL ODBC 8.0 Unicode Driver"}, "MySQL ODBC 8.0 Unicode Driver"},
        {{"FreeTDS", "my mysql driver", "MySQL ODBC 5.1 Driver"}, "my mysql driver"},
        {{"SQLite3", "FreeTDS", "MariaDB"}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FindMySqlDriver(c.names), c.expected);
}

TEST(OdbcDriversTest, ListsTheDriversUnixOdbcKnowsInFileOrder) {
    testing::TempDir dir;
    std::ofstream(dir.file("odbcinst.ini"))
        << "[SQLite3]\nDriver=libsqlite3odbc.so\n\n[Zeta mysql]\nDriver=libmaodbc.so\n\n"
           "[MySQL ODBC 8.0 Unicode Driver]\nDriver=libmaodbc.so\n";
    const char* old = std::getenv("ODBCSYSINI");
    std::string saved = old ? old : "";
    ::setenv("ODBCSYSINI", dir.path().c_str(), 1);
    std::vector<std::string> names = OdbcDriverNames();
    std::string mysql = FindMySqlDriver();
    if (old)
        ::setenv("ODBCSYSINI", saved.c_str(), 1);
    else
        ::unsetenv("ODBCSYSINI");
    EXPECT_EQ(names,
              (std::vector<std::string>{"SQLite3", "Zeta mysql", "MySQL ODBC 8.0 Unicode Driver"}));
    EXPECT_EQ(mysql, "Zeta mysql");
}

}  // namespace
}  // namespace corvalin::os
