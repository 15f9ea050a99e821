// The history table and the system tables of a mirror database (SchemaBuilder members).
#include "mirror/schema/schema_builder.h"

#include "mirror/schema/column_types.h"
#include "mirror/schema/mirror_tables.h"

#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/db_error.h"
#include "platform/qbxml/mirror_names.h"

namespace corvalin::mirror {

std::vector<std::string> IntentTableStatements(db::Dialect dialect) {
    const std::string table = qbxml::QuoteLowerName(kIntentTable, dialect);
    // Column names that no database kind reserves. Keys as wide as a user's temporary key
    // may be; the unique index fits every engine's key length. On MySQL a character takes up
    // to 4 bytes (utf8mb4), so RowKey alone is 800 bytes: past the 767 a column of the COMPACT
    // and REDUNDANT row formats can index, within the 3072 of DYNAMIC, which the table asks
    // for whatever the server's default.
    return {"CREATE TABLE " + table +
                " (MessageSetID VARCHAR(40) NOT NULL PRIMARY KEY"
                ", TableName VARCHAR(64) NOT NULL"
                ", RowKey VARCHAR(200) NOT NULL"
                ", SentKey VARCHAR(200) NOT NULL"
                ", KeptKey VARCHAR(200) NULL"
                ", KeyKind INTEGER NOT NULL"
                ", Kind VARCHAR(1) NOT NULL"
                ", Stage VARCHAR(1) NOT NULL"
                ", RowIdentity VARCHAR(40) NULL"
                ", AppName VARCHAR(128) NULL"
                ", OwnerID VARCHAR(40) NULL"
                ", Written VARCHAR(40) NOT NULL"
                ", " +
                std::string(kIntentSentValuesColumn) + " " + LargeTextColumnType(dialect) +
                " NULL )" + (dialect == db::Dialect::MySQL ? " ROW_FORMAT=DYNAMIC" : ""),
            "CREATE UNIQUE INDEX UX_cv_intent_row ON " + table + " (TableName, RowKey)"};
}

std::vector<std::string> KnownNamesStatements(db::Dialect dialect) {
    const std::string table = qbxml::QuoteLowerName(kKnownNamesTable, dialect);
    // The index takes ListID whole: on MySQL 800 bytes, past what the COMPACT row format
    // indexes, so the table asks for DYNAMIC whatever the server's default.
    return {"CREATE TABLE " + table +
                " (ListKind VARCHAR(40) NOT NULL, ListID VARCHAR(200) NOT NULL, FullName "
                "VARCHAR(255) NOT NULL)" +
                (dialect == db::Dialect::MySQL ? " ROW_FORMAT=DYNAMIC" : ""),
            "CREATE INDEX IX_cv_known_names ON " + table + " (ListID)"};
}

std::string KnownNamesSeededStatement(db::Dialect dialect) {
    return "INSERT INTO " + qbxml::QuoteLowerName(kKnownNamesTable, dialect) +
           " (ListKind, ListID, FullName) VALUES ('" + kKnownNamesSeeded + "', '" +
           kKnownNamesSeeded + "', ' ')";
}

std::string IntentTableRowFormatStatement(db::Dialect dialect) {
    if (dialect != db::Dialect::MySQL) return {};
    return "ALTER TABLE " + qbxml::QuoteLowerName(kIntentTable, dialect) + " ROW_FORMAT=DYNAMIC";
}

bool IsKeyLengthRefusal(const std::string& description) {
    const std::string text = text::Lower(description);
    return text.find("column size too large") != std::string::npos ||
           text.find("key was too long") != std::string::npos;
}

std::string IntentKeyRemedy(db::Dialect dialect) {
    if (dialect != db::Dialect::MySQL) return {};
    return "The server's row format cannot index the key: give the table the DYNAMIC row format (" +
           IntentTableRowFormatStatement(dialect) +
           "; a server older than MariaDB 10.2 also needs innodb_file_format=Barracuda and "
           "innodb_large_prefix=ON), then add tables to the mirror again.";
}

std::string IntentSentValuesStatement(db::Dialect dialect) {
    const std::string column =
        std::string(kIntentSentValuesColumn) + " " + LargeTextColumnType(dialect) + " NULL";
    const std::string table = qbxml::QuoteLowerName(kIntentTable, dialect);
    switch (dialect) {
        case db::Dialect::SQLite:
            return "ALTER TABLE " + table + " ADD COLUMN " + column;
        case db::Dialect::Oracle:
            return "ALTER TABLE " + table + " ADD (" + column + ")";
        default:
            return "ALTER TABLE " + table + " ADD " + column;
    }
}

void SchemaBuilder::CreateHistoryTable() {
    const bool oracle = dialect_ == db::Dialect::Oracle;
    const std::string statement =
        "CREATE TABLE " + qbxml::QuoteLowerName("history", dialect_) + " (" +
        "TableName VARCHAR(200) NULL" +
        (oracle ? ", ModifiedDate  TIMESTAMP(0) NULL" : ", ModifiedDate  DATETIME NULL") +
        ", QBWFile VARCHAR(200) NULL )";
    try {
        try {
            ExecuteCreate(statement);
        } catch (const com::ComError& e) {
            // Oracle's build drops and recreates the tables it finds, emptied; their history
            // rows must go with them, or a refresh would ask only for later changes and never
            // load those tables again.
            if (!oracle || e.number != db::adErr::kSyntax) throw;
            Execute("DROP Table \"history\"");
            ExecuteCreate(statement);
        }
        report_.created.push_back("history");
        if (options_.clusteredIndexes) {
            Execute("CREATE CLUSTERED INDEX IX_HISTORY ON HISTORY (TableName)");
        }
    } catch (const com::ComError& e) {
        // Elsewhere the tables keep their rows, and history keeps the rows that say where
        // each table's last load stood.
        if (e.number == db::adErr::kSyntax) report_.kept.push_back({"history", e.description});
    }
}

void SchemaBuilder::CreateSystemTables() {
    const bool mysql = dialect_ == db::Dialect::MySQL;
    const bool oracle = dialect_ == db::Dialect::Oracle;
    // On MySQL a character takes up to 4 bytes: the indexed columns need the DYNAMIC row
    // format, whatever the server's default (COMPACT indexes 767 bytes of a column).
    const std::string rowFormat = mysql ? " ROW_FORMAT=DYNAMIC" : "";
    // Each step stands alone: a table or index that exists is refused with 0x80040E14 and
    // the next step runs. A look-up index refused for its length (a table an earlier build
    // made in the COMPACT format) leaves the table usable: the log says how to get it.
    auto step = [&](const std::string& table, const std::string& statement, bool isTable) {
        try {
            if (isTable) {
                ExecuteCreate(statement);
                report_.created.push_back(table);
            } else {
                Execute(statement);
            }
        } catch (const com::ComError& e) {
            if (!isTable && mysql && IsKeyLengthRefusal(e.description)) {
                Log("The table " + table + " has no index on ListID, which the database refused (" +
                    e.description + "): give the table the DYNAMIC row format (ALTER TABLE " +
                    table + " ROW_FORMAT=DYNAMIC), then add tables to the mirror again.");
                return;
            }
            if (e.number != db::adErr::kSyntax) throw;
            if (isTable) report_.kept.push_back({table, e.description});
        }
    };
    auto quoted = [&](const char* name) { return qbxml::QuoteLowerName(name, dialect_); };

    for (const char* name : {"entity", "items", "terms"}) {
        step(name,
             "CREATE TABLE " + quoted(name) + " (" + "ListID Varchar(200) NULL" +
                 ", FullName Varchar(200) NULL" + ", TableName Varchar(200) NULL )" + rowFormat,
             true);
        if (dialect_ == db::Dialect::SQLite) {
            step(name, "CREATE INDEX IX_" + quoted(name) + " ON " + quoted(name) + " (ListID)",
                 false);
        } else {
            step(name,
                 "CREATE CLUSTERED INDEX IX_" + quoted(name) + " ON " + quoted(name) + " (ListID)",
                 false);
        }
    }
    step("error_table",
         "CREATE TABLE " + quoted("error_table") + " (" + "Error_Num Varchar(200) NULL" +
             ", Error_Table Varchar(200) NULL" + ", Error_Field Varchar(200) NULL" +
             ", IDKEY Varchar(40) NULL" +
             (mysql ? ", Error_Desc Varchar(255) NULL" : ", Error_Desc Varchar(500) NULL") +
             (oracle ? ", TIME_DATE TIMESTAMP(0) NULL )" : ", TIME_DATE DATETIME NULL )"),
         true);
    if (options_.clusteredIndexes) {
        step("error_table", "CREATE CLUSTERED INDEX IX_ERROR ON error_table (TIME_DATE)", false);
    }
    step("userconfig",
         "CREATE TABLE " + quoted("userconfig") + " (" + "Name Varchar(200) NULL" +
             ", Password Varchar(200) NULL" + ", Email Varchar(200) NULL" +
             ", Type Varchar(100) NULL" +
             (oracle ? ", LastLogin TIMESTAMP(0) NULL )" : ", LastLogin DATETIME NULL )"),
         true);
    {
        const std::vector<std::string> intents = IntentTableStatements(dialect_);
        const size_t made = report_.created.size();
        step(kIntentTable, intents[0], true);
        const bool madeNow = report_.created.size() > made;
        std::string refused;
        try {
            Execute(intents[1]);
        } catch (const com::ComError& e) {
            if (e.number != db::adErr::kSyntax && !IsKeyLengthRefusal(e.description)) throw;
            refused = e.description;
        }
        bool tooLong = IsKeyLengthRefusal(refused);
        // A table an earlier build made in the server's own row format (COMPACT, say) cannot
        // index the key: it is given the format the key needs, and the key again.
        if (tooLong && !madeNow && mysql) {
            try {
                Execute(IntentTableRowFormatStatement(dialect_));
                Execute(intents[1]);
                refused.clear();
                tooLong = false;
            } catch (const com::ComError& e) {
                if (e.number != db::adErr::kSyntax && !IsKeyLengthRefusal(e.description)) throw;
                refused = e.description;
            }
        }
        // A table made just now has no key yet, and a key refused for its length is not there
        // either: the database refused it. Without it two updates could claim one row, so the
        // updates refuse the table until it has it. (Elsewhere the key exists already.)
        if (!refused.empty() && (madeNow || tooLong)) {
            const std::string remedy = tooLong ? " " + IntentKeyRemedy(dialect_) : std::string();
            Log(std::string("The table ") + kIntentTable +
                (madeNow ? " was made without its unique key" : " has no unique key") +
                ", which the database refused (" + refused +
                "); no update uses the mirror until the table has it." + remedy);
        }
    }
    {
        const std::vector<std::string> formers = KnownNamesStatements(dialect_);
        const size_t made = report_.created.size();
        step(kKnownNamesTable, formers[0], true);
        step(kKnownNamesTable, formers[1], false);
        // A new mirror's table holds every name its rows do: none.
        if (report_.created.size() > made) Execute(KnownNamesSeededStatement(dialect_));
    }
    step("items", "CREATE INDEX ItemsListIdIndex on " + quoted("items") + "  (ListID)", false);
    step("entity", "CREATE INDEX EntityListIdIndex on " + quoted("entity") + " (ListID)", false);
}

}  // namespace corvalin::mirror
