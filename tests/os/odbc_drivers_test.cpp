/*
 * Checks how the installed ODBC drivers are listed and how the MySQL one is picked, first on given
 * lists, then against a unixODBC configuration written to a temporary folder. The second test
 * passes its results from a forked child to the parent through a text file and the exit status.
 */
#include "platform/os/odbc_drivers.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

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
    // List order decides: "my mysql driver" stands before "MySQL ODBC 5.1 Driver" and wins. No
    // match gives an empty string.
    for (const Case& c : cases) EXPECT_EQ(FindMySqlDriver(c.names), c.expected);
}

TEST(OdbcDriversTest, ListsTheDriversUnixOdbcKnowsInFileOrder) {
    testing::TempDir dir;
    std::ofstream(dir.file("odbcinst.ini"))
        << "[SQLite3]\nDriver=libsqlite3odbc.so\n\n[Zeta mysql]\nDriver=libmaodbc.so\n\n"
           "[MySQL ODBC 8.0 Unicode Driver]\nDriver=libmaodbc.so\n";
    // unixODBC keeps the first configuration folder it sees for the life of the process, so
    // the lookup runs in a child that starts with this folder.
    const std::string out = dir.file("found.txt").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("ODBCSYSINI", dir.path().c_str(), 1);
        std::ofstream found(out);
        for (const std::string& name : OdbcDriverNames()) found << name << "\n";
        found << "mysql=" << FindMySqlDriver() << "\n";
        // _exit runs no destructors, so the stream is closed by hand; a failed write or close
        // leaves it bad and gives exit status 1.
        found.close();
        ::_exit(found ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // File order, not alphabetical: Zeta mysql precedes MySQL ODBC, so the lookup picks it.
    EXPECT_EQ(text, "SQLite3\nZeta mysql\nMySQL ODBC 8.0 Unicode Driver\nmysql=Zeta mysql\n");
}

}  // namespace
}  // namespace corvalin::os
