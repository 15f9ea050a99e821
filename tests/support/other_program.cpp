/*
 * Runs a separate program on a database file and talks to it over two pipes, one line of SQL at a
 * time. Run() writes a statement and reads lines until one closes the answer, so the two sides
 * stay in step. Close() ends the program by closing its input, then waits for it and collects its
 * exit code.
 */
#include "tests/support/other_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace corvalin::testing {

OtherProgram::OtherProgram(const std::filesystem::path& file, int busyTimeoutMs) {
    int toChild[2];
    int fromChild[2];
    // O_CLOEXEC keeps the child from inheriting the original pipe ends. If it held the writing end
    // of its own input, it would not see that input end when Close() closes it. The copies made by
    // dup2 stay open.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::string program = OTHER_SQLITE_PROGRAM_PATH;
    std::string path = file.string();
    std::string timeout = std::to_string(busyTimeoutMs);
    char* argv[] = {program.data(), path.data(), timeout.data(), nullptr};
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ);
    // The parent's copies of the child's two ends are closed next; otherwise fgets in Run() would
    // wait on after the child had ended.
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = toChild[1];
    output_ = ::fdopen(fromChild[0], "r");
    if (spawned != 0) {
        // With no process to wait for, Close() just releases the pipes. It is called here because
        // the destructor does not run when a constructor throws.
        pid_ = -1;
        Close();
        throw std::runtime_error("the other program cannot be started");
    }
}

OtherProgram::~OtherProgram() {
    Close();
}

OtherProgram::Answer OtherProgram::Run(const std::string& sql) {
    Answer answer;
    const std::string line = sql + "\n";
    if (input_ < 0 || ::write(input_, line.data(), line.size()) != ssize_t(line.size())) {
        answer.error = "the other program is not running";
        return answer;
    }
    char buffer[4096];
    // Lines are rows until "ok" or "error: ...": "1", "2", "ok" gives two rows and success. A row
    // whose own text is "ok" would end the answer early.
    while (std::fgets(buffer, sizeof buffer, output_)) {
        std::string text(buffer);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (text == "ok") {
            answer.ok = true;
            return answer;
        }
        if (text.rfind("error: ", 0) == 0) {
            answer.error = text.substr(7);
            return answer;
        }
        answer.rows.push_back(text);
    }
    answer.error = "the other program ended";
    return answer;
}

std::string OtherProgram::Value(const std::string& sql) {
    const Answer answer = Run(sql);
    // The failure is returned as text so that it shows up in a test's comparison. No rows and an
    // empty value both give "".
    if (!answer.ok) return "error: " + answer.error;
    return answer.rows.empty() ? std::string() : answer.rows.front();
}

int OtherProgram::Close() {
    // Closing the input comes before the wait, since that is what tells the program to end. The
    // fields are reset on the way, so a second call, such as the destructor's, does nothing and
    // returns -1.
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    int result = -1;
    if (pid_ > 0) {
        // The end of its input closes the file; a program that hangs is killed.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                status = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Only a normal exit yields a code; a program ended by a signal, or killed above, gives
        // -1.
        result = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
    }
    // Closed after the wait, so the program can still write while it finishes.
    if (output_) std::fclose(output_);
    output_ = nullptr;
    return result;
}

}  // namespace corvalin::testing
