#pragma once
// The DateMacro values of the qbXML date filters ("ThisMonth", "LastFiscalYear", ...) as
// ranges of whole days relative to a given day. Weeks start on Sunday; fiscal years and
// fiscal quarters start in the company's first month of the fiscal year.
#include <optional>
#include <string_view>

#include "platform/com/ole_date.h"

namespace corvalin::company {

struct DayRange {
    // Inclusive bounds as OLE dates at midnight; an unset bound is open ("All").
    com::OleDate from;
    com::OleDate to;
};

// Nothing for a text that is not a DateMacro value.
std::optional<DayRange> ExpandDateMacro(std::string_view macro, com::OleDate today,
                                        int firstMonthFiscalYear);

}  // namespace corvalin::company
