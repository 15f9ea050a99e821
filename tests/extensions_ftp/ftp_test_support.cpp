/*
 * Starts the fixture FTP server as a child process for one test and provides the small file
 * helpers the tests use. The child gets its folder and login as arguments and reports its port as
 * a line on standard output, which the parent reads through a pipe. Construction blocks until that
 * line arrives, so the port is known before a test can ask for `host()`.
 */
#include "tests/extensions_ftp/ftp_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace corvalin::ftp::testing {

FtpServer::FtpServer(bool mlsd) : root_(dir_.path() / "root") {
    fs::create_directories(root_);
    const std::string script =
        (corvalin::testing::SourceDir() / "tests/fixtures/extensions_ftp/ftp_server.py").string();
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const std::string root = root_.string();
        // The system's interpreter, where pyftpdlib is installed, named by its whole path:
        // a bare "python3" is looked up on PATH for its library folders, and a Python
        // manager's folder first on PATH would lend it another installation's.
        execl("/usr/bin/python3", "/usr/bin/python3", script.c_str(), root.c_str(), kUser,
              kPassword, mlsd ? static_cast<char*>(nullptr) : "nomlsd",
              static_cast<char*>(nullptr));
        // Reached only if `execl` fails; `_exit` ends the child without running the exit handlers
        // and buffers copied from the test process.
        _exit(127);
    }
    // The parent's copy of the write end must go first: while it is open, the read below would
    // never see end of file if the child died silently.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    // An empty or non-numeric line gives 0, so a child that ended early is caught here too.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("the FTP test server did not start");
}

FtpServer::~FtpServer() {
    if (pid_ > 0) {
        // The wait lets the server end before `dir_`, destroyed after this body, removes its
        // folder.
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

std::string FtpServer::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string RefusingHost() {
    // A port the kernel handed out and that is closed again: nothing listens on it.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0) throw std::runtime_error("no socket for a free port");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    // Port 0 in the zeroed address lets the kernel choose; `getsockname` then writes the choice
    // back in network byte order.
    const bool bound = bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &length) == 0;
    close(probe);
    if (!bound) throw std::runtime_error("no free loopback port");
    return "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> FileNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting lets tests compare with literal lists.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace corvalin::ftp::testing
