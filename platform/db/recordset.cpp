/*
 * Keeps a query's whole result in memory and lets callers walk it, edit it and write changes back
 * one row at a time. Edits collect in a separate buffer beside the stored rows, so the stored
 * values remain the originals by which the database row is found again. Update turns the buffer
 * into one INSERT or UPDATE, and moving to another row or starting a new one runs it implicitly.
 * Deleted rows are only marked, which keeps row indexes stable while navigation skips them. The
 * connection must still be open whenever a change is written.
 */
#include "platform/db/recordset.h"

#include <algorithm>
#include <cctype>

#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/db_error.h"
#include "platform/db/statement.h"

namespace corvalin::db {
namespace {

constexpr const char* kSource = "Recordset";

using text::Lower;

// Columns that cannot serve to find a row again by value.
bool ComparableForLocate(const ColumnInfo& c) {
    switch (c.type) {
        case adType::adLongVarChar:
        case adType::adLongVarWChar:
        case adType::adBinary:
        case adType::adVarBinary:
        case adType::adLongVarBinary:
        // A fraction such as 0.1 stored in four bytes need not compare equal to the value read
        // back and bound again. Double columns stay usable because the dialect supplies their
        // condition.
        case adType::adSingle:
            return false;
        default:
            // A computed column has no name in the table that a WHERE clause could use.
            return !c.baseColumn.empty();
    }
}

}  // namespace

// ---- Field ----

com::Variant Field::Value() const {
    const Recordset& rs = *owner_;
    rs.RequireOpen();
    // With an edit pending the buffer answers, so callers see what they have just set. During
    // AddNew this also works when the recordset has no rows at all.
    if (rs.editMode_ != adEditNone) return rs.editValues_[index_];
    return rs.CurrentRow().values[index_];
}

bool Field::HoldsBytes() const {
    const Recordset& rs = *owner_;
    rs.RequireOpen();
    // The byte marks belong to stored rows, so a pending edit, whose values come from the buffer,
    // answers false, as does a position without a row.
    if (rs.editMode_ != adEditNone || !rs.HasCurrentRow()) return false;
    const auto& bytes = rs.CurrentRow().bytes;
    return std::find(bytes.begin(), bytes.end(), index_) != bytes.end();
}

com::Variant Field::OriginalValue() const {
    const Recordset& rs = *owner_;
    rs.RequireOpen();
    // A row being added has no stored counterpart. Without this test the values of whichever row
    // was current before AddNew would be returned.
    if (rs.editMode_ == adEditAdd) return com::Variant::Null();
    return rs.CurrentRow().values[index_];
}

void Field::SetValue(const com::Variant& value) {
    Recordset& rs = *owner_;
    rs.RequireOpen();
    rs.RequireUpdatable();
    if (info_.baseColumn.empty()) {
        com::RaiseError(adErr::kGeneral, kSource,
                        "Field '" + info_.name + "' is not a column of a table and cannot be set.");
    }
    // Converted before any edit state changes, so a value the column cannot take leaves the
    // recordset as it was.
    com::Variant converted = CoerceToColumn(value, info_);
    if (rs.editMode_ == adEditNone) {
        // The first assignment to a row starts the edit by copying all its values. CurrentRow
        // raises when there is no row, and that happens before the mode changes.
        rs.editValues_ = rs.CurrentRow().values;
        rs.changed_.assign(rs.fields_.size(), false);
        rs.editMode_ = adEditInProgress;
    }
    rs.editValues_[index_] = std::move(converted);
    // Marked even when the new value equals the old one, so the column is still written by Update.
    rs.changed_[index_] = true;
}

// ---- Recordset ----

Recordset::Recordset() = default;
Recordset::~Recordset() = default;

void Recordset::Open(std::string_view source, std::shared_ptr<Connection> connection,
                     CursorTypeEnum cursorType, LockTypeEnum lockType,
                     const std::vector<com::Variant>& params) {
    if (open_) com::RaiseError(adErr::kObjectOpen, kSource, kObjectOpenText);
    if (!connection || connection->State() != adStateOpen) {
        com::RaiseError(adErr::kConnectionClosed, "Recordset.Open", kConnectionClosedText);
    }
    // The query runs before any member is touched, so a failing statement leaves this recordset
    // closed and its earlier state intact.
    ResultData data = connection->Query(source, params, "Recordset.Open");
    Load(std::move(data), std::move(connection), std::string(source), cursorType, lockType);
}

void Recordset::Load(ResultData data, std::shared_ptr<Connection> connection, std::string source,
                     CursorTypeEnum cursorType, LockTypeEnum lockType) {
    connection_ = std::move(connection);
    source_ = std::move(source);
    cursorType_ = cursorType == adOpenUnspecified ? adOpenForwardOnly : cursorType;
    lockType_ = lockType == adLockUnspecified ? adLockReadOnly : lockType;
    fields_.clear();
    fields_.reserve(data.columns.size());
    for (size_t i = 0; i < data.columns.size(); ++i) {
        // Each field keeps a pointer to this recordset and its own column index, through which it
        // finds its value in the current row or the edit buffer.
        fields_.push_back(Field(this, i, std::move(data.columns[i])));
    }
    rows_.clear();
    rows_.reserve(data.rows.size());
    for (auto& values : data.rows) rows_.push_back(Row{std::move(values), false, {}});
    // Each entry is a pair of row and column index naming a value that holds bytes; HoldsBytes
    // searches the list built here. An entry beyond the last row is ignored.
    for (const auto& [row, column] : data.bytes) {
        if (row < rows_.size()) rows_[row].bytes.push_back(column);
    }
    // Index 0 is the first row. With an empty result it equals the row count, so Eof is true at
    // once, and Bof is true as well because no live row exists.
    position_ = 0;
    editMode_ = adEditNone;
    editValues_.clear();
    changed_.clear();
    // The key belongs to the table of the previous result, so it has to be looked up again.
    keyLoaded_ = false;
    keyColumns_.clear();
    open_ = true;
}

void Recordset::Close() {
    if (!open_) com::RaiseError(adErr::kObjectClosed, kSource, kObjectClosedText);
    // A pending edit is dropped here, not saved. References to fields obtained earlier become
    // invalid with the clear below.
    open_ = false;
    fields_.clear();
    rows_.clear();
    editMode_ = adEditNone;
    editValues_.clear();
    changed_.clear();
    connection_.reset();
}

int Recordset::State() const {
    return open_ ? adStateOpen : adStateClosed;
}

void Recordset::RequireOpen() const {
    if (!open_) com::RaiseError(adErr::kObjectClosed, kSource, kObjectClosedText);
}

void Recordset::RequireUpdatable() const {
    if (lockType_ == adLockReadOnly) {
        com::RaiseError(adErr::kNotUpdatable, kSource, kNotUpdatableText);
    }
}

long Recordset::FirstLive() const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (!rows_[i].deleted) return long(i);
    }
    return -1;
}

long Recordset::LastLive() const {
    for (size_t i = rows_.size(); i-- > 0;) {
        if (!rows_[i].deleted) return long(i);
    }
    return -1;
}

bool Recordset::Eof() const {
    RequireOpen();
    // Both end tests are true when every row has been deleted, whatever the position. Otherwise
    // standing on a deleted row is neither Eof nor Bof, though there is no current row.
    return position_ >= long(rows_.size()) || FirstLive() < 0;
}

bool Recordset::Bof() const {
    RequireOpen();
    return position_ < 0 || FirstLive() < 0;
}

bool Recordset::HasCurrentRow() const {
    return position_ >= 0 && position_ < long(rows_.size()) && !rows_[size_t(position_)].deleted;
}

const Recordset::Row& Recordset::CurrentRow() const {
    if (!HasCurrentRow()) com::RaiseError(adErr::kNoCurrentRecord, kSource, kNoCurrentRecordText);
    return rows_[size_t(position_)];
}

long Recordset::RecordCount() const {
    RequireOpen();
    long n = 0;
    // Deleted rows stay in the vector and must be left out. A row still being added is not in it
    // until Update succeeds.
    for (const auto& r : rows_) n += r.deleted ? 0 : 1;
    return n;
}

void Recordset::SaveEdit() {
    if (editMode_ != adEditNone) Update();
}

void Recordset::MoveFirst() {
    RequireOpen();
    // Saved before the search, since saving a new row appends it and could make it the first live
    // one.
    SaveEdit();
    long first = FirstLive();
    if (first < 0) com::RaiseError(adErr::kNoCurrentRecord, kSource, kNoCurrentRecordText);
    position_ = first;
}

void Recordset::MoveLast() {
    RequireOpen();
    SaveEdit();
    long last = LastLive();
    if (last < 0) com::RaiseError(adErr::kNoCurrentRecord, kSource, kNoCurrentRecordText);
    position_ = last;
}

void Recordset::MoveNext() {
    RequireOpen();
    if (Eof()) com::RaiseError(adErr::kNoCurrentRecord, kSource, kNoCurrentRecordText);
    // Saving may move the position: with three rows and a pending AddNew, the new row lands at
    // index 3, and the step below goes on from there to 4, which is Eof. If the save raises, the
    // position stays.
    SaveEdit();
    long p = position_ + 1;
    while (p < long(rows_.size()) && rows_[size_t(p)].deleted) ++p;
    position_ = p;
}

void Recordset::MovePrevious() {
    RequireOpen();
    if (Bof()) com::RaiseError(adErr::kNoCurrentRecord, kSource, kNoCurrentRecordText);
    SaveEdit();
    // From Eof with three rows the position is 3, so the step lands on index 2. Passing the first
    // live row ends at -1, which is Bof.
    long p = std::min(position_, long(rows_.size())) - 1;
    while (p >= 0 && rows_[size_t(p)].deleted) --p;
    position_ = p;
}

long Recordset::FieldCount() const {
    RequireOpen();
    return long(fields_.size());
}

Field& Recordset::Fields(long index) {
    RequireOpen();
    if (index < 0 || index >= long(fields_.size())) {
        com::RaiseError(adErr::kItemNotFound, kSource, kItemNotFoundText);
    }
    return fields_[size_t(index)];
}

Field& Recordset::Fields(std::string_view name) {
    RequireOpen();
    // Callers look fields up by name many times a row: compared in place, not lowered copies.
    for (auto& f : fields_) {
        // The first match wins, so when a join returns two columns of the same name, the second is
        // reachable only by index.
        if (text::EqualsNoCase(f.Name(), name)) return f;
    }
    com::RaiseError(adErr::kItemNotFound, kSource, kItemNotFoundText);
}

bool Recordset::HasField(std::string_view name) const {
    RequireOpen();
    for (const auto& f : fields_) {
        if (text::EqualsNoCase(f.Name(), name)) return true;
    }
    return false;
}

std::string Recordset::BaseTable() const {
    std::string table;
    for (const auto& f : fields_) {
        const std::string& t = f.Info().baseTable;
        // Computed columns name no table and do not count against the single-table rule.
        if (t.empty()) continue;
        if (table.empty()) {
            table = t;
        } else if (table != t) {
            com::RaiseError(adErr::kGeneral, kSource,
                            "Rows drawn from several tables cannot be changed through the "
                            "recordset.");
        }
    }
    if (table.empty()) {
        com::RaiseError(adErr::kGeneral, kSource,
                        "Insufficient base table information for updating or refreshing.");
    }
    return table;
}

std::string Recordset::WhereOriginal(const Row& row, std::vector<com::Variant>& params) {
    const SqlDialect& d = connection_->sqlDialect();
    if (!keyLoaded_) {
        // Set before the lookup, so a failed one is not repeated for each changed row; later calls
        // go straight to comparing values.
        keyLoaded_ = true;
        std::vector<std::string> key;
        try {
            key = connection_->RowKey(BaseTable());
        } catch (const com::ComError&) {
            key.clear();  // no key information: locate by values
        }
        std::vector<size_t> found;
        for (const auto& k : key) {
            for (size_t i = 0; i < fields_.size(); ++i) {
                if (Lower(fields_[i].Info().baseColumn) == Lower(k)) {
                    found.push_back(i);
                    break;
                }
            }
        }
        // A key counts only when the result contains all its columns. With a key of two columns
        // and only one selected, the condition could match several rows, so the value comparison
        // is used instead.
        if (!key.empty() && found.size() == key.size()) keyColumns_ = std::move(found);
    }
    std::vector<size_t> columns = keyColumns_;
    if (columns.empty()) {
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (ComparableForLocate(fields_[i].Info())) columns.push_back(i);
        }
    }
    if (columns.empty()) {
        com::RaiseError(adErr::kGeneral, kSource,
                        "Insufficient key column information for updating or refreshing.");
    }
    std::string where;
    for (size_t i : columns) {
        if (!where.empty()) where += " AND ";
        // These are the values as last read or saved, not the edited ones. If another user has
        // changed a compared column since, the condition finds no row and the caller raises.
        const com::Variant& v = row.values[i];
        std::string column = d.QuoteIdentifier(fields_[i].Info().baseColumn);
        // In SQL, "= NULL" is never true, so a null needs its own test and binds no parameter.
        if (v.IsNull()) {
            where += column + " IS NULL";
        } else if (fields_[i].Info().kind == ValueKind::Boolean &&
                   v.type() == com::VarType::Boolean) {
            where += d.BooleanEquals(column, v.ToBool());
        } else if (fields_[i].Info().kind == ValueKind::Date && v.type() == com::VarType::Date) {
            where += d.DateEquals(column);
            params.push_back(v);
        } else if (fields_[i].Info().kind == ValueKind::Double &&
                   v.type() == com::VarType::Double) {
            where += d.DoubleEquals(column);
            // The dialect's condition may contain several markers for one column, and each needs
            // its own copy of the value to keep the later parameters aligned.
            for (int m = 0; m < d.DoubleEqualsMarkers(); ++m) params.push_back(v);
        } else {
            where += column + " = ?";
            params.push_back(v);
        }
    }
    return where;
}

void Recordset::AddNew() {
    RequireOpen();
    RequireUpdatable();
    // A pending edit is written first, because the buffer is about to be reused. If that write
    // fails, the new row is not started.
    SaveEdit();
    editValues_.assign(fields_.size(), com::Variant::Null());
    changed_.assign(fields_.size(), false);
    editMode_ = adEditAdd;
}

void Recordset::CancelUpdate() {
    RequireOpen();
    // Stored rows were never touched by the edit, so dropping the buffer is the whole undo. The
    // position did not move either, even after AddNew.
    editMode_ = adEditNone;
    editValues_.clear();
    changed_.clear();
}

void Recordset::Update() {
    RequireOpen();
    if (editMode_ == adEditNone) return;
    RequireUpdatable();
    if (!connection_ || connection_->State() != adStateOpen) {
        com::RaiseError(adErr::kConnectionClosed, "Recordset.Update", kConnectionClosedText);
    }
    const SqlDialect& d = connection_->sqlDialect();
    const std::string table = d.QuoteIdentifier(BaseTable());
    std::vector<com::Variant> params;
    if (editMode_ == adEditAdd) {
        std::string columns, markers;
        for (size_t i = 0; i < fields_.size(); ++i) {
            // Columns never set are left out of the INSERT, so the database applies its own
            // defaults instead of receiving an explicit null.
            if (!changed_[i]) continue;
            if (!columns.empty()) {
                columns += ", ";
                markers += ", ";
            }
            columns += d.QuoteIdentifier(fields_[i].Info().baseColumn);
            markers += "?";
            params.push_back(editValues_[i]);
        }
        // When nothing was set, the row consists of defaults only, and MySQL has a different
        // syntax for that from the other databases.
        std::string sql =
            columns.empty()
                ? (d.kind() == Dialect::MySQL ? "INSERT INTO " + table + " () VALUES ()"
                                              : "INSERT INTO " + table + " DEFAULT VALUES")
                : "INSERT INTO " + table + " (" + columns + ") VALUES (" + markers + ")";
        connection_->Run(sql, params, "Recordset.Update");
        // Appended only after the INSERT succeeded. The row holds what was set, and columns that
        // were not set stay null in it, as nothing is read back.
        rows_.push_back(Row{std::move(editValues_), false, {}});
        position_ = long(rows_.size()) - 1;
    } else {
        Row& row = rows_[size_t(position_)];
        std::string set;
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (!changed_[i]) continue;
            if (!set.empty()) set += ", ";
            set += d.QuoteIdentifier(fields_[i].Info().baseColumn) + " = ?";
            params.push_back(editValues_[i]);
        }
        if (!set.empty()) {
            // The SET values are already in the list and the condition's values follow them,
            // matching the order of the markers in the statement.
            std::string where = WhereOriginal(row, params);
            long n =
                connection_->Run(d.UpdateOneRow(table, set, where), params, "Recordset.Update");
            // No row matched, so it was changed or removed since it was read. The edit stays
            // pending with its values, and the caller can cancel it or try again.
            if (n == 0) com::RaiseError(adErr::kRowNotFound, "Recordset.Update", kRowNotFoundText);
        }
        // From here on the new values are the originals for the next change to this row.
        row.values = std::move(editValues_);
    }
    editMode_ = adEditNone;
    editValues_.clear();
    changed_.clear();
}

void Recordset::Delete() {
    RequireOpen();
    RequireUpdatable();
    // The row being added exists only in the buffer, so deleting it means discarding that; no
    // statement is sent.
    if (editMode_ == adEditAdd) {
        CancelUpdate();
        return;
    }
    const Row& row = CurrentRow();
    if (!connection_ || connection_->State() != adStateOpen) {
        com::RaiseError(adErr::kConnectionClosed, "Recordset.Delete", kConnectionClosedText);
    }
    const SqlDialect& d = connection_->sqlDialect();
    std::vector<com::Variant> params;
    // Uses the stored values even in the middle of an edit, so unsaved changes do not affect which
    // row is deleted.
    std::string where = WhereOriginal(row, params);
    long n = connection_->Run(d.DeleteOneRow(d.QuoteIdentifier(BaseTable()), where), params,
                              "Recordset.Delete");
    if (n == 0) com::RaiseError(adErr::kRowNotFound, "Recordset.Delete", kRowNotFoundText);
    editMode_ = adEditNone;
    editValues_.clear();
    changed_.clear();
    // The position stays on the deleted row, so reading a field raises until the caller moves.
    // MoveNext then reaches the row that followed it.
    rows_[size_t(position_)].deleted = true;
}

}  // namespace corvalin::db
