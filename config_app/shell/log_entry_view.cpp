/*
 * Keeps a position in a shared log, counted from 1, and copies the entry there into display texts
 * whenever it moves.
 */
#include "config_app/shell/log_entry_view.h"

#include "config_app/shell/panes.h"

namespace corvalin::config_app {

LogEntryViewPresenter::LogEntryViewPresenter(std::shared_ptr<Log> log, int index)
    : log_(std::move(log)), current_(index + 1) {
    Show();
}

void LogEntryViewPresenter::Previous() {
    if (current_ <= 1) return;
    --current_;
    Show();
}

void LogEntryViewPresenter::Next() {
    if (current_ >= static_cast<int>(log_->Entries.size())) return;
    ++current_;
    Show();
}

void LogEntryViewPresenter::Show() {
    // The log may have been reloaded with fewer entries since; the texts then stay as they were
    // instead of reading past the end.
    if (current_ < 1 || current_ > static_cast<int>(log_->Entries.size())) return;
    const LogEntry& entry = log_->Entries[static_cast<size_t>(current_ - 1)];
    DateText = FormatDate(entry.DateTime);
    TimeText = FormatTime(entry.DateTime);
    TypeText = PriorityWord(entry.Priority);
    SourceText = entry.Source;
    DescText = entry.Desc;
}

}  // namespace corvalin::config_app
