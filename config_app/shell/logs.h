#pragma once
// The log model: the logs the configuration program shows (it never writes them) and the
// reading of their four line formats, chosen by the log's name without regard to case:
//
//   "CORVALIN"     engine log         time TAB status TAB source TAB text
//   "PELOROBJXDB"  mirror engine log  the same fields; a piece it cannot read ends the load
//   "QUICKBOOKS"   accounting SDK log "yyyymmdd.hhmmss" TAB type letter TAB code TAB source TAB
//   text other names    extension log      time TAB priority TAB status TAB source TAB text (cvLog)
//
// A file line ends at CR (a LF right after it belongs to the line end) and splits at every
// LF into pieces, so a LF-only file arrives as one line of pieces; an empty line gives no
// entry, an empty piece one. A missing or unreadable file gives no entries and no message.
//
// Thread: the window thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/ole_date.h"

namespace corvalin::engine {
class CVConfig;
}

namespace corvalin::config_app {

// LogEntry.Priority values.
enum LogPriority : int32_t {
    kPriorityNone = 0,
    kPriorityInfo = 1,
    kPriorityError = 2,
    kPriorityWarning = 3
};

struct LogEntry {
    com::OleDate DateTime;  // zero when the line's time stamp was not read
    int32_t Priority = kPriorityNone;
    std::string Source;
    std::string Desc;
};

// "Info", "Error", "Warning", or empty for none.
std::string PriorityWord(int32_t priority);

class Log {
  public:
    std::string Path;
    std::string OldPath;  // the previous copy; empty when the log has none
    std::string Name;
    std::vector<LogEntry> Entries;

    // Empties Entries and reads the file at Path into it. Never reports a failure.
    void Load();
    // The same from text, for a file already read.
    void LoadText(const std::string& text);
};

class Logs {
  public:
    // Registers the standard logs "QuickBooks", "Corvalin" and "PelorObjXDB" (in that order)
    // with the paths of the installation, the common data folder and `config`.
    void Init(engine::CVConfig& config);
    // Adds a log; a name already present (compared without case) raises 457 and adds nothing.
    std::shared_ptr<Log> Add(const std::string& name, const std::string& path,
                             const std::string& oldPath);
    // By name (without case); raises 5 when there is none.
    std::shared_ptr<Log> Item(const std::string& name) const;
    std::shared_ptr<Log> Item(long position) const;
    bool ItemExists(const std::string& name) const;
    long Count() const { return static_cast<long>(logs_.size()); }
    void Clear() { logs_.clear(); }
    auto begin() const { return logs_.begin(); }
    auto end() const { return logs_.end(); }

  private:
    std::vector<std::shared_ptr<Log>> logs_;
};

}  // namespace corvalin::config_app
