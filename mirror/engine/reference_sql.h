#pragma once
// The pieces of the statements that read and write the mirror's reference columns: quoted
// names, the marks that keep a row the user's, and one look at many tables. Internal to the
// mirror engine.
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mirror/engine/list_renames.h"

namespace corvalin::com {
class Variant;
}

namespace corvalin::mirror::detail {

// Keys and rows per statement: well inside every database's limit of bound values.
constexpr std::size_t kChunk = 400;

std::string Quoted(db::Connection& connection, std::string_view name);

// "?, ?, ?" for `count` of `one`.
std::string Markers(std::size_t count, const char* one);

// A row with one of these in Status waits to be written back (or failed): loads leave it. The
// column is read as every reader of marks reads it (trimmed, any letter case).
std::string Held(const std::string& status);
std::string Unheld(const std::string& status);

// The condition (" AND ...") that keeps a reference row the user marked: its own Status, or
// its owner's; empty for a column of a table with neither. `table` qualifies the row's columns.
std::string Unmarked(db::Connection& connection, const ReferenceColumn& column,
                     const std::string& table);

// The condition (" AND ...") that takes only the rows the user marked (Unmarked's others);
// empty for a column of a table with no mark.
std::string Marked(db::Connection& connection, const ReferenceColumn& column,
                   const std::string& table);

// Which of `froms` (each "<tables> WHERE <condition>", with its bound values) holds a row:
// one statement per hundred, or fewer where their values would pass a few thousand.
std::vector<bool> HoldRows(db::Connection& connection, const std::vector<std::string>& froms,
                           const std::vector<std::vector<com::Variant>>& params);

// Which reference columns a carry of `entries` writes: those with a name, of a kind one of the
// entries may be (a reference of one list's kind is passed over when no entry may be of that
// list), and not `settled`.
class ColumnReach {
  public:
    ColumnReach(const std::vector<EntryName>& entries,
                const std::function<bool(const ReferenceColumn&)>& settled)
        : settled_(settled) {
        for (const EntryName& entry : entries) kinds_.insert(entry.kind);
    }
    bool operator()(const ReferenceColumn& column) const {
        return !column.fullName.empty() &&
               (column.kind.empty() || kinds_.count("") || kinds_.count(column.kind)) &&
               !(settled_ && settled_(column));
    }

  private:
    std::set<std::string> kinds_;
    const std::function<bool(const ReferenceColumn&)>& settled_;
};

}  // namespace corvalin::mirror::detail
