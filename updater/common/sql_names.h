#pragma once
// How the updater writes table names into statements for the mirror database's dialect,
// and the probe that tells the dialects apart.
//
// The dialect comes from the thread's flags (UpdaterThreadState: isOracle, usesBackticks),
// which DetectDialect sets from the connection in place whenever one is opened, checked or
// swapped in. Values never go into
// statement text: they are bound as parameters. Table names come from the writers' own
// constants, never from data.
#include <cstdint>
#include <string>
#include <string_view>

namespace corvalin::updater {

// The table name as a statement writes it:
//  - Oracle: lower case in double quotes, shortened to 30 characters; a name ending in
//    "detail" keeps "detail" whole and shortens only what stands before it, to 24.
//  - backtick dialect (MySQL): "check" and "transaction" in backticks; "currency" exactly
//    as passed; every other name in lower case.
//  - otherwise (desktop, SQL Server): "[check]", "[transaction]", "[currency]"; every other
//    name in lower case.
std::string FormatTableName(std::string_view table);

// On Oracle, a name longer than `maxLength` keeps its first character and loses every
// later lower-case vowel; a trailing "Ref_ListID" or "Ref_FullName" keeps its "_ListID" or
// "_FullName" whole. The result is not cut further. Other dialects: unchanged.
std::string ShortenIdentifier(std::string_view name, int16_t maxLength);

// Every single quote doubled.
std::string EscapeQuotes(std::string_view text);

// True when the thread's database refuses "SELECT TOP 1 * FROM  history" (MySQL, a
// database without table history, a closed connection).
bool DetectBacktickDialect();

// Sets the thread's dialect flags from its mirror connection as it is now: Oracle by the
// provider its connection string names, otherwise the backtick probe.
void DetectDialect();

// Upper and lower case of ASCII text, and text without surrounding blanks.
std::string UpperText(std::string_view text);
std::string LowerText(std::string_view text);
std::string TrimText(std::string_view text);

}  // namespace corvalin::updater
