/*
 * Holds one date as year, month and day and converts it to and from display text, eight-digit text
 * and OLE dates. SetText and SetAction go through SetDate to SetDateValue, while SetMonth and
 * SetDay check their own part. Checks run before Assign, so a refused value leaves the held date
 * as it was.
 */
#include "controls/input/date_time_component.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/com/com_error.h"
#include "platform/com/convert.h"

namespace corvalin::controls {

namespace {

constexpr const char* kSource = "fpDateTime";

[[noreturn]] void Refuse(const std::string& what) {
    com::RaiseError(kErrInvalidPropertyValue, kSource, "Invalid property value: " + what);
}

bool InRange(int year, int month, int day) {
    return year >= 100 && year <= 9999 && com::IsValidCivilDate(year, month, day);
}

struct Ymd {
    int year, month, day;
};

// Demands exactly eight digits forming a real date from year 100 on; digits are checked first
// because `part` does no checking.
Ymd ParseYyyymmdd(std::string_view text) {
    if (text.size() != 8) Refuse(std::string(text));
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) Refuse(std::string(text));
    auto part = [&](size_t at, size_t len) {
        int v = 0;
        for (size_t i = at; i < at + len; ++i) v = v * 10 + (text[i] - '0');
        return v;
    };
    Ymd ymd{part(0, 4), part(4, 2), part(6, 2)};
    if (!InRange(ymd.year, ymd.month, ymd.day)) Refuse(std::string(text));
    return ymd;
}

std::string Yyyymmdd(int year, int month, int day) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", year, month, day);
    return buffer;
}

}  // namespace

std::string DateTimeComponent::Text() const {
    return std::to_string(month_) + "/" + std::to_string(day_) + "/" + std::to_string(year_);
}

// Text that does not parse is ignored and the old date stays.
void DateTimeComponent::SetText(std::string_view text) {
    if (auto date = com::ParseDate(text)) SetDate(*date);
}

std::string DateTimeComponent::DateValue() const {
    return Yyyymmdd(year_, month_, day_);
}

void DateTimeComponent::SetDateValue(std::string_view yyyymmdd) {
    Ymd ymd = ParseYyyymmdd(yyyymmdd);
    Assign(ymd.year, ymd.month, ymd.day);
}

void DateTimeComponent::SetMonth(int month) {
    if (month < 1 || month > 12) Refuse("Month " + std::to_string(month));
    // Shortens the day to fit the new month: 31 January set to month 4 becomes 30 April.
    int day = std::min(day_, com::DaysInMonth(year_, month));
    Assign(year_, month, day);
}

void DateTimeComponent::SetDay(int day) {
    if (day < 1 || day > com::DaysInMonth(year_, month_)) Refuse("Day " + std::to_string(day));
    Assign(year_, month_, day);
}

int DateTimeComponent::WeekDay() const {
    // 31 December 1899 (OLE day 1) was a Sunday.
    double serial = std::floor(com::OleDate::FromCivil(year_, month_, day_).Linear());
    long long offset = static_cast<long long>(serial) - 1;
    // The second modulo keeps days before 1899-12-31 in 0..6: serial 0 gives offset -1, then 6, so
    // the result is 7, Saturday.
    int weekday = static_cast<int>(((offset % 7) + 7) % 7);
    return weekday + 1;
}

// Does nothing for other actions or without a calendar; a calendar that returns no date leaves the
// old one.
void DateTimeComponent::SetAction(int action) {
    if (action != kActionPopUpCalendar || !calendar_) return;
    if (auto chosen = calendar_(Date())) SetDate(*chosen);
}

// Moves by months first, then days, without touching the held date. "20240131" plus one month and
// one day: index 24289 gives February 2024, the day is cut to 29, and the result is "20240301".
std::string DateTimeComponent::DateCalc(std::string_view date, int months, int days,
                                        int /*reserved*/) const {
    Ymd ymd = ParseYyyymmdd(date);
    long long monthIndex = static_cast<long long>(ymd.year) * 12 + (ymd.month - 1) + months;
    int year = static_cast<int>(monthIndex / 12);
    int month = static_cast<int>(monthIndex % 12) + 1;
    if (year < 100 || year > 9999) Refuse("date out of range");
    int day = std::min(ymd.day, com::DaysInMonth(year, month));
    com::OleDate moved = com::OleDate::FromCivil(year, month, day).AddDays(days);
    int y, mo, d, h, mi, s;
    moved.ToCivil(y, mo, d, h, mi, s);
    if (!InRange(y, mo, d)) Refuse("date out of range");
    return Yyyymmdd(y, mo, d);
}

com::OleDate DateTimeComponent::Date() const {
    return com::OleDate::FromCivil(year_, month_, day_);
}

void DateTimeComponent::SetDate(com::OleDate date) {
    SetDateValue(FormatYyyymmdd(date));
}

// Drops the time of day. The year limit keeps the result at eight characters; SetDateValue applies
// the stricter lower limit of 100.
std::string DateTimeComponent::FormatYyyymmdd(com::OleDate date) {
    int y, mo, d, h, mi, s;
    date.DatePart().ToCivil(y, mo, d, h, mi, s);
    if (y < 0 || y > 9999) Refuse("date out of range");
    return Yyyymmdd(y, mo, d);
}

// Stores without checking, so callers must pass a valid date.
void DateTimeComponent::Assign(int year, int month, int day) {
    year_ = year;
    month_ = month;
    day_ = day;
}

}  // namespace corvalin::controls
