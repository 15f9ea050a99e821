#pragma once
// Date-times as OLE dates: days since 30 December 1899 as a double, the fraction being the
// time of day. 0 means "not set" throughout the system. Before the epoch the whole part
// counts days back and the fraction still counts forward from midnight (-1.25 is
// 29 December 1899 06:00), as the old runtime stored them.
//
// Civil conversions are proleptic Gregorian and locale-free; text forms are fixed (en-US
// General Date, ISO for qbXML). Plain value type, safe to copy between threads.
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace corvalin::com {

class OleDate {
  public:
    OleDate() = default;
    explicit OleDate(double value) : value_(value) {}

    double value() const { return value_; }
    bool IsSet() const { return value_ != 0.0; }

    // Builds a date from civil parts. Out-of-range parts carry over as the old DateSerial
    // and TimeSerial did (month 13 is January of the next year, day 0 the last day of the
    // previous month, second 60 the next minute).
    static OleDate FromCivil(int y, int mo, int d, int h = 0, int mi = 0, int s = 0);
    // Civil parts, the time rounded to the nearest second.
    void ToCivil(int& y, int& mo, int& d, int& h, int& mi, int& s) const;

    // Date arithmetic on the real time line (correct across the epoch).
    OleDate AddDays(double days) const;
    OleDate AddSeconds(double seconds) const;
    // Whole-day part and time-of-day part (both as OLE dates).
    OleDate DatePart() const;
    OleDate TimePart() const;
    // Position on a continuous time line in days (differs from value() only before the epoch).
    double Linear() const;
    static OleDate FromLinear(double days);

    // "M/D/YYYY h:mm:ss AM"; the date alone when there is no time of day, the time alone
    // when the date part is 0 (so 0 itself is "12:00:00 AM").
    std::string ToGeneralDate() const;
    std::string ToIsoDate() const;      // "YYYY-MM-DD"
    std::string ToIsoDateTime() const;  // "YYYY-MM-DDTHH:MM:SS"

    // Accepts "YYYY-MM-DD", "YYYY-MM-DDTHH:MM:SS" and "YYYY-MM-DD HH:MM:SS", optionally with
    // fractional seconds and a zone suffix ("Z", "-08:00"), which is ignored: qbXML times are
    // the company's local times. Returns nothing for anything else or an impossible date.
    static std::optional<OleDate> ParseIso(std::string_view text);

    friend bool operator==(OleDate a, OleDate b) { return a.value_ == b.value_; }
    friend std::partial_ordering operator<=>(OleDate a, OleDate b) {
        return a.Linear() <=> b.Linear();
    }

  private:
    double value_ = 0.0;
};

// Days in a month of the proleptic Gregorian calendar (0 for an invalid month).
int DaysInMonth(int year, int month);
bool IsValidCivilDate(int y, int mo, int d);

}  // namespace corvalin::com
