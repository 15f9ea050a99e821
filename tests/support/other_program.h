#pragma once
// Another program working on a SQLite file at the same time as this process: a separate
// process (tests/support/other_sqlite_program.cpp) that opens the file with SQLite alone
// and runs the statements it is given, one at a time, until it is closed.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvalin::testing {

class OtherProgram {
  public:
    // Opens `file`; statements wait up to `busyTimeoutMs` for another session's lock.
    explicit OtherProgram(const std::filesystem::path& file, int busyTimeoutMs = 0);
    ~OtherProgram();  // closes the file, as Close does
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    struct Answer {
        bool ok = false;
        std::vector<std::string> rows;  // values joined by '|'
        std::string error;              // SQLite's message when not ok
    };
    // Runs one statement (one line of SQL) and waits for its answer.
    Answer Run(const std::string& sql);
    // The single value a query answered; "error: ..." when it failed.
    std::string Value(const std::string& sql);

    // Closes the file and waits for the program to end: its exit status (0 once the file
    // was closed), -1 when it had to be killed.
    int Close();
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int input_ = -1;          // the program's standard input
    FILE* output_ = nullptr;  // its standard output
};

}  // namespace corvalin::testing
