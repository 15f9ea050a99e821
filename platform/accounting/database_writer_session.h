#pragma once
// Inside the database writer (see database_writer.h for what it does): the mirror tables as
// the database lists them, the plans that map a record kind's elements to a table's
// columns, and one write.
//
// A MirrorSchema belongs to one database connection. It reads the table list and each
// table's columns once, keeps the prepared statements per table and column set, and keeps
// the plans, which are made from the first record of each kind and reused for every later
// record and write: the per-record work is a walk over the record's elements with one hash
// lookup each.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <pugixml.hpp>

#include "platform/accounting/database_writer.h"
#include "platform/accounting/database_writer_layout.h"
#include "platform/com/variant.h"
#include "platform/db/column_info.h"
#include "platform/db/command.h"
#include "platform/qbxml/mirror_names.h"
#include "platform/qbxml/qbxml_data.h"

namespace corvalin::db {
class Connection;
}

namespace corvalin::accounting::writer {

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
struct NameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

// A table of the mirror database as the database lists it.
class MirrorTable {
  public:
    MirrorTable(db::Connection& connection, db::Dialect dialect, std::string listedName);

    const std::string& name() const { return name_; }  // as listed
    const std::string& sql() const { return sql_; }    // quoted for statements
    const std::vector<db::ColumnInfo>& columns() const { return columns_; }
    // The column of that name (letter case aside), or -1.
    int Find(std::string_view column) const;
    // A column quoted for statements.
    const std::string& ColumnSql(int column) const { return columnSql_[column]; }

    // TxnID, else ListID; -1 for a table without a key (company, dataextdef).
    int key() const { return key_; }
    // "TxnID" or "ListID": the element of a record that holds the key.
    const std::string& keyElement() const { return keyElement_; }
    int status() const { return status_; }
    int idKey() const { return idKey_; }
    int groupIdKey() const { return groupIdKey_; }
    int ownerType() const { return ownerType_; }

    // Prepared statements, made on first use and kept.
    db::Command& Insert(const std::vector<int>& columns, const std::shared_ptr<db::Connection>& c);
    db::Command& Statement(const std::string& text, const std::shared_ptr<db::Connection>& c);

  private:
    std::string name_;
    std::string sql_;
    std::vector<db::ColumnInfo> columns_;
    std::vector<std::string> columnSql_;
    std::unordered_map<std::string, int> byLowerName_;
    int key_ = -1, status_ = -1, idKey_ = -1, groupIdKey_ = -1, ownerType_ = -1;
    std::string keyElement_;
    std::map<std::vector<int>, std::unique_ptr<db::Command>> inserts_;
    std::unordered_map<std::string, std::unique_ptr<db::Command>> statements_;
};

struct LevelPlan;

// What one child element of a record (or of a nested record) becomes.
struct FieldPlan {
    enum class Kind {
        Skip,       // no column: left out of the mirror
        Column,     // a field: one column
        Text,       // another aggregate: its XML in one column
        Reference,  // "...Ref": ListID and FullName columns
        Address,    // an address block: a column per part
        Nested,     // a nested record: a row of its detail table (and, where column is
                    // set, its XML in that column too)
        GroupLine,  // a line inside a line group: a row of the line table, with GroupIDKEY
        SubDetail,  // a nested record of a payroll detail: a row of its sub-detail table
        DataExt,    // a custom field: a dataextdetail row and a CustomField<n> column
        Lift,       // an aggregate the mirror flattens: its fields are the record's
    };
    Kind kind = Kind::Skip;
    int column = -1;
    int listId = -1;
    int fullName = -1;
    // Address part element -> column (-1: none); parts the definitions do not list (another
    // edition's) are added when first met.
    mutable std::vector<std::pair<std::string, int>> parts;
    std::string block;           // the address block's name as the mirror writes it
    LevelPlan* child = nullptr;  // the plan of a nested record's row
    // The element's name (the key the level keeps it under), and the field that followed
    // it in the last record: records of a kind list their elements in one order, so the
    // next element is mostly found without a lookup.
    const char* name = "";
    mutable const FieldPlan* next = nullptr;
};

enum class Level { Main, Detail, SubDetail };

// How the children of one element kind fill the rows of one table.
struct LevelPlan {
    Level level = Level::Main;
    MirrorTable* table = nullptr;         // null: the mirror has no such table, rows dropped
    const qbxml::Element* def = nullptr;  // the element's definition, for the names below it
    LevelPlan* header = nullptr;          // the record's main plan (itself at the main level)
    std::string recordName;               // the record kind ("InvoiceRet")
    std::string responseName;             // the template response it was built from
    const TemplateRecord* record = nullptr;
    // Custom fields: the owner object whose numbering applies to this level's CustomField
    // columns, and (main level) the OwnerType of the record's dataextdetail rows.
    std::string customOwner;
    std::string ownerType;
    // Main level: the detail and sub-detail tables of the record kind, and their names.
    std::vector<MirrorTable*> detailTables;
    std::unordered_set<std::string> detailNames;
    std::unordered_map<std::string, FieldPlan, NameHash, NameEqual> fields;
    const FieldPlan* first = nullptr;  // the field of the last record's first element
};

// The tables, statements and plans of one database connection.
class MirrorSchema {
  public:
    MirrorSchema(std::shared_ptr<db::Connection> connection);

    bool Serves(const std::shared_ptr<db::Connection>& connection) const;
    const std::shared_ptr<db::Connection>& connection() const { return connection_; }
    db::Dialect dialect() const { return dialect_; }

    // A table by name (letter case and quoting characters aside); null when missing.
    MirrorTable* Find(std::string_view tableName);

    // The plan of a record kind stored into `table`.
    LevelPlan& MainPlan(MirrorTable& table, std::string_view recordName, qbxml::Edition edition);
    // The plan of one child element at a level, made from the first such element met.
    // `previous`: the field of the element before it (null for the first).
    const FieldPlan& Field(LevelPlan& plan, const pugi::xml_node& element,
                           const FieldPlan* previous);

    // The keys of a large batch, held in a temporary table of the connection that the
    // batch's lookups and removals read, instead of each statement binding a thousand
    // markers (and being compiled for them, on a desktop database) and the server sorting
    // them into ranges for every table. False (nothing loaded) where the database refuses
    // the table (no right to make temporary tables): callers then list the keys.
    bool LoadKeys(const std::vector<std::string>& keys);
    // The key table as statements name it.
    const std::string& KeyTable() const { return keyTableName_; }

  private:
    bool MakeKeyTable();

    FieldPlan MakeField(LevelPlan& plan, const pugi::xml_node& element);
    // The shared detail table that also takes each of a record's repeated aggregates which
    // the template keeps as one text column (the LinkedTxn of an estimate, a sales or
    // purchase order, an item receipt), as other records' nested records of that name fill
    // it; nullptr for any other element, or when the mirror has no such table.
    MirrorTable* SharedDetail(const LevelPlan& plan, const qbxml::Element& def);
    LevelPlan* NewPlan(Level level, LevelPlan& header, MirrorTable* table,
                       const qbxml::Element* def);

    std::shared_ptr<db::Connection> connection_;
    std::string connectionString_;
    db::Dialect dialect_;
    std::unordered_map<std::string, std::string> listedNames_;  // lower case -> as listed
    std::unordered_set<std::string> missing_;                   // looked for, not there
    std::unordered_map<std::string, std::unique_ptr<MirrorTable>> tables_;
    std::map<std::string, std::unique_ptr<LevelPlan>> mainPlans_;
    std::vector<std::unique_ptr<LevelPlan>> childPlans_;
    int keyTable_ = -1;        // -1 not tried, 0 refused, 1 made
    bool keysOnDisk_ = false;  // a batch's keys did not fit in a memory table
    std::string keyTableName_;
    std::unique_ptr<db::Command> clearKeys_, insertKey_;
};

struct SessionSettings {
    int32_t mode = 1;
    qbxml::Edition edition = qbxml::Edition::US;
    int32_t totalRecords = 0;
    int32_t writtenBefore = 0;
    WriteProgress progress;  // null: no progress
    // The company's custom-field definitions, asked for when a record has public ones.
    std::function<const std::vector<CustomFieldDefinition>*()> definitions;
    // Told about detail tables the mirror lacks (their rows are dropped).
    std::function<void(const std::string&)> note;
};

// One write: runs in its own transaction or savepoint, see database_writer.h.
// Adds to the thread's count of stored rows (RowsStoredOnThread).
void CountStoredRows(int64_t rows);

WriteSummary RunWrite(MirrorSchema& schema, const pugi::xml_document& response,
                      std::string_view mirrorTable, const SessionSettings& settings);

}  // namespace corvalin::accounting::writer
