#pragma once
// cvLog: the small log file of an extension (named after the extension or after the task),
// kept in the "Dravenhollow/Corvalin/Logs" folder under the common data folder (the data
// folder override of Corvalin.ini does not move it). The file of a log named N is
// <folder>/N.Log; its moved-aside copy is <folder>/N.Log-old.
//
// One line per entry, five tab-separated fields, ended by CR LF:
//   "yyyy-mm-dd hh:mm:ss"  priority  status code  source  description
// with CR and LF inside the description each written as " | ". When an entry takes the file
// past MaxKB thousand bytes, the file (that entry included) is moved to the "-old" copy,
// replacing an older one, and the next entry starts a new file.
//
// Every entry opens and closes the file, so several objects, threads or processes may write
// one log. Writing, clearing and copying never raise: a failed entry is lost, a failed copy
// returns the empty text. Setting Name creates the log folder and the file when missing and
// raises the file system's error when it cannot.
//
// Belongs to one thread (no locking inside).
#include <cstdint>
#include <string>

#include "platform/com/variant.h"

namespace corvalin::engine {

enum cvLogEntryType : int32_t {
    cvLogEntryInfo = 0,
    cvLogEntryWarning = 1,
    cvLogEntryError = 2,
};

class cvLog {
  public:
    static constexpr int16_t kDefaultMaxKB = 200;

    int16_t MaxKB() const { return maxKB_; }
    void SetMaxKB(int16_t kilobytes) { maxKB_ = kilobytes; }

    // Stored and returned; nothing uses it.
    std::string SourceDefault;

    // The log's name after clean-up: each of \ / : * ? " < > | (and NUL) becomes a space.
    const std::string& Name() const { return name_; }
    // Cleans `name`, fixes Path and creates the file (and its folder) when missing; an
    // existing file keeps its content.
    void SetName(const std::string& name);
    // Whether a log of that name can have its file and its "-old" copy: the file system takes
    // file names of at most 255 bytes, so a longer name could never be logged to (and its
    // task never run). Names that name a log file are refused with this where they are typed.
    static bool NameFits(const std::string& name);
    // Full path of the log file; empty until Name has been set.
    const std::string& Path() const { return path_; }

    // Empties the file. Returns an empty variant.
    com::Variant Clear();
    // Appends one entry (see the top of this file). Nothing when Path is empty.
    void LogEntry(int32_t priority, int32_t statusCode, const std::string& description,
                  const std::string& source);
    // Copies the log, line by line with CR LF line ends, to `path` (its folders made when
    // missing, an old file replaced); returns `path`, or the empty text on any failure.
    std::string SaveAs(const std::string& path);

    // The folder of every cvLog: <common data>/Dravenhollow/Corvalin/Logs.
    static std::string LogFolder();
    // The name as SetName keeps it.
    static std::string CleanName(const std::string& name);
    // The line LogEntry writes for an entry at local time `when` (without the line end).
    static std::string FormatLine(com::OleDate when, int32_t priority, int32_t statusCode,
                                  const std::string& description, const std::string& source);

  private:
    int16_t maxKB_ = kDefaultMaxKB;
    std::string name_;
    std::string path_;
};

}  // namespace corvalin::engine
