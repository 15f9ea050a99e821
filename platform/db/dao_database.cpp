/*
 * Builds and changes the schema of a SQLite desktop database through DAO-style objects. A
 * Database, its table list and the stored tables share one DatabaseState, which owns the
 * connection, the list of known tables and the transaction flags. Fields and indexes gather in a
 * detached TableDef until it is appended; from then on, appends to it reach the file as SQL, or
 * wait in memory if the table is still pending. Pending tables exist only in an exclusive,
 * writable build and are written by Flush, which Close and Execute call. Closing ends the
 * transaction and detaches the tables, so later calls on the table list raise an error.
 */
#include "platform/db/dao_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <system_error>

#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection_string.h"
#include "platform/db/db_error.h"

namespace corvalin::db::dao {
namespace {

// Files already written carry this exact text inside their index statements. If it changes,
// primary indexes in those files read back as merely unique.
constexpr const char* kPrimaryMark = "/*primary*/";
// "CVLN": marks desktop databases this system created (not checked when opening).
constexpr int kApplicationId = 0x43564C4E;

using text::Lower;

bool SameName(std::string_view a, std::string_view b) {
    return Lower(a) == Lower(b);
}

// Doubles any quote inside the name, so a"b becomes "a""b" and stays one SQL identifier. CheckName
// lets quotes through, so names must pass through here before they are joined into a statement.
std::string Quote(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

void CheckName(std::string_view name, const char* source) {
    // The limit of 64 counts bytes, not characters, so a name in non-ASCII UTF-8 reaches it
    // sooner.
    bool bad = name.empty() || name.size() > 64 || name.front() == ' ';
    // The unsigned type matters: with a signed char, UTF-8 bytes from 128 up would be negative and
    // fail the control character test. The dot is refused because it separates table and index in
    // stored index names.
    for (unsigned char c : name) {
        if (c < 32 || c == '.' || c == '!' || c == '`' || c == '[' || c == ']') bad = true;
    }
    if (bad) {
        com::RaiseError(daoErr::kInvalidName, source,
                        "'" + std::string(name) +
                            "' is not a valid name. Make sure that it does not include invalid "
                            "characters or punctuation and that it is not too long.");
    }
}

[[noreturn]] void NotFound(const char* source, std::string_view name = {}) {
    std::string text = "Item not found in this collection.";
    if (!name.empty()) text += " ('" + std::string(name) + "')";
    com::RaiseError(daoErr::kItemNotFound, source, text);
}

[[noreturn]] void NameExists(const char* source) {
    com::RaiseError(daoErr::kNameExists, source,
                    "Cannot append. An object with that name already exists in the collection.");
}

// The accepted numbers have gaps: 9 and 11 lie inside the range but are refused, so a plain range
// check would not do.
bool ValidType(int type) {
    switch (type) {
        case dbBoolean:
        case dbByte:
        case dbInteger:
        case dbLong:
        case dbCurrency:
        case dbSingle:
        case dbDouble:
        case dbDate:
        case dbText:
        case dbMemo:
            return true;
        default:
            return false;
    }
}

// Returns 0 for types without a fixed width. Text gets its size in the Field constructor instead,
// which leaves Memo with 0.
int FixedSize(int type) {
    switch (type) {
        case dbBoolean:
        case dbByte:
            return 1;
        case dbInteger:
            return 2;
        case dbLong:
        case dbSingle:
            return 4;
        case dbCurrency:
        case dbDouble:
        case dbDate:
            return 8;
        default:
            return 0;
    }
}

// A field from a declared column type of the file.
std::shared_ptr<Field> FieldFromDeclaredType(const std::string& name, std::string_view declared) {
    // The exact names are tested before the substring tests further down. Otherwise "tinyint"
    // would match "int" and turn into dbLong. Whatever matches nothing, such as "decimal(10,2)" or
    // an empty type, stays text of 255.
    std::string t = Lower(declared);
    auto is = [&](std::string_view word) { return t == word; };
    int type = dbText;
    int size = 255;
    if (is("bit") || is("boolean")) {
        type = dbBoolean;
    } else if (is("tinyint")) {
        type = dbByte;
    } else if (is("smallint")) {
        type = dbInteger;
    } else if (is("integer") || is("int") || is("long")) {
        type = dbLong;
    } else if (is("currency") || is("money")) {
        type = dbCurrency;
    } else if (is("real") || is("single")) {
        type = dbSingle;
    } else if (is("double") || is("float")) {
        type = dbDouble;
    } else if (is("datetime") || is("date") || is("timestamp")) {
        type = dbDate;
    } else if (is("memo") || is("text") || is("longtext") || is("clob")) {
        type = dbMemo;
    } else if (t.rfind("varchar(", 0) == 0 || t.rfind("char(", 0) == 0) {
        // "varchar(50)" gives 50. A width of 0, one that is not a number, or one above 255, as in
        // "varchar(300)", gives 255, so the Field constructor does not reject a table made by
        // another program.
        int n = std::atoi(t.c_str() + t.find('(') + 1);
        // The width is kept only for text; other types pass 0 and take their fixed size.
        size = n > 0 && n <= 255 ? n : 255;
    } else if (t.find("int") != std::string::npos) {
        type = dbLong;
    } else if (t.find("real") != std::string::npos || t.find("floa") != std::string::npos ||
               t.find("doub") != std::string::npos) {
        type = dbDouble;
    }
    auto f = std::make_shared<Field>(name, type, type == dbText ? size : 0);
    f->SetAllowZeroLength(true);
    return f;
}

// Owns one prepared statement and finalizes it when it goes out of scope. If preparing fails the
// handle stays null, ok() is false and Step() returns false, so a loop over the rows runs zero
// times. Column numbers start at 0, bind positions at 1.
class Stmt {
  public:
    Stmt(sqlite3* db, const std::string& sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &s_, nullptr) != SQLITE_OK) {
            s_ = nullptr;
        }
    }
    ~Stmt() { sqlite3_finalize(s_); }
    bool ok() const { return s_ != nullptr; }
    bool Step() { return s_ && sqlite3_step(s_) == SQLITE_ROW; }
    std::string Text(int i) const {
        // SQLite owns this buffer and may reuse it at the next step, so the text is copied into a
        // string. NULL becomes an empty string.
        auto p = sqlite3_column_text(s_, i);
        return p ? reinterpret_cast<const char*>(p) : "";
    }
    int Int(int i) const { return sqlite3_column_int(s_, i); }
    void Bind(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite take its own copy. Callers may pass a temporary, as
        // TableInFile does, which is gone by the time the statement is stepped.
        sqlite3_bind_text(s_, i, v.c_str(), int(v.size()), SQLITE_TRANSIENT);
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* s_ = nullptr;
};

}  // namespace

// ---- shared state of one open database ----

struct DatabaseState {
    // Null once the database is closed; Check turns that into an error for the callers.
    sqlite3* db = nullptr;
    std::string name;
    // True from the BEGIN in OpenDatabase until Close. It decides whether Atomically uses a
    // savepoint or a transaction of its own.
    bool inTransaction = false;
    bool deferWrites = false;  // an exclusive, writable build
    // Tables in this list hold a shared pointer back to this state. That is a reference cycle, and
    // Close breaks it; merely dropping the last outside pointer would not free either side.
    std::vector<std::shared_ptr<TableDef>> tables;

    // An exception leaving a destructor would end the program, so errors are dropped here. This
    // also closes the handle when opening fails after the state took it over.
    ~DatabaseState() {
        try {
            Close();
        } catch (...) {
        }
    }

    void Check(const char* source) const {
        if (!db)
            com::RaiseError(daoErr::kObjectInvalid, source, "Object invalid or no longer set.");
    }

    [[noreturn]] void Fail(int rc, const char* source) const {
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        // The low byte of an extended result code is its primary code. For example,
        // SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff is 19, which is SQLITE_CONSTRAINT.
        int primary = rc & 0xff;
        int32_t number = daoErr::kGeneral;
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
            number = daoErr::kLocked;
            message = "Could not update; currently locked. (" + message + ")";
        } else if (primary == SQLITE_CONSTRAINT) {
            number = daoErr::kDuplicateValues;
        } else if (primary == SQLITE_READONLY) {
            number = daoErr::kReadOnly;
            message = "Cannot update. Database or object is read-only. (" + message + ")";
        }
        com::RaiseError(number, source, message);
    }

    void Exec(const std::string& sql, const char* source) {
        Check(source);
        char* error = nullptr;
        int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        // The separate message buffer is not needed, because Fail reads the text from the
        // connection. It must still be freed, and freeing null is allowed.
        sqlite3_free(error);
        if (rc != SQLITE_OK) Fail(rc, source);
    }

    // Runs `work` atomically: inside the build's transaction, or in a savepoint.
    template <class F>
    void Atomically(const char* source, F&& work) {
        if (inTransaction) {
            // SQLite does not nest BEGIN, so a step inside the build's transaction uses a
            // savepoint. A failed step is then undone without losing the earlier ones.
            Exec("SAVEPOINT dao_step", source);
            try {
                work();
            } catch (...) {
                // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE must
                // follow. The direct call ignores its result, which keeps the original exception
                // as the one the caller sees.
                sqlite3_exec(db, "ROLLBACK TO dao_step; RELEASE dao_step", nullptr, nullptr,
                             nullptr);
                throw;
            }
            Exec("RELEASE dao_step", source);
            return;
        }
        // IMMEDIATE takes the write lock at once, so a locked database is reported before any of
        // the work has run.
        Exec("BEGIN IMMEDIATE", source);
        try {
            work();
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        Exec("COMMIT", source);
    }

    // Views are included because SQLite keeps them in the same namespace as tables, while Load
    // lists only tables. Without this check a clash with a view would not be found before CREATE
    // TABLE runs.
    bool TableInFile(std::string_view table) {
        Stmt s(db,
               "SELECT 1 FROM sqlite_master WHERE type IN ('table','view') AND lower(name) = "
               "lower(?)");
        s.Bind(1, std::string(table));
        return s.Step();
    }

    std::string CreateIndexSql(const TableDef& table, const Index& index) const {
        std::string columns;
        for (const auto& f : index.fields_) {
            if (!columns.empty()) columns += ", ";
            columns += Quote(f->Name());
        }
        // The file keeps the statement's text: the mark tells a primary index from a
        // unique one when the file is opened again.
        if (index.primary_) columns += std::string(" ") + kPrimaryMark;
        std::string sql = "CREATE ";
        // Primary alone is enough for UNIQUE, even if SetUnique(false) was called after
        // SetPrimary(true).
        if (index.unique_ || index.primary_) sql += "UNIQUE ";
        sql += "INDEX " + Quote(table.name_ + "." + index.name_) + " ON " + Quote(table.name_) +
               " (" + columns + ")";
        return sql;
    }

    // Must run before the SQL is built: SQLite may read a double-quoted name that matches no
    // column as a string literal instead of refusing it.
    void CheckIndexFields(const TableDef& table, const Index& index, const char* source) const {
        if (index.fields_.items_.empty()) {
            com::RaiseError(daoErr::kNoFields, source,
                            "No field defined--cannot append TableDef or Index.");
        }
        for (const auto& f : index.fields_) {
            bool found = std::any_of(table.fields_.items_.begin(), table.fields_.items_.end(),
                                     [&](auto& tf) { return SameName(tf->Name(), f->Name()); });
            if (!found) NotFound(source, f->Name());
        }
    }

    void CreateTable(TableDef& table, const char* source) {
        std::string sql = "CREATE TABLE " + Quote(table.name_) + " (";
        bool first = true;
        for (const auto& f : table.fields_) {
            if (!first) sql += ", ";
            first = false;
            sql += Quote(f->Name()) + " " + f->DeclaredType();
            if (f->Required()) sql += " NOT NULL";
        }
        sql += ")";
        for (const auto& index : table.indexes_) CheckIndexFields(table, *index, source);
        // The table and its indexes form one step. If an index fails, the table is rolled back too
        // and its name stays free.
        Atomically(source, [&] {
            Exec(sql, source);
            for (const auto& index : table.indexes_) Exec(CreateIndexSql(table, *index), source);
        });
    }

    // Writes the tables appended in this build; stops at the first failure.
    void Flush(const char* source) {
        for (auto& t : tables) {
            if (!t->pending_) continue;
            CreateTable(*t, source);
            // Cleared only after the table is written, so a table that fails remains pending.
            t->pending_ = false;
        }
    }

    void Close() {
        // A second call does nothing. This is the normal case when Database::Close was called and
        // the destructor follows.
        if (!db) return;
        sqlite3* handle = db;
        std::optional<com::ComError> failure;
        // A failed flush must not skip the steps below: the transaction still has to end and the
        // handle has to be closed. The error is held back and thrown last, unless the commit fails
        // as well, which takes precedence.
        try {
            Flush("DAO.Database");
        } catch (const com::ComError& e) {
            failure = e;  // what was written before it is kept, as each append would be
        }
        int rc = SQLITE_OK;
        if (inTransaction) {
            rc = sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
            inTransaction = false;
        }
        std::string message = rc != SQLITE_OK ? sqlite3_errmsg(handle) : "";
        sqlite3_close_v2(handle);
        db = nullptr;
        // Breaks the cycle between the state and its tables. A TableDef that a caller still holds
        // is no longer stored and cannot reach the closed connection.
        for (auto& t : tables) t->state_.reset();
        tables.clear();
        if (rc != SQLITE_OK) {
            com::RaiseError(daoErr::kGeneral, "DAO.Database",
                            "The changes could not be saved: " + message);
        }
        if (failure) throw *failure;
    }

    std::shared_ptr<TableDef> ReadTable(const std::string& name,
                                        std::shared_ptr<DatabaseState> self) {
        auto table = std::make_shared<TableDef>(name);
        Stmt columns(db, "PRAGMA table_info(" + Quote(name) + ")");
        while (columns.Step()) {
            auto f = FieldFromDeclaredType(columns.Text(1), columns.Text(2));
            f->required_ = columns.Int(3) != 0;
            f->stored_ = true;
            table->fields_.items_.push_back(std::move(f));
        }
        Stmt list(db, "PRAGMA index_list(" + Quote(name) + ")");
        while (list.Step()) {
            std::string stored = list.Text(1);
            std::string origin = list.Text(3);
            std::string shown = stored;
            const std::string prefix = name + ".";
            // Removes the table prefix that CreateIndexSql adds: in table Currency,
            // "Currency.ListID" is shown as "ListID". An index without the prefix, made by other
            // means, keeps its full name.
            if (Lower(stored).rfind(Lower(prefix), 0) == 0) shown = stored.substr(prefix.size());
            auto index = std::make_shared<Index>(origin == "pk" ? "PrimaryKey" : shown);
            index->unique_ = list.Int(2) != 0;
            Stmt sql(db, "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?");
            sql.Bind(1, stored);
            // There are two ways to be primary: SQLite's own index for a PRIMARY KEY clause has
            // origin "pk", while an index created here is recognised by the mark in its statement.
            if (origin == "pk" ||
                (sql.Step() && sql.Text(0).find(kPrimaryMark) != std::string::npos)) {
                index->primary_ = true;
            }
            Stmt keys(db, "PRAGMA index_info(" + Quote(stored) + ")");
            while (keys.Step()) {
                // Only the column name matters for a key field; the text type is a placeholder.
                auto kf = std::make_shared<Field>(keys.Text(2), dbText, 0);
                index->fields_.items_.push_back(std::move(kf));
            }
            index->stored_ = true;
            table->indexes_.items_.push_back(std::move(index));
        }
        table->state_ = std::move(self);
        return table;
    }

    // Brings the table list in line with the file. The caller passes the shared pointer that owns
    // this state, since tables read here must keep a reference to it.
    void Load(const std::shared_ptr<DatabaseState>& self) {
        // Pending tables must be in the file before the list is read. Otherwise they would be
        // missing from it and be detached below.
        Flush("DAO.Database");
        std::vector<std::shared_ptr<TableDef>> fresh;
        // In LIKE an underscore matches any character, so it is escaped: only SQLite's internal
        // tables are left out, and a user table named "sqliteX" stays.
        Stmt names(db,
                   "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                   "'sqlite\\_%' ESCAPE '\\' ORDER BY rowid");
        if (!names.ok()) Fail(sqlite3_errcode(db), "DAO.Database");
        std::vector<std::string> list;
        while (names.Step()) list.push_back(names.Text(0));
        for (const auto& name : list) {
            auto existing = std::find_if(tables.begin(), tables.end(),
                                         [&](auto& t) { return SameName(t->name_, name); });
            // A known table keeps its object, so pointers held by callers stay valid; only names
            // not seen before are read from the file.
            fresh.push_back(existing != tables.end() ? *existing : ReadTable(name, self));
        }
        for (auto& t : tables) {
            // The table is gone from the file, for example after a DROP TABLE through Execute. Its
            // object is detached in case a caller still holds it.
            if (std::find(fresh.begin(), fresh.end(), t) == fresh.end()) t->state_.reset();
        }
        tables = std::move(fresh);
    }
};

// ---- Field ----

Field::Field(std::string name, int type, int size) : name_(std::move(name)), type_(type) {
    if (!ValidType(type)) {
        com::RaiseError(daoErr::kInvalidType, "DAO.Field", "Invalid field data type.");
    }
    if (type == dbText) {
        if (size < 0 || size > 255) {
            com::RaiseError(daoErr::kInvalidType, "DAO.Field",
                            "Invalid field size: a text field holds 1 to 255 characters.");
        }
        // Size 0 means no width was given and becomes 255.
        size_ = size == 0 ? 255 : size;
    } else {
        size_ = FixedSize(type);
    }
}

// The stored flag is set as soon as the field joins an appended table, even a pending one.
// Required therefore has to be set before that append.
void Field::SetRequired(bool required) {
    if (stored_) {
        com::RaiseError(daoErr::kGeneral, "DAO.Field",
                        "Required can be set only before the field is in a stored table.");
    }
    required_ = required;
}

// Each name here must map back to the same type in FieldFromDeclaredType, or a field would change
// type when the file is opened again. For example, REAL reads back as single and DOUBLE as double.
std::string Field::DeclaredType() const {
    switch (type_) {
        case dbBoolean:
            return "BIT";
        case dbByte:
            return "TINYINT";
        case dbInteger:
            return "SMALLINT";
        case dbLong:
            return "INTEGER";
        case dbCurrency:
            return "CURRENCY";
        case dbSingle:
            return "REAL";
        case dbDouble:
            return "DOUBLE";
        case dbDate:
            return "DATETIME";
        case dbMemo:
            return "MEMO";
        default:
            return "VARCHAR(" + std::to_string(size_) + ")";
    }
}

// ---- Fields ----

std::shared_ptr<Field> Fields::Item(long index) const {
    if (index < 0 || index >= long(items_.size())) NotFound("DAO.Fields");
    return items_[size_t(index)];
}

std::shared_ptr<Field> Fields::Item(std::string_view name) const {
    for (const auto& f : items_) {
        if (SameName(f->Name(), name)) return f;
    }
    NotFound("DAO.Fields", name);
}

// Has three outcomes. In a detached table or an index the field is only kept in the list; in a
// pending table it is also marked stored and goes out with the later CREATE TABLE; in a written
// table it is added by ALTER TABLE.
void Fields::Append(std::shared_ptr<Field> field) {
    const char* source = "DAO.Fields";
    if (!field) com::RaiseError(daoErr::kObjectInvalid, source, "Object invalid or no longer set.");
    CheckName(field->Name(), source);
    const bool exists = std::any_of(items_.begin(), items_.end(),
                                    [&](auto& f) { return SameName(f->Name(), field->Name()); });
    if (table_ && table_->state_) {
        DatabaseState& state = *table_->state_;
        state.Check(source);
        if (exists) {
            com::RaiseError(daoErr::kFieldExists, source, "Cannot define field more than once.");
        }
        if (table_->pending_) {
            field->stored_ = true;
            items_.push_back(std::move(field));
            return;
        }
        // SQLite refuses to add a NOT NULL column without a default value. A pending table has
        // already returned above, since its CREATE TABLE can still carry NOT NULL.
        if (field->Required()) {
            com::RaiseError(daoErr::kGeneral, source,
                            "A required field can be defined only before the table is appended.");
        }
        state.Atomically(source, [&] {
            state.Exec("ALTER TABLE " + Quote(table_->Name()) + " ADD COLUMN " +
                           Quote(field->Name()) + " " + field->DeclaredType(),
                       source);
        });
        field->stored_ = true;
    } else if (exists) {
        NameExists(source);
    }
    // Reached only after the ALTER TABLE succeeded, so a failure leaves the list matching the
    // file.
    items_.push_back(std::move(field));
}

// ---- Index / Indexes ----

Index::Index(std::string name) : name_(std::move(name)) {}

void Index::SetPrimary(bool primary) {
    if (stored_) com::RaiseError(daoErr::kGeneral, "DAO.Index", "The index is stored already.");
    primary_ = primary;
    // Setting primary turns unique on, but clearing primary does not turn it off again.
    if (primary) unique_ = true;
}

void Index::SetUnique(bool unique) {
    if (stored_) com::RaiseError(daoErr::kGeneral, "DAO.Index", "The index is stored already.");
    unique_ = unique;
}

std::shared_ptr<Field> Index::CreateField(std::string name) {
    CheckName(name, "DAO.Index");
    return std::make_shared<Field>(std::move(name), dbText, 0);
}

std::shared_ptr<Index> Indexes::Item(long index) const {
    if (index < 0 || index >= long(items_.size())) NotFound("DAO.Indexes");
    return items_[size_t(index)];
}

std::shared_ptr<Index> Indexes::Item(std::string_view name) const {
    for (const auto& i : items_) {
        if (SameName(i->Name(), name)) return i;
    }
    NotFound("DAO.Indexes", name);
}

void Indexes::Append(std::shared_ptr<Index> index) {
    const char* source = "DAO.Indexes";
    if (!index) com::RaiseError(daoErr::kObjectInvalid, source, "Object invalid or no longer set.");
    CheckName(index->Name(), source);
    const bool exists = std::any_of(items_.begin(), items_.end(),
                                    [&](auto& i) { return SameName(i->Name(), index->Name()); });
    if (table_ && table_->state_) {
        DatabaseState& state = *table_->state_;
        state.Check(source);
        if (exists) com::RaiseError(daoErr::kIndexExists, source, "Index already exists.");
        // Checked for pending tables too, so a wrong key field fails at this call and not later in
        // Flush.
        state.CheckIndexFields(*table_, *index, source);
        if (!table_->pending_) {
            state.Atomically(source,
                             [&] { state.Exec(state.CreateIndexSql(*table_, *index), source); });
        }
        index->stored_ = true;
    } else if (exists) {
        NameExists(source);
    }
    items_.push_back(std::move(index));
}

// ---- TableDef / TableDefs ----

TableDef::TableDef(std::string name) : name_(std::move(name)) {
    // Both lists keep a plain pointer to this object, which is why a TableDef cannot be copied. A
    // reference to either list must not outlive the table.
    fields_.table_ = this;
    indexes_.table_ = this;
}

std::shared_ptr<Field> TableDef::CreateField(std::string name, int type, int size) {
    CheckName(name, "DAO.TableDef");
    return std::make_shared<Field>(std::move(name), type, size);
}

std::shared_ptr<Index> TableDef::CreateIndex(std::string name) {
    CheckName(name, "DAO.TableDef");
    return std::make_shared<Index>(std::move(name));
}

long TableDefs::Count() const {
    state_->Check("DAO.TableDefs");
    return long(state_->tables.size());
}

std::shared_ptr<TableDef> TableDefs::Item(long index) const {
    state_->Check("DAO.TableDefs");
    if (index < 0 || index >= long(state_->tables.size())) NotFound("DAO.TableDefs");
    return state_->tables[size_t(index)];
}

std::shared_ptr<TableDef> TableDefs::Item(std::string_view name) const {
    state_->Check("DAO.TableDefs");
    for (const auto& t : state_->tables) {
        if (SameName(t->Name(), name)) return t;
    }
    NotFound("DAO.TableDefs", name);
}

void TableDefs::Append(std::shared_ptr<TableDef> table) {
    const char* source = "DAO.TableDefs";
    state_->Check(source);
    if (!table) com::RaiseError(daoErr::kObjectInvalid, source, "Object invalid or no longer set.");
    // A table that already belongs to a database, this one or another, cannot be appended again.
    if (table->state_) NameExists(source);
    CheckName(table->Name(), source);
    if (table->fields_.items_.empty()) {
        com::RaiseError(daoErr::kNoFields, source,
                        "No field defined--cannot append TableDef or Index.");
    }
    const bool appended = std::any_of(state_->tables.begin(), state_->tables.end(),
                                      [&](auto& t) { return SameName(t->Name(), table->Name()); });
    // Both checks are needed: pending tables are only in the list, and views are only in the file.
    if (appended || state_->TableInFile(table->Name())) {
        com::RaiseError(daoErr::kTableExists, source,
                        "Table '" + table->Name() + "' already exists.");
    }
    if (state_->deferWrites) {
        // CreateTable makes this check itself on the direct path. Here the writing comes later, so
        // it is done now.
        for (const auto& index : table->indexes_) state_->CheckIndexFields(*table, *index, source);
        table->pending_ = true;
    } else {
        state_->CreateTable(*table, source);
    }
    // Set only once everything above has succeeded. After an error the table is still detached and
    // can be corrected and appended again.
    table->state_ = state_;
    for (auto& f : table->fields_.items_) f->stored_ = true;
    for (auto& i : table->indexes_.items_) i->stored_ = true;
    state_->tables.push_back(std::move(table));
}

void TableDefs::Delete(std::string_view name) {
    const char* source = "DAO.TableDefs";
    state_->Check(source);
    auto it = std::find_if(state_->tables.begin(), state_->tables.end(),
                           [&](auto& t) { return SameName(t->Name(), name); });
    if (it == state_->tables.end()) NotFound(source, name);
    // A pending table was never written, so there is nothing to drop and it only leaves the list.
    // For a written one the DROP comes first, and an error there leaves the list unchanged.
    if (!(*it)->pending_) {
        state_->Atomically(source,
                           [&] { state_->Exec("DROP TABLE " + Quote((*it)->Name()), source); });
    }
    (*it)->pending_ = false;
    (*it)->state_.reset();
    state_->tables.erase(it);
}

// ---- Database ----

Database::Database(std::shared_ptr<DatabaseState> state) : state_(std::move(state)) {
    tableDefs_.state_ = state_;
}

// Closes explicitly, because releasing the pointer would not free a state that its own tables
// refer to. Errors are lost here, so a caller who must know whether the changes were saved should
// call Close first.
Database::~Database() {
    try {
        state_->Close();
    } catch (...) {
    }
}

const std::string& Database::Name() const {
    return state_->name;
}

std::shared_ptr<TableDef> Database::CreateTableDef(std::string name) {
    state_->Check("DAO.Database");
    CheckName(name, "DAO.Database");
    return std::make_shared<TableDef>(std::move(name));
}

void Database::Execute(std::string_view sql) {
    state_->Check("DAO.Database");
    // Writes pending tables first, so the statement can refer to them. The Load afterwards picks
    // up tables the statement created or dropped.
    state_->Flush("DAO.Database");
    state_->Exec(std::string(sql), "DAO.Database");
    state_->Load(state_);
}

void Database::Close() {
    state_->Close();
}

namespace {

std::shared_ptr<DatabaseState> OpenState(const std::filesystem::path& path, int flags,
                                         const char* source) {
    auto state = std::make_shared<DatabaseState>();
    state->name = path.string();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        // SQLite usually returns a handle even when opening fails, and it has to be closed. The
        // message is copied before that because it belongs to the handle.
        sqlite3_close_v2(db);
        com::RaiseError(daoErr::kFileInUse, source,
                        "Could not use '" + path.string() + "'; " + message + ".");
    }
    state->db = db;
    // A locked file is retried for up to 2000 milliseconds before a call reports it as busy.
    sqlite3_busy_timeout(db, 2000);
    return state;
}

}  // namespace

std::shared_ptr<Database> CreateDatabase(const std::filesystem::path& path, std::string_view, int) {
    const char* source = "DAO.DBEngine";
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        com::RaiseError(daoErr::kDatabaseExists, source, "Database already exists.");
    }
    auto folder = path.parent_path();
    // A bare file name has an empty parent path, which means the current directory, so it is not
    // checked.
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        com::RaiseError(daoErr::kInvalidPath, source,
                        "'" + folder.string() + "' is not a valid path.");
    }
    auto state =
        OpenState(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE, source);
    // Writes the file header, so the new file is a database from the first moment.
    state->Exec("PRAGMA application_id = " + std::to_string(kApplicationId), source);
    state->Load(state);
    // No transaction is left open and deferWrites stays false, so appends to a new database are
    // each committed on their own.
    return std::shared_ptr<Database>(new Database(std::move(state)));
}

std::shared_ptr<Database> OpenDatabase(const std::filesystem::path& path, bool exclusive,
                                       bool readOnly) {
    const char* source = "DAO.DBEngine";
    CheckDesktopDatabaseFile(path, daoErr::kFileNotFound, daoErr::kUnrecognizedFormat, source);
    auto state = OpenState(path, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, source);
    if (exclusive) {
        // A plain BEGIN takes no lock until the first read, which Load makes below. BEGIN
        // EXCLUSIVE takes the lock now, so another user of the file is noticed here.
        int rc = sqlite3_exec(state->db, readOnly ? "BEGIN" : "BEGIN EXCLUSIVE", nullptr, nullptr,
                              nullptr);
        if (rc != SQLITE_OK) {
            com::RaiseError(daoErr::kFileInUse, source,
                            "Could not use '" + path.string() + "'; file already in use.");
        }
        state->inTransaction = true;
        // A read-only database defers nothing, so an append fails at the call itself and not at
        // Close.
        state->deferWrites = !readOnly;
    }
    try {
        state->Load(state);
    } catch (const com::ComError& e) {
        // A SQLite header on a damaged file shows only here.
        com::RaiseError(daoErr::kUnrecognizedFormat, source,
                        "Unrecognized database format '" + path.string() + "': " + e.description);
    }
    return std::shared_ptr<Database>(new Database(std::move(state)));
}

}  // namespace corvalin::db::dao
