#pragma once
// Listing and ending the user's own processes by program name, for the scheduler's
// connection watchdog. Reads /proc; only processes of the calling user are listed or
// touched, and the calling process never.
//
// A process's program names are the file name of its executable (/proc/<pid>/exe) and the
// last part of its first argument, split at "/" or "\" (a Windows program run through a
// compatibility layer shows its own name there only), or its short name (comm) when
// neither can be read.
#include <sys/types.h>
#include <string>
#include <string_view>
#include <vector>

namespace corvalin::engine {

struct ProcessEntry {
    pid_t pid = 0;
    std::vector<std::string> names;
};

// The calling user's processes other than the caller, in /proc order.
std::vector<ProcessEntry> ListOwnProcesses();

// Ends (SIGKILL, as a forced termination) every listed process one of whose names ends with
// `programName`, compared without letter case. An empty name does nothing. Failures to end
// a process are passed over. Returns the number of processes signalled.
int KillProcess(std::string_view programName);

}  // namespace corvalin::engine
