#pragma once
// A second account (`nobody`, through setpriv) beside the test's own: a folder every account
// can enter, holding copies of the programs (the build folder may be private) and the site's
// read-only "Corvalin.ini" beside them, and a data folder, runtime folder and configuration
// folder owned by `nobody`. The tests that use it need root and skip otherwise.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvalin::service::testing {

inline constexpr uid_t kNobody = 65534;

struct ProbeResult {
    int exitCode = -1;
    std::string output;
};

class SecondUserWorld {
  public:
    explicit SecondUserWorld(std::string ipcNamespace) : ns_(std::move(ipcNamespace)) {
        namespace fs = std::filesystem;
        char pattern[] = "/tmp/corvalin-second-user-XXXXXX";
        root_ = ::mkdtemp(pattern);
        fs::permissions(root_, fs::perms(0755));
        fs::create_directories(Bin());
        fs::copy_file(CVRUNNER_PATH, Bin() / "cvrunner");
        fs::copy_file(SECOND_USER_PROBE_PATH, Bin() / "second_user_probe");
        std::ofstream(SiteIni()) << "; the site's settings\n";
        fs::permissions(SiteIni(), fs::perms(0644));
        fs::permissions(Bin(), fs::perms(0755));
        for (const fs::path& own : {Data(), Runtime(), Config()}) fs::create_directories(own);
        for (const fs::path& own : {Data(), Runtime(), Config()}) {
            if (::chown(own.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "chown " << own;
        }
    }
    ~SecondUserWorld() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    SecondUserWorld(const SecondUserWorld&) = delete;
    SecondUserWorld& operator=(const SecondUserWorld&) = delete;

    // The command line that runs `program args...` as nobody with this world's environment.
    std::vector<std::string> AsNobody(const std::string& program,
                                      const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {"/usr/bin/setpriv",
                                         "--reuid=65534",
                                         "--regid=65534",
                                         "--clear-groups",
                                         "/usr/bin/env",
                                         "-i",
                                         "PATH=/usr/bin:/bin",
                                         "CORVALIN_IPC_NAMESPACE=" + ns_,
                                         "CORVALIN_COMMON_DATA=" + Data().string(),
                                         "XDG_RUNTIME_DIR=" + Runtime().string(),
                                         "XDG_CONFIG_HOME=" + Config().string(),
                                         "ASAN_OPTIONS=detect_leaks=0",
                                         (Bin() / program).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    ProbeResult Probe(const std::vector<std::string>& args) const {
        std::string command;
        for (const std::string& part : AsNobody("second_user_probe", args))
            command += "'" + part + "' ";  // our own paths and words: no quotes inside
        ProbeResult result;
        FILE* pipe = ::popen((command + "2>&1").c_str(), "r");
        if (!pipe) return result;
        std::array<char, 256> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) result.output += buffer.data();
        const int status = ::pclose(pipe);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    // The programs every account may run, and the site's INI file beside them (root's, 0644).
    std::filesystem::path Bin() const { return root_ / "bin"; }
    std::filesystem::path SiteIni() const { return Bin() / "Corvalin.ini"; }
    // Nobody's own data folder, where it may make files.
    std::filesystem::path Data() const { return root_ / "nobody-data"; }

  private:
    std::filesystem::path Runtime() const { return root_ / "nobody-run"; }
    std::filesystem::path Config() const { return root_ / "nobody-config"; }

    std::string ns_;
    std::filesystem::path root_;
};

}  // namespace corvalin::service::testing
