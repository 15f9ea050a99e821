#pragma once
// The column type of a template type word in each database dialect.
//
// A template field holds a type word ("AMTTYPE", "BOOLTYPE" ...); every typed column the
// engine creates by SQL text takes its type from here. The words are compared exactly,
// letter case counting; an unknown word is text.
#include <string>
#include <string_view>

#include "mirror/engine/mirror_enums.h"
#include "platform/qbxml/mirror_names.h"

namespace corvalin::mirror {

// What the type map reads: an Oracle mark, a MySQL mark and the database type. FlagsOf
// gives them for a dialect; the marks decide before the type does.
struct ColumnTypeFlags {
    bool oracle = false;
    bool mysql = false;
    DatabaseType databaseType = Access2000;
};

// The marks a build in that dialect sets. SQLite (the desktop database) sets neither.
ColumnTypeFlags FlagsOf(db::Dialect dialect);

// The dialect of a database type; the desktop type (Access2000) is a SQLite file.
db::Dialect DialectOf(DatabaseType type);

// The column type for a type word under the session's marks:
//   INTTYPE   NUMBER(9,0) (Oracle) | INTEGER
//   AMTTYPE   NUMBER(15,6) (Oracle) | DECIMAL(15,5) (MySQL) | FLOAT (other server) | LONG
//   BOOLTYPE  VARCHAR(255) (MySQL) | VARCHAR(5) (Oracle) | BOOLEAN (desktop) | "[bit] "
//   FLOATTYPE float
//   DATETYPE  TIMESTAMP(0) (Oracle) | DATETIME
//   anything else VARCHAR(255)
std::string MapColumnType(std::string_view typeWord, const ColumnTypeFlags& flags);

// The column type for a type word in a build of that dialect. The server dialects follow
// MapColumnType; SQLite gets names it understands: INTEGER, DECIMAL(15,5), BOOLEAN, REAL,
// DATE and VARCHAR(255).
std::string ColumnType(std::string_view typeWord, db::Dialect dialect);

// The type of a "Notes" column of a main table, which holds more than 255 characters.
std::string NotesColumnType(db::Dialect dialect);
// Text of any length the engine keeps for itself (what an update sent of a row and its lines).
std::string LargeTextColumnType(db::Dialect dialect);

}  // namespace corvalin::mirror
