/*
 * Turns a failure into one counted, bounded row of the mirror's error table. LogError counts
 * first, shapes the description, then fits each text to the column width cached for the thread's
 * connection before binding it. The count, connection and dialect come from the calling thread's
 * updater state, and the width cache is thread-local too, so none of it needs a lock.
 */
#include "updater/common/error_log.h"

#include <cstdio>
#include <map>

#include "platform/com/clock.h"
#include "platform/com/variant.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {

namespace {

// The declared widths of error_table's text columns, read once per connection so that an
// over-long value is cut rather than refused by a strict server.
struct ErrorTableWidths {
    // Compared by address only and never dereferenced, so the cache does not keep the connection
    // alive.
    const db::Connection* connection = nullptr;
    std::string connectionString;
    std::map<std::string, size_t> widths;  // lower-case column name -> characters (0: none)
};

ErrorTableWidths& Widths() {
    thread_local ErrorTableWidths widths;
    return widths;
}

size_t WidthOf(db::Connection& connection, const std::string& column) {
    ErrorTableWidths& cache = Widths();
    // The address alone is not enough: a later connection may reuse it, or the same one may be
    // pointed at another database.
    if (cache.connection != &connection ||
        cache.connectionString != connection.ConnectionString()) {
        cache.connection = &connection;
        cache.connectionString = connection.ConnectionString();
        // Cleared and re-keyed before the read, so a failed read is remembered as no limits and
        // not retried until the connection changes.
        cache.widths.clear();
        try {
            for (const db::ColumnInfo& info : connection.Columns("error_table")) {
                // Columns without a positive size stay out of the map, and the lookup below then
                // answers 0, meaning no cut.
                if (info.definedSize > 0) {
                    cache.widths[LowerText(info.name)] = static_cast<size_t>(info.definedSize);
                }
            }
        } catch (...) {
            // Without the column list nothing is cut; the insert reports what is wrong.
        }
    }
    auto it = cache.widths.find(column);
    return it == cache.widths.end() ? 0 : it->second;
}

std::string Fit(db::Connection& connection, const std::string& column, std::string value) {
    const size_t width = WidthOf(connection, column);
    return width == 0 ? value : Utf8Prefix(value, width);
}

std::string Replace(std::string text, std::string_view from, std::string_view to) {
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Steps past the inserted text so that it is never searched again; `from` must not be
        // empty.
        pos += to.size();
    }
    return text;
}

}  // namespace

// Steps from lead byte to lead byte, so a cut never splits a well-formed character: one character
// of "éa" is the two bytes C3 A9.
std::string Utf8Prefix(std::string_view text, size_t count) {
    size_t pos = 0;
    size_t chars = 0;
    while (pos < text.size() && chars < count) {
        const unsigned char lead = static_cast<unsigned char>(text[pos]);
        size_t len = 1;
        if (lead >= 0xF0) {
            len = 4;
        } else if (lead >= 0xE0) {
            len = 3;
        } else if (lead >= 0xC0) {
            len = 2;
        }
        pos += len;
        ++chars;
    }
    // A sequence broken off at the end of the text can carry pos past it, hence the clamp.
    return std::string(text.substr(0, std::min(pos, text.size())));
}

std::string ErrorDescription(std::string_view description) {
    // Replacing before cutting makes each entity count as one character: 199 letters and "&quot;"
    // become exactly 200 and lose nothing.
    return Utf8Prefix(Replace(std::string(description), "&quot;", "'"), kErrorDescriptionLimit);
}

std::string LogError(std::string_view table, std::string_view number, std::string_view field,
                     std::string_view description, std::string_view key) {
    UpdaterThreadState& state = UpdaterState();
    // Counted before anything can return or throw, so an error whose row is not written still
    // counts.
    ++state.errorCount;
    std::string stored = ErrorDescription(description);
    std::shared_ptr<db::Connection> connection = state.DbConnection();
    if (connection->ConnectionString().empty()) return stored;

    const std::string sql = "INSERT INTO " + FormatTableName("error_table") +
                            " (error_table, error_num, error_field, error_desc, time_date, IDKEY)"
                            " VALUES (?, ?, ?, ?, ?, ?)";
    // Column names go to Fit in lower case because the width map is keyed that way.
    connection->Execute(sql, {com::Variant(Fit(*connection, "error_table", LowerText(table))),
                              com::Variant(Fit(*connection, "error_num", std::string(number))),
                              com::Variant(Fit(*connection, "error_field", LowerText(field))),
                              com::Variant(Fit(*connection, "error_desc", stored)),
                              com::Variant(com::DefaultClock().Now()),
                              com::Variant(Fit(*connection, "idkey", std::string(key)))});
    return stored;
}

std::string FormatTimestampLiteral(com::OleDate date) {
    int y, mo, d, h, mi, s;
    date.ToCivil(y, mo, d, h, mi, s);
    char buf[64];
    // The flag belongs to the calling thread, so the same date can format differently on another
    // thread.
    if (UpdaterState().isOracle) {
        std::snprintf(buf, sizeof buf, "timestamp '%04d-%02d-%02d %02d:%02d:%02d'", y, mo, d, h, mi,
                      s);
    } else {
        std::snprintf(buf, sizeof buf, "'%04d/%02d/%02d %02d:%02d:%02d'", y, mo, d, h, mi, s);
    }
    return buf;
}

std::shared_ptr<db::Recordset> OpenErrorTable() {
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    if (connection->State() != db::adStateOpen) return nullptr;
    return connection->OpenRecordset("SELECT * FROM " + FormatTableName("error_table"), {},
                                     db::adOpenKeyset, db::adLockOptimistic);
}

}  // namespace corvalin::updater
