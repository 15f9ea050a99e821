// The build installed as the README's "Installing" says, into a temporary prefix, then used
// as an ordinary user would: the programs' folder belongs to the installing account (root
// here), and `nobody` starts the configuration program and the runner from it with a home
// folder of its own. Switching accounts needs root; those tests are skipped otherwise.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/config/cv_config.h"
#include "engine/config/cv_database.h"
#include "engine/config/cv_task.h"
#include "engine/config/engine_state.h"
#include "platform/com/clock.h"
#include "platform/company/testing/company_generator.h"
#include "tests/engine_run/run_test_support.h"
#include "tests/service/service_test_env.h"

namespace corvalin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The standard output of a command line (our own paths and words: no quotes inside).
std::optional<std::string> Output(const std::vector<std::string>& argv) {
    std::string command;
    for (const std::string& part : argv) command += "'" + part + "' ";
    FILE* pipe = ::popen((command + "2>&1").c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string output;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
    if (::pclose(pipe) != 0) {
        ADD_FAILURE() << command << "\n" << output;
        return std::nullopt;
    }
    return output;
}

void ChownTree(const fs::path& root, uid_t uid) {
    if (::lchown(root.c_str(), uid, uid) != 0) ADD_FAILURE() << "chown " << root;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (::lchown(entry.path().c_str(), uid, uid) != 0) ADD_FAILURE() << "chown " << entry;
    }
}

std::set<std::string> FilesBelow(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        files.insert(fs::relative(entry.path(), root).string());
    return files;
}

// One installation for the whole suite: <world>/installer/.local is the prefix (the
// per-user route of the account that installs), <world>/user the home of `nobody`.
class InstallTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/corvalin-install-XXXXXX";
        world_ = new fs::path(::mkdtemp(pattern));
        fs::permissions(World(), fs::perms(0755));
        const fs::path log = World() / "install.log";
        const std::string command = std::string("'") + CORVALIN_CMAKE_COMMAND + "' --install '" +
                                    CORVALIN_BUILD_DIR + "' --prefix '" + Prefix().string() +
                                    "' >'" + log.string() + "' 2>&1";
        installed_ = std::system(command.c_str()) == 0;
        if (!installed_) installLog_ = new std::string(ReadText(log));
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(World(), ignored);
        delete world_;
        delete installLog_;
        world_ = nullptr;
        installLog_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(installed_) << (installLog_ ? *installLog_ : std::string());
    }

    static const fs::path& World() { return *world_; }
    static fs::path InstallerHome() { return World() / "installer"; }
    static fs::path Prefix() { return InstallerHome() / ".local"; }
    static fs::path ProgramFolder() { return Prefix() / "libexec" / "corvalin"; }

    static fs::path* world_;
    static bool installed_;
    static std::string* installLog_;
};

fs::path* InstallTest::world_ = nullptr;
bool InstallTest::installed_ = false;
std::string* InstallTest::installLog_ = nullptr;

TEST_F(InstallTest, PutsTheProgramsAndWhatTheyReadBesideEachOther) {
    for (const char* file :
         {"cvconfig", "cvrunner", "make-company", "qbxml", "Corvalin.ini", "help/index.html",
          "plugins/libcvftp.so", "plugins/cvftp.plugin", "AddIns/cvFTP.CVX"})
        EXPECT_TRUE(fs::is_regular_file(ProgramFolder() / file)) << file;
    for (const char* program : {"cvconfig", "cvrunner", "make-company", "qbxml"})
        EXPECT_EQ(fs::canonical(Prefix() / "bin" / program), ProgramFolder() / program);
    const std::string desktop = ReadText(Prefix() / "share" / "applications" / "cvconfig.desktop");
    EXPECT_NE(desktop.find("Exec=" + (ProgramFolder() / "cvconfig").string() + "\n"),
              std::string::npos)
        << "the desktop starts the program whatever its PATH:\n"
        << desktop;
}

// The README's first steps on the command line: a sample company made with the installed
// make-company, and its customers read back with the installed qbxml.
TEST_F(InstallTest, TheInstalledToolsMakeASampleCompanyAndAnswerItsQueries) {
    const fs::path folder = World() / "tools";
    fs::create_directories(folder);
    const fs::path company = folder / "sample.qbc";
    ASSERT_TRUE(Output({(Prefix() / "bin" / "make-company").string(), company.string(), "--size",
                        "60", "--name", "Sunrise Plumbing Supply"}));
    const fs::path request = folder / "customers.xml";
    std::ofstream(request) << "<?xml version=\"1.0\"?><?qbxml version=\"13.0\"?><QBXML>"
                              "<QBXMLMsgsRq onError=\"stopOnError\"><CustomerQueryRq>"
                              "<MaxReturned>2</MaxReturned></CustomerQueryRq></QBXMLMsgsRq>"
                              "</QBXML>";
    const auto answer =
        Output({(Prefix() / "bin" / "qbxml").string(), company.string(), request.string()});
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("<CustomerRet>"), std::string::npos) << *answer;
    EXPECT_NE(answer->find("statusCode=\"0\""), std::string::npos) << *answer;
}

// The unit folder is one systemd's user manager searches for the per-user prefix (~/.local)
// and, for /usr and /usr/local, the same folder below those prefixes.
TEST_F(InstallTest, TheUserUnitLandsWhereSystemdLooksForIt) {
    fs::path unit;
    for (const auto& entry : fs::recursive_directory_iterator(Prefix())) {
        if (entry.path().filename() == "cvrunner.service") unit = entry.path();
    }
    ASSERT_FALSE(unit.empty()) << "no unit installed";
    EXPECT_NE(ReadText(unit).find("ExecStart=" + (ProgramFolder() / "cvrunner").string() + "\n"),
              std::string::npos)
        << ReadText(unit);

    if (!fs::exists("/usr/bin/systemd-analyze")) GTEST_SKIP() << "no systemd-analyze here";
    const auto listed = Output({"/usr/bin/env", "-i", "HOME=" + InstallerHome().string(),
                                "/usr/bin/systemd-analyze", "--user", "unit-paths"});
    ASSERT_TRUE(listed);
    std::set<fs::path> searched;
    std::istringstream lines(*listed);
    for (std::string line; std::getline(lines, line);) searched.insert(fs::path(line));
    const fs::path relative = fs::relative(unit.parent_path(), Prefix());
    for (const fs::path& prefix : {Prefix(), fs::path("/usr/local"), fs::path("/usr")})
        EXPECT_TRUE(searched.count(prefix / relative)) << prefix / relative << " in\n" << *listed;

    // And the user manager takes the unit as written (its program included).
    const fs::path runtime = World() / "installer-run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms(0700));
    EXPECT_TRUE(Output({"/usr/bin/env", "-i", "PATH=/usr/bin:/bin",
                        "HOME=" + InstallerHome().string(), "XDG_RUNTIME_DIR=" + runtime.string(),
                        "/usr/bin/systemd-analyze", "--user", "verify", unit.string()}));
}

// `nobody` with a home of its own: the configuration program shows its main window and saves
// the configuration, and the runner runs the scheduled populate of a generated company.
TEST_F(InstallTest, AnOrdinaryUserRunsBothPrograms) {
    if (::geteuid() != 0) GTEST_SKIP() << "switching to another account needs root";
    const fs::path home = World() / "user";
    const fs::path runtime = World() / "user-run";
    const fs::path data = home / ".local" / "share" / "Dravenhollow" / "Corvalin";
    const fs::path company = home / "company.qbc";
    const fs::path mirror = home / "mirror.db";
    const std::set<std::string> installedFiles = FilesBelow(ProgramFolder());

    // The user's configuration, made here as the data folder's owner would: a daily populate
    // of the customers that is due now.
    fs::create_directories(home);
    fs::create_directories(runtime);
    {
        company::GeneratorOptions options;
        options.size = 120;
        company::GenerateCompany(company.string(), options);
        engine::testing::MakeMirror(mirror);
        ::setenv("CORVALIN_COMMON_DATA", (home / ".local" / "share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (World() / "installer-config").c_str(), 1);
        engine::SetEngineLibraryFolder(World() / "no-library");
        engine::ResetEngineState();
        engine::CVConfig config;
        config.StartupScreenDisabled = true;
        auto database = config.Databases()->Add("Mirror");
        database->SetDBTypeNumber(engine::cvDBTypeAccess);
        database->SetDBName(mirror.string());
        auto task = config.Tasks()->Add("Load");
        task->Operation = engine::cvOperPopulate;
        task->QBFile = company.string();
        task->DatabaseName = "Mirror";
        task->SetTables({"Customer"});
        task->RepeatUnits = engine::cvRptDaily;
        task->RepeatInterval = 1;
        task->StartTime = com::DefaultClock().Now().AddDays(-1);
        ASSERT_EQ(config.Save(), 0);
        engine::ResetEngineState();
        engine::SetEngineLibraryFolder({});
        ::unsetenv("CORVALIN_COMMON_DATA");
        ::setenv("XDG_CONFIG_HOME", (fs::path(CORVALIN_BUILD_DIR) / "test-config").c_str(), 1);
    }
    ChownTree(home, kNobody);
    ChownTree(runtime, kNobody);
    fs::permissions(runtime, fs::perms(0700));

    // Nothing of the caller's environment but what a session would give.
    const std::vector<std::string> environment = {
        "PATH=/usr/bin:/bin",
        "HOME=" + home.string(),
        "XDG_RUNTIME_DIR=" + runtime.string(),
        "CORVALIN_IPC_NAMESPACE=" + service::testing::UniqueIpcNamespace("install"),
        "QT_QPA_PLATFORM=offscreen",
        // Leak checks are the other suites' work; these programs end by signal.
        "ASAN_OPTIONS=detect_leaks=0",
    };
    // The program's own output goes to <world>/<program>.out, shown when a check fails.
    auto output = [&](const std::string& program) { return World() / (program + ".out"); };
    auto asNobody = [&](const std::string& program, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"/bin/sh",
                                         "-c",
                                         "exec \"$@\" >'" + output(program).string() + "' 2>&1",
                                         "sh",
                                         "/usr/bin/setpriv",
                                         "--reuid=65534",
                                         "--regid=65534",
                                         "--clear-groups",
                                         "/usr/bin/env",
                                         "-i"};
        argv.insert(argv.end(), environment.begin(), environment.end());
        argv.push_back((Prefix() / "bin" / program).string());
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    };
    using service::testing::ChildProcess;
    using service::testing::WaitFor;
    auto inode = [](const fs::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };

    {
        // The first activation saves the configuration (a new file replaces the old one).
        const ino_t before = inode(data / "CVConfig.xml");
        ChildProcess program(asNobody("cvconfig", {}), {});
        ASSERT_TRUE(program.Spawned());
        EXPECT_TRUE(WaitFor([&] { return inode(data / "CVConfig.xml") != before; }, 30s))
            << "the configuration program did not start; its log:\n"
            << ReadText(data / "Logs" / "Corvalin.Log") << "its output:\n"
            << ReadText(output("cvconfig"));
        program.Signal(SIGTERM);
        program.WaitExit(10s);
    }
    EXPECT_NE(ReadText(data / "CVConfig.xml").find("<Task Name = \"Load\">"), std::string::npos)
        << "the saved configuration still holds the task";

    const fs::path log = data / "Logs" / "Corvalin.Log";
    auto ended = [&] {
        for (const auto& line : engine::testing::ReadLog(log)) {
            if (line.source == "WorkTracker" && (line.text == "WorkDone" || line.level == -1))
                return true;
        }
        return false;
    };
    {
        ChildProcess runner(asNobody("cvrunner", {"1"}), {});
        ASSERT_TRUE(runner.Spawned());
        EXPECT_TRUE(WaitFor(ended, 60s)) << ReadText(log) << ReadText(output("cvrunner"));
        runner.Signal(SIGTERM);
        EXPECT_EQ(runner.WaitExit(30s), 0) << ReadText(log) << ReadText(output("cvrunner"));
    }
    EXPECT_TRUE(
        engine::testing::Contains(engine::testing::LogTexts(log, "WorkTracker"), "WorkDone"))
        << ReadText(log);
    EXPECT_GT(engine::testing::RowsOf(mirror.string(), "Customer"), 0);

    EXPECT_TRUE(fs::is_regular_file(home / ".config" / "Corvalin" / "Corvalin.ini"))
        << "the user's own settings file";
    EXPECT_EQ(FilesBelow(ProgramFolder()), installedFiles) << "nothing written beside the programs";
}

}  // namespace
}  // namespace corvalin
