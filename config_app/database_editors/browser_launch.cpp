/*
 * Spawns the browser as a child process and hands it the connection string, either as an argument
 * or through a pipe on its standard input. The command is built first, then the pipe if one is
 * needed, then the process. Two detached threads finish the work after the caller has returned:
 * one writes the string and closes the pipe, the other waits for the child's exit. Failures up to
 * the spawn are raised to the caller; later ones in the threads are not reported.
 */
#include "config_app/database_editors/browser_launch.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "config_app/database_editors/editor_context.h"
#include "engine/config/cv_database.h"
#include "platform/com/com_error.h"

extern char** environ;

namespace corvalin::config_app {

BrowserCommand MakeBrowserCommand(const std::string& connectionString) {
    BrowserCommand command;
    command.arguments.push_back("/CONNECT");
    if (engine::ConnectionStringHasPassword(connectionString)) {
        command.arguments.push_back("-");
        command.connectionOnStdin = true;
    } else {
        command.arguments.push_back(connectionString);
    }
    return command;
}

void StartBrowser(const std::filesystem::path& program, const std::string& connectionString) {
    std::error_code ec;
    // The error_code overload reports a missing or unreadable path as false instead of throwing a
    // filesystem error.
    if (!std::filesystem::is_regular_file(program, ec)) {
        com::RaiseError(com::err::kFileNotFound, kProgramTitle,
                        "The database browser " + program.string() + " was not found.");
    }
    BrowserCommand command = MakeBrowserCommand(connectionString);

    int pipeEnds[2] = {-1, -1};
    // Close-on-exec keeps both original ends out of the browser. If it inherited the write end, it
    // would never see end of input on its own pipe.
    if (command.connectionOnStdin && pipe2(pipeEnds, O_CLOEXEC) != 0) {
        com::RaiseError(com::err::kPathFileAccessError, kProgramTitle, std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 0 does not carry the close-on-exec flag, so it survives into the
    // browser.
    if (command.connectionOnStdin) posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);

    std::string programText = program.string();
    std::vector<char*> argv;
    argv.push_back(programText.data());
    // These pointers lead into programText and command.arguments, so both must stay alive and
    // unchanged until the spawn call returns.
    for (auto& a : command.arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, programText.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its read end so that the child holds the only one; once the browser
    // exits, a pending write then fails instead of waiting forever.
    if (command.connectionOnStdin) close(pipeEnds[0]);
    // posix_spawn returns the error number itself, so rc and not errno goes into the message.
    if (rc != 0) {
        if (command.connectionOnStdin) close(pipeEnds[1]);
        com::RaiseError(
            com::err::kFileNotFound, kProgramTitle,
            "The database browser could not be started: " + std::string(std::strerror(rc)));
    }
    if (command.connectionOnStdin) {
        int writeEnd = pipeEnds[1];
        // The thread takes its own copy of the text, because it may outlive this call and the
        // caller's string.
        std::string text = connectionString + "\n";
        // Written from a thread of its own, so a browser that reads late never blocks the window.
        std::thread([writeEnd, text = std::move(text)]() {
            // A browser that exits unread gives EPIPE here, not a signal to the program.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            // The mask applies to this thread alone; the rest of the program keeps its handling of
            // the signal.
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            size_t done = 0;
            while (done < text.size()) {
                // A write may take only part of the text, so the loop goes on from the count
                // already done.
                ssize_t n = write(writeEnd, text.data() + done, text.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += size_t(n);
            }
            // Closing the last write end is what gives the browser end of input.
            close(writeEnd);
        }).detach();
    }
    // Collects the browser's exit so it leaves no zombie behind.
    std::thread([pid]() {
        int status = 0;
        // Repeats only when a signal interrupted the wait; any other result ends the thread.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace corvalin::config_app
