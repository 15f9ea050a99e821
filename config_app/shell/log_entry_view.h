#pragma once
// LogEntryViewPresenter (the window "Event Properties"): one entry of a log with its date,
// time, type, source and description, stepping to the previous or next entry of the same
// log. It reads the entries as the explorer last loaded them.
#include <memory>
#include <string>

#include "config_app/shell/logs.h"

namespace corvalin::config_app {

class LogEntryViewPresenter {
  public:
    // `index` counts from 0 in file order.
    LogEntryViewPresenter(std::shared_ptr<Log> log, int index);

    void Previous();
    void Next();
    bool CanGoBack() const { return current_ > 1; }
    bool CanGoOn() const { return current_ < static_cast<int>(log_->Entries.size()); }
    // The entry number shown, from 1.
    int Current() const { return current_; }

    std::string DateText, TimeText, TypeText, SourceText, DescText;

  private:
    void Show();

    std::shared_ptr<Log> log_;
    int current_;
};

}  // namespace corvalin::config_app
