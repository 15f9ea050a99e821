/*
 * Remembers each said problem as a (kind, path text) pair in one mutex-guarded set: reporting
 * inserts, clearing erases, and whether the set changed decides if anything is written.
 */
#include "engine/config/file_problems.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include "platform/accounting/log_writer.h"

namespace corvalin::engine {

namespace {

using Key = std::pair<FileProblem, std::string>;

std::mutex& ProblemsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::set<Key>& Said() {
    static std::set<Key> said;
    return said;
}

void Say(int32_t level, const std::string& text, accounting::LogWriter* log) {
    if (log) log->Write(level, text);
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
    std::fflush(stderr);
}

}  // namespace

bool ReportFileProblem(FileProblem kind, const std::filesystem::path& file, int32_t level,
                       const std::string& text, accounting::LogWriter* log) {
    {
        std::lock_guard lock(ProblemsMutex());
        // For a pair already present insert's second is false, so a repeat stays silent even with
        // another text or level.
        if (!Said().insert({kind, file.string()}).second) return false;
    }
    // The lock is released by now, so slow output does not keep the set locked.
    Say(level, text, log);
    return true;
}

bool ClearFileProblem(FileProblem kind, const std::filesystem::path& file, const std::string& text,
                      accounting::LogWriter* log) {
    {
        std::lock_guard lock(ProblemsMutex());
        // Zero erased means nothing was said before, so an ordinary success stays silent.
        if (Said().erase({kind, file.string()}) == 0) return false;
    }
    if (!text.empty()) Say(0, text, log);
    return true;
}

}  // namespace corvalin::engine
