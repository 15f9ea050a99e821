#pragma once
// What the FTP extension's tests share: a private FTP server on loopback (the fixture
// script tests/fixtures/extensions_ftp/ftp_server.py, one per test) and a run-time context
// that records the run's log lines and status events.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/run/cv_run_time.h"
#include "tests/support/temp_dir.h"

namespace corvalin::ftp::testing {

inline constexpr const char* kUser = "tester";
inline constexpr const char* kPassword = "s3cret&<pw";

class FtpServer {
  public:
    // Serves a fresh folder `root()`; without `mlsd` the server lists with LIST alone.
    explicit FtpServer(bool mlsd = true);
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    const std::filesystem::path& root() const { return root_; }
    int port() const { return port_; }
    // "127.0.0.1:<port>", the host text of the parameters.
    std::string host() const;

  private:
    corvalin::testing::TempDir dir_;
    std::filesystem::path root_;
    int pid_ = -1;
    int port_ = 0;
};

// "127.0.0.1:<port>" of a loopback port that nothing listens on: a connection to it is
// refused at once.
std::string RefusingHost();

void WriteFile(const std::filesystem::path& path, const std::string& text);
std::string ReadFile(const std::filesystem::path& path);
// The names of the regular files of a folder, sorted.
std::vector<std::string> FileNames(const std::filesystem::path& folder);

struct LogLine {
    int32_t priority;
    int32_t statusCode;
    std::string message;
    bool operator==(const LogLine&) const = default;
};

struct StatusCall {
    std::string message;
    int32_t current;
    int32_t total;
    bool operator==(const StatusCall&) const = default;
};

class RecordingRunTime : public engine::CVRunTime {
  public:
    std::string taskName = "Nightly FTP";
    std::vector<LogLine> lines;
    std::vector<StatusCall> statuses;
    // The status call (1-based) answered with a cancel request; 0 for none.
    int cancelAt = 0;

    std::string TaskName() const override { return taskName; }
    void LogEntry(int32_t Priority, int32_t StatusCode, const std::string& Message) override {
        lines.push_back({Priority, StatusCode, Message});
    }
    void RaiseStatusEvent(const std::string& Message, int32_t RecordCount, int32_t TotalRecords,
                          bool& CancelRet) override {
        statuses.push_back({Message, RecordCount, TotalRecords});
        if (static_cast<int>(statuses.size()) == cancelAt) CancelRet = true;
    }
};

}  // namespace corvalin::ftp::testing
