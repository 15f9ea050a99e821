#pragma once
// Connection strings as the system writes them (for the Windows providers) translated into
// ODBC connection strings for the drivers installed here:
//
//   Provider=Microsoft.Jet.OLEDB.4.0;Data Source=PATH  -> the SQLite ODBC driver ("SQLite3")
//   Provider=Microsoft.ACE.OLEDB.12.0;Data Source=PATH -> the same
//   PATH ending in .mdb .accdb .db .sqlite .sqlite3    -> the same
//   Provider=sqloledb;... / SQLNCLI*;... / DRIVER={SQL Server...};...  -> FreeTDS
//   DRIVER={MySQL ODBC ...}; SERVER=...; ...                          -> the MariaDB driver
//   Provider=OraOLEDB.Oracle;dbq=...                      -> an installed Oracle driver, or
//                                                           error 3706 naming the problem
//   Provider=MSDASQL;... / DSN=... / DRIVER={other}       -> passed to the driver manager
//
// Every value put into the result is quoted ({...} with '}' doubled) when it holds a
// character that could end it, so no value can add a setting of its own.
//
// Pure functions (the installed driver list can be injected); thread-safe.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/dialect.h"

namespace corvalin::db {

// One key=value setting of a connection string, key as written (trimmed). The value as
// written (quotes included, up to the ';' that ends the setting or the end of the text) is
// text[valueBegin, valueEnd), so a caller can rewrite it and keep every other character.
struct ConnectionSetting {
    std::string key;
    std::string value;
    size_t valueBegin = 0;
    size_t valueEnd = 0;
};

enum class ParseMode {
    // Malformed text throws ComError(adErr::kGeneral); the message never repeats the text,
    // which may hold a password.
    Strict,
    // Never throws, for looking at text a user wrote: a piece without '=' is passed over, a
    // quoted value that is not closed runs to the end, and text after a closing quote up to
    // the next ';' belongs to the value as written (not to its value).
    Lenient,
};

// Splits "k1=v1; k2=v2" (blanks before keys allowed; values quoted with "...", '...' or
// {...} may hold ';', a doubled closing character standing for itself).
std::vector<ConnectionSetting> ParseConnectionString(std::string_view text,
                                                     ParseMode mode = ParseMode::Strict);

// The value of the first setting whose key equals `key` ignoring case.
std::optional<std::string> FindSetting(const std::vector<ConnectionSetting>& settings,
                                       std::string_view key);

// A value for a connection string: in braces ("a;b}" -> "{a;b}}}", '}' doubled) when it
// holds ';', '}' or a quote, starts with '{', or begins or ends with a blank; as it stands
// otherwise. ParseConnectionString reads every value back as it was, and so do the ODBC
// drivers, which end an unbraced value at the next ';'. Strings already written with this
// rule (the engine's configured databases) keep their form.
std::string QuoteConnectionValue(std::string_view value);

// A value always in braces, '}' doubled (driver names).
std::string BraceConnectionValue(std::string_view value);

// Whether tables made through this connection string take clustered indexes: the string
// names the SQL Server native client (any case). Database creation, the history log and
// report storage all ask this one question.
bool UsesClusteredIndexes(std::string_view connectionString);

// A desktop database path: ends in .mdb, .accdb, .db, .sqlite or .sqlite3 (any case).
bool IsDesktopDatabasePath(std::string_view path);

// The ADO provider name as an open connection reports it ("SQLOLEDB.1", "MSDASQL.1",
// "OraOLEDB.Oracle.1", "Microsoft.Jet.OLEDB.4.0", ...).
std::string CanonicalProviderName(std::string_view provider);

// The provider an opened connection would report for `connectionString`, without looking
// up drivers or failing: the caller's provider, the string's Provider setting, the desktop
// engine's for desktop files, else "MSDASQL.1".
std::string ProviderFor(std::string_view connectionString, std::string_view presetProvider = {});

struct OdbcTarget {
    std::string connectionString;  // for SQLDriverConnect
    std::string driver;            // driver name, empty for a DSN
    Dialect dialect = Dialect::SQLServer;
    std::string provider;               // what Connection::Provider() reports
    std::filesystem::path desktopFile;  // the SQLite file, for desktop databases
};

struct TranslateOptions {
    std::string provider;  // Connection::Provider set by the caller (empty: from the string)
    std::string user;      // Open's user and password arguments, added when not empty
    std::string password;
    int busyTimeoutMs = 30000;
    // Seconds a server may stay silent while a statement is sent or answered (0: no limit):
    // a stalled server then ends the statement with a time-out instead of holding it for ever.
    int commandTimeoutSeconds = 0;
    // Installed driver names; nullptr asks the driver manager.
    const std::vector<std::string>* installedDrivers = nullptr;
};

// Translates; throws ComError with adErr::kProviderNotFound when the string names a
// provider or database kind that has no driver here, adErr::kGeneral for malformed text.
OdbcTarget TranslateConnectionString(std::string_view connectionString,
                                     const TranslateOptions& options = {});

// The SQLite ODBC connection string for a desktop file.
std::string DesktopConnectionString(const std::filesystem::path& file, int busyTimeoutMs = 30000);

// Checks that `file` exists and is a SQLite database (or empty); throws ComError with
// `number` and a message naming the problem: a missing file, a folder, an Access (Jet/ACE)
// file, or any other format.
void CheckDesktopDatabaseFile(const std::filesystem::path& file, int32_t notFoundNumber,
                              int32_t badFormatNumber, const std::string& source);

}  // namespace corvalin::db
