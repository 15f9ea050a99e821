/*
 * Builds mirror databases, hands them to tests through TestMirror, and turns values read back into
 * text. A SQLite TestMirror owns a new file, while the MariaDB ones share a single database per
 * program, so making another one empties the tables under any still in use. Statements and queries
 * run on the connection the mirror holds. MirrorAccount keeps a reference to its mirror and uses
 * that connection to create and drop the account, so the mirror must outlive it.
 */
#include "tests/support/mirror_fixtures.h"

#include <cstdio>
#include <stdexcept>

#include "mirror/engine/library_startup.h"
#include "mirror/engine/qb_tables.h"
#include "mirror/schema/schema_builder.h"
#include "mirror/schema/statement_sink.h"
#include "platform/db/recordset.h"

namespace corvalin::testing {
namespace {

// The US MariaDB mirror of this test program.
struct MariaDbMirror {
    // Declared before the connection and so destroyed after it: this holder's session is let go
    // before the database is dropped.
    std::unique_ptr<ScratchMariaDb> database;
    std::shared_ptr<db::Connection> connection;
};

// Builds the mirror on first use (once per program) and empties every table of it on each
// call, so each test starts from an empty mirror. Each call opens a server session of its
// own: what a test leaves in its session (temporary tables, session settings) never reaches
// the tests after it.
MariaDbMirror& EmptiedMariaDbMirror() {
    static MariaDbMirror shared;
    if (!shared.database) {
        shared.database = std::make_unique<ScratchMariaDb>();
        shared.connection = std::make_shared<db::Connection>();
        shared.connection->Open(shared.database->ConnectionString());
        BuildMirror(shared.connection, db::Dialect::MySQL, shared.database->name());
    } else {
        // Only this holder's pointer is replaced. A TestMirror that still has the earlier
        // connection keeps that session alive.
        shared.connection = std::make_shared<db::Connection>();
        shared.connection->Open(shared.database->ConnectionString());
    }
    // Deleting rows keeps the tables, which saves a rebuild, but does not set AUTO_INCREMENT
    // counters back. The backticks are needed for table names that are reserved words, such as
    // "check".
    for (const std::string& table : shared.connection->TableNames()) {
        shared.connection->Execute("DELETE FROM `" + table + "`");
    }
    return shared;
}

// Accepts an optional minus, digits and at most one dot, with at least one digit: "-12.50" and
// ".5" pass, while "", "-", "1e5" and "+3" do not.
bool IsDecimal(const std::string& s) {
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-') ++i;
    bool digits = false, dot = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') {
            digits = true;
        } else if (s[i] == '.' && !dot) {
            dot = true;
        } else {
            return false;
        }
    }
    return digits;
}

std::string TrimZeros(std::string s) {
    // Without a dot the zeros carry value, so "100" stays. With one, "1250.50" becomes "1250.5",
    // "3.000" becomes "3", and "-0.000" shrinks to "-0" and then "0". The dot also stops the loop
    // below.
    if (s.find('.') == std::string::npos) return s;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

std::string AsStored(const com::Variant& value) {
    if (value.IsNull() || value.IsEmpty()) return "NULL";
    return value.ToString();
}

}  // namespace

void BuildMirror(const std::shared_ptr<db::Connection>& connection, db::Dialect dialect,
                 const std::string& database, qbxml::Edition edition) {
    mirror::QBTables catalogue;
    mirror::BuildCatalogue(catalogue);
    mirror::ConnectionSink sink(connection);
    mirror::SchemaBuilder builder(sink, mirror::SchemaBuildOptions(dialect, database));
    mirror::SchemaBuildReport report = builder.BuildServerTables(edition, catalogue);
    // The builder collects its problems in the report; the first one goes into the message.
    if (!report.problems.empty()) throw std::runtime_error("mirror build: " + report.problems[0]);
}

// Brings different storage types to the same text: a Long 5, a Double 5.0 and the string "5.00"
// all give "5". A Boolean stored as the number 1 stays "1", since nothing in the value marks it as
// a Boolean.
std::string Canon(const com::Variant& value) {
    switch (value.type()) {
        case com::VarType::Empty:
        case com::VarType::Null:
            return "NULL";
        case com::VarType::Boolean:
            return value.ToBool() ? "true" : "false";
        case com::VarType::Integer:
        case com::VarType::Long:
            return std::to_string(value.ToLong());
        case com::VarType::Double: {
            char buf[64];
            // Six decimals hide binary rounding: 0.1 + 0.2 prints as "0.300000" and ends as "0.3".
            // Differences well below a millionth are lost to a comparison.
            std::snprintf(buf, sizeof buf, "%.6f", value.ToDouble());
            return TrimZeros(buf);
        }
        case com::VarType::Currency:
            return TrimZeros(value.ToCurrency().ToString());
        case com::VarType::Date: {
            int y, mo, d, h, mi, s;
            value.ToDate().ToCivil(y, mo, d, h, mi, s);
            char buf[32];
            // A time of exactly midnight cannot be told from a date without a time, so both give
            // the date alone.
            if (h == 0 && mi == 0 && s == 0) {
                std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
            } else {
                std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
            }
            return buf;
        }
        case com::VarType::String: {
            std::string s = value.ToString();
            if (s == "True" || s == "TRUE") return "true";
            if (s == "False" || s == "FALSE") return "false";
            // A number that arrives as text must match one that arrives as Double or Currency.
            // Text that merely looks like a number is trimmed too: "1.10" becomes "1.1".
            if (IsDecimal(s)) return TrimZeros(s);
            return s;
        }
    }
    return value.ToString();
}

TestMirror::TestMirror(Backend backend, qbxml::Edition edition, ValueText text)
    : backend_(backend), text_(text) {
    if (backend == Backend::SQLite) {
        // The folder is declared before the connection in the class, so on destruction the
        // connection is released first and the folder after it.
        dir_ = std::make_unique<TempDir>();
        path_ = NewDesktopDatabase(*dir_).string();
        connectionString_ = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path_;
        connection_ = std::make_shared<db::Connection>();
        connection_->Open(connectionString_);
        BuildMirror(connection_, db::Dialect::SQLite, "", edition);
        return;
    }
    // The shared database is built once, with BuildMirror's default edition, and cannot serve
    // another.
    if (edition != qbxml::Edition::US) throw std::runtime_error("MariaDB mirrors are US only");
    MariaDbMirror& shared = EmptiedMariaDbMirror();
    connection_ = shared.connection;
    connectionString_ = shared.database->ConnectionString();
}

TestMirror::~TestMirror() {
    // The MariaDB connection outlives this mirror: leave no transaction open on it.
    if (connection_ && connection_->InTransaction()) connection_->RollbackTrans();
}

long TestMirror::Exec(const std::string& sql, const std::vector<com::Variant>& params) {
    return connection_->Execute(sql, params);
}

std::vector<std::vector<std::string>> TestMirror::Rows(const std::string& sql,
                                                       const std::vector<com::Variant>& params) {
    auto rs = connection_->OpenRecordset(sql, params);
    std::vector<std::vector<std::string>> rows;
    for (; !rs->Eof(); rs->MoveNext()) {
        std::vector<std::string> row;
        for (long i = 0; i < rs->FieldCount(); ++i) {
            const com::Variant value = rs->Fields(i).Value();
            // The form chosen at construction applies to each value here, and so to Value() as
            // well.
            row.push_back(text_ == ValueText::Canonical ? Canon(value) : AsStored(value));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string TestMirror::Value(const std::string& sql, const std::vector<com::Variant>& params) {
    // Reads the whole result although one value is used, so a query over many rows is better
    // limited in its SQL.
    auto rows = Rows(sql, params);
    if (rows.empty() || rows[0].empty()) return "<no row>";
    return rows[0][0];
}

long TestMirror::Count(const std::string& table, const std::string& where,
                       const std::vector<com::Variant>& params) {
    // The table is quoted here where needed, so callers pass the bare name; `where` is SQL text
    // without the keyword.
    auto rs = connection_->OpenRecordset("SELECT COUNT(*) FROM " + Table(table) +
                                             (where.empty() ? std::string() : " WHERE " + where),
                                         params);
    return rs->Fields(0).Value().ToLong();
}

std::string TestMirror::Table(const std::string& name) const {
    // The match is exact and in lower case. "check" becomes "[check]" for SQLite and "`check`" for
    // MariaDB; other names go in unquoted.
    if (name == "check" || name == "transaction") {
        return backend_ == Backend::SQLite ? "[" + name + "]" : "`" + name + "`";
    }
    return name;
}

namespace {

// The value of `key` ("UID=") in a connection string replaced by `value`.
std::string WithValue(std::string text, const std::string& key, const std::string& value) {
    // Replaces from after the key up to the next ";" or the end: "UID=a;PWD=b;" with "UID=" and
    // "c" gives "UID=c;PWD=b;". A key that is absent is appended.
    const size_t at = text.find(key);
    if (at == std::string::npos) return text + ";" + key + value;
    const size_t from = at + key.size();
    const size_t end = text.find(';', from);
    return text.replace(from, (end == std::string::npos ? text.size() : end) - from, value);
}

// MariaDB identifies an account by user and host together, and a local client may be seen under
// either of these, so the account is made for both.
constexpr const char* kAccountHosts[] = {"localhost", "127.0.0.1"};

}  // namespace

MirrorAccount::MirrorAccount(TestMirror& mirror, const std::string& user, const std::string& rights)
    : mirror_(mirror), user_(user) {
    if (mirror.backend() != Backend::MariaDB) {
        throw std::runtime_error("accounts are made on the MariaDB server only");
    }
    const std::string text = mirror.ConnectionString();
    // 9 is the length of "DATABASE=", so the name runs from there to the next ";".
    const size_t at = text.find("DATABASE=") + 9;
    const std::string database = text.substr(at, text.find(';', at) - at);
    for (const char* host : kAccountHosts) {
        const std::string account = "'" + user_ + "'@'" + host + "'";
        // An account left by a run that was killed would make CREATE USER fail. Accounts belong to
        // the whole server, so two objects with the same user name would replace each other. These
        // statements also commit a transaction open on the mirror's connection.
        mirror.Exec("DROP USER IF EXISTS " + account);
        mirror.Exec("CREATE USER " + account + " IDENTIFIED BY '" + password_ + "'");
        mirror.Exec("GRANT " + rights + " ON `" + database + "`.* TO " + account);
    }
}

MirrorAccount::~MirrorAccount() {
    for (const char* host : kAccountHosts) {
        // The try stands inside the loop so that a failure for one host does not keep the other
        // from being dropped.
        try {
            mirror_.Exec("DROP USER IF EXISTS '" + user_ + "'@'" + host + "'");
        } catch (const std::exception&) {
            // the server went first: nothing is left to drop
        }
    }
}

std::string MirrorAccount::ConnectionString() const {
    return WithValue(WithValue(mirror_.ConnectionString(), "UID=", user_), "PWD=", password_);
}

}  // namespace corvalin::testing
