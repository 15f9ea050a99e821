/*
 * Turns table and column names into the form the current database dialect accepts, and finds out
 * which dialect that is. DetectDialect writes two flags into the thread's updater state, and
 * FormatTableName and ShortenIdentifier read them on every call, so names built before it has run
 * for a connection may have the wrong form. The remaining functions are text helpers that keep no
 * state.
 */
#include "updater/common/sql_names.h"

#include <algorithm>
#include <cctype>

#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {

namespace {

constexpr const char* kOracleProvider = "OraOLEDB.Oracle";

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string UpperText(std::string_view value) {
    return text::Upper(value);
}

std::string LowerText(std::string_view value) {
    return text::Lower(value);
}

std::string TrimText(std::string_view text) {
    // Only spaces and tabs are trimmed; a text of nothing else ends with begin equal to end and
    // gives the empty text.
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return std::string(text.substr(begin, end - begin));
}

std::string ShortenIdentifier(std::string_view name, int16_t maxLength) {
    // A name that fits stays whole: with a limit of 30, CustomerSalesTaxCodeRef_ListID (30
    // characters) is unchanged, while CustomerSalesTaxCodeRef_FullName (32) becomes
    // CstmrSlsTxCdRf_FullName.
    if (!UpdaterState().isOracle ||
        name.size() <= static_cast<size_t>(std::max<int16_t>(maxLength, 0))) {
        return std::string(name);
    }
    std::string_view base = name;
    std::string_view suffix;
    if (EndsWith(name, "Ref_ListID")) {
        suffix = name.substr(name.size() - 7);
        base = name.substr(0, name.size() - 7);
    } else if (EndsWith(name, "Ref_FullName")) {
        suffix = name.substr(name.size() - 9);
        base = name.substr(0, name.size() - 9);
    }
    std::string out;
    for (size_t i = 0; i < base.size(); ++i) {
        const char ch = base[i];
        if (i > 0 && (ch == 'a' || ch == 'e' || ch == 'i' || ch == 'o' || ch == 'u')) continue;
        out.push_back(ch);
    }
    out.append(suffix);
    return out;
}

std::string FormatTableName(std::string_view table) {
    const UpdaterThreadState& state = UpdaterState();
    if (state.isOracle) {
        // The limit of 24 for the stem and the six letters of "detail" add up to the 30 used for
        // other names.
        if (EndsWith(table, "detail")) {
            return "\"" + LowerText(ShortenIdentifier(table.substr(0, table.size() - 6), 24)) +
                   "detail\"";
        }
        return "\"" + LowerText(ShortenIdentifier(table, 30)) + "\"";
    }
    const std::string lower = LowerText(table);
    if (lower == "check" || lower == "transaction") {
        return state.usesBackticks ? "`" + lower + "`" : "[" + lower + "]";
    }
    if (lower == "currency") return state.usesBackticks ? std::string(table) : "[currency]";
    return lower;
}

std::string EscapeQuotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        out.push_back(ch);
        if (ch == '\'') out.push_back('\'');
    }
    return out;
}

bool DetectBacktickDialect() {
    try {
        UpdaterThreadState& state = UpdaterState();
        auto rs = state.DbConnection()->OpenRecordset(
            "SELECT TOP 1 * FROM  " + FormatTableName("history"), {}, db::adOpenStatic,
            db::adLockReadOnly);
        rs->Close();
        return false;
    } catch (...) {
        return true;
    }
}

void DetectDialect() {
    UpdaterThreadState& state = UpdaterState();
    // The Oracle flag must be set before the probe, because the probe's FormatTableName call reads
    // it. Oracle itself is not probed: it has no TOP clause, so it would be taken for the backtick
    // dialect.
    state.isOracle =
        state.DbConnection()->ConnectionString().find(kOracleProvider) != std::string::npos;
    state.usesBackticks = false;
    if (!state.isOracle) state.usesBackticks = DetectBacktickDialect();
}

}  // namespace corvalin::updater
