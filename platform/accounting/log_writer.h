#pragma once
// The log writer: appends one line per entry to a log file that several threads and
// processes may write at once (the engine log is shared by the configuration program, the
// runner and its workers).
//
// Line format (what the configuration program's log view reads):
//   "YYYY-MM-DD HH:MM:SS" TAB level TAB source TAB text CR LF
// The date fills characters 1-10 and the time characters 12-19 of the first field; the
// level is the caller's number in decimal (0 information, 1 warning, anything else an
// error, an error number as a rule). Tabs and line breaks inside the source or the text
// become " | ", so an entry is always one line.
//
// Concurrency: every write opens the file for appending, takes an exclusive flock, checks
// that the locked file is still the one at the path (a rotation by another writer may have
// moved it), writes the whole line in one write call and closes it again. Lines of
// concurrent writers therefore never interleave or get lost, in one process or several.
// One LogWriter object may be used from several threads.
//
// Rotation: when the file has grown beyond MaxKB kilobytes, the writer that notices it
// (under the lock) renames it to the path followed by "-old", replacing an older copy, and
// starts a new file. MaxKB 0 turns rotation off.
//
// A log file made here is its user's alone (mode 0600): logs name customers and amounts.
//
// Failures to write are swallowed: a log must never stop the work it records.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/com/clock.h"
#include "platform/com/ole_date.h"

namespace corvalin::accounting {

class LogWriter {
  public:
    // Default rotation threshold in kilobytes.
    static constexpr int32_t kDefaultMaxKB = 1024;

    LogWriter() = default;

    // Name of the component written into each line.
    std::string Source() const;
    void SetSource(std::string source);

    // The log file; empty (the default) means nothing is written.
    std::string FilePath() const;
    void SetFilePath(std::string path);

    int32_t MaxKB() const;
    void SetMaxKB(int32_t kilobytes);

    // Appends one entry. The folder of the file must exist; the file is created when
    // missing. Does nothing when the file path is empty.
    void Write(int32_t level, std::string_view text);

    // Empties the file (under the same lock as the writes). Nothing when the path is empty.
    void Clear();

    // The line Write would append at `when` (without the line end), for tests and readers.
    static std::string FormatLine(com::OleDate when, int32_t level, std::string_view source,
                                  std::string_view text);

  private:
    mutable std::mutex mutex_;  // guards the three settings below
    std::string source_;
    std::string filePath_;
    int32_t maxKB_ = kDefaultMaxKB;
};

}  // namespace corvalin::accounting
