/*
 * Runs SQL for the layer along two paths: an ODBC statement handle, or a statement compiled on the
 * SQLite driver's own database handle. Prepare chooses the path by the statement's text, and each
 * later run checks through DirectFits that the compiled statement still suits the call, falling
 * back to the driver when it does not. Both paths settle one bind kind per parameter column with
 * the same rules, so a value is stored alike either way. Results come back through FetchResult,
 * which needs a statement that has run, or through ReadKept, and both share the text conversions
 * below. The statement text, the driver's prepared state and the bind buffers are kept between
 * calls, so the order of steps matters.
 */
#include "platform/db/statement.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>

#include <sqlite3.h>

#include "platform/com/com_error.h"
#include "platform/db/db_error.h"

namespace corvalin::db {
namespace {

enum class BindKind { Null, Long, Double, Decimal, Text, Timestamp };

// Picks the bind kind from the value's own type, not from the target column. An Empty value counts
// as Null, and a Boolean binds as the number 1 or 0. Combine then merges the kinds of all the rows
// of a batch.
BindKind KindOf(const com::Variant& v, bool datesAsText) {
    switch (v.type()) {
        case com::VarType::Empty:
        case com::VarType::Null:
            return BindKind::Null;
        case com::VarType::Integer:
        case com::VarType::Long:
        case com::VarType::Boolean:
            return BindKind::Long;
        case com::VarType::Double:
            return BindKind::Double;
        case com::VarType::Currency:
            return BindKind::Decimal;
        case com::VarType::Date:
            return datesAsText ? BindKind::Text : BindKind::Timestamp;
        case com::VarType::String:
            return BindKind::Text;
    }
    return BindKind::Text;
}

BindKind Combine(BindKind a, BindKind b) {
    if (a == BindKind::Null) return b;
    if (b == BindKind::Null || a == b) return a;
    if ((a == BindKind::Long && b == BindKind::Double) ||
        (a == BindKind::Double && b == BindKind::Long)) {
        return BindKind::Double;
    }
    return BindKind::Text;
}

// std::to_chars without a precision writes the fewest digits that read back as the same double, so
// 0.1 gives "0.1" and not a long tail of digits. The locale plays no part, and 64 characters are
// ample for any double in this form.
std::string ShortestDouble(double d) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}

// The text a value takes when it is bound as text.
std::string TextOf(const com::Variant& v) {
    switch (v.type()) {
        case com::VarType::Date:
            return DateText(v.ToDate());
        case com::VarType::Currency:
            return v.ToCurrency().ToString();
        case com::VarType::Boolean:
            // The same 1 and 0 that a Boolean takes when its column is bound as Long or Double, so
            // mixing it with texts in one batch does not change how it is stored.
            return v.ToBool() ? "1" : "0";
        case com::VarType::Double:
            return ShortestDouble(v.ToDouble());
        default:
            return v.ToString();
    }
}

std::optional<com::OleDate> ParseDateText(std::string_view text) {
    if (auto d = com::OleDate::ParseIso(text)) return d;
    // A time of day alone: "HH:MM:SS" (a TIME column).
    int h = 0, m = 0, s = 0;
    // The length is tested first, so that the two positions may be indexed. Anything after the
    // eighth character, such as a fraction of a second, is ignored.
    if (text.size() >= 8 && text[2] == ':' && text[5] == ':') {
        auto num = [&](size_t at, int& out) {
            return std::from_chars(text.data() + at, text.data() + at + 2, out).ec == std::errc();
        };
        if (num(0, h) && num(3, m) && num(6, s) && h < 24 && m < 60 && s < 60) {
            // A time alone becomes a fraction of a day: "06:00:00" is 21600 seconds, and 21600 /
            // 86400 is 0.25.
            return com::OleDate((h * 3600 + m * 60 + s) / 86400.0);
        }
    }
    return std::nullopt;
}

// Text read from a whole-number or Boolean column of a database with dynamic types.
com::Variant InterpretWholeNumber(const std::string& text, ValueKind kind) {
    // The trimmed view is used only for recognising the value. The interpretations are tried from
    // the narrowest to the widest: the words for a Boolean, a whole number, a real number, and at
    // last the text itself.
    std::string_view t = text;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    auto equalsNoCase = [&](std::string_view word) {
        return t.size() == word.size() &&
               std::equal(t.begin(), t.end(), word.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == b;
               });
    };
    if (kind == ValueKind::Boolean) {
        if (equalsNoCase("true")) return com::Variant(true);
        if (equalsNoCase("false")) return com::Variant(false);
    }
    long long whole = 0;
    // std::from_chars takes a leading minus but not a leading plus, so the plus is removed here.
    std::string_view digits = !t.empty() && t.front() == '+' ? t.substr(1) : t;
    auto res = std::from_chars(digits.data(), digits.data() + digits.size(), whole);
    // A Boolean column of a database with dynamic types may hold any number: only 0, 1 and
    // -1 are Booleans, another number is given as it is held (as text is), so that no reader
    // takes 2 or 0.5 for true.
    if (!digits.empty() && res.ec == std::errc() && res.ptr == digits.data() + digits.size()) {
        if (kind == ValueKind::Boolean && (whole == 0 || whole == 1 || whole == -1)) {
            return com::Variant(whole != 0);
        }
        // A number too wide for the small type is kept rather than cut: 40000 in a SmallInt column
        // comes back as the larger whole-number Variant below.
        if (kind == ValueKind::SmallInt && whole >= INT16_MIN && whole <= INT16_MAX) {
            return com::Variant(int16_t(whole));
        }
        return com::Variant(whole);
    }
    // Reached by fractions and by whole numbers beyond 64 bits. "9223372036854775808" is one more
    // than the largest signed 64-bit number, so the parse above fails and it is returned as a
    // Double.
    double d = 0;
    auto real = std::from_chars(digits.data(), digits.data() + digits.size(), d);
    if (!digits.empty() && real.ec == std::errc() && real.ptr == digits.data() + digits.size()) {
        // The Boolean rule again, for numbers written as reals: "1.0" is true, while "0.5" stays
        // the number 0.5.
        if (kind == ValueKind::Boolean && (d == 0 || d == 1 || d == -1)) {
            return com::Variant(d != 0);
        }
        return com::Variant(d);
    }
    // The text goes back as it was read, with its outer spaces, because the trimming above was
    // only for the tests.
    return com::Variant(text);
}

// Names the kinds whose stored text goes through InterpretWholeNumber in a database with dynamic
// types. ReadColumn and ReadKept both ask here, so a kind added to this list changes both reads
// together.
bool IsWholeNumber(ValueKind kind) {
    return kind == ValueKind::Boolean || kind == ValueKind::SmallInt || kind == ValueKind::Long ||
           kind == ValueKind::BigInt;
}

// Callers rely on this not returning: CoerceToColumn has no usable value once a conversion has
// failed. The message names the field, which the underlying conversion error does not know.
[[noreturn]] void ConversionError(const ColumnInfo& column, const std::string& why) {
    com::RaiseError(adErr::kConversion, "Field",
                    "Multiple-step operation generated errors. Check each status value. (field '" +
                        column.name + "': " + why + ")");
}

}  // namespace

// Gives "YYYY-MM-DD HH:MM:SS", always with the time, so a date without one ends in " 00:00:00".
// Both the driver path and the direct path take the text of a date from here, which keeps equal
// dates equal as stored text.
std::string DateText(const com::OleDate& date) {
    int y, mo, d, h, mi, s;
    date.ToCivil(y, mo, d, h, mi, s);
    if (y >= 0 && y <= 9999 && mo >= 0 && mo <= 99 && d >= 0 && d <= 99 && h >= 0 && h <= 99 &&
        mi >= 0 && mi <= 99 && s >= 0 && s <= 99) {
        // Every stored date goes through here: digits by hand rather than through printf.
        char buf[19];
        // Writes exactly two digits, which is why the ranges were checked first. The year goes in
        // as two pairs: 2024 is written as 20 and 24.
        auto two = [&](int at, int v) {
            buf[at] = char('0' + v / 10);
            buf[at + 1] = char('0' + v % 10);
        };
        two(0, y / 100);
        two(2, y % 100);
        buf[4] = '-';
        two(5, mo);
        buf[7] = '-';
        two(8, d);
        buf[10] = ' ';
        two(11, h);
        buf[13] = ':';
        two(14, mi);
        buf[16] = ':';
        two(17, s);
        return std::string(buf, sizeof buf);
    }
    // For a year below 0 or above 9999, which the fixed 19 characters cannot hold.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    return buf;
}

// Reads a decimal text into a whole number of ten-thousandths without passing through a double, so
// that money amounts stay exact. "12.3" becomes 123000. Returns nothing for empty text, for stray
// characters and for amounts outside the 64-bit range; the caller then decides what to show.
std::optional<com::Currency> ParseCurrency(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    // A number with an exponent, such as "1.5e2", goes through a double instead of the digit loop.
    // The whole text must be consumed, and an amount that FromDouble refuses becomes "no value"
    // here instead of an error.
    if (text.find_first_of("eE") != std::string_view::npos) {
        double d = 0;
        auto res = std::from_chars(text.data(), text.data() + text.size(), d);
        if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
        try {
            return com::Currency::FromDouble(d);
        } catch (const com::ComError&) {
            return std::nullopt;
        }
    }
    bool negative = false;
    size_t i = 0;
    if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
    __int128 scaled = 0;
    int decimals = 0;
    bool dot = false, any = false;
    // These two remember what the dropped decimals were worth, so that rounding can be decided
    // after the last digit without keeping them all.
    int roundDigit = -1;  // first dropped digit
    bool sticky = false;  // any non-zero digit after it
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.') {
            if (dot) return std::nullopt;
            dot = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        any = true;
        if (dot && decimals == 4) {
            if (roundDigit < 0) {
                roundDigit = c - '0';
            } else if (c != '0') {
                sticky = true;
            }
            continue;
        }
        scaled = scaled * 10 + (c - '0');
        if (dot) ++decimals;
        // Stops a long run of digits before the 128-bit number can overflow. The bound lies far
        // above the 64-bit range, so nothing that could still be accepted is refused, and it
        // leaves room for the four multiplications by ten that may follow.
        if (scaled > (__int128(1) << 80)) return std::nullopt;
    }
    // A sign or a dot without a digit, as in "-" or ".", is no amount.
    if (!any) return std::nullopt;
    // Fills up to four decimals: "12.3" arrives as 123 with one decimal and is multiplied by ten
    // three times, giving 123000.
    for (; decimals < 4; ++decimals) scaled *= 10;
    // Rounds half to even on the fifth decimal. "12.34565" holds 123456 with an exact half dropped
    // and stays at 123456, because that is even. "12.34575" holds 123457 and goes up to 123458.
    // "12.345651" is more than a half, as the sticky flag shows, and goes up to 123457.
    if (roundDigit > 5 || (roundDigit == 5 && (sticky || (scaled & 1)))) ++scaled;
    if (negative) scaled = -scaled;
    // Tested after the sign is applied, because the negative side reaches one step further:
    // "-922337203685477.5808" fits while the same amount without its sign does not.
    if (scaled > std::numeric_limits<int64_t>::max() ||
        scaled < std::numeric_limits<int64_t>::min()) {
        return std::nullopt;
    }
    return com::Currency{int64_t(scaled)};
}

// Turns a value into the type that the column's kind holds. Empty and Null both become Null for
// every kind. A conversion that the Variant refuses is raised again as adErr::kConversion with the
// field's name, so callers need to handle one error number only.
com::Variant CoerceToColumn(const com::Variant& value, const ColumnInfo& column) {
    if (value.IsEmpty() || value.IsNull()) return com::Variant::Null();
    try {
        switch (column.kind) {
            case ValueKind::Text:
                if (value.type() == com::VarType::String) return value;
                return com::Variant(value.ToString());
            case ValueKind::Boolean:
                return com::Variant(value.ToBool());
            case ValueKind::SmallInt:
                return com::Variant(value.ToInteger());
            case ValueKind::Long:
                return com::Variant(value.ToLong());
            case ValueKind::BigInt: {
                if (value.type() == com::VarType::Integer || value.type() == com::VarType::Long) {
                    return value;
                }
                // Anything that is not already a whole number passes through a double and is
                // rounded to the nearest one. In the default rounding mode a half goes to the even
                // neighbour, so 2.5 becomes 2.
                double d = std::nearbyint(value.ToDouble());
                // Keeps the cast below defined: the limit is a little under the largest 64-bit
                // number, about 9.223e18. Written as a negated "less than" so that a NaN, for
                // which every comparison is false, is refused too.
                if (!(std::fabs(d) < 9.2e18)) ConversionError(column, "out of range");
                return com::Variant(static_cast<long long>(d));
            }
            case ValueKind::Double:
                return com::Variant(value.ToDouble());
            case ValueKind::Currency:
                return com::Variant(value.ToCurrency());
            case ValueKind::Decimal:
                // A Currency is already an exact decimal and is left alone, since turning it into
                // a double could change its last digits.
                if (value.type() == com::VarType::Currency) return value;
                return com::Variant(value.ToDouble());
            case ValueKind::Date:
                return com::Variant(value.ToDate());
            case ValueKind::Binary:
                return value;
        }
    } catch (const com::ComError& e) {
        ConversionError(column, e.what());
    }
    return value;
}

// Reads one column of the row the driver is standing on. Numbers and bytes are fetched in their
// own C types where the column's type can be relied on; the other kinds come as text and are
// interpreted by ValueOfText. A database null gives a Null Variant, while an empty text stays an
// empty text.
com::Variant ReadColumn(SQLHSTMT h, SQLUSMALLINT index, const ColumnInfo& column,
                        const SqlDialect& dialect, const std::string& source) {
    auto fail = [&]() {
        auto diags = odbc::Diagnostics(SQL_HANDLE_STMT, h);
        DriverMessage m = diags.empty() ? DriverMessage{"HY000", 0, "The value could not be read."}
                                        : diags.front();
        com::RaiseError(dialect.ErrorNumber(m), source, dialect.Description(m));
    };
    auto readBytes = [&](SQLSMALLINT cType, bool& isNull) {
        std::string out;
        char buf[8192];
        // For character data the driver ends each piece with a NUL, which takes one byte of the
        // buffer and must not be copied into the result. Binary pieces have no terminator and may
        // fill it.
        const SQLLEN room = cType == SQL_C_CHAR ? SQLLEN(sizeof buf - 1) : SQLLEN(sizeof buf);
        isNull = false;
        for (;;) {
            SQLLEN ind = 0;
            SQLRETURN rc = SQLGetData(h, index, cType, buf, sizeof buf, &ind);
            if (rc == SQL_NO_DATA) break;
            if (!SQL_SUCCEEDED(rc)) fail();
            if (ind == SQL_NULL_DATA) {
                isNull = true;
                return out;
            }
            // The value did not fit, so the buffer is full and the next call continues where this
            // one stopped. A text of 10000 bytes arrives as 8191 bytes with a reported length of
            // 10000, then as 1809 bytes with a length that fits, which ends the loop.
            if (rc == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || ind > room)) {
                out.append(buf, size_t(room));
                continue;
            }
            out.append(buf, size_t(std::min(ind, room)));
            break;
        }
        return out;
    };

    // With dynamic types a numeric column may hold a word or a fraction, which a fetch as an
    // integer could not show faithfully. It is therefore fetched as text and interpreted here.
    if (IsWholeNumber(column.kind) && dialect.DynamicTypes()) {
        bool isNull = false;
        std::string text = readBytes(SQL_C_CHAR, isNull);
        if (isNull) return com::Variant::Null();
        return InterpretWholeNumber(text, column.kind);
    }
    switch (column.kind) {
        case ValueKind::Boolean:
        case ValueKind::SmallInt:
        case ValueKind::Long:
        case ValueKind::BigInt: {
            SQLBIGINT v = 0;
            SQLLEN ind = 0;
            if (!SQL_SUCCEEDED(SQLGetData(h, index, SQL_C_SBIGINT, &v, sizeof v, &ind))) fail();
            if (ind == SQL_NULL_DATA) return com::Variant::Null();
            if (column.kind == ValueKind::Boolean) return com::Variant(v != 0);
            if (column.kind == ValueKind::SmallInt && v >= INT16_MIN && v <= INT16_MAX) {
                return com::Variant(int16_t(v));
            }
            return com::Variant(static_cast<long long>(v));
        }
        case ValueKind::Double: {
            double v = 0;
            SQLLEN ind = 0;
            if (!SQL_SUCCEEDED(SQLGetData(h, index, SQL_C_DOUBLE, &v, sizeof v, &ind))) fail();
            if (ind == SQL_NULL_DATA) return com::Variant::Null();
            return com::Variant(v);
        }
        case ValueKind::Binary: {
            bool isNull = false;
            std::string bytes = readBytes(SQL_C_BINARY, isNull);
            if (isNull) return com::Variant::Null();
            return com::Variant(std::move(bytes));
        }
        default:
            break;
    }

    // Currency, Decimal, Date and Text values are all fetched as characters, so that decimals are
    // not rounded through a binary number on the way.
    bool isNull = false;
    std::string text = readBytes(SQL_C_CHAR, isNull);
    if (isNull) return com::Variant::Null();
    return ValueOfText(std::move(text), column);
}

// Interprets a value's text by the column's kind and never fails: text that does not parse is
// returned as text. ReadColumn uses it for values from the driver and ReadKept for values read
// from SQLite, so a change here reaches both.
com::Variant ValueOfText(std::string text, const ColumnInfo& column) {
    switch (column.kind) {
        case ValueKind::Currency:
            if (auto c = ParseCurrency(text)) return com::Variant(*c);
            return com::Variant(std::move(text));
        case ValueKind::Decimal: {
            double d = 0;
            std::string_view t = text;
            while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
            // As in InterpretWholeNumber, the plus sign has to go before std::from_chars sees the
            // text.
            if (!t.empty() && t.front() == '+') t.remove_prefix(1);
            auto res = std::from_chars(t.data(), t.data() + t.size(), d);
            // The number must take up the whole text, so "12 kg" stays a text and does not become
            // 12.
            if (!t.empty() && res.ec == std::errc() && res.ptr == t.data() + t.size()) {
                return com::Variant(d);
            }
            return com::Variant(std::move(text));
        }
        case ValueKind::Date: {
            // A zero date ("0000-00-00") names no day: like any other text that is no date
            // it is shown as it is, so that no reader takes it for a missing value.
            if (auto d = ParseDateText(text)) return com::Variant(*d);
            // Whatever the column holds (SQLite keeps any text): shown as it is.
            return com::Variant(std::move(text));
        }
        default:
            return com::Variant(std::move(text));
    }
}

// The connection, the dialect and the SQLite handle are only borrowed, and the dialect is kept by
// address, so all three must outlive the statement. A null SQLite handle means that everything
// goes through the driver.
Statement::Statement(SQLHDBC connection, const SqlDialect& dialect, int timeoutSeconds,
                     sqlite3* direct)
    : dbc_(connection), timeoutSeconds_(timeoutSeconds), dialect_(&dialect), direct_(direct) {
    // A statement that runs directly needs no driver handle; the others get theirs now, so
    // that a failure to make one shows where it always did.
    if (!direct_) Handle();
}

// Makes the driver's handle on first use, so a statement that only ever runs directly never
// allocates one. After Release it makes no new handle and returns the empty one. Callers fetch the
// handle here rather than from the member for that reason.
SQLHSTMT Statement::Handle() {
    if (!handle_ && !released_) {
        handle_ = odbc::Handle(SQL_HANDLE_STMT, dbc_);
        if (timeoutSeconds_ > 0) {
            // Not every driver supports a query time-out; the busy time-out covers SQLite.
            SQLSetStmtAttr(handle_.get(), SQL_ATTR_QUERY_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutSeconds_)), 0);
        }
    }
    return handle_.get();
}

// Turns the handle's diagnostics into an error in the dialect's terms. Call it straight after the
// failed ODBC call, before another call on the same handle replaces the diagnostics.
void Statement::Raise(const std::string& source) const {
    auto diags = odbc::Diagnostics(SQL_HANDLE_STMT, handle_.get());
    const DriverMessage* chosen = nullptr;
    for (const auto& d : diags) {
        // States of class 01 are warnings. A driver may list one before the real error, so the
        // first record of another class is preferred, and a warning is reported only when there is
        // nothing else.
        if (d.state.rfind("01", 0) != 0) {
            chosen = &d;
            break;
        }
    }
    if (!chosen && !diags.empty()) chosen = &diags.front();
    if (!chosen) {
        com::RaiseError(adErr::kGeneral, source, "The database driver reported an unknown error.");
    }
    com::RaiseError(dialect_->ErrorNumber(*chosen), source, dialect_->Description(*chosen));
}

Statement::~Statement() {
    FinalizeDirect();
}

// Gives up both statements early, for an owner that must let go of the connection before this
// object is destroyed. The flag keeps a later call from quietly allocating a handle again.
void Statement::Release() {
    FinalizeDirect();
    handle_.Reset();
    released_ = true;
}

// Clearing the pointer makes a second call harmless, and it also tells DirectFits that the driver
// has to run the statement.
void Statement::FinalizeDirect() {
    if (directStatement_) sqlite3_finalize(directStatement_);
    directStatement_ = nullptr;
}

// Ends the reading of a result on both paths but keeps the statements prepared, so the same one
// can run again with other values.
void Statement::CloseCursor() {
    // A statement run to its end holds no lock, but reset it all the same.
    if (directStatement_) sqlite3_reset(directStatement_);
    if (!handle_) return;
    SQLFreeStmt(handle_.get(), SQL_CLOSE);
}

// Lays out `count` rows column by column, as ODBC parameter arrays expect: each parameter gets one
// block of equally wide slots and one array of length or null indicators. The driver keeps the
// addresses and reads them when the statement executes, so the blocks live in members and must not
// be touched between this call and the execution.
void Statement::Bind(const std::vector<std::vector<com::Variant>>& rows, size_t from, size_t count,
                     const std::string& source, bool datesAsText) {
    SQLHSTMT h = Handle();
    // The driver drops its old addresses before the buffers behind them are cleared. In the other
    // order it would for a moment hold pointers into freed memory.
    SQLFreeStmt(h, SQL_RESET_PARAMS);
    buffers_.clear();
    indicators_.clear();
    if (count == 0 || rows[from].empty()) return;
    const size_t params = rows[from].size();
    // A short row would otherwise be read past its end below. The row in the message counts from 1
    // within the caller's whole list, not within this slice.
    for (size_t r = from; r < from + count; ++r) {
        if (rows[r].size() != params) {
            com::RaiseError(adErr::kGeneral, source,
                            "Every row of a batch must give the same number of values (row " +
                                std::to_string(r + 1) + ").");
        }
    }
    buffers_.resize(params);
    indicators_.resize(params);
    for (size_t p = 0; p < params; ++p) {
        // The kind is settled over all rows before any slot is filled, because the slot width
        // depends on it. A column of 1, null and 2.5 starts as Null, becomes Long, stays Long and
        // ends as Double.
        BindKind kind = BindKind::Null;
        for (size_t r = from; r < from + count; ++r) {
            kind = Combine(kind, KindOf(rows[r][p], datesAsText));
        }
        auto& ind = indicators_[p];
        ind.assign(count, 0);
        auto& buf = buffers_[p];
        SQLSMALLINT cType = SQL_C_CHAR, sqlType = SQL_VARCHAR, digits = 0;
        SQLULEN columnSize = 1;
        size_t width = 1;
        switch (kind) {
            // A column with nothing but nulls has no type of its own, so it goes as a one-byte
            // text whose indicators all say null.
            case BindKind::Null:
                buf.assign(count, 0);
                std::fill(ind.begin(), ind.end(), SQL_NULL_DATA);
                break;
            case BindKind::Long: {
                cType = SQL_C_SLONG;
                sqlType = SQL_INTEGER;
                columnSize = 10;
                width = sizeof(SQLINTEGER);
                buf.assign(count * width, 0);
                for (size_t i = 0; i < count; ++i) {
                    const auto& v = rows[from + i][p];
                    if (v.IsNull() || v.IsEmpty()) {
                        ind[i] = SQL_NULL_DATA;
                        continue;
                    }
                    SQLINTEGER x = v.type() == com::VarType::Boolean ? (v.ToBool() ? 1 : 0)
                                                                     : SQLINTEGER(v.ToLong());
                    std::memcpy(buf.data() + i * width, &x, width);
                }
                break;
            }
            case BindKind::Double: {
                cType = SQL_C_DOUBLE;
                sqlType = SQL_DOUBLE;
                columnSize = 15;
                width = sizeof(double);
                buf.assign(count * width, 0);
                for (size_t i = 0; i < count; ++i) {
                    const auto& v = rows[from + i][p];
                    if (v.IsNull() || v.IsEmpty()) {
                        ind[i] = SQL_NULL_DATA;
                        continue;
                    }
                    double x =
                        v.type() == com::VarType::Boolean ? (v.ToBool() ? 1.0 : 0.0) : v.ToDouble();
                    std::memcpy(buf.data() + i * width, &x, width);
                }
                break;
            }
            case BindKind::Timestamp: {
                cType = SQL_C_TYPE_TIMESTAMP;
                sqlType = SQL_TYPE_TIMESTAMP;
                columnSize = 19;
                width = sizeof(SQL_TIMESTAMP_STRUCT);
                buf.assign(count * width, 0);
                for (size_t i = 0; i < count; ++i) {
                    const auto& v = rows[from + i][p];
                    if (v.IsNull() || v.IsEmpty()) {
                        ind[i] = SQL_NULL_DATA;
                        continue;
                    }
                    int y, mo, d, hh, mi, s;
                    v.ToDate().ToCivil(y, mo, d, hh, mi, s);
                    // Starts zeroed, so the fraction of a second is sent as 0. The column size of
                    // 19 is the length of a date and time without a fraction.
                    SQL_TIMESTAMP_STRUCT ts{};
                    ts.year = SQLSMALLINT(y);
                    ts.month = SQLUSMALLINT(mo);
                    ts.day = SQLUSMALLINT(d);
                    ts.hour = SQLUSMALLINT(hh);
                    ts.minute = SQLUSMALLINT(mi);
                    ts.second = SQLUSMALLINT(s);
                    std::memcpy(buf.data() + i * width, &ts, width);
                }
                break;
            }
            case BindKind::Decimal:
            case BindKind::Text: {
                // Text values are copied once, straight from the rows; only the other kinds
                // are converted to text first.
                std::vector<const std::string*> texts(count, nullptr);
                // A deque, because `texts` holds addresses of its elements and a vector would move
                // them when it grows.
                std::deque<std::string> converted;  // stays where it is as it grows
                size_t longest = 0;
                for (size_t i = 0; i < count; ++i) {
                    const auto& v = rows[from + i][p];
                    if (v.IsNull() || v.IsEmpty()) {
                        ind[i] = SQL_NULL_DATA;
                        continue;
                    }
                    const std::string* text = v.IfString();
                    if (!text) text = &converted.emplace_back(TextOf(v));
                    longest = std::max(longest, text->size());
                    texts[i] = text;
                }
                // All slots share the width of the longest text plus one byte. With "ab" and
                // "abcde" the width is 6, the block has 12 bytes, and the second text begins at
                // byte 6.
                width = longest + 1;
                buf.assign(count * width, 0);
                for (size_t i = 0; i < count; ++i) {
                    if (ind[i] == SQL_NULL_DATA) continue;
                    std::memcpy(buf.data() + i * width, texts[i]->data(), texts[i]->size());
                    // The length is given explicitly instead of as "ends at the NUL", so the
                    // unused rest of the slot is never taken for part of the text.
                    ind[i] = SQLLEN(texts[i]->size());
                }
                if (kind == BindKind::Decimal) {
                    // Nineteen digits with four decimals cover every amount a 64-bit count of
                    // ten-thousandths can hold.
                    sqlType = SQL_DECIMAL;
                    columnSize = 19;
                    digits = 4;
                } else {
                    // At least 1, because a column in which every text is empty would otherwise be
                    // declared with size 0.
                    columnSize = std::max<size_t>(longest, 1);
                    if (longest > 4000) sqlType = SQL_LONGVARCHAR;
                }
                break;
            }
        }
        SQLRETURN rc = SQLBindParameter(h, SQLUSMALLINT(p + 1), SQL_PARAM_INPUT, cType, sqlType,
                                        columnSize, digits, buf.data(), SQLLEN(width), ind.data());
        if (!SQL_SUCCEEDED(rc)) Raise(source);
    }
}

// Turns the outcome of an execution into the layer's count: -1 when the statement produced a
// result set, otherwise the number of rows changed. It gives 0 when nothing matched or the driver
// cannot tell the count.
long Statement::ExecuteBound(SQLRETURN rc, const std::string& source) {
    SQLHSTMT h = Handle();
    if (rc == SQL_NO_DATA) return 0;  // an UPDATE or DELETE that matched nothing
    if (!SQL_SUCCEEDED(rc)) Raise(source);
    SQLSMALLINT columns = 0;
    SQLNumResultCols(h, &columns);
    if (columns > 0) return -1;
    SQLLEN count = 0;
    if (!SQL_SUCCEEDED(SQLRowCount(h, &count))) return 0;
    return long(count);
}

// Direct in the sense of ODBC, that is, executed without a separate prepare. It goes through the
// driver even when a SQLite handle is present, unlike the methods that use directStatement_.
long Statement::ExecuteDirect(const std::string& sql, const std::vector<com::Variant>& params,
                              const std::string& source) {
    SQLHSTMT h = Handle();
    SQLFreeStmt(h, SQL_CLOSE);
    SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
    std::vector<std::vector<com::Variant>> rows{params};
    Bind(rows, 0, 1, source, dialect_->DatesAsText());
    SQLRETURN rc = SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                                 SQLINTEGER(sql.size()));
    return ExecuteBound(rc, source);
}

namespace {

// The first word of a statement, upper case.
std::string FirstWord(std::string_view sql) {
    // Only white space is skipped. A statement that begins with a comment or a parenthesis yields
    // an empty word, so it counts neither as a row change nor as a query and stays with the
    // driver. One that begins with WITH ends up there as well.
    size_t i = 0;
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    std::string word;
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i]))) {
        word.push_back(char(std::toupper(static_cast<unsigned char>(sql[i++]))));
    }
    return word;
}

}  // namespace

bool Statement::ChangesRows(std::string_view sql) {
    const std::string word = FirstWord(sql);
    return word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "REPLACE";
}

bool Statement::IsQuery(std::string_view sql) {
    return FirstWord(sql) == "SELECT";
}

// Works from a list of statements known to leave the tables' structure alone. Anything else,
// including an unknown or empty first word, is assumed to change it, so a new kind of statement
// errs on the careful side.
bool Statement::MayChangeTables(std::string_view sql) {
    static const char* const kHarmless[] = {"SELECT",  "INSERT",    "UPDATE",  "DELETE",
                                            "REPLACE", "SAVEPOINT", "RELEASE", "ROLLBACK",
                                            "BEGIN",   "COMMIT",    "START",   "SAVE"};
    const std::string word = FirstWord(sql);
    for (const char* harmless : kHarmless) {
        if (word == harmless) return false;
    }
    return true;
}

// Like PrepareOdbc, but reports a refusal by its result instead of an error. The direct statement
// is dropped first, so that later runs cannot use one compiled from an earlier text.
bool Statement::TryPrepareOdbc(const std::string& sql) {
    FinalizeDirect();
    sql_ = sql;
    odbcPrepared_ = false;
    SQLHSTMT h = Handle();
    SQLFreeStmt(h, SQL_CLOSE);
    if (!SQL_SUCCEEDED(SQLPrepare(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                                  SQLINTEGER(sql.size())))) {
        return false;
    }
    odbcPrepared_ = true;
    return true;
}

// Tries to compile the text on the SQLite handle and returns false, without an error, whenever the
// driver should handle it instead. A failed compile is not reported here: the driver then prepares
// the same text and words the error.
bool Statement::PrepareDirect(const std::string& sql) {
    FinalizeDirect();
    directRows_ = false;
    // The driver's prepared state stays valid while the text is the same, so asking again for the
    // same query does not cost a second prepare there.
    if (sql_ != sql) {
        sql_ = sql;
        odbcPrepared_ = false;
    }
    if (!direct_) return false;
    // Row changes, and plain queries (read as text only, see ReadTexts); transaction
    // control, schema changes and anything SQLite refuses stay with the driver, whose
    // errors and bookkeeping they keep.
    const bool change = ChangesRows(sql);
    if (!change && !IsQuery(sql)) return false;
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(direct_, sql.c_str(), int(sql.size()), &st, &tail) != SQLITE_OK || !st) {
        sqlite3_finalize(st);
        return false;
    }
    std::string_view rest = tail ? std::string_view(tail) : std::string_view();
    const bool rows = sqlite3_column_count(st) > 0;
    // SQLite compiles only the first statement of a text and points `tail` at the rest. "DELETE
    // FROM a; DELETE FROM b" leaves the second one over and is refused here, since it would
    // silently not run. Trailing blanks and semicolons are harmless.
    const bool one = rest.find_first_not_of(" \t\r\n;") == std::string_view::npos;
    // A row change must return no rows and a query must return some. An INSERT with a RETURNING
    // clause is therefore left to the driver, as is a SELECT that SQLite does not consider
    // read-only.
    if (!one || rows != !change || (rows && !sqlite3_stmt_readonly(st))) {
        sqlite3_finalize(st);
        return false;
    }
    directStatement_ = st;
    directRows_ = rows;
    return true;
}

// Forgets the driver's earlier preparation even when the text is unchanged. Errors in the
// statement show here only on the driver path, as the direct compile fails silently.
void Statement::Prepare(const std::string& sql, const std::string& source) {
    odbcPrepared_ = false;
    sql_ = sql;
    // A query run directly is prepared through the driver as well when it is first opened
    // as a recordset.
    if (PrepareDirect(sql)) return;
    PrepareOdbc(source);
}

// Prepares the remembered text through the driver, once. This lets a statement compiled directly
// move over to the driver at the moment a run turns out to need it.
void Statement::PrepareOdbc(const std::string& source) {
    if (odbcPrepared_) return;
    SQLHSTMT h = Handle();
    SQLFreeStmt(h, SQL_CLOSE);
    SQLRETURN rc = SQLPrepare(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql_.c_str())),
                              SQLINTEGER(sql_.size()));
    if (!SQL_SUCCEEDED(rc)) Raise(source);
    odbcPrepared_ = true;
}

// Decides the path of one run. `rows` says whether the caller expects rows back, and the number of
// values must equal the statement's parameters. When it answers false the driver's statement has
// been prepared, so the caller can go straight on with ODBC, and a wrong number of values is left
// for the driver to judge.
bool Statement::DirectFits(const std::vector<com::Variant>& row, bool rows,
                           const std::string& source) {
    if (directStatement_ && directRows_ == rows &&
        int(row.size()) == sqlite3_bind_parameter_count(directStatement_)) {
        return true;
    }
    PrepareOdbc(source);
    return false;
}

// Binds one row by the kinds settled for the whole batch. Call DirectKinds first: it also sizes
// `texts_`, which is indexed here without a check.
void Statement::BindDirect(sqlite3_stmt* st, const std::vector<com::Variant>& row,
                           const std::vector<BindKindCode>& kinds) {
    // SQLite refuses new values on a statement that has been stepped and not reset. A reset keeps
    // the old values, but every parameter is bound again below, nulls included.
    sqlite3_reset(st);
    for (size_t p = 0; p < row.size(); ++p) {
        const com::Variant& v = row[p];
        const int index = int(p + 1);
        const auto kind = static_cast<BindKind>(kinds[p]);
        if (kind == BindKind::Null || v.IsNull() || v.IsEmpty()) {
            sqlite3_bind_null(st, index);
            continue;
        }
        switch (kind) {
            case BindKind::Null:
                break;
            case BindKind::Long:
                sqlite3_bind_int(
                    st, index,
                    v.type() == com::VarType::Boolean ? (v.ToBool() ? 1 : 0) : int(v.ToLong()));
                break;
            case BindKind::Double:
                sqlite3_bind_double(
                    st, index,
                    v.type() == com::VarType::Boolean ? (v.ToBool() ? 1.0 : 0.0) : v.ToDouble());
                break;
            case BindKind::Timestamp:
                // SQLITE_STATIC means that SQLite keeps the pointer and makes no copy, so the
                // converted text is parked in a member until the step is over. TextOf gives a date
                // the same characters, so it is stored alike as Timestamp or as Text.
                texts_[p] = DateText(v.ToDate());
                sqlite3_bind_text(st, index, texts_[p].data(), int(texts_[p].size()),
                                  SQLITE_STATIC);
                break;
            case BindKind::Decimal:
            case BindKind::Text:
                // A text is bound as it stands: the row outlives the step.
                if (const std::string* text = v.IfString()) {
                    sqlite3_bind_text(st, index, text->data(), int(text->size()), SQLITE_STATIC);
                    break;
                }
                texts_[p] = TextOf(v);
                sqlite3_bind_text(st, index, texts_[p].data(), int(texts_[p].size()),
                                  SQLITE_STATIC);
                break;
        }
    }
}

// Settles the kinds for the direct path and checks that all rows are equally long. Needs at least
// one row, because the first one sets the number of parameters. `firstRow` serves only the
// message: with 200 and r = 4 it names row 205.
std::vector<Statement::BindKindCode> Statement::DirectKinds(const std::vector<com::Variant>* rows,
                                                            size_t count, size_t firstRow,
                                                            const std::string& source) {
    const size_t params = rows[0].size();
    for (size_t r = 0; r < count; ++r) {
        if (rows[r].size() != params) {
            com::RaiseError(adErr::kGeneral, source,
                            "Every row of a batch must give the same number of values (row " +
                                std::to_string(firstRow + r + 1) + ").");
        }
    }
    // Each column takes the kind that the driver path would bind for these rows, so the
    // values are stored exactly as they would be through the driver.
    const bool datesAsText = dialect_->DatesAsText();
    std::vector<BindKindCode> kinds(params, BindKindCode(BindKind::Null));
    // Row by row, as the rows lie in memory.
    for (size_t r = 0; r < count; ++r) {
        const std::vector<com::Variant>& row = rows[r];
        for (size_t p = 0; p < params; ++p) {
            kinds[p] =
                BindKindCode(Combine(static_cast<BindKind>(kinds[p]), KindOf(row[p], datesAsText)));
        }
    }
    texts_.resize(params);
    return kinds;
}

// Needs the failed call to be the last one on the database handle, since the message is taken from
// there. It is read before the reset for the same reason. The reset leaves the statement ready for
// another run after the error.
void Statement::RaiseDirect(int rc, const std::string& source) {
    // The driver's own form of the failure, so callers see the same number and text.
    const int code = rc & 0xff;
    // Only the low byte, the primary code, is passed on. The extended code 2067 for a broken
    // UNIQUE constraint becomes 19, the general constraint code.
    DriverMessage m{
        "HY000", code,
        std::string("[SQLite]") + sqlite3_errmsg(direct_) + " (" + std::to_string(code) + ")"};
    sqlite3_reset(directStatement_);
    com::RaiseError(dialect_->ErrorNumber(m), source, dialect_->Description(m));
}

// Runs the compiled statement once for each row and adds up the changed rows. It begins no
// transaction: when a row fails, the rows before it have already been executed, and undoing them
// is up to the transaction around the batch.
long Statement::DirectRun(const std::vector<com::Variant>* rows, size_t count, size_t firstRow,
                          const std::string& source) {
    if (count == 0) return 0;
    sqlite3_stmt* st = directStatement_;
    const std::vector<BindKindCode> kinds = DirectKinds(rows, count, firstRow, source);
    // Every bind, step and reset takes the connection's (recursive) lock; held here for the
    // whole batch, each of them finds it already held, which costs far less.
    struct Lock {
        sqlite3_mutex* mutex;
        // Leaving in a destructor releases the lock also when a step fails and RaiseDirect throws
        // out of the loop.
        ~Lock() { sqlite3_mutex_leave(mutex); }
    } lock{sqlite3_db_mutex(direct_)};
    sqlite3_mutex_enter(lock.mutex);
    long total = 0;
    for (size_t r = 0; r < count; ++r) {
        BindDirect(st, rows[r], kinds);
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) RaiseDirect(rc, source);
        // Counts what the statement itself changed; SQLite leaves changes made by triggers out of
        // this number.
        total += long(sqlite3_changes(direct_));
    }
    sqlite3_reset(st);
    return total;
}

// Reads a whole result as texts, with no value for a null, so that null and empty text remain
// different. The statement must have been prepared before.
std::vector<std::vector<std::optional<std::string>>> Statement::ReadTexts(
    const std::vector<com::Variant>& params, const std::string& source) {
    std::vector<std::vector<std::optional<std::string>>> result;
    if (DirectFits(params, true, source)) {
        sqlite3_stmt* st = directStatement_;
        BindDirect(st, params, DirectKinds(&params, 1, 0, source));
        const int columns = sqlite3_column_count(st);
        for (;;) {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) RaiseDirect(rc, source);
            auto& row = result.emplace_back(size_t(columns));
            for (int c = 0; c < columns; ++c) {
                if (sqlite3_column_type(st, c) == SQLITE_NULL) continue;
                // The text is asked for before its length: the call converts a number to text, and
                // only then does the length refer to that text. An empty blob gives a null
                // pointer, which becomes an empty text and not a null.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                row[size_t(c)].emplace(text ? text : "", size_t(sqlite3_column_bytes(st, c)));
            }
        }
        sqlite3_reset(st);
        return result;
    }
    ExecutePrepared(params, source);
    SQLHSTMT h = Handle();
    SQLSMALLINT columns = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(h, &columns))) Raise(source);
    for (;;) {
        SQLRETURN rc = SQLFetch(h);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) Raise(source);
        auto& row = result.emplace_back(size_t(columns));
        for (SQLSMALLINT c = 0; c < columns; ++c) {
            // A column description that says nothing but "text" makes ReadColumn return the
            // characters without interpreting them, to match what the direct branch gives.
            ColumnInfo text;
            text.kind = ValueKind::Text;
            com::Variant v = ReadColumn(h, SQLUSMALLINT(c + 1), text, *dialect_, source);
            if (!v.IsNull()) row[size_t(c)] = v.ToString();
        }
    }
    CloseCursor();
    return result;
}

// Runs the prepared statement for one set of values. A query returns -1 and leaves its rows on the
// driver's handle for FetchResult, because the direct path is used here only for statements that
// return no rows.
long Statement::ExecutePrepared(const std::vector<com::Variant>& params,
                                const std::string& source) {
    if (DirectFits(params, false, source)) return DirectRun(&params, 1, 0, source);
    SQLHSTMT h = Handle();
    SQLFreeStmt(h, SQL_CLOSE);
    SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
    SQLSetStmtAttr(h, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(h, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
    std::vector<std::vector<com::Variant>> rows{params};
    Bind(rows, 0, 1, source, dialect_->DatesAsText());
    return ExecuteBound(SQLExecute(h), source);
}

// Finds out by trying: it asks for two rows per execution and reads the setting back. Plain
// success is required, since a driver may accept the call with a warning and put in another value.
// The answer is remembered; a negative value means not asked yet.
bool Statement::SupportsParameterArrays() {
    if (direct()) return true;
    if (arraySupport_ < 0) {
        SQLHSTMT h = Handle();
        SQLRETURN rc =
            SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(2)), 0);
        SQLULEN actual = 0;
        bool ok = rc == SQL_SUCCESS &&
                  SQL_SUCCEEDED(SQLGetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, &actual, 0, nullptr)) &&
                  actual == 2;
        // Back to one row, or the next execution would look for a second row in buffers that hold
        // one.
        SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
        arraySupport_ = ok ? 1 : 0;
    }
    return arraySupport_ == 1;
}

// Runs the prepared statement for `count` rows starting at `from`, and returns the total of
// changed rows. Only the first row is held against the parameter count here; the binding step of
// either path checks that the others match it.
long Statement::ExecuteArray(const std::vector<std::vector<com::Variant>>& rows, size_t from,
                             size_t count, const std::string& source) {
    if (count > 0 && DirectFits(rows[from], false, source)) {
        return DirectRun(&rows[from], count, from, source);
    }
    SQLHSTMT h = Handle();
    SQLFreeStmt(h, SQL_CLOSE);
    Bind(rows, from, count, source, dialect_->ArrayDatesAsText());
    std::vector<SQLUSMALLINT> status(count, SQL_PARAM_UNUSED);
    SQLULEN processed = 0;
    SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(count)), 0);
    // The driver writes into these two local variables while it executes. Their addresses must be
    // withdrawn by `detach` on every way out, or a later run would write into dead stack memory.
    SQLSetStmtAttr(h, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0);
    SQLSetStmtAttr(h, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    SQLRETURN rc = SQLExecute(h);
    auto detach = [&] {
        SQLSetStmtAttr(h, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
        SQLSetStmtAttr(h, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
        SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
        // A batch's arrays (and the driver's copies of them) are not kept by the prepared
        // statement after it ran: a load keeps one statement per table.
        SQLFreeStmt(h, SQL_RESET_PARAMS);
        std::vector<std::vector<char>>().swap(buffers_);
        std::vector<std::vector<SQLLEN>>().swap(indicators_);
    };
    // "No data" is no failure: it means that an UPDATE or DELETE matched no row. On a real failure
    // the error is built before `detach` runs, because the ODBC calls in there would wipe the
    // diagnostics.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        try {
            Raise(source);
        } catch (...) {
            detach();
            throw;
        }
    }
    long total = 0;
    SQLLEN n = 0;
    // A driver that does not know the count reports -1, which must not reduce the total.
    if (SQL_SUCCEEDED(SQLRowCount(h, &n)) && n > 0) total += long(n);
    // Drivers that count per row report the further counts as further results.
    while (SQL_SUCCEEDED(SQLMoreResults(h))) {
        if (SQL_SUCCEEDED(SQLRowCount(h, &n)) && n > 0) total += long(n);
    }
    detach();
    // An execution can succeed as a whole with a warning while single rows failed, so the status
    // of each row is examined. The first failed one is named, counted from 1 in the caller's list:
    // from = 200 and i = 4 is row 205.
    size_t failed = count;
    for (size_t i = 0; i < count; ++i) {
        if (status[i] == SQL_PARAM_ERROR) {
            failed = i;
            break;
        }
    }
    if (failed < count) {
        com::RaiseError(adErr::kGeneral, source,
                        "Row " + std::to_string(from + failed + 1) + " of the batch failed.");
    }
    // Catches a driver that stopped early without marking a row as failed, so that a partly stored
    // batch is not reported as complete.
    if (processed != count) {
        com::RaiseError(adErr::kGeneral, source,
                        "The driver processed " + std::to_string(processed) + " of " +
                            std::to_string(count) + " rows of the batch.");
    }
    return total;
}

// Describes the columns of the statement on the driver's handle. A statement without a result set
// gives an empty list, which FetchResult takes as "no rows to read".
std::vector<ColumnInfo> Statement::DescribeResult(const std::string& source) {
    SQLHSTMT h = Handle();
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(h, &count))) Raise(source);
    std::vector<ColumnInfo> columns;
    columns.reserve(size_t(count));
    for (SQLSMALLINT i = 1; i <= count; ++i) {
        SQLCHAR name[512] = {};
        SQLSMALLINT nameLength = 0, sqlType = 0, scale = 0, nullable = 0;
        SQLULEN size = 0;
        if (!SQL_SUCCEEDED(SQLDescribeCol(h, SQLUSMALLINT(i), name, sizeof name, &nameLength,
                                          &sqlType, &size, &scale, &nullable))) {
            Raise(source);
        }
        auto text = [&](SQLUSMALLINT field) {
            SQLCHAR buf[512] = {};
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(SQLColAttribute(h, SQLUSMALLINT(i), field, buf, sizeof buf, &length,
                                               nullptr))) {
                // Not every driver can name the type or the base table of a column, for example of
                // an expression. That is no error: the text is left empty.
                return std::string();
            }
            return std::string(reinterpret_cast<const char*>(buf));
        };
        ColumnInfo c;
        c.name = reinterpret_cast<const char*>(name);
        c.sqlType = sqlType;
        c.definedSize = int64_t(size);
        c.numericScale = scale;
        // When the driver does not know whether nulls are allowed, the column counts as nullable.
        c.nullable = nullable != SQL_NO_NULLS;
        c.ordinal = i;
        c.typeName = text(SQL_DESC_TYPE_NAME);
        c.baseTable = text(SQL_DESC_BASE_TABLE_NAME);
        c.baseColumn = text(SQL_DESC_BASE_COLUMN_NAME);
        ColumnType t = dialect_->Classify(sqlType, c.typeName, scale);
        c.kind = t.kind;
        c.type = t.adoType;
        columns.push_back(std::move(c));
    }
    return columns;
}

// Reads every row of the executed statement and then closes the cursor, so no result stays open
// behind the returned data. The columns are read from left to right, the order that SQLGetData can
// be relied on to support.
ResultData Statement::FetchResult(const std::string& source) {
    SQLHSTMT h = Handle();
    ResultData data;
    data.columns = DescribeResult(source);
    if (data.columns.empty()) return data;
    for (;;) {
        SQLRETURN rc = SQLFetch(h);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) Raise(source);
        std::vector<com::Variant> row;
        row.reserve(data.columns.size());
        for (size_t i = 0; i < data.columns.size(); ++i) {
            row.push_back(ReadColumn(h, SQLUSMALLINT(i + 1), data.columns[i], *dialect_, source));
        }
        data.rows.push_back(std::move(row));
    }
    CloseCursor();
    return data;
}

// Compiles the query for a second read beside the driver's. `unfit` separates the two kinds of
// null result: it is true when the text compiled but must not be run twice, and false when SQLite
// did not compile it. The caller must finalize the statement it gets.
sqlite3_stmt* Statement::PrepareMend(sqlite3* direct, const std::string& sql, bool& unfit) {
    unfit = false;
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(direct, sql.c_str(), int(sql.size()), &st, &tail) != SQLITE_OK || !st) {
        sqlite3_finalize(st);
        return nullptr;
    }
    // Only the very query the driver ran, and nothing that writes (it runs twice).
    const std::string_view rest = tail ? std::string_view(tail) : std::string_view();
    if (!sqlite3_stmt_readonly(st) ||
        rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
        sqlite3_finalize(st);
        unfit = true;
        return nullptr;
    }
    return st;
}

// Runs the query again on the SQLite handle and replaces the texts that the driver cut at a NUL.
// Along the way it notes which values of text columns are really bytes. When the second statement
// cannot be matched to the data, the data is left as the driver gave it.
void Statement::MendCutTexts(ResultData& data, const std::string& sql,
                             const std::vector<com::Variant>& params, const std::string& source,
                             sqlite3_stmt* kept) {
    if (!direct_ || data.rows.empty() || !IsQuery(sql)) return;
    bool unfit = false;
    sqlite3_stmt* st = kept ? kept : PrepareMend(direct_, sql, unfit);
    // A kept statement is only reset: it runs again for the next query of its text.
    struct Finish {
        sqlite3_stmt* st;
        bool kept;
        ~Finish() {
            if (kept) {
                sqlite3_reset(st);
                sqlite3_clear_bindings(st);
            } else {
                sqlite3_finalize(st);
            }
        }
    } finish{st, kept != nullptr};
    // A different number of columns or parameters means that the positions of the two reads would
    // not correspond, so nothing is mended.
    if (!st || size_t(sqlite3_column_count(st)) != data.columns.size() ||
        size_t(sqlite3_bind_parameter_count(st)) != params.size()) {
        return;
    }
    BindDirect(st, params, DirectKinds(&params, 1, 0, source));
    struct Cut {
        size_t row, column;
        std::string whole;
    };
    std::vector<Cut> cuts;
    size_t rows = 0;
    const int columns = sqlite3_column_count(st);
    for (;; ++rows) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            DriverMessage m{"HY000", rc & 0xff,
                            std::string("[SQLite]") + sqlite3_errmsg(direct_) + " (" +
                                std::to_string(rc & 0xff) + ")"};
            com::RaiseError(dialect_->ErrorNumber(m), source, dialect_->Description(m));
        }
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(st, c) == SQLITE_BLOB &&
                data.columns[size_t(c)].kind == ValueKind::Text) {
                data.bytes.emplace_back(rows, size_t(c));
                continue;
            }
            // Numbers and nulls are never cut; a text is only when it holds a NUL.
            if (sqlite3_column_type(st, c) != SQLITE_TEXT) continue;
            const auto* text = static_cast<const char*>(sqlite3_column_blob(st, c));
            const size_t bytes = size_t(sqlite3_column_bytes(st, c));
            // A driver that ends texts at the first NUL returns every other text whole, so only
            // texts with a NUL inside are remembered.
            if (!text || !std::memchr(text, 0, bytes)) continue;
            cuts.push_back({rows, size_t(c), std::string(text, bytes)});
        }
    }
    // With another number of rows the noted positions could point at the wrong values. Without cut
    // texts this alone is no error, and the driver's rows stand.
    if (rows != data.rows.size()) data.bytes.clear();
    if (cuts.empty()) return;
    for (const Cut& cut : cuts) {
        const com::Variant* read =
            cut.row < data.rows.size() ? &data.rows[cut.row][cut.column] : nullptr;
        // The driver's value must be this one, cut: another session may have changed the
        // rows between the two reads.
        const std::string cutText(cut.whole.c_str());
        // For "ab", a NUL and "cd", the driver's value must be "ab". A value the driver's text was
        // turned into a number or date from is not compared, and is replaced by the whole text
        // below.
        if (rows != data.rows.size() || !read ||
            (read->IfString() && *read->IfString() != cutText)) {
            com::RaiseError(adErr::kGeneral, source,
                            "The rows changed while they were read; read them again.");
        }
    }
    // Whole, as text: the layer shows a value that is no number or date as it is.
    for (Cut& cut : cuts) data.rows[cut.row][cut.column] = com::Variant(std::move(cut.whole));
}

// Returns the declared types of the kept query's columns when it can be read directly, else
// nothing. ReadKept compares the result with the types noted earlier; an empty result differs from
// any list, so a query that no longer fits is caught by the same comparison.
std::optional<std::vector<std::string>> Statement::KeptShape(
    sqlite3_stmt* kept, const std::vector<ColumnInfo>& columns) {
    if (!kept || columns.empty() || sqlite3_column_count(kept) != int(columns.size())) {
        return std::nullopt;
    }
    std::vector<std::string> declared;
    for (int c = 0; c < int(columns.size()); ++c) {
        const char* name = sqlite3_column_name(kept, c);
        const char* type = sqlite3_column_decltype(kept, c);
        // The driver describes a column without a declared type by the values it holds.
        if (!name || !type || columns[size_t(c)].name != name ||
            columns[size_t(c)].kind == ValueKind::Binary) {
            return std::nullopt;
        }
        declared.emplace_back(type);
    }
    return declared;
}

// Reads a query's rows from the kept statement, converting each value as the driver path would. An
// empty result means that some value or the query itself has to be read through the driver. Rows
// collected so far are then dropped, so the caller never sees a mixture of both reads.
std::optional<ResultData> Statement::ReadKept(sqlite3_stmt* kept,
                                              const std::vector<ColumnInfo>& columns,
                                              const std::vector<std::string>& declared,
                                              const std::vector<com::Variant>& params,
                                              const std::string& source) {
    if (!direct_ || !kept || !dialect_->DynamicTypes() ||
        size_t(sqlite3_bind_parameter_count(kept)) != params.size()) {
        return std::nullopt;
    }
    struct Finish {
        sqlite3_stmt* st;
        ~Finish() {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
    } finish{kept};
    BindDirect(kept, params, DirectKinds(&params, 1, 0, source));
    ResultData data;
    const int count = int(columns.size());
    for (bool first = true;; first = false) {
        const int rc = sqlite3_step(kept);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
            DriverMessage m{"HY000", rc & 0xff,
                            std::string("[SQLite]") + sqlite3_errmsg(direct_) + " (" +
                                std::to_string(rc & 0xff) + ")"};
            com::RaiseError(dialect_->ErrorNumber(m), source, dialect_->Description(m));
        }
        // A changed schema compiles the query again: its columns may be others now.
        if (first && KeptShape(kept, columns) != declared) return std::nullopt;
        // Tested only after the shape check, so that a query without rows is also held against the
        // changed schema.
        if (rc == SQLITE_DONE) break;
        std::vector<com::Variant>& row = data.rows.emplace_back();
        row.reserve(size_t(count));
        for (int c = 0; c < count; ++c) {
            const ColumnInfo& column = columns[size_t(c)];
            const int type = sqlite3_column_type(kept, c);
            if (type == SQLITE_NULL) {
                row.push_back(com::Variant::Null());
                continue;
            }
            // The driver shows bytes as text of its own making.
            if (type == SQLITE_BLOB) return std::nullopt;
            // The driver's text of a value is SQLite's: a number's as SQLite writes it.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(kept, c));
            // The length comes from SQLite and not from a search for a NUL, so a text with one
            // inside is kept whole for the next test.
            std::string value(text ? text : "", size_t(sqlite3_column_bytes(kept, c)));
            if (type == SQLITE_TEXT && value.find('\0') != std::string::npos) {
                // A text holding a NUL is shown whole, as text (MendCutTexts).
                row.emplace_back(std::move(value));
            } else if (column.kind == ValueKind::Double) {
                // The driver reads a number's text as a double; a text it reads its own way.
                if (type == SQLITE_TEXT) return std::nullopt;
                // The number's text is parsed, rather than the stored double taken, because the
                // driver sees only that text: digits that SQLite leaves out when writing it are
                // missing there too.
                double d = 0;
                const auto res = std::from_chars(value.data(), value.data() + value.size(), d);
                if (value.empty() || res.ec != std::errc() ||
                    res.ptr != value.data() + value.size()) {
                    return std::nullopt;
                }
                row.emplace_back(d);
            } else if (IsWholeNumber(column.kind)) {
                row.push_back(InterpretWholeNumber(value, column.kind));
            } else {
                row.push_back(ValueOfText(std::move(value), column));
            }
        }
    }
    // Filled in last, on success only. The list of byte values stays empty, since a single blob
    // has already ended the read above.
    data.columns = columns;
    return data;
}

namespace {
// A catalog name for the catalog functions: null (the driver's default) when empty.
SQLCHAR* CatalogArg(const std::string& catalog) {
    return catalog.empty() ? nullptr
                           : reinterpret_cast<SQLCHAR*>(const_cast<char*>(catalog.c_str()));
}
SQLSMALLINT CatalogLength(const std::string& catalog) {
    return SQLSMALLINT(catalog.size());
}
}  // namespace

// Asks for all tables and views; "%" matches any name. The two texts are writable arrays because
// the ODBC call takes pointers to non-const characters. The answer is left as an open result on
// the driver's handle.
void Statement::Tables(const std::string& catalog, const std::string& source) {
    SQLHSTMT h = Handle();
    SQLFreeStmt(h, SQL_CLOSE);
    SQLCHAR all[] = "%";
    SQLCHAR types[] = "TABLE,VIEW";
    if (!SQL_SUCCEEDED(SQLTables(h, CatalogArg(catalog), CatalogLength(catalog), nullptr, 0, all,
                                 SQL_NTS, types, SQL_NTS))) {
        Raise(source);
    }
}

// SQLColumns takes the table name as a search pattern, in which "_" stands for any one character.
// Asking for "A_B" may therefore also bring the columns of "AXB", and whoever reads the rows has
// to filter them by table name.
void Statement::Columns(const std::string& catalog, const std::string& table,
                        const std::string& source) {
    SQLHSTMT h = Handle();
    SQLFreeStmt(h, SQL_CLOSE);
    SQLCHAR all[] = "%";
    if (!SQL_SUCCEEDED(SQLColumns(h, CatalogArg(catalog), CatalogLength(catalog), nullptr, 0,
                                  reinterpret_cast<SQLCHAR*>(const_cast<char*>(table.c_str())),
                                  SQLSMALLINT(table.size()), all, SQL_NTS))) {
        Raise(source);
    }
}

// Here the table name is an ordinary argument and not a pattern, so an underscore in it matches
// only itself.
void Statement::PrimaryKeys(const std::string& catalog, const std::string& table,
                            const std::string& source) {
    SQLHSTMT h = Handle();
    SQLFreeStmt(h, SQL_CLOSE);
    if (!SQL_SUCCEEDED(SQLPrimaryKeys(h, CatalogArg(catalog), CatalogLength(catalog), nullptr, 0,
                                      reinterpret_cast<SQLCHAR*>(const_cast<char*>(table.c_str())),
                                      SQLSMALLINT(table.size())))) {
        Raise(source);
    }
}

// The answer may hold a row of type SQL_TABLE_STAT, which describes the table and names no index,
// so readers must pass over it. SQL_QUICK spares the driver from computing fresh statistics, which
// are not needed to learn the index columns.
void Statement::UniqueIndexes(const std::string& catalog, const std::string& table,
                              const std::string& source) {
    SQLHSTMT h = Handle();
    SQLFreeStmt(h, SQL_CLOSE);
    if (!SQL_SUCCEEDED(SQLStatistics(h, CatalogArg(catalog), CatalogLength(catalog), nullptr, 0,
                                     reinterpret_cast<SQLCHAR*>(const_cast<char*>(table.c_str())),
                                     SQLSMALLINT(table.size()), SQL_INDEX_UNIQUE, SQL_QUICK))) {
        Raise(source);
    }
}

}  // namespace corvalin::db
