#pragma once
// A DAO-shaped builder for the desktop database (a SQLite file): create or open a database,
// define tables, fields and indexes, append them, close.
//
//   auto db = dao::CreateDatabase("/data/mirror.mdb");   // error 3204 when it exists
//   auto td = db->CreateTableDef("Currency");
//   td->Fields().Append(td->CreateField("ListID", dao::dbText, 255));
//   db->TableDefs().Append(td);            // error 3010 when a table of that name exists
//   td->Fields().Append(td->CreateField("CustomField1", dao::dbText));  // ALTER TABLE
//   auto ix = td->CreateIndex("ListID");
//   ix->Fields().Append(ix->CreateField("ListID"));
//   td->Indexes().Append(ix);
//   db->Close();
//
// Field types are the DAO numbers (dbBoolean 1, dbLong 4, dbCurrency 5, dbDouble 7, dbDate 8,
// dbText 10 with a size up to 255, dbMemo 12, ...), stored as declared types the SQLite
// ODBC driver reads back as the matching ADO types. Table, field and index names compare
// without regard to case. Index names belong to their table (SQLite keeps them as
// "table.index"). SQLite accepts empty text in every column: AllowZeroLength is kept on
// the field object for the callers that set it and reads true for fields read from a file.
//
// A database opened exclusively holds the file's lock and one transaction until Close, so
// a whole build is written at once and no other process sees it half done. Tables appended
// in such a build are written whole (with the fields and indexes added to them since) at
// Close or at the next Execute: adding columns one by one to stored SQLite tables costs a
// reload of the whole schema each time. Checks (names, fields of indexes) still fail at
// the call that breaks them. Errors are
// com::ComError with the DAO numbers (daoErr in db_error.h). One thread per database.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvalin::db::dao {

enum DataTypeEnum {
    dbBoolean = 1,
    dbByte = 2,
    dbInteger = 3,
    dbLong = 4,
    dbCurrency = 5,
    dbSingle = 6,
    dbDouble = 7,
    dbDate = 8,
    dbText = 10,
    dbMemo = 12
};

struct DatabaseState;
class TableDef;
class Index;

class Field {
  public:
    Field(std::string name, int type, int size);
    const std::string& Name() const { return name_; }
    int Type() const { return type_; }
    // Text: the width in characters (255 when created without one); other types their
    // fixed width in bytes; Memo 0.
    int Size() const { return size_; }
    bool AllowZeroLength() const { return allowZeroLength_; }
    void SetAllowZeroLength(bool allow) { allowZeroLength_ = allow; }
    bool Required() const { return required_; }
    void SetRequired(bool required);  // before the field is in a stored table only
    // The declared column type in the file ("VARCHAR(50)", "BIT", ...).
    std::string DeclaredType() const;

  private:
    friend class TableDef;
    friend class Fields;
    friend class TableDefs;
    friend struct DatabaseState;
    std::string name_;
    int type_;
    int size_;
    bool allowZeroLength_ = false;
    bool required_ = false;
    bool stored_ = false;
};

class Fields {
  public:
    long Count() const { return long(items_.size()); }
    std::shared_ptr<Field> Item(long index) const;             // 0-based; error 3265
    std::shared_ptr<Field> Item(std::string_view name) const;  // error 3265
    // Into a stored table: ALTER TABLE ADD COLUMN (error 3191 when the name exists);
    // otherwise kept until the table or index is appended (error 3367 on a repeated name).
    void Append(std::shared_ptr<Field> field);
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

  private:
    friend class TableDef;
    friend class Index;
    friend class TableDefs;
    friend struct DatabaseState;
    TableDef* table_ = nullptr;  // null for the fields of an index
    std::vector<std::shared_ptr<Field>> items_;
};

class Index {
  public:
    explicit Index(std::string name);
    const std::string& Name() const { return name_; }
    bool Primary() const { return primary_; }
    void SetPrimary(bool primary);  // a primary index is unique
    bool Unique() const { return unique_; }
    void SetUnique(bool unique);
    std::shared_ptr<Field> CreateField(std::string name);  // a key field, by column name
    class Fields& Fields() {
        return fields_;
    }

  private:
    friend class TableDef;
    friend class Indexes;
    friend class TableDefs;
    friend struct DatabaseState;
    std::string name_;
    bool primary_ = false;
    bool unique_ = false;
    bool stored_ = false;
    class Fields fields_;
};

class Indexes {
  public:
    long Count() const { return long(items_.size()); }
    std::shared_ptr<Index> Item(long index) const;
    std::shared_ptr<Index> Item(std::string_view name) const;
    // Into a stored table: CREATE INDEX (error 3284 when the table has an index of that
    // name, 3265 for a key field the table lacks, 3022 when a unique index meets
    // duplicates); otherwise kept until the table is appended.
    void Append(std::shared_ptr<Index> index);
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

  private:
    friend class TableDef;
    friend class TableDefs;
    friend struct DatabaseState;
    TableDef* table_ = nullptr;
    std::vector<std::shared_ptr<Index>> items_;
};

class TableDef {
  public:
    explicit TableDef(std::string name);
    TableDef(const TableDef&) = delete;
    TableDef& operator=(const TableDef&) = delete;

    const std::string& Name() const { return name_; }
    std::shared_ptr<Field> CreateField(std::string name, int type, int size = 0);
    std::shared_ptr<Index> CreateIndex(std::string name);
    class Fields& Fields() {
        return fields_;
    }
    class Indexes& Indexes() {
        return indexes_;
    }
    bool IsStored() const { return state_ != nullptr; }

  private:
    friend class Fields;
    friend class Indexes;
    friend class TableDefs;
    friend struct DatabaseState;
    std::string name_;
    class Fields fields_;
    class Indexes indexes_;
    std::shared_ptr<DatabaseState> state_;  // set once the table is in the database
    bool pending_ = false;  // appended in an exclusive build, written at the next flush
};

class TableDefs {
  public:
    long Count() const;
    std::shared_ptr<TableDef> Item(long index) const;             // 0-based; error 3265
    std::shared_ptr<TableDef> Item(std::string_view name) const;  // error 3265
    // CREATE TABLE with its fields and indexes. Error 3010 when a table of that name exists
    // (any case), 3264 for a table without fields.
    void Append(std::shared_ptr<TableDef> table);
    void Delete(std::string_view name);  // DROP TABLE; error 3265 when missing

  private:
    friend class Database;
    std::shared_ptr<DatabaseState> state_;
};

class Database {
  public:
    ~Database();  // closes (keeping what was appended)
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& Name() const;
    std::shared_ptr<TableDef> CreateTableDef(std::string name);
    class TableDefs& TableDefs() {
        return tableDefs_;
    }
    // Runs one SQL statement (no values: DDL and fixed statements only).
    void Execute(std::string_view sql);
    void Close();

  private:
    friend std::shared_ptr<Database> CreateDatabase(const std::filesystem::path&, std::string_view,
                                                    int);
    friend std::shared_ptr<Database> OpenDatabase(const std::filesystem::path&, bool, bool);
    explicit Database(std::shared_ptr<DatabaseState> state);
    std::shared_ptr<DatabaseState> state_;
    class TableDefs tableDefs_;
};

// A new, empty desktop database; error 3204 when the file exists. The locale and options
// of the desktop engine are accepted and have no effect.
std::shared_ptr<Database> CreateDatabase(const std::filesystem::path& path,
                                         std::string_view locale = {}, int options = 0);

// Error 3024 when the file is missing, 3343 when it is not a SQLite database (an Access
// file among them), 3045 when another process holds it.
std::shared_ptr<Database> OpenDatabase(const std::filesystem::path& path, bool exclusive = false,
                                       bool readOnly = false);

}  // namespace corvalin::db::dao
