/*
 * Keeps a record's rows as they were sent and later tells what the user changed since, so the
 * change can be put back over the company's copy. ReadRecordValues takes a snapshot of header and
 * detail rows, and the encode and decode functions turn it into text and back. TellUserChange
 * compares the rows sent with the rows now and takes line ids from the company's rows;
 * ApplyUserChange then writes the result. Values are compared by their text. ApplyUserChange
 * addresses rows by the record's key and the company's line ids, so the company's rows must
 * already stand in the mirror.
 */
#include "updater/common/record_values.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "platform/qbxml/mirror_names.h"
#include "updater/common/pending_rows.h"
#include "updater/common/reference_lookup.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {

namespace {

// Leads every encoded text, and DecodeRecordValues refuses a text without it. A change to the
// layout needs a new value here, or texts kept in the old layout would be read as the new one.
constexpr std::string_view kMagic = "cvsent1\n";

// Copies the current row without moving the cursor; stepping to the next one is the caller's part.
RowValues ReadRow(db::Recordset& rows) {
    RowValues row;
    row.columns.reserve(static_cast<size_t>(rows.FieldCount()));
    for (long i = 0; i < rows.FieldCount(); ++i) {
        db::Field& field = rows.Fields(i);
        row.columns.emplace_back(field.Name(), field.Value());
    }
    return row;
}

// A value as it is compared: Null apart from every text.
std::optional<std::string> TextOf(const com::Variant& value) {
    if (value.IsNull()) return std::nullopt;
    // An Empty value equals empty text but still differs from Null.
    if (value.IsEmpty()) return std::string();
    return value.ToString();
}

// Writes tag, byte count, colon and text. Because the count comes first, the text may hold colons,
// line breaks or tag letters without escaping: column Memo with value a:b becomes C4:Memo and then
// V3:a:b.
void Put(std::string& out, char tag, std::string_view text) {
    out += tag;
    out += std::to_string(text.size());
    out += ':';
    out.append(text);
}

void PutRow(std::string& out, const RowValues& row) {
    for (const auto& [column, value] : row.columns) {
        Put(out, 'C', column);
        const std::optional<std::string> text = TextOf(value);
        if (text) {
            Put(out, 'V', *text);
        } else {
            // Null is a bare N without a count, so it comes back as Null and not as empty text,
            // which is written V0: instead.
            out += 'N';
        }
        out += '\n';
    }
}

// Reads what Put wrote; false when the text does not hold it.
bool Take(std::string_view& in, char tag, std::string& text) {
    if (in.empty() || in.front() != tag) return false;
    // From here on a failure leaves `in` partly consumed, so callers give up on the whole text
    // instead of trying another tag.
    in.remove_prefix(1);
    const size_t colon = in.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    size_t size = 0;
    const auto [end, error] = std::from_chars(in.data(), in.data() + colon, size);
    // The number must fill all the room up to the colon, so 4x: is refused. The size is held
    // against the bytes left, not added to the position, because a huge size could wrap around in
    // a sum. For 4:Memo the colon is at 1 and 6 - 1 - 1 leaves 4 bytes, which just fits.
    if (error != std::errc() || end != in.data() + colon || size > in.size() - colon - 1) {
        return false;
    }
    text.assign(in.substr(colon + 1, size));
    in.remove_prefix(colon + 1 + size);
    return true;
}

// Reads columns for as long as a C follows, so a row without columns is valid and reading stops at
// the R or D that opens the next part. Values come back as text or Null whatever type they had in
// the database, which is enough because TextOf compares by text.
bool TakeRow(std::string_view& in, RowValues& row) {
    while (!in.empty() && in.front() == 'C') {
        std::string column;
        if (!Take(in, 'C', column)) return false;
        com::Variant value = com::Variant::Null();
        if (!in.empty() && in.front() == 'N') {
            in.remove_prefix(1);
        } else {
            std::string text;
            if (!Take(in, 'V', text)) return false;
            value = com::Variant(std::move(text));
        }
        if (in.empty() || in.front() != '\n') return false;
        in.remove_prefix(1);
        row.columns.emplace_back(std::move(column), std::move(value));
    }
    return true;
}

// The key and the Status are rewritten by the updater itself, so a difference there is no edit by
// the user. Leaving these columns out also keeps ApplyUserChange from writing them over the
// company's.
bool IsHeaderOwn(std::string_view column, int32_t keyKind) {
    return text::EqualsNoCase(column, KeyColumn(keyKind)) || text::EqualsNoCase(column, "Status") ||
           text::EqualsNoCase(column, "EditSequence");
}

// A line sent under a temporary key has another IDKEY once the key is replaced, yet it is still
// the same line.
bool IsLineOwn(std::string_view column) {
    return text::EqualsNoCase(column, "IDKEY") || text::EqualsNoCase(column, "TxnLineID");
}

// The columns of `now` whose value differs from `sent`. A column the row holds a value in
// that was not sent at all (the table changed since) cannot be told: `unknown`.
template <typename Own>
std::vector<ColumnValue> Changed(const RowValues& sent, const RowValues& now, Own own,
                                 bool& unknown) {
    std::vector<ColumnValue> changed;
    for (const auto& [column, value] : now.columns) {
        if (own(column)) continue;
        const com::Variant* before = sent.Find(column);
        const std::optional<std::string> text = TextOf(value);
        if (!before) {
            // Null or empty text in such a column is no sign of an edit. The flag is set here but
            // never cleared, so one variable can serve several calls.
            if (text && !text->empty()) unknown = true;
            continue;
        }
        if (TextOf(*before) != text) changed.push_back({column, value});
    }
    return changed;
}

// A column that cannot be judged makes the lines differ. The doubt then reaches the closer check
// in TellUserChange instead of passing as no change.
bool SameLine(const RowValues& sent, const RowValues& now) {
    bool unknown = false;
    return Changed(sent, now, IsLineOwn, unknown).empty() && !unknown;
}

// Whether a line row stands for another line than the one sent in its place: its item or
// account is not the one sent. A line removed and another added in its place reads so.
bool OtherLine(const RowValues& sent, const RowValues& now) {
    for (const auto& [column, value] : now.columns) {
        if (!text::StartsWithNoCase(column, "ItemRef_") &&
            !text::StartsWithNoCase(column, "AccountRef_")) {
            continue;
        }
        const com::Variant* before = sent.Find(column);
        // A reference column that was not sent counts as another line too, even when it is empty
        // now.
        if (!before || TextOf(*before) != TextOf(value)) return true;
    }
    return false;
}

// A missing column, Null and blanks all give empty text, which callers read as no id.
std::string LineIdOf(const RowValues& row) {
    const com::Variant* id = row.Find("TxnLineID");
    const std::optional<std::string> text = id ? TextOf(*id) : std::nullopt;
    return text ? std::string(text::Trim(*text)) : std::string();
}

// Whether the company's lines stand where the lines sent stood: a reference the line sent
// by name is the one the company's line names.
bool FollowsSent(const std::vector<RowValues>& sent, const std::vector<RowValues>& company) {
    // Rows are paired by place, so `company` must hold at least as many rows as `sent`;
    // TellUserChange compares the counts first. A name missing or empty on either side proves
    // nothing and is skipped, and only two filled names that disagree give false.
    for (size_t i = 0; i < sent.size(); ++i) {
        for (const auto& [column, value] : sent[i].columns) {
            if (!text::EndsWithNoCase(column, "Ref_FullName")) continue;
            const std::optional<std::string> given = TextOf(value);
            const com::Variant* held = company[i].Find(column);
            const std::optional<std::string> found = held ? TextOf(*held) : std::nullopt;
            if (!given || text::Trim(*given).empty() || !found || found->empty()) continue;
            if (!SameFullName(*given, *found)) return false;
        }
    }
    return true;
}

// Whether the mirror's table keeps rows by the IDKEY of their record, asked once per table
// and connection: the writers send many records of one table.
bool KeyedByIdKey(db::Connection& connection, const std::string& table) {
    struct Known {
        const db::Connection* connection = nullptr;
        std::string connectionString;
        std::map<std::string, bool> tables;
    };
    thread_local Known known;
    // The answers belong to one connection on one thread. The connection string is compared as
    // well as the address, since a new connection can be given the address of one already freed.
    if (known.connection != &connection ||
        known.connectionString != connection.ConnectionString()) {
        known = Known{&connection, connection.ConnectionString(), {}};
    }
    // A table that does not exist is remembered as false, so it too is looked up only once.
    auto [it, added] = known.tables.try_emplace(table, false);
    if (added && connection.TableExists(table)) {
        for (const db::ColumnInfo& column : connection.Columns(table)) {
            it->second = it->second || text::EqualsNoCase(column.name, "IDKEY");
        }
    }
    return it->second;
}

// A column name cannot be bound as a parameter, so it goes into the statement text, quoted the way
// the connection's dialect wants it.
std::string Quoted(db::Connection& connection, std::string_view column) {
    return qbxml::QuoteIdentifier(column, connection.dialect());
}

// Adds its values to `params` in the order of the markers it writes. Markers are matched by
// position, so it has to run before the parameters of the WHERE clause are added.
std::string SetList(db::Connection& connection, const std::vector<ColumnValue>& values,
                    std::vector<com::Variant>& params) {
    std::string set;
    for (const ColumnValue& value : values) {
        if (!set.empty()) set += ", ";
        set += Quoted(connection, value.column) + " = ?";
        params.push_back(value.value);
    }
    return set;
}

}  // namespace

// A null pointer means the row has no such column, which is not the same as a column holding Null.
// The pointer leads into `columns` and goes stale when that vector changes.
const com::Variant* RowValues::Find(std::string_view column) const {
    for (const auto& [name, value] : columns) {
        if (text::EqualsNoCase(name, column)) return &value;
    }
    return nullptr;
}

// A null pointer means the table was not kept at all, while a kept table without rows gives an
// entry with an empty list. TellUserChange depends on that difference.
const RecordValues::Detail* RecordValues::FindDetail(std::string_view table) const {
    for (const Detail& detail : details) {
        if (text::EqualsNoCase(detail.table, table)) return &detail;
    }
    return nullptr;
}

// Replaces the whole entry of a table already held instead of merging rows, so that FindDetail,
// which stops at the first match, does not meet an outdated one.
void RecordValues::PutDetail(Detail detail) {
    for (Detail& held : details) {
        if (text::EqualsNoCase(held.table, detail.table)) {
            held = std::move(detail);
            return;
        }
    }
    details.push_back(std::move(detail));
}

// Moves the rows out and drops the entry, so a second call for the same table gives an empty list,
// just like a table that was never held.
std::vector<RowValues> RecordValues::TakeDetail(std::string_view table) {
    for (auto it = details.begin(); it != details.end(); ++it) {
        if (!text::EqualsNoCase(it->table, table)) continue;
        std::vector<RowValues> rows = std::move(it->rows);
        details.erase(it);
        return rows;
    }
    return {};
}

std::optional<RecordValues> ReadRecordValues(std::string_view table, int32_t keyKind,
                                             const std::string& key,
                                             const std::vector<std::string>& detailTables) {
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    RecordValues values;
    {
        auto rows = connection->OpenRecordset(
            "SELECT * FROM " + FormatTableName(table) + " WHERE " + KeyColumn(keyKind) + " = ?",
            {com::Variant(key)});
        // Exactly one row must hold the key. If two share it, there is no telling which one is the
        // record, so nothing is answered.
        if (rows->Eof() || rows->RecordCount() != 1) return std::nullopt;
        values.header = ReadRow(*rows);
    }
    // Starting with the header's table keeps it from being read again as its own detail, and lower
    // case lets a table listed twice in different spelling be read once.
    std::set<std::string> seen = {LowerText(table)};
    for (const std::string& detail : detailTables) {
        const std::string name = LowerText(detail);
        if (!seen.insert(name).second) continue;
        // A table that is absent or has no IDKEY gets no entry, whereas a keyed table without rows
        // for this record gets an empty one.
        if (!KeyedByIdKey(*connection, name)) continue;
        RecordValues::Detail rows{name, {}};
        auto lines = connection->OpenRecordset(
            "SELECT * FROM " + FormatTableName(name) + " WHERE IDKEY = ?", {com::Variant(key)});
        for (; !lines->Eof(); lines->MoveNext()) rows.rows.push_back(ReadRow(*lines));
        values.details.push_back(std::move(rows));
    }
    return values;
}

std::string EncodeRecordValues(const RecordValues& values) {
    std::string out(kMagic);
    out += "H\n";
    PutRow(out, values.header);
    // A table without rows still gets its D entry, so after decoding it remains distinct from a
    // table that was not kept.
    for (const RecordValues::Detail& detail : values.details) {
        Put(out, 'D', detail.table);
        out += '\n';
        for (const RowValues& row : detail.rows) {
            out += "R\n";
            PutRow(out, row);
        }
    }
    return out;
}

std::optional<RecordValues> DecodeRecordValues(std::string_view in) {
    if (!in.starts_with(kMagic)) return std::nullopt;
    in.remove_prefix(kMagic.size());
    if (!in.starts_with("H\n")) return std::nullopt;
    in.remove_prefix(2);
    RecordValues values;
    if (!TakeRow(in, values.header)) return std::nullopt;
    // After the header's columns only D entries may follow. Anything else makes Take fail, and the
    // whole text is refused instead of giving part of a record.
    while (!in.empty()) {
        RecordValues::Detail detail;
        if (!Take(in, 'D', detail.table) || !in.starts_with('\n')) return std::nullopt;
        in.remove_prefix(1);
        while (in.starts_with("R\n")) {
            in.remove_prefix(2);
            RowValues row;
            if (!TakeRow(in, row)) return std::nullopt;
            detail.rows.push_back(std::move(row));
        }
        values.details.push_back(std::move(detail));
    }
    return values;
}

// Header columns stand alone and line columns follow their table: a changed Memo and a changed
// Quantity give "Memo, txnitemlinedetail.Quantity". Names are not merged, so two changed lines can
// list the same column twice.
std::string UserChange::Describe() const {
    std::vector<std::string> parts;
    for (const ColumnValue& value : header) parts.push_back(value.column);
    for (const Line& line : lines) {
        switch (line.kind) {
            case Line::Update:
                for (const ColumnValue& value : line.values) {
                    parts.push_back(line.table + "." + value.column);
                }
                break;
            case Line::Insert:
                parts.push_back("a new " + line.table + " row");
                break;
            case Line::Delete:
                parts.push_back("a removed " + line.table + " row");
                break;
        }
    }
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

// Comparing `sent` with `now` gives the change, and comparing `sent` with `company` shows which of
// the company's lines stands in each place. Where a row cannot be matched with certainty, nothing
// is returned and `why` says so. A returned change may be empty, meaning there is nothing to put
// back.
std::optional<UserChange> TellUserChange(const RecordValues& sent, const RecordValues& now,
                                         const RecordValues& company, int32_t keyKind,
                                         std::string& why) {
    UserChange change;
    bool unknown = false;
    change.header = Changed(
        sent.header, now.header, [&](std::string_view c) { return IsHeaderOwn(c, keyKind); },
        unknown);
    if (unknown) {
        why = "the table has columns that were not there when it was sent";
        return std::nullopt;
    }
    // Static so that the references below can bind to it where a side has no such table, which
    // then reads as having no rows.
    static const std::vector<RowValues> kNone;
    std::vector<std::string> tables;
    // Both sides are gathered because a table found only in `sent` still matters: all its rows
    // count as removed.
    for (const auto* side : {&now, &sent}) {
        for (const RecordValues::Detail& detail : side->details) {
            if (std::find(tables.begin(), tables.end(), detail.table) == tables.end()) {
                tables.push_back(detail.table);
            }
        }
    }
    for (const std::string& table : tables) {
        const RecordValues::Detail* sentDetail = sent.FindDetail(table);
        const RecordValues::Detail* nowDetail = now.FindDetail(table);
        const RecordValues::Detail* companyDetail = company.FindDetail(table);
        const std::vector<RowValues>& was = sentDetail ? sentDetail->rows : kNone;
        const std::vector<RowValues>& is = nowDetail ? nowDetail->rows : kNone;
        const std::vector<RowValues>& held = companyDetail ? companyDetail->rows : kNone;
        // Without the rows as sent, there is no telling which of these the user added or edited.
        if (!sentDetail && !is.empty()) {
            why = "the rows of " + table + " were not kept when it was sent";
            return std::nullopt;
        }
        const bool same =
            was.size() == is.size() && std::equal(was.begin(), was.end(), is.begin(), SameLine);
        // An unchanged table needs nothing from the company's rows, so the stricter checks below
        // cannot turn down a change made elsewhere.
        if (same) continue;
        // Line ids are taken by place from the company's rows. If three lines were sent and the
        // company holds four, place 2 may be another line, so the counts and the names have to
        // agree first.
        if (held.size() != was.size() || !FollowsSent(was, held)) {
            why = "the company's record holds other rows of " + table + " than were sent";
            return std::nullopt;
        }
        // Where the company's lines have ids, each is told by its own; a detail table without
        // them holds the record's one row of its kind, or cannot be told.
        bool ids = false;
        for (const auto* rows : {&was, &is, &held}) {
            for (const RowValues& row : *rows) ids = ids || row.Find("TxnLineID") != nullptr;
        }
        std::vector<std::string> lineIds;
        for (const RowValues& row : held) lineIds.push_back(LineIdOf(row));
        // ApplyUserChange finds a line by this id. An empty one would drop the id from its WHERE
        // clause and hit all the record's lines in the table, and a repeated one would hit two.
        if (ids &&
            (std::any_of(lineIds.begin(), lineIds.end(),
                         [](const std::string& id) { return id.empty(); }) ||
             std::set<std::string>(lineIds.begin(), lineIds.end()).size() != lineIds.size())) {
            why = "the company's rows of " + table + " have no ids of their own";
            return std::nullopt;
        }
        // Without ids the statement matches on IDKEY alone, which is exact only while the record
        // has a single row there.
        if (!ids && (was.size() != 1 || is.size() != 1)) {
            why = "the rows of " + table + " have no ids to tell them by";
            return std::nullopt;
        }
        if (is.size() >= was.size()) {
            // The rows sent keep their places (a row added stands after them): each is
            // changed in place, as long as it names the item or account it was sent with.
            for (size_t i = 0; i < was.size(); ++i) {
                if (OtherLine(was[i], is[i])) {
                    why = "a row of " + table + " names another item or account than was sent";
                    return std::nullopt;
                }
            }
            for (size_t i = 0; i < was.size(); ++i) {
                std::vector<ColumnValue> values = Changed(was[i], is[i], IsLineOwn, unknown);
                if (unknown) {
                    why =
                        "the table " + table + " has columns that were not there when it was sent";
                    return std::nullopt;
                }
                if (values.empty()) continue;
                change.lines.push_back(
                    {UserChange::Line::Update, table, ids ? lineIds[i] : "", std::move(values)});
            }
            // With two rows sent and four now, places 2 and 3 are the new ones. They take all
            // their columns along, since the company's copy has no row to start from.
            for (size_t i = was.size(); i < is.size(); ++i) {
                std::vector<ColumnValue> values;
                for (const auto& [column, value] : is[i].columns) values.push_back({column, value});
                change.lines.push_back({UserChange::Line::Insert, table, "", std::move(values)});
            }
        } else {
            // Rows removed from the rows sent, the others standing as they were sent.
            std::vector<bool> kept(was.size(), false);
            // The search goes on from the last match, so the remaining rows must keep their order.
            // With A, B, C sent and A, C now, A takes place 0, C passes 1 and takes 2, and B is
            // left to delete.
            size_t at = 0;
            for (const RowValues& row : is) {
                while (at < was.size() && !SameLine(was[at], row)) ++at;
                // No match is left for a row that was edited or moved, and then it is unclear
                // which of the sent rows was removed.
                if (at == was.size()) {
                    why = "rows of " + table + " were changed and removed";
                    return std::nullopt;
                }
                kept[at++] = true;
            }
            for (size_t i = 0; i < was.size(); ++i) {
                // Lines have ids here: without them both counts had to be 1, and this branch needs
                // fewer rows now than were sent. So each deletion names one line.
                if (!kept[i])
                    change.lines.push_back({UserChange::Line::Delete, table, lineIds[i], {}});
            }
        }
    }
    return change;
}

// Opens no transaction of its own and catches nothing, so a caller that needs all of the change or
// none must hold one around the call.
void ApplyUserChange(const UserChange& change, std::string_view table, int32_t keyKind,
                     const std::string& key) {
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    // An UPDATE with nothing to set is not valid SQL, so an empty header change is skipped.
    if (!change.header.empty()) {
        std::vector<com::Variant> params;
        const std::string set = SetList(*connection, change.header, params);
        params.emplace_back(key);
        connection->Execute("UPDATE " + FormatTableName(table) + " SET " + set + " WHERE " +
                                KeyColumn(keyKind) + " = ?",
                            params);
    }
    for (const UserChange::Line& line : change.lines) {
        const std::string lines = FormatTableName(line.table);
        std::vector<com::Variant> params;
        const std::string which =
            line.lineId.empty() ? " WHERE IDKEY = ?" : " WHERE IDKEY = ? AND TxnLineID = ?";
        // Must run after SetList in an update, because the markers of the SET part come before
        // those of the WHERE part.
        auto keyParams = [&] {
            params.emplace_back(key);
            if (!line.lineId.empty()) params.emplace_back(line.lineId);
        };
        switch (line.kind) {
            case UserChange::Line::Update: {
                const std::string set = SetList(*connection, line.values, params);
                keyParams();
                connection->Execute("UPDATE " + lines + " SET " + set + which, params);
                break;
            }
            case UserChange::Line::Insert: {
                std::string columns;
                std::string marks;
                // Each pass adds one column, one marker and one parameter, which keeps the three
                // in step.
                for (const ColumnValue& value : line.values) {
                    columns += (columns.empty() ? "" : ", ") + Quoted(*connection, value.column);
                    marks += marks.empty() ? "?" : ", ?";
                    // The row under the record's key, whatever the user's row held there.
                    params.push_back(text::EqualsNoCase(value.column, "IDKEY") ? com::Variant(key)
                                                                               : value.value);
                }
                connection->Execute(
                    "INSERT INTO " + lines + " (" + columns + ") VALUES (" + marks + ")", params);
                break;
            }
            case UserChange::Line::Delete:
                keyParams();
                connection->Execute("DELETE FROM " + lines + which, params);
                break;
        }
    }
}

}  // namespace corvalin::updater
