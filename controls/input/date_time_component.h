#pragma once
// The date keeper inside the date entry control: it holds one date as "yyyymmdd" text,
// renders it as display text ("M/D/YYYY"), sets its month and day, knows the day of the
// week, does month and day arithmetic and opens a pop-up calendar.
//
// The date is always a real date between 1 January 100 and 31 December 9999; a change
// that would leave that range, or name a month or day that does not exist, fails with
// ComError 380 "Invalid property value" and leaves the date as it was.
//
// A new component holds 9 February 2004.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/ole_date.h"

namespace corvalin::controls {

inline constexpr int32_t kErrInvalidPropertyValue = 380;

class DateTimeComponent {
  public:
    // Action value that opens the pop-up calendar.
    static constexpr int kActionPopUpCalendar = 7;
    // Shows the calendar at the given date; the chosen date, or nothing when the user
    // closed it without choosing.
    using CalendarHandler = std::function<std::optional<com::OleDate>(com::OleDate current)>;

    DateTimeComponent() = default;

    // The display text of the date.
    std::string Text() const;
    // A text that reads as a date sets the date; any other text leaves the date alone.
    void SetText(std::string_view text);

    // The date as "yyyymmdd".
    std::string DateValue() const;
    void SetDateValue(std::string_view yyyymmdd);

    int Year() const { return year_; }
    int Month() const { return month_; }
    // Keeps the year; a day beyond the new month's last day becomes its last day.
    void SetMonth(int month);
    int Day() const { return day_; }
    void SetDay(int day);
    // 1 for Sunday, the first day of the week, to 7 for Saturday.
    int WeekDay() const;

    // 7 opens the pop-up calendar; a chosen date becomes the date. Other values do nothing.
    void SetAction(int action);
    void SetCalendarHandler(CalendarHandler handler) { calendar_ = std::move(handler); }

    // The date `date` ("yyyymmdd") moved by `months` and then `days` (negative to go back),
    // as "yyyymmdd"; moving by months keeps the day, or takes the month's last day when the
    // day does not exist there. `reserved` is always 0.
    std::string DateCalc(std::string_view date, int months, int days, int reserved = 0) const;

    com::OleDate Date() const;
    void SetDate(com::OleDate date);

    // "yyyymmdd" of a date's calendar day.
    static std::string FormatYyyymmdd(com::OleDate date);

  private:
    void Assign(int year, int month, int day);
    int year_ = 2004;
    int month_ = 2;
    int day_ = 9;
    CalendarHandler calendar_;
};

}  // namespace corvalin::controls
