#pragma once
// The date windows of a report task whose range is split into pieces of a fixed number of
// days: each window covers `chunkDays` + 1 calendar days from its start, the next one starts
// the day after the previous one ended, and the last one is cut at the report's to date, so
// every day of the range is in exactly one window (a one-day range is one window). A range
// whose from date is after its to date gives no window.
#include <cstdint>
#include <functional>

#include "platform/accounting/qb_report.h"

namespace corvalin::engine {

// Walks the windows of `report`'s loaded range: before each call of `save` the report's
// date macro is the custom one (25) and its from and to dates are the window's. `save`
// receives whether it is the first window and returns true to stop (a cancel). Requires
// chunkDays > 0.
void ForEachReportWindow(accounting::QBReport& report, int16_t chunkDays,
                         const std::function<bool(bool first)>& save);

}  // namespace corvalin::engine
