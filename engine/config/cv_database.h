#pragma once
// CVDatabase: a configured mirror database (an Access file, which is a SQLite file here, or
// a MySQL, SQL Server or Oracle database) and the connection string built from its
// settings; CVDatabases (cv_databases.h) keeps them by Name.
//
// Connection strings are written in the Windows providers' forms; the database layer
// translates them for the ODBC drivers installed here:
//
//   Access      Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<DBName>;Persist Security Info=False
//   MySQL       DRIVER={<driver>}; SERVER=<server>; DATABASE=<name>; UID=<user>;PWD=<password>;
//               PORT=<port>; OPTION=3;
//   SQL Server  Provider=sqloledb;Data Source=<server>;Initial Catalog=<name>;
//               User Id=<user>;Password=<password>   or   ...;Integrated Security=SSPI
//   Oracle      Provider=OraOLEDB.Oracle;dbq=<server>;Database=QuickBooks;User Id=<user>;
//               Password=<password>;
//
// While IsNew is set the server forms name no database, so they reach the server alone.
// Values are written by db::QuoteConnectionValue (one holding ';', '}', a quote, or blanks at
// either end in braces, '}' doubled), so no value can add a setting of its own; ordinary
// values are written as they are. OverrideConnectionString, when set, is used as it stands.
//
// A plain object belonging to the thread of its configuration.
#include <cstdint>
#include <string>

namespace corvalin::engine {

enum cvDbType : int32_t {
    cvDBTypeAccess = 1,
    cvDBTypeMySQL = 2,
    cvDBTypeSQLServer = 3,
    cvDBTypeOracle = 4,
};

class CVDatabase {
  public:
    std::string Name;      // the key in CVDatabases; tasks name their database by it
    std::string DBServer;  // MySQL host, SQL Server data source, Oracle TNS service name
    std::string DBFormat;  // stored only ("US")
    std::string DBUser;    // empty selects integrated security on SQL Server
    std::string DBPassword;
    std::string DBPort;                    // MySQL only
    bool IsNew = false;                    // the database is still to be made; not stored
    std::string OverrideConnectionString;  // used as it stands when not empty
    bool Overwrite = false;                // kept for callers; not stored

    // 0 until set. Setting anything but 1 to 4 raises ComError(0x80040000,
    // "Corvalin:CVDatabase", "Invalid database type") and changes nothing.
    int32_t DBTypeNumber() const { return typeNumber_; }
    void SetDBTypeNumber(int32_t type);
    // "Access", "MySQL", "SQL Server", "Oracle"; empty until a type is set.
    const std::string& DBType() const { return typeText_; }

    // The Access file or the server database name; with an override, the text between
    // "DATABASE=" (any case) and the next ";" in it (empty when either is missing).
    std::string DBName() const;
    void SetDBName(std::string name) { dbName_ = std::move(name); }

    // The connection string (see above). Raises ComError(0x80040000, "Corvalin:CVDatabase",
    // "Invalid DBType") for a database without a type and no override.
    std::string ConnectionString() const;
    // The same with every password shown as asterisks.
    std::string ConnectionStringForDisplay() const;

    // On Oracle, an identifier longer than `max` without its later lower-case vowels (a name
    // ending in "Ref" first lowers `max` by 9, in the caller's variable); elsewhere unchanged.
    std::string FixFieldName(const std::string& name, int16_t& max) const;
    // A catalogue table name as SQL text writes it here: the reserved names check,
    // transaction (and currency but on MySQL) quoted, on Oracle every name shortened and in
    // lower case within double quotes.
    std::string FixTableName(const std::string& table) const;
    // Opens the database and checks that it holds every mirror table of the catalogue
    // (tables with detail tables, check, bill payment, currency and transaction aside). True
    // when it does; otherwise false with the reason in `statusRet` ("Cannot connect to
    // database: ..." or "Database does not contain the complete Corvalin schema, missing
    // table: <name>"). Never raises; leaves no connection open.
    bool ValidateDB(std::string& statusRet) const;

    // Stored forms of secrets this machine could not read when the file was loaded; written
    // back unchanged while the matching field stays empty (see stored_secret.h).
    std::string unreadableUser;
    std::string unreadablePassword;
    std::string unreadableOverride;

  private:
    int32_t typeNumber_ = 0;
    std::string typeText_;
    std::string dbName_;
};

// The name of the installed MySQL ODBC driver: the first, in the driver manager's order,
// whose name contains "MYSQL" ignoring case; empty when none does. The list comes from the
// thread's driver lister (EngineThreadState::odbcDriverNames).
std::string FindMySqlOdbcDriver();

// `connectionString` with the value of every password setting (PWD, Password, or a key
// ending in "Password", any case) replaced by "********".
std::string MaskConnectionPasswords(const std::string& connectionString);

// True when the connection string has a password setting with a value.
bool ConnectionStringHasPassword(const std::string& connectionString);

}  // namespace corvalin::engine
