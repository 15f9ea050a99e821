#pragma once
// Data files that cannot be read or written (the configuration file, the task status file)
// stop part of the work until the user mends them, while the rest goes on. Each such problem
// is said once per process, in the engine log and on standard error (where the service
// manager keeps what a runner says), and said again only after it has gone away.
//
//   ReportFileProblem(FileProblem::StatusWrite, path, error, "Task status file ...", log);
//   ... later, when a write works again ...
//   ClearFileProblem(FileProblem::StatusWrite, path, "Task status file ... written again", log);
//
// Thread safety: any thread; the memory of what was said is the process's.
#include <cstdint>
#include <filesystem>
#include <string>

namespace corvalin::accounting {
class LogWriter;
}

namespace corvalin::engine {

enum class FileProblem {
    ConfigurationRead,
    ConfigurationEntries,  // entries of a configuration read otherwise whole that are left out
    StatusRead,
    StatusWrite,
};

// Says `text` in `log` (when given) at `level` and on standard error, unless the problem of
// this kind and file was said already and has not gone away. True when it was said now.
bool ReportFileProblem(FileProblem kind, const std::filesystem::path& file, int32_t level,
                       const std::string& text, accounting::LogWriter* log);

// The problem of this kind and file has gone away: when it had been said, `text` (when not
// empty) is said the same way at level 0, and true is returned.
bool ClearFileProblem(FileProblem kind, const std::filesystem::path& file, const std::string& text,
                      accounting::LogWriter* log);

}  // namespace corvalin::engine
