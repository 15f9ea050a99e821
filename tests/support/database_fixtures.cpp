/*
 * Finds a MariaDB server through the environment or the fixture's file and writes its details into
 * ODBC connection strings; it also makes SQLite desktop files and inspects them. ScratchMariaDb
 * goes through MariaDbConnectionString, which looks the server up afresh on each call, so the
 * settings must stay the same from the creation of a database to its drop. PrivateMariaDbServer
 * does not consult those settings: it runs a script in its own temporary folder and reads back the
 * details and process number left there.
 */
#include "tests/support/database_fixtures.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "platform/db/dao_database.h"
#include "platform/db/desktop_file.h"

namespace corvalin::testing {
namespace {

std::optional<std::string> Env(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to nothing counts as unset, so an empty CORVALIN_MARIADB_HOST still leads to
    // the fixture's file.
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

std::filesystem::path FixtureFile() {
    std::filesystem::path binary = Env("CORVALIN_BINARY_DIR").value_or("");
    return binary / "mariadb-fixture" / "connection.env";
}

}  // namespace

std::optional<MariaDbServer> MariaDbFromEnvironment() {
    MariaDbServer server;
    // The host alone decides: once it is set the file is not read, and missing details take the
    // defaults given here rather than the file's values.
    if (auto host = Env("CORVALIN_MARIADB_HOST")) {
        server.host = *host;
        server.port = std::atoi(Env("CORVALIN_MARIADB_PORT").value_or("3306").c_str());
        server.user = Env("CORVALIN_MARIADB_USER").value_or("");
        server.password = Env("CORVALIN_MARIADB_PASSWORD").value_or("");
        return server;
    }
    std::ifstream in(FixtureFile());
    if (!in) return std::nullopt;
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The split is at the first "=", so a value may hold more of them: "password=a=b" gives
        // the key "password" and the value "a=b". Blanks are not trimmed.
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "host") server.host = value;
        if (key == "port") server.port = std::atoi(value.c_str());
        if (key == "user") server.user = value;
        if (key == "password") server.password = value;
    }
    // A file without a host or a usable port counts as no server. atoi gives 0 for text that is no
    // number, the same as a port line that is missing.
    if (server.host.empty() || server.port == 0) return std::nullopt;
    return server;
}

std::optional<std::string> MariaDbConnectionString(const std::string& database) {
    auto server = MariaDbFromEnvironment();
    if (!server) return std::nullopt;
    return "DRIVER={MySQL ODBC 8.0 Unicode Driver}; SERVER=" + server->host +
           "; DATABASE=" + database + "; UID=" + server->user + ";PWD=" + server->password +
           "; PORT=" + std::to_string(server->port) + "; OPTION=3;";
}

namespace {

std::string FixtureScript() {
    return (SourceDir() / "tests" / "support" / "mariadb_fixture.sh").string();
}

}  // namespace

PrivateMariaDbServer::PrivateMariaDbServer(const std::string& serverOptions) {
    const std::string folder = dir_.path().string();
    // The options are the test's own words, never outside input.
    const std::string start = "CORVALIN_MARIADB_SERVER_OPTIONS='" + serverOptions + "' bash '" +
                              FixtureScript() + "' start '" + folder + "' >/dev/null";
    // std::system returns only when the script has ended, so the two files below are read after
    // the start has reported success.
    if (std::system(start.c_str()) != 0) {
        throw std::runtime_error("A private MariaDB server could not be started in " + folder);
    }
    std::ifstream in(dir_.path() / "connection.env");
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "host") server_.host = value;
        if (key == "port") server_.port = std::atoi(value.c_str());
        if (key == "user") server_.user = value;
        if (key == "password") server_.password = value;
    }
    std::ifstream pid(dir_.path() / "mariadbd.pid");
    pid >> pid_;
    // Both are needed later: the port for connection strings, the process number for signals. A
    // number of 0 or less would make kill() address a group of processes instead of one.
    if (server_.port == 0 || pid_ <= 0) {
        throw std::runtime_error("The private MariaDB server in " + folder + " left no details");
    }
}

PrivateMariaDbServer::~PrivateMariaDbServer() {
    // A test may have frozen the server with SIGSTOP, and a stopped process cannot carry out an
    // orderly shutdown, so it is resumed before the script asks it to end.
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    const std::string stop =
        "bash '" + FixtureScript() + "' stop '" + dir_.path().string() + "' >/dev/null 2>&1";
    if (std::system(stop.c_str()) != 0) {
        // The folder goes with the test all the same.
    }
}

std::string PrivateMariaDbServer::ConnectionString(const std::string& database) const {
    return "DRIVER={MySQL ODBC 8.0 Unicode Driver}; SERVER=" + server_.host +
           "; DATABASE=" + database + "; UID=" + server_.user + ";PWD=" + server_.password +
           "; PORT=" + std::to_string(server_.port) + "; OPTION=3;";
}

ScratchMariaDb::ScratchMariaDb() {
    // Connects with no database named, since the one wanted does not exist yet.
    auto admin = MariaDbConnectionString("");
    if (!admin) {
        throw std::runtime_error(
            "No MariaDB server: run the tests through ctest (fixture \"mariadb\") or set "
            "CORVALIN_MARIADB_HOST. Expected " +
            FixtureFile().string());
    }
    static std::atomic<int> counter{0};
    std::random_device random;
    // Gives a name such as "corvalin_t4321_0_58213". The process number separates test programs
    // running at once, the counter separates objects within one program, and the random part helps
    // when a process number comes round again. Only letters, digits and underscores occur, so the
    // SQL needs no quotes around it.
    name_ = "corvalin_t" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
            std::to_string(random() % 100000);
    auto conn = std::make_shared<db::Connection>();
    try {
        conn->Open(*admin);
        conn->Execute("CREATE DATABASE " + name_ + " CHARACTER SET utf8mb4");
    } catch (const com::ComError& e) {
        throw std::runtime_error("Cannot create a test database on the MariaDB server: " +
                                 e.description);
    }
    connectionString_ = *MariaDbConnectionString(name_);
}

ScratchMariaDb::~ScratchMariaDb() {
    // An exception leaving a destructor would end the whole test program, so a failed drop is
    // swallowed.
    try {
        auto conn = std::make_shared<db::Connection>();
        conn->Open(*MariaDbConnectionString(""));
        conn->Execute("DROP DATABASE IF EXISTS " + name_);
    } catch (...) {
        // The server goes away with the fixture anyway.
    }
}

std::filesystem::path NewDesktopDatabase(const TempDir& dir, const std::string& name) {
    auto path = dir.file(name);
    // Closed at once, so the caller gets a file that this session no longer holds.
    db::dao::CreateDatabase(path)->Close();
    return path;
}

int DesktopJournalMode(const std::filesystem::path& path) {
    const auto head = db::ReadDesktopFileHead(path, 20);
    // Byte 18 of a SQLite header is the write version. Insisting on all 20 bytes keeps the index
    // in range for an empty or short file, which gives 0.
    return head && head->size() == 20 ? (*head)[18] : 0;
}

bool DesktopFileComesAlone(const std::filesystem::path& path, std::chrono::seconds timeout) {
    // The suffix goes after the whole name, as in "mirror.mdb-wal". An unreadable header gives
    // mode 0, which counts as not ready yet.
    const auto alone = [&] {
        for (const char* suffix : {"-wal", "-shm", "-journal"}) {
            if (std::filesystem::exists(path.string() + suffix)) return false;
        }
        return DesktopJournalMode(path) == 1;
    };
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The file is looked at before the clock, so even a timeout of zero gets one check.
    while (!alone()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace corvalin::testing
