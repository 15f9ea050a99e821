#include "mirror/schema/database_creation.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

#include "mirror/engine/qb_tables.h"
#include "mirror/resources/template_databases.h"
#include "mirror/schema/column_types.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/connection_string.h"
#include "platform/db/db_error.h"
#include "platform/db/desktop_file.h"
#include "platform/os/exclusive_file.h"
#include "platform/qbxml/mirror_names.h"
#include "platform/qbxml/response_template.h"

namespace corvalin::mirror {
namespace {

constexpr const char* kSource = "PelorObjXDB";

using text::Upper;

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

class OdbcCreationConnection : public CreationConnection {
  public:
    void Open(const std::string& connectionString) override { connection_->Open(connectionString); }
    bool IsOpen() const override { return connection_->State() == db::adStateOpen; }
    void Execute(const std::string& sql) override { connection_->Execute(sql); }
    std::string Provider() const override { return connection_->Provider(); }
    void Close() override { connection_->Close(); }

  private:
    std::shared_ptr<db::Connection> connection_ = std::make_shared<db::Connection>();
};

// The schema builder's statements, sent over a creation connection.
class CreationSink : public StatementSink {
  public:
    explicit CreationSink(CreationConnection& connection) : connection_(connection) {}
    void Execute(const std::string& sql) override { connection_.Execute(sql); }

  private:
    CreationConnection& connection_;
};

std::unique_ptr<CreationConnection> Connect(const CreationSession& session) {
    return session.connect ? session.connect() : MakeOdbcConnection();
}

[[noreturn]] void RaiseNoName() {
    com::RaiseError(com::ObjectError(kErrDatabaseName), kSource, kNoDatabaseNameText);
}

// The database name of `databaseName` as statements may carry it: only a plain identifier
// is taken, so no text from the caller can change what a statement does.
std::string CheckedDatabaseName(const std::string& databaseName, db::Dialect dialect) {
    const std::string name = qbxml::DatabaseNameOf(databaseName);
    if (name.empty()) RaiseNoName();
    if (!qbxml::IsPlainIdentifier(name)) {
        com::RaiseError(com::ObjectError(kErrDatabaseName), kSource,
                        "The database name \"" + name +
                            "\" cannot be used. A database name begins with a letter or \"_\" "
                            "and holds only letters, digits, \"_\" and \"$\".");
    }
    // Length and character limits of the dialect.
    qbxml::DatabaseIdentifier(name, dialect);
    return name;
}

std::optional<std::vector<db::ConnectionSetting>> SettingsOf(const std::string& text) {
    try {
        return db::ParseConnectionString(text);
    } catch (const com::ComError&) {
        return std::nullopt;
    }
}

// The server a connection string names, for messages.
std::string ServerOf(const std::string& connectionString) {
    if (auto settings = SettingsOf(connectionString)) {
        for (const char* key : {"SERVER", "HOST", "Data Source", "Address"}) {
            if (auto value = db::FindSetting(*settings, key); value && !value->empty()) {
                return *value;
            }
        }
    }
    return "localhost";
}

// The connection string less the database it names, so that it reaches the server alone.
std::optional<std::string> WithoutDatabase(const std::string& connectionString) {
    auto settings = SettingsOf(connectionString);
    if (!settings) return std::nullopt;
    std::string out;
    bool removed = false;
    for (const auto& setting : *settings) {
        const std::string key = Upper(setting.key);
        if (key == "DATABASE" || key == "DB" || key == "INITIAL CATALOG") {
            removed = true;
            continue;
        }
        out += setting.key + "=" + db::QuoteConnectionValue(setting.value) + ";";
    }
    if (!removed) return std::nullopt;
    return out;
}

// Builds every mirror table over `connection` (open), in `databaseName` on MySQL and SQL
// Server. Failures of the build are raised: a database that lacks tables is not "done".
void BuildTables(CreationSession& session, CreationConnection& connection, db::Dialect dialect,
                 const std::string& databaseName, bool clustered, bool overwrite) {
    CreationSink sink(connection);
    SchemaBuilder builder(sink, {dialect, databaseName, clustered, overwrite}, session.log);
    const qbxml::Edition edition = qbxml::EditionOfDBVersion(session.dbVersion);
    builder.BuildServerTables(edition, session.catalogue);
    session.dataExtDetailCreated = true;
}

// --- Desktop --------------------------------------------------------------------------------

int32_t CopyTemplateDatabase(CreationSession& session, const std::string& path, bool overwrite) {
    session.databaseSource = path;
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && !overwrite) return 1;

    RegisterTemplateDatabases();
    const int32_t resource =
        TemplateDatabaseResourceNumber(qbxml::EditionOfDBVersion(session.dbVersion));
    std::string_view bytes;
    if (!qbxml::FindResource(resource, qbxml::kCustomResourceType, bytes) || bytes.empty()) {
        com::RaiseError(qbxml::kFileReadError, kSource, std::string(qbxml::kFileReadErrorText));
    }
    // The old file's journal or log would be applied to the new file at its first opening.
    db::ClearDesktopFileForReplacement(path, kSource);
    // Straight from the library to the target, replacing a file there only once the copy
    // is complete. The user places the mirror and decides who may read it.
    os::WriteFileAtomic(path, bytes, kSource, os::NewFileAccess::ByUmask);
    return 0;
}

// --- Server ---------------------------------------------------------------------------------

// Creates the database on the server with a connection of its own, applying the rules for
// a database that exists (dropped and made anew with `overwrite`) and for a connection
// string that already names the new database.
class ServerDatabaseCreation {
  public:
    ServerDatabaseCreation(CreationSession& session, db::Dialect dialect, std::string name,
                           std::string connectionString, bool overwrite)
        : session_(session),
          dialect_(dialect),
          name_(std::move(name)),
          connectionString_(std::move(connectionString)),
          overwrite_(overwrite) {}

    ~ServerDatabaseCreation() { Release(); }

    void Run() {
        temp_ = Connect(session_);
        Step([&] { temp_->Open(connectionString_); }, true);
        Step([&] { temp_->Execute("CREATE DATABASE " + Quoted()); }, false);
        Step([&] { temp_->Close(); }, false);
        temp_.reset();
    }

  private:
    std::string Quoted() const { return qbxml::QuoteIdentifier(name_, dialect_); }

    void Release() {
        if (!temp_) return;
        try {
            if (temp_->IsOpen()) temp_->Close();
        } catch (const com::ComError&) {
            // The connection goes either way.
        }
        temp_.reset();
    }

    // Runs one step under the creation's error rules: a step is made at most twice (once
    // more after the existing database has been dropped).
    template <class Work>
    void Step(Work&& work, bool opening) {
        bool dropped = false;
        for (;;) {
            try {
                work();
                return;
            } catch (const com::ComError& e) {
                switch (Decide(e, opening, dropped)) {
                    case Action::Next:
                        return;
                    case Action::Retry:
                        dropped = true;
                        continue;
                    case Action::Raise:
                        throw;
                }
            }
        }
    }

    enum class Action { Next, Retry, Raise };

    Action Decide(const com::ComError& e, bool opening, bool dropped) {
        if (e.number == db::adErr::kGeneral || e.number == db::adErr::kTimeout) {
            if (Contains(e.description, "Can't connect to MySQL server")) {
                com::RaiseError(e.number, e.source,
                                "[MySQL][ODBC 3.52 Driver]Can't connect to MySQL server on '" +
                                    ServerOf(connectionString_) + "' (10061)");
            }
            if (e.description ==
                "[DBNETLIB][ConnectionOpen (Connect()).]SQL Server does not exist or access "
                "denied.") {
                return Action::Raise;
            }
            if (Contains(e.description, "Unknown database")) {
                // The string names the database that is about to be made: reach the server
                // without it.
                if (opening) {
                    if (auto serverOnly = WithoutDatabase(connectionString_)) {
                        temp_->Open(*serverOnly);
                        return Action::Next;
                    }
                }
                return Action::Raise;
            }
            if (overwrite_ && !dropped && temp_ && temp_->IsOpen()) {
                temp_->Execute("DROP DATABASE " + Quoted());
                return Action::Retry;
            }
            return Action::Raise;
        }
        if (e.number == db::adErr::kSyntax) {
            if (dialect_ == db::Dialect::MySQL) return Action::Raise;
            if (overwrite_ && !dropped && temp_ && temp_->IsOpen()) {
                temp_->Execute("USE MASTER");
                temp_->Execute("DROP DATABASE " + Quoted());
                return Action::Retry;
            }
            return Action::Raise;
        }
        if (e.number == com::err::kInvalidProcedureCall) return Action::Next;
        return Action::Raise;
    }

    CreationSession& session_;
    db::Dialect dialect_;
    std::string name_;
    std::string connectionString_;
    bool overwrite_;
    std::unique_ptr<CreationConnection> temp_;
};

}  // namespace

std::unique_ptr<CreationConnection> MakeOdbcConnection() {
    return std::make_unique<OdbcCreationConnection>();
}

int32_t CreateMirrorDatabase(CreationSession& session, const std::string& databaseName,
                             const std::string& connectionString, int32_t databaseType,
                             bool overwrite) {
    session.overwrite = overwrite;
    session.dataExtDetailCreated = false;

    if (databaseName.empty()) RaiseNoName();
    if (databaseType < Access2000 || databaseType > Oracle) {
        com::RaiseError(com::err::kInvalidProcedureCall, kSource,
                        "Unknown database type " + std::to_string(databaseType) + ".");
    }
    const auto type = static_cast<DatabaseType>(databaseType);
    if (type != Access2000 && connectionString.empty()) {
        com::RaiseError(com::ObjectError(kErrConnectionString), kSource,
                        kEmptyConnectionStringText);
    }
    const db::Dialect dialect = DialectOf(type);
    // Refused before anything is stored or sent.
    std::string name;
    if (type == MySQL || type == SQLServer) name = CheckedDatabaseName(databaseName, dialect);

    session.databaseType = type;
    if (type == Access2000) return CopyTemplateDatabase(session, databaseName, overwrite);

    if (type != Oracle) {
        ServerDatabaseCreation creation(session, dialect, name, connectionString, overwrite);
        creation.Run();
    }

    auto connection = Connect(session);
    connection->Open(connectionString);
    // Clustered indexes only where SQL Server takes them; the flag may stay from an earlier
    // AddTablesToDatabase on another server.
    const bool clustered = session.clusteredIndex && dialect == db::Dialect::SQLServer;
    BuildTables(session, *connection, dialect, name, clustered, overwrite);
    connection->Close();
    return 0;
}

int16_t AddMirrorTables(CreationSession& session, const std::string& databaseName,
                        const std::string& connectionString) {
    if (databaseName.empty()) RaiseNoName();
    if (connectionString.empty()) {
        com::RaiseError(com::ObjectError(kErrConnectionString), kSource,
                        kEmptyConnectionStringText);
    }

    auto connection = Connect(session);
    try {
        connection->Open(connectionString);
    } catch (const com::ComError& e) {
        if (e.number != com::err::kInvalidProcedureCall) throw;
    }
    if (!connection->IsOpen()) return 1;

    session.clusteredIndex = false;
    DatabaseType type = SQLServer;
    if (db::UsesClusteredIndexes(connectionString)) {
        session.clusteredIndex = true;
    } else {
        const std::string provider = connection->Provider();
        if (provider == "MSDASQL.1") {
            type = MySQL;
        } else if (provider == "OraOLEDB.Oracle.1") {
            type = Oracle;
        } else if (provider.rfind("Microsoft.Jet.", 0) == 0 ||
                   provider.rfind("Microsoft.ACE.", 0) == 0) {
            // A desktop file is a SQLite database here: its tables take that dialect.
            type = Access2000;
        }
    }
    const db::Dialect dialect = DialectOf(type);
    std::string name;
    if (type == MySQL || type == SQLServer) name = CheckedDatabaseName(databaseName, dialect);
    session.databaseType = type;

    // Never the Overwrite of an earlier creation: adding tables must not drop any.
    BuildTables(session, *connection, dialect, name, session.clusteredIndex, false);
    return 0;
}

}  // namespace corvalin::mirror
