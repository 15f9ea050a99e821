#pragma once
// Error rows: every failure of the updater becomes one row of the mirror's error_table,
// written by LogError; a writer's Update returns how many it wrote.
//
//   LogError("Invoice", UpdaterErrorText(code::kEditSequence), "Edit Sequence", text, key);
//
// A row holds the table (lower case), the number as text, the field (lower case), the
// description ("&quot;" turned into a single quote, cut to 200 characters), the local time
// and the key of the row concerned. Values are bound as parameters; texts longer than their
// column are cut to it, so a long key never loses the row.
//
// Per thread: the rows go through the thread's mirror connection and are counted in the
// thread's errorCount (UpdaterThreadState).
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/com/ole_date.h"

namespace corvalin::db {
class Recordset;
}

namespace corvalin::updater {

// Counts the error (always), then writes its row when the thread's mirror connection has a
// connection string. A failing insert is raised to the caller. Returns the description as
// stored (after the entity replacement and the cut).
std::string LogError(std::string_view table, std::string_view number, std::string_view field,
                     std::string_view description, std::string_view key);

// The characters of a description that error_table keeps.
inline constexpr size_t kErrorDescriptionLimit = 200;

// The description as error_table keeps it: "&quot;" replaced by a single quote, then cut to
// its first 200 characters (UTF-8 characters, not bytes).
std::string ErrorDescription(std::string_view description);

// The timestamp literal of the dialect: Oracle "timestamp 'YYYY-MM-DD HH:MM:SS'", others
// "'YYYY/MM/DD HH:MM:SS'". For statement text read by people (scripts, logs); the updater
// itself binds dates.
std::string FormatTimestampLiteral(com::OleDate date);

// Every column of every row of error_table, updatable (optimistic locking), on its first
// row; null when the thread's connection is not open.
std::shared_ptr<db::Recordset> OpenErrorTable();

// The first `count` UTF-8 characters of `text`.
std::string Utf8Prefix(std::string_view text, size_t count);

}  // namespace corvalin::updater
