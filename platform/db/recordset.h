#pragma once
// An ADO-shaped recordset: a client-side snapshot. Every row is fetched when it opens, so
// callers may change the same table through the connection (rewrite keys, mark rows) while
// they walk it, and delete the current row through it.
//
// AddNew/Update/Delete of the current row become INSERT, UPDATE and DELETE statements with
// bound values on the recordset's connection. An UPDATE or DELETE finds its row by the
// table's primary key when the recordset holds it, else by the original values of the
// row's columns (long text, binary and single-precision columns left out), and touches at
// most one row; when no row matches, error adErr::kRowNotFound and nothing changes.
// Moving off an edited row, or starting AddNew, saves the edit first.
//
// Not copyable; fields refer to their recordset. One thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"
#include "platform/db/column_info.h"

namespace corvalin::db {

class Connection;
class Recordset;
struct ResultData;

enum CursorTypeEnum {
    adOpenUnspecified = -1,
    adOpenForwardOnly = 0,
    adOpenKeyset = 1,
    adOpenDynamic = 2,
    adOpenStatic = 3
};
enum LockTypeEnum {
    adLockUnspecified = -1,
    adLockReadOnly = 1,
    adLockPessimistic = 2,
    adLockOptimistic = 3,
    adLockBatchOptimistic = 4
};
enum EditModeEnum { adEditNone = 0, adEditInProgress = 1, adEditAdd = 2 };

class Field {
  public:
    const std::string& Name() const { return info_.name; }
    int32_t Type() const { return info_.type; }  // ADO type number (7 / 135 for dates)
    int64_t DefinedSize() const { return info_.definedSize; }
    int16_t NumericScale() const { return info_.numericScale; }
    const ColumnInfo& Info() const { return info_; }

    // The value of the current row (the edited value while editing). Null and empty text
    // are different values. Error 3021 without a current row, 3704 when closed.
    com::Variant Value() const;
    // The value as read from the database (before edits of the current row).
    com::Variant OriginalValue() const;
    // Whether the current row's value, as read, is bytes the database holds in a text column
    // (an SQLite blob), which Value shows as the driver's text for them.
    bool HoldsBytes() const;
    // Converts to the column's kind (adErr::kConversion when impossible) and starts an
    // edit of the current row, or fills the row being added.
    void SetValue(const com::Variant& value);

  private:
    friend class Recordset;
    Field(Recordset* owner, size_t index, ColumnInfo info)
        : owner_(owner), index_(index), info_(std::move(info)) {}
    Recordset* owner_;
    size_t index_;
    ColumnInfo info_;
};

class Recordset {
  public:
    Recordset();
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    // Runs `source` on `connection` and keeps every row. adLockReadOnly refuses changes
    // (error 3251); the cursor type is recorded (every recordset is a static snapshot).
    void Open(std::string_view source, std::shared_ptr<Connection> connection,
              CursorTypeEnum cursorType = adOpenForwardOnly, LockTypeEnum lockType = adLockReadOnly,
              const std::vector<com::Variant>& params = {});
    // Discards an unsaved edit.
    void Close();
    int State() const;

    // EOF and BOF of ADO (those names are taken by a C macro): both true when empty.
    bool Eof() const;
    bool Bof() const;
    void MoveFirst();  // error 3021 when there is no row
    void MoveLast();
    void MoveNext();           // error 3021 at EOF
    void MovePrevious();       // error 3021 at BOF
    long RecordCount() const;  // rows not deleted

    long FieldCount() const;
    Field& Fields(long index);             // 0-based; error 3265 out of range
    Field& Fields(std::string_view name);  // without regard to case; error 3265 when missing
    bool HasField(std::string_view name) const;

    void AddNew();
    void Update();
    void CancelUpdate();
    void Delete();  // the current row
    EditModeEnum EditMode() const { return editMode_; }

    CursorTypeEnum CursorType() const { return cursorType_; }
    LockTypeEnum LockType() const { return lockType_; }
    const std::string& Source() const { return source_; }

  private:
    friend class Field;
    friend class Connection;
    friend class Command;

    struct Row {
        std::vector<com::Variant> values;
        bool deleted = false;
        std::vector<size_t> bytes;  // columns read as bytes (ResultData::bytes)
    };

    void Load(ResultData data, std::shared_ptr<Connection> connection, std::string source,
              CursorTypeEnum cursorType, LockTypeEnum lockType);
    void RequireOpen() const;
    void RequireUpdatable() const;
    bool HasCurrentRow() const;
    const Row& CurrentRow() const;
    void SaveEdit();
    std::string BaseTable() const;
    std::string WhereOriginal(const Row& row, std::vector<com::Variant>& params);
    long FirstLive() const;
    long LastLive() const;

    bool open_ = false;
    std::shared_ptr<Connection> connection_;
    std::string source_;
    CursorTypeEnum cursorType_ = adOpenForwardOnly;
    LockTypeEnum lockType_ = adLockReadOnly;
    std::vector<Field> fields_;
    std::vector<Row> rows_;
    long position_ = 0;  // -1 is BOF, rows_.size() is EOF
    EditModeEnum editMode_ = adEditNone;
    std::vector<com::Variant> editValues_;
    std::vector<bool> changed_;
    bool keyLoaded_ = false;
    std::vector<size_t> keyColumns_;  // indexes of the primary key columns, when all present
};

}  // namespace corvalin::db
