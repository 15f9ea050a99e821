/*
 * Converts between OLE date values, civil date parts and text. Arithmetic and civil conversion go
 * through a continuous day line (Linear and FromLinear), because a stored value before the epoch
 * does not grow evenly with time. FromCivil and ToCivil join that line to day counts from 1970 by
 * way of kEpochDays. The text writers start from ToCivil, and ParseIso checks its parts before
 * handing them to FromCivil, which would carry bad ones over.
 */
#include "platform/com/ole_date.h"

#include <cmath>
#include <cstdio>

namespace corvalin::com {
namespace {

// Days from 1970-01-01 to a civil date (any month 1..12, any day, carried linearly).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March here, so a leap day falls at the end of its year and the month
    // formula need not know about it.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first: -1 gives era -1, not 0.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Inverse of DaysFromCivil. For z = 0: 719468 lies in era 4 with doe 135080, yoe 369 and doy 306;
// mp 10 is January, so the March-based year 1969 becomes 1970-01-01.
void CivilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// Comes to -25569.
const long long kEpochDays = DaysFromCivil(1899, 12, 30);

// Signs and blanks are refused, and out is left unchanged on failure.
bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

}  // namespace

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return kDays[month - 1];
}

// A bad month needs no test of its own: DaysInMonth gives 0, which no day can meet.
bool IsValidCivilDate(int y, int mo, int d) {
    return y >= 100 && y <= 9999 && d >= 1 && d <= DaysInMonth(y, mo);
}

// For -1.25 the whole part is -1 and the time 0.25, giving -0.75.
double OleDate::Linear() const {
    if (value_ >= 0) return value_;
    const double whole = std::trunc(value_);
    return whole + (whole - value_);
}

// floor keeps the time of day positive: -0.75 splits into -1 and 0.25, stored as -1.25.
OleDate OleDate::FromLinear(double days) {
    const double whole = std::floor(days);
    const double frac = days - whole;
    if (whole >= 0) return OleDate(days);
    return OleDate(whole - frac);
}

OleDate OleDate::FromCivil(int y, int mo, int d, int h, int mi, int s) {
    long long year = y;
    long long month0 = static_cast<long long>(mo) - 1;
    // Rounds down for negative months: month 0 gives month0 -1, so the year drops by one and the
    // next line yields 11, December.
    year += month0 >= 0 ? month0 / 12 : (month0 - 11) / 12;
    month0 = ((month0 % 12) + 12) % 12;
    // Counting from day 1 and adding d - 1 lets any day number carry, so day 0 is the last day of
    // the previous month.
    const long long days =
        DaysFromCivil(year, static_cast<unsigned>(month0 + 1), 1) + (d - 1) - kEpochDays;
    const long long secs = static_cast<long long>(h) * 3600 + static_cast<long long>(mi) * 60 + s;
    return FromLinear(static_cast<double>(days) + static_cast<double>(secs) / 86400.0);
}

void OleDate::ToCivil(int& y, int& mo, int& d, int& h, int& mi, int& s) const {
    const double lin = Linear();
    long long day = static_cast<long long>(std::floor(lin));
    long long secs = std::llround((lin - std::floor(lin)) * 86400.0);
    // Rounding can reach a full day: 1.999999 gives 86400 seconds, which must become midnight of
    // day 2, not hour 24.
    if (secs >= 86400) {
        ++day;
        secs -= 86400;
    }
    CivilFromDays(day + kEpochDays, y, mo, d);
    h = static_cast<int>(secs / 3600);
    mi = static_cast<int>(secs / 60 % 60);
    s = static_cast<int>(secs % 60);
}

OleDate OleDate::AddDays(double days) const {
    // Adding 0.5 to -1.25 must give -1.75, 18:00 the same day; adding to the stored value would
    // give -0.75, a time on the next day.
    return FromLinear(Linear() + days);
}

OleDate OleDate::AddSeconds(double seconds) const {
    return FromLinear(Linear() + seconds / 86400.0);
}

OleDate OleDate::DatePart() const {
    // trunc, not floor: -1.25 belongs to day -1, not -2.
    return OleDate(std::trunc(value_));
}

OleDate OleDate::TimePart() const {
    return OleDate(std::fabs(value_ - std::trunc(value_)));
}

std::string OleDate::ToGeneralDate() const {
    int y, mo, d, h, mi, s;
    ToCivil(y, mo, d, h, mi, s);
    // The second test catches a time that rounds up to midnight: 0.999999 has whole part 0 but
    // prints as 12/31/1899.
    const bool hasDate = std::trunc(value_) != 0.0 || (y != 1899 || mo != 12 || d != 30);
    const bool hasTime = h != 0 || mi != 0 || s != 0;
    char buf[64];
    std::string out;
    if (hasDate) {
        std::snprintf(buf, sizeof buf, "%d/%d/%d", mo, d, y);
        out = buf;
    }
    if (hasTime || !hasDate) {
        const int h12 = h % 12 == 0 ? 12 : h % 12;
        std::snprintf(buf, sizeof buf, "%d:%02d:%02d %s", h12, mi, s, h < 12 ? "AM" : "PM");
        if (!out.empty()) out += ' ';
        out += buf;
    }
    return out;
}

std::string OleDate::ToIsoDate() const {
    int y, mo, d, h, mi, s;
    ToCivil(y, mo, d, h, mi, s);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
    return buf;
}

std::string OleDate::ToIsoDateTime() const {
    int y, mo, d, h, mi, s;
    ToCivil(y, mo, d, h, mi, s);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, s);
    return buf;
}

std::optional<OleDate> OleDate::ParseIso(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    int y, mo, d, h = 0, mi = 0, s = 0;
    // The length test comes before t[4] and t[7] are read.
    if (!Digits(t, 0, 4, y) || t.size() < 10 || t[4] != '-' || !Digits(t, 5, 2, mo) ||
        t[7] != '-' || !Digits(t, 8, 2, d))
        return std::nullopt;
    if (!IsValidCivilDate(y, mo, d)) return std::nullopt;
    size_t pos = 10;
    double fraction = 0;
    if (pos < t.size()) {
        if (t[pos] != 'T' && t[pos] != ' ') return std::nullopt;
        if (!Digits(t, pos + 1, 2, h) || pos + 3 >= t.size() || t[pos + 3] != ':' ||
            !Digits(t, pos + 4, 2, mi))
            return std::nullopt;
        pos += 6;
        if (pos < t.size() && t[pos] == ':') {
            if (!Digits(t, pos + 1, 2, s)) return std::nullopt;
            pos += 3;
            if (pos < t.size() && t[pos] == '.') {
                double scale = 0.1;
                ++pos;
                const size_t start = pos;
                while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
                    fraction += (t[pos] - '0') * scale;
                    scale /= 10;
                    ++pos;
                }
                if (pos == start) return std::nullopt;
            }
        }
        // Hour 24 or second 60 is refused here, since FromCivil would silently carry it.
        if (h > 23 || mi > 59 || s > 59) return std::nullopt;
        if (pos < t.size()) {
            // Zone suffix: accepted and ignored.
            int zh, zm;
            // The exact length tests refuse text after the zone; +08, +0800 and +08:00 all pass.
            if (t.substr(pos) == "Z") {
            } else if ((t[pos] == '+' || t[pos] == '-') && Digits(t, pos + 1, 2, zh) &&
                       ((t.size() == pos + 6 && t[pos + 3] == ':' && Digits(t, pos + 4, 2, zm)) ||
                        (t.size() == pos + 5 && Digits(t, pos + 3, 2, zm)) ||
                        t.size() == pos + 3)) {
            } else {
                return std::nullopt;
            }
        }
    }
    OleDate date = FromCivil(y, mo, d, h, mi, s);
    // FromCivil takes whole seconds, so the fraction is added afterwards.
    if (fraction > 0) date = date.AddSeconds(fraction);
    return date;
}

}  // namespace corvalin::com
