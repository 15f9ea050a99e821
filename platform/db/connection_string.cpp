/*
 * Turns connection strings written for Windows providers into ODBC strings for the drivers
 * installed here. TranslateConnectionString is the main path: it parses the text into settings,
 * settles the provider, and hands both to the builder for that kind of database, which picks an
 * installed driver and writes the new string through OdbcBuilder. ProviderFor makes a similar
 * choice of provider without consulting drivers. Parsing and quoting mirror each other, so a
 * change to one needs the matching change in the other. No state is kept between calls, and
 * failures go out through com::RaiseError.
 */
#include "platform/db/connection_string.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>

#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/db_error.h"
#include "platform/db/desktop_file.h"
#include "platform/db/odbc.h"

namespace corvalin::db {
namespace {

// The error source named by everything raised here except CheckDesktopDatabaseFile, which takes
// its source from the caller.
constexpr const char* kSource = "Connection";

using text::EqualsNoCase;
using text::Lower;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Both sides are lowered, so the case of either does not matter; an empty `part` is found in every
// text.
bool ContainsNoCase(std::string_view text, std::string_view part) {
    return Lower(text).find(Lower(part)) != std::string::npos;
}

using text::Trim;

// The ASCII blanks, as Trim takes them off.
bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// `why` completes the sentence in the message. Callers pass fixed phrases and not pieces of the
// connection string, which could carry a password into the error.
[[noreturn]] void Malformed(std::string_view why) {
    com::RaiseError(adErr::kGeneral, kSource,
                    "The connection string is malformed: " + std::string(why) + ".");
}

// Raises kProviderNotFound and not kGeneral, so a caller can tell a missing driver from malformed
// text.
[[noreturn]] void NoDriver(std::string_view what) {
    com::RaiseError(adErr::kProviderNotFound, kSource, std::string(what));
}

// The installed driver whose name equals `wanted`, else the first containing one of `parts`.
std::optional<std::string> ChooseDriver(const std::vector<std::string>& installed,
                                        std::string_view wanted,
                                        std::initializer_list<std::string_view> parts) {
    // The whole list is searched for the exact name before any fragment is tried, so a driver that
    // merely contains a fragment cannot win over the one asked for.
    if (!wanted.empty()) {
        for (const auto& name : installed) {
            if (EqualsNoCase(name, wanted)) return name;
        }
    }
    // The order of `parts` outranks the order of installation: with {"MariaDB", "MySQL"} and the
    // installed names "MySQL Driver", "MariaDB Driver", the second one is returned.
    for (std::string_view part : parts) {
        for (const auto& name : installed) {
            if (ContainsNoCase(name, part)) return name;
        }
    }
    return std::nullopt;
}

// Collects key=value pairs in the order they are added. Values are quoted here, keys go in as they
// stand, and a key added twice appears twice, so callers must skip a setting they mean to replace.
class OdbcBuilder {
  public:
    // The separator goes before each pair but the first, so the result never ends in ';'. An empty
    // value still writes "key=".
    void Add(std::string_view key, std::string_view value) {
        if (!text_.empty()) text_ += ';';
        text_ += key;
        text_ += '=';
        text_ += QuoteConnectionValue(value);
    }
    void AddDriver(std::string_view driver) {
        // Driver names are braced always, as the driver manager expects.
        if (!text_.empty()) text_ += ';';
        text_ += "DRIVER=";
        text_ += BraceConnectionValue(driver);
    }
    std::string str() const { return text_; }

  private:
    std::string text_;
};

bool IsKey(const ConnectionSetting& s, std::initializer_list<std::string_view> keys) {
    for (auto k : keys) {
        if (EqualsNoCase(s.key, k)) return true;
    }
    return false;
}

// The order of `keys` decides, not the order in the string: for {"Data Source", "Server"} a Data
// Source wins even when Server is written first. A setting with an empty value counts as found and
// ends the search.
std::optional<std::string> FindAny(const std::vector<ConnectionSetting>& settings,
                                   std::initializer_list<std::string_view> keys) {
    for (auto k : keys) {
        if (auto v = FindSetting(settings, k)) return v;
    }
    return std::nullopt;
}

// Builds the target for a SQLite file. `provider` is only what the connection will report; when it
// is empty it is derived from the file's extension.
OdbcTarget Desktop(std::string_view path, std::string provider, const TranslateOptions& options,
                   const std::vector<std::string>& installed) {
    std::string file(Trim(path));
    if (file.empty()) Malformed("no database file is named");
    auto driver = ChooseDriver(installed, "SQLite3", {"SQLite3"});
    if (!driver)
        NoDriver("The SQLite ODBC driver is not installed on this system (run scripts/setup).");
    OdbcTarget t;
    t.dialect = Dialect::SQLite;
    t.driver = *driver;
    t.desktopFile = file;
    t.connectionString = DesktopConnectionString(file, options.busyTimeoutMs);
    // The comparison is made in lower case: "DATA.MDB" reports the Jet provider, while "data.db"
    // and every other ending report ACE.
    if (provider.empty()) {
        std::string upper = Lower(file);
        provider = upper.size() >= 4 && upper.substr(upper.size() - 4) == ".mdb"
                       ? "Microsoft.Jet.OLEDB.4.0"
                       : "Microsoft.ACE.OLEDB.12.0";
    }
    t.provider = std::move(provider);
    // DesktopConnectionString names the standard driver; use the one found.
    if (*driver != "SQLite3") {
        OdbcBuilder b;
        b.AddDriver(*driver);
        // Everything before the first ';' is the DRIVER setting, so cutting there swaps the driver
        // name and keeps the rest: "DRIVER={SQLite3};Database=..." becomes "DRIVER={found
        // name};Database=...". This relies on DesktopConnectionString writing DRIVER first.
        t.connectionString = b.str() + t.connectionString.substr(t.connectionString.find(';'));
    }
    return t;
}

// The names of the installed drivers, for a message that asks the user to name one.
std::string DriverList(const std::vector<std::string>& installed) {
    std::string list;
    for (const auto& name : installed) list += (list.empty() ? "" : ", ") + name;
    return list;
}

// A server named with its port ("127.0.0.1:3307", "[::1]:3307"): the MySQL driver takes no
// port there (it would look for a host of that whole name), so the port is taken apart. An
// IPv6 address without brackets holds several colons and names no port.
struct ServerName {
    // Without the brackets when the address was written in them.
    std::string host;
    std::string port;  // empty when the name gives none
};

ServerName SplitServerName(std::string_view server) {
    std::string_view host = server, port;
    bool named = false;
    const size_t close = server.find(']');
    if (!server.empty() && server.front() == '[' && close != std::string_view::npos) {
        host = server.substr(1, close - 1);
        // Whatever follows the brackets must be ":" and the port.
        named = close + 1 < server.size();
        // For "[::1]x" the port stays empty while `named` is true, so the check below rejects the
        // name instead of dropping the "x".
        if (named && server[close + 1] == ':') port = server.substr(close + 2);
    } else if (const size_t colon = server.find(':');
               colon != std::string_view::npos &&
               server.find(':', colon + 1) == std::string_view::npos) {
        host = server.substr(0, colon);
        port = server.substr(colon + 1);
        named = true;
    }
    if (!named) return {std::string(host), {}};
    int number = 0;
    // from_chars takes no leading blank or '+', and reports a number too large for int as an
    // error. Comparing `end` with the end of the text rejects a tail such as "3307x"; the range
    // test rejects zero and negative numbers.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (host.empty() || port.empty() || error != std::errc() || end != port.data() + port.size() ||
        number < 1 || number > 65535) {
        com::RaiseError(adErr::kGeneral, kSource,
                        "The server name '" + std::string(server) +
                            "' does not end in a port: give the server's name or address, "
                            "followed by a colon and the port number from 1 to 65535 when the "
                            "server does not listen on 3306 (such as 127.0.0.1:3307).");
    }
    // Written back from the number, so leading zeros are gone: "03307" becomes "3307".
    return {std::string(host), std::to_string(number)};
}

// Copies the settings in their own order, dropping or replacing those that this function decides,
// then appends what is still lacking. Settings it does not know pass through under their own keys.
OdbcTarget MySql(const std::vector<ConnectionSetting>& settings, std::string_view namedDriver,
                 const TranslateOptions& options, const std::vector<std::string>& installed) {
    auto driver = ChooseDriver(installed, namedDriver, {"MariaDB", "MySQL"});
    if (!driver) {
        NoDriver("No MySQL ODBC driver is installed on this system (run scripts/setup).");
    }
    // ServerName holds strings of its own, so nothing refers to the temporary setting value once
    // this statement ends.
    const ServerName server = SplitServerName(Trim(FindAny(settings, {"SERVER"}).value_or("")));
    auto port = FindAny(settings, {"PORT"});
    // The same port given in both places is accepted. The two are compared as text, the server's
    // one already normalized by SplitServerName.
    if (port && !Trim(*port).empty() && !server.port.empty() && Trim(*port) != server.port) {
        com::RaiseError(adErr::kGeneral, kSource,
                        "The server name gives the port " + server.port + " and PORT gives " +
                            std::string(Trim(*port)) + ": give the port once.");
    }
    if (!server.port.empty()) port = server.port;
    // A PORT that is present but blank counts as no port.
    bool hasPort = port && !Trim(*port).empty();
    int64_t option = 0;
    bool hasCharset = false;
    OdbcBuilder b;
    b.AddDriver(*driver);
    for (const auto& s : settings) {
        // DRIVER has been written already, Provider means nothing to an ODBC driver, and OPTION is
        // merged with a flag of our own after the loop.
        if (IsKey(s, {"DRIVER", "Provider", "OPTION"})) continue;
        // User and password from the caller replace those in the string. They are appended after
        // the loop, so copying the old ones here would leave two of each.
        if (!options.user.empty() && IsKey(s, {"UID", "USER"})) continue;
        if (!options.password.empty() && IsKey(s, {"PWD", "PASSWORD"})) continue;
        if (IsKey(s, {"CHARSET", "CHARACTERSET"})) hasCharset = true;
        // The parser has trimmed a plain value already; a quoted one is exactly as written
        // (a password may begin or end with a blank). MariaDB's driver 3.1 trims every
        // value once more on its own, so such a password still fails with that driver.
        std::string value = s.value;
        if (IsKey(s, {"SERVER"})) value = server.host;
        // With "SERVER=db1:3307;PORT=" the blank PORT setting receives 3307 here; the append after
        // the loop covers only a string with no PORT setting at all.
        if (IsKey(s, {"PORT"}) && hasPort) value = *port;
        if (value.empty()) continue;  // "DATABASE=;" of a database still to be created
        // "localhost" would make the driver use the local socket and ignore the port.
        if (hasPort && IsKey(s, {"SERVER"}) && EqualsNoCase(value, "localhost")) {
            value = "127.0.0.1";
        }
        b.Add(s.key, value);
    }
    if (!server.port.empty() && !FindSetting(settings, "PORT")) b.Add("PORT", server.port);
    // Bit 2 is added to the caller's own bits: no OPTION gives 2, "OPTION=1" gives 3, and
    // "OPTION=3" stays 3. Text that does not begin with a number leaves `option` at 0.
    if (auto text = FindSetting(settings, "OPTION")) {
        std::string_view v = Trim(*text);
        std::from_chars(v.data(), v.data() + v.size(), option);
    }
    if (!options.user.empty()) b.Add("UID", options.user);
    if (!options.password.empty()) b.Add("PWD", options.password);
    // Found rows, not changed rows, as the count of an UPDATE (what the callers expect).
    b.Add("OPTION", std::to_string(option | 2));
    // The flag is set before empty values are skipped, so a "CHARSET=" without a value also
    // suppresses this default and no character set is written.
    if (!hasCharset) b.Add("CHARSET", "utf8mb4");
    // The statement time-out the driver offers acts on the server's side only, so a server
    // that stops answering would hold the statement for ever: the socket's read and write
    // time-outs bound the wait instead.
    if (options.commandTimeoutSeconds > 0) {
        const std::string seconds = std::to_string(options.commandTimeoutSeconds);
        if (!FindSetting(settings, "READ_TIMEOUT")) b.Add("READ_TIMEOUT", seconds);
        if (!FindSetting(settings, "WRITE_TIMEOUT")) b.Add("WRITE_TIMEOUT", seconds);
    }
    OdbcTarget t;
    t.dialect = Dialect::MySQL;
    t.driver = *driver;
    t.provider = "MSDASQL.1";
    t.connectionString = b.str();
    return t;
}

// Serves both the SQL Server providers and ODBC strings naming a SQL Server driver; `provider`
// carries the difference into the result. FreeTDS is used whichever driver the string names.
OdbcTarget SqlServer(const std::vector<ConnectionSetting>& settings, std::string provider,
                     const TranslateOptions& options, const std::vector<std::string>& installed) {
    auto driver = ChooseDriver(installed, "FreeTDS", {"FreeTDS"});
    if (!driver) {
        NoDriver("No SQL Server driver (FreeTDS) is installed on this system (run scripts/setup).");
    }
    std::string server(
        Trim(FindAny(settings, {"Data Source", "Server", "Address", "Addr", "Network Address"})
                 .value_or("")));
    std::string port;
    // The prefix comes off before the split at the comma: "tcp:db1,1434" becomes server "db1" and
    // port "1434", which are written as separate SERVER and PORT settings.
    if (StartsWithNoCase(server, "tcp:")) server = server.substr(4);
    if (auto comma = server.find(','); comma != std::string::npos) {
        port = std::string(Trim(std::string_view(server).substr(comma + 1)));
        server = std::string(Trim(std::string_view(server).substr(0, comma)));
    }
    // Tested after the port has been split off, so ".,1434" becomes localhost with port 1434.
    if (server == "." || EqualsNoCase(server, "(local)") || server.empty()) server = "localhost";
    std::string database(Trim(FindAny(settings, {"Initial Catalog", "Database"}).value_or("")));
    // User and password are chosen separately: an argument given to Open replaces its own
    // counterpart, and the other one may still come from the string.
    std::string user = options.user.empty()
                           ? FindAny(settings, {"User Id", "UID", "User ID", "User"}).value_or("")
                           : options.user;
    std::string password = options.password.empty()
                               ? FindAny(settings, {"Password", "PWD"}).value_or("")
                               : options.password;
    std::string integrated =
        Lower(Trim(FindAny(settings, {"Integrated Security", "Trusted_Connection"}).value_or("")));
    // A user name from either place wins over integrated security; the trusted form is chosen only
    // when there is none.
    bool trusted =
        user.empty() && (integrated == "sspi" || integrated == "true" || integrated == "yes");
    // The string is built anew from the values read above. Any other setting of the source string
    // is not carried over, unlike in MySql and PassThrough.
    OdbcBuilder b;
    b.AddDriver(*driver);
    b.Add("SERVER", server);
    if (!port.empty()) b.Add("PORT", port);
    if (!database.empty()) b.Add("DATABASE", database);
    if (trusted) {
        b.Add("Trusted_Connection", "Yes");
    } else {
        if (!user.empty()) b.Add("UID", user);
        if (!password.empty()) b.Add("PWD", password);
    }
    // FreeTDS takes the protocol version from TDS_Version and converts text to and from
    // ClientCharset, so strings are exchanged with the driver as UTF-8.
    b.Add("TDS_Version", "7.4");
    b.Add("ClientCharset", "UTF-8");
    OdbcTarget t;
    t.dialect = Dialect::SQLServer;
    t.driver = *driver;
    t.provider = std::move(provider);
    t.connectionString = b.str();
    return t;
}

OdbcTarget Oracle(const std::vector<ConnectionSetting>& settings, std::string provider,
                  const TranslateOptions& options, const std::vector<std::string>& installed) {
    // No exact name is asked for, so the first installed driver with "Oracle" in its name is used,
    // even when the string names another one.
    auto driver = ChooseDriver(installed, "", {"Oracle"});
    if (!driver) {
        NoDriver(
            "There is no Oracle driver on this system: an Oracle database cannot be opened "
            "here. Install an Oracle ODBC driver or choose another database type.");
    }
    OdbcBuilder b;
    b.AddDriver(*driver);
    // DBQ is left out when none of the three names is present; the missing database is then for
    // the driver to report.
    if (auto dbq = FindAny(settings, {"dbq", "Data Source", "Server"})) b.Add("DBQ", Trim(*dbq));
    std::string user = options.user.empty()
                           ? FindAny(settings, {"User Id", "UID", "User ID"}).value_or("")
                           : options.user;
    std::string password = options.password.empty()
                               ? FindAny(settings, {"Password", "PWD"}).value_or("")
                               : options.password;
    if (!user.empty()) b.Add("UID", user);
    if (!password.empty()) b.Add("PWD", password);
    OdbcTarget t;
    t.dialect = Dialect::Oracle;
    t.driver = *driver;
    t.provider = std::move(provider);
    t.connectionString = b.str();
    return t;
}

// An ODBC string for another driver or a DSN: re-quoted and passed on.
OdbcTarget PassThrough(const std::vector<ConnectionSetting>& settings,
                       const TranslateOptions& options) {
    // The driver is not looked up among the installed ones: whether it or the DSN exists is left
    // for the driver manager to decide at connection time.
    OdbcBuilder b;
    std::string driver;
    for (const auto& s : settings) {
        if (IsKey(s, {"Provider"})) continue;
        if (IsKey(s, {"DRIVER"})) {
            // Stays empty when the string has only a DSN, as OdbcTarget::driver promises.
            driver = s.value;
            b.AddDriver(s.value);
            continue;
        }
        // As in MySql, the caller's credentials are appended after the loop, so the string's own
        // are skipped to avoid writing them twice.
        if (!options.user.empty() && IsKey(s, {"UID", "User Id"})) continue;
        if (!options.password.empty() && IsKey(s, {"PWD", "Password"})) continue;
        b.Add(s.key, s.value);
    }
    if (!options.user.empty()) b.Add("UID", options.user);
    if (!options.password.empty()) b.Add("PWD", options.password);
    OdbcTarget t;
    t.dialect = Dialect::SQLServer;  // refined from the database's own name once connected
    t.driver = driver;
    t.provider = "MSDASQL.1";
    t.connectionString = b.str();
    return t;
}

}  // namespace

// Each round reads one setting and leaves `pos` on its ';' or at the end. For `a=1; b="x;y"` the
// result is a with value 1 at [2, 3) and b with value x;y at [7, 12), the quotes lying inside the
// range. Duplicate keys are all kept, in order.
std::vector<ConnectionSetting> ParseConnectionString(std::string_view text, ParseMode mode) {
    const bool strict = mode == ParseMode::Strict;
    std::vector<ConnectionSetting> settings;
    size_t pos = 0;
    const size_t n = text.size();
    while (pos < n) {
        while (pos < n && (text[pos] == ';' || IsBlank(text[pos]))) ++pos;
        if (pos >= n) break;
        // Stopping at ';' as well keeps a piece without '=' from swallowing the next setting: in
        // "abc;k=v" the key search ends after "abc", and k is still read in lenient mode.
        size_t eq = pos;
        while (eq < n && text[eq] != '=' && text[eq] != ';') ++eq;
        if (eq >= n || text[eq] != '=') {
            if (strict) Malformed("a setting has no '='");
            pos = eq;  // no value: nothing to read
            continue;
        }
        std::string key(Trim(text.substr(pos, eq - pos)));
        // In lenient mode such a setting is kept with an empty key.
        if (key.empty() && strict) Malformed("a setting has no name");
        pos = eq + 1;
        while (pos < n && text[pos] == ' ') ++pos;
        // Taken after the blanks but before an opening quote, so a caller replacing the range
        // replaces the quotes too.
        const size_t valueBegin = pos;
        std::string value;
        // A quote or brace opens a quoted value only as its first character; in a=b"c it is an
        // ordinary character of the value.
        if (pos < n && (text[pos] == '{' || text[pos] == '"' || text[pos] == '\'')) {
            const char open = text[pos];
            const char close = open == '{' ? '}' : open;
            ++pos;
            bool closed = false;
            while (pos < n) {
                if (text[pos] == close) {
                    // A doubled closing character stands for one: {a}}b} reads as a}b. Without
                    // looking ahead, the value would end at the first '}'.
                    if (pos + 1 < n && text[pos + 1] == close) {
                        value += close;
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    closed = true;
                    break;
                }
                value += text[pos++];
            }
            // In lenient mode everything up to the end of the text has become the value, and `pos`
            // is already there.
            if (!closed && strict) Malformed("a quoted value is not closed");
            while (pos < n && IsBlank(text[pos])) ++pos;
            if (pos < n && text[pos] != ';') {
                if (strict) Malformed("text follows a quoted value");
                while (pos < n && text[pos] != ';') ++pos;
            }
        } else {
            size_t end = pos;
            while (end < n && text[end] != ';') ++end;
            // Only the value is trimmed, not the range: "k=v ;" gives the value "v" and the range
            // [2, 4), trailing blank included.
            value = std::string(Trim(text.substr(pos, end - pos)));
            pos = end;
        }
        settings.push_back({std::move(key), std::move(value), valueBegin, pos});
    }
    return settings;
}

// Returns a copy, so the result outlives `settings`. "Data Source=" yields an empty string and a
// missing key yields nullopt; several callers depend on the difference.
std::optional<std::string> FindSetting(const std::vector<ConnectionSetting>& settings,
                                       std::string_view key) {
    for (const auto& s : settings) {
        if (EqualsNoCase(s.key, key)) return s.value;
    }
    return std::nullopt;
}

std::string QuoteConnectionValue(std::string_view value) {
    // The tests follow what ParseConnectionString would misread or trim. '=' needs no braces,
    // because the parser looks for it only while reading a key.
    const bool needs = value.find_first_of(";}\"'") != std::string_view::npos ||
                       (!value.empty() &&
                        (value.front() == '{' || IsBlank(value.front()) || IsBlank(value.back())));
    return needs ? BraceConnectionValue(value) : std::string(value);
}

std::string BraceConnectionValue(std::string_view value) {
    std::string out = "{";
    for (char c : value) {
        out += c;
        // Only the closing brace is doubled, since it alone can end the value: "a}b" becomes
        // "{a}}b}", and a '{' inside stays single.
        if (c == '}') out += '}';
    }
    out += '}';
    return out;
}

bool IsDesktopDatabasePath(std::string_view path) {
    std::string lower = Lower(Trim(path));
    for (std::string_view ext : {".mdb", ".accdb", ".db", ".sqlite", ".sqlite3"}) {
        // Strictly longer than the extension, so a bare ".db" is not taken for a path. Only the
        // text is judged; the file need not exist.
        if (lower.size() > ext.size() &&
            lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) {
            return true;
        }
    }
    return false;
}

// Maps the spellings of a provider to one name, so the results can be compared and reported. An
// empty name gives "MSDASQL.1", so a caller that must tell "not given" apart has to test for that
// first.
std::string CanonicalProviderName(std::string_view provider) {
    std::string p = Lower(Trim(provider));
    if (p.empty()) return "MSDASQL.1";
    // rfind with position 0 can match only at the start, which makes it a prefix test: whatever
    // version follows, the same name is returned.
    if (p.rfind("microsoft.jet.oledb", 0) == 0) return "Microsoft.Jet.OLEDB.4.0";
    if (p.rfind("microsoft.ace.oledb", 0) == 0) return "Microsoft.ACE.OLEDB.12.0";
    if (p == "sqloledb" || p == "sqloledb.1") return "SQLOLEDB.1";
    if (p == "msdasql" || p == "msdasql.1") return "MSDASQL.1";
    if (p == "oraoledb.oracle" || p == "oraoledb.oracle.1") return "OraOLEDB.Oracle.1";
    if (p.rfind("sqlncli", 0) == 0 || p.rfind("msoledbsql", 0) == 0) {
        std::string name(Trim(provider));
        // toupper is undefined for negative values, which a plain char may hold, hence the cast.
        for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
        // "sqlncli" becomes "SQLNCLI.1", while a name that already has a dot keeps its own suffix.
        if (name.find('.') == std::string::npos) name += ".1";
        return name;
    }
    // An unknown provider comes back as written, apart from blanks at its ends;
    // TranslateConnectionString then refuses it by that name.
    return std::string(Trim(provider));
}

std::string DesktopConnectionString(const std::filesystem::path& file, int busyTimeoutMs) {
    std::string path = file.string();
    // The SQLite driver reads a value up to the next ';' and knows no quoting.
    if (path.find(';') != std::string::npos || (!path.empty() && path.front() == '{')) {
        com::RaiseError(adErr::kGeneral, kSource,
                        "The database path '" + path +
                            "' contains ';' or starts with '{', which the SQLite driver cannot "
                            "take. Rename the file or its folder.");
    }
    // NoCreat=1 stops the driver from making a new, empty database when the path does not exist.
    // Timeout is in milliseconds and bounds the wait for a locked database. DRIVER must stay
    // first, as Desktop replaces everything before the first ';'.
    return "DRIVER={SQLite3};Database=" + path + ";Timeout=" + std::to_string(busyTimeoutMs) +
           ";NoCreat=1";
}

std::string ProviderFor(std::string_view connectionString, std::string_view presetProvider) {
    auto byExtension = [](std::string_view path) {
        std::string lower = Lower(Trim(path));
        return lower.size() >= 4 && lower.substr(lower.size() - 4) == ".mdb"
                   ? std::string("Microsoft.Jet.OLEDB.4.0")
                   : std::string("Microsoft.ACE.OLEDB.12.0");
    };
    // An empty preset is kept empty: CanonicalProviderName would turn it into "MSDASQL.1", and the
    // tests below could no longer see that the caller named none.
    const std::string preset =
        presetProvider.empty() ? std::string() : CanonicalProviderName(presetProvider);
    const bool presetDesktop = StartsWithNoCase(preset, "Microsoft.Jet.OLEDB") ||
                               StartsWithNoCase(preset, "Microsoft.ACE.OLEDB");
    std::string_view text = Trim(connectionString);
    if (text.find('=') == std::string_view::npos) {
        if (presetDesktop) return preset;
        if (IsDesktopDatabasePath(text)) return byExtension(text);
        return preset.empty() ? "MSDASQL.1" : preset;
    }
    // The parser is run in strict mode and throws on malformed text. The handler swallows that,
    // and the answer falls back to the preset or "MSDASQL.1".
    try {
        auto settings = ParseConnectionString(text);
        // A Provider setting in the string outranks the caller's preset, the same order
        // TranslateConnectionString uses.
        if (auto p = FindSetting(settings, "Provider"); p && !Trim(*p).empty()) {
            return CanonicalProviderName(*p);
        }
        if (!preset.empty()) return preset;
        // The extension is consulted only when neither DRIVER nor DSN is present, since either of
        // those makes it an ODBC string whatever its Data Source looks like.
        if (!FindSetting(settings, "DRIVER") && !FindSetting(settings, "DSN")) {
            if (auto file = FindSetting(settings, "Data Source");
                file && IsDesktopDatabasePath(*file)) {
                return byExtension(*file);
            }
        }
    } catch (const com::ComError&) {
    }
    return preset.empty() ? "MSDASQL.1" : preset;
}

// Tries the forms from the most to the least specific: a bare path, then the provider, then
// DRIVER, DSN and finally a Data Source that looks like a desktop file. What remains raises an
// error listing the drivers that could be named.
OdbcTarget TranslateConnectionString(std::string_view connectionString,
                                     const TranslateOptions& options) {
    // Must live as long as `installed`, which refers either to it or to the caller's list. The
    // driver manager is asked only when no list was passed in.
    std::vector<std::string> queried;
    if (!options.installedDrivers) queried = odbc::InstalledDrivers();
    const std::vector<std::string>& installed =
        options.installedDrivers ? *options.installedDrivers : queried;

    std::string_view text = Trim(connectionString);
    if (text.empty()) {
        com::RaiseError(adErr::kGeneral, kSource, "No connection string was given.");
    }
    // Left empty when the caller named none, so that Desktop can derive the provider from the
    // extension.
    std::string presetProvider =
        options.provider.empty() ? std::string() : CanonicalProviderName(options.provider);
    const bool presetDesktop = StartsWithNoCase(presetProvider, "Microsoft.Jet.OLEDB") ||
                               StartsWithNoCase(presetProvider, "Microsoft.ACE.OLEDB");

    // A bare path: a desktop file, also when the caller named the Jet provider.
    if (text.find('=') == std::string_view::npos || (presetDesktop && IsDesktopDatabasePath(text) &&
                                                     text.find(';') == std::string_view::npos)) {
        // With a Jet or ACE preset the extension is not required: text such as "mirror" is then
        // taken as a file path, while without the preset it is malformed.
        if (!IsDesktopDatabasePath(text) && !presetDesktop) {
            Malformed("it is neither key=value settings nor a database file (.mdb, .accdb, .db)");
        }
        return Desktop(text, presetProvider, options, installed);
    }

    auto settings = ParseConnectionString(text);
    std::string providerText = FindSetting(settings, "Provider").value_or("");
    if (providerText.empty()) providerText = options.provider;
    // When neither the string nor the caller names a provider this becomes "MSDASQL.1", which
    // leads to the ODBC forms below.
    std::string provider = CanonicalProviderName(providerText);
    std::string p = Lower(provider);

    if (p.rfind("microsoft.jet.oledb", 0) == 0 || p.rfind("microsoft.ace.oledb", 0) == 0) {
        auto file = FindAny(settings, {"Data Source", "DBQ", "Database"});
        if (!file) Malformed("it names no Data Source");
        return Desktop(*file, provider, options, installed);
    }
    if (p.rfind("sqloledb", 0) == 0 || p.rfind("sqlncli", 0) == 0 ||
        p.rfind("msoledbsql", 0) == 0) {
        return SqlServer(settings, provider, options, installed);
    }
    if (p.rfind("oraoledb", 0) == 0) return Oracle(settings, provider, options, installed);
    // Past this check the string is known to be in ODBC form, with DRIVER, DSN or neither.
    if (p != "msdasql.1") {
        NoDriver("Provider cannot be found. It may not be properly installed. ('" + provider +
                 "' has no equivalent on this system.)");
    }

    // ODBC forms.
    std::string driver = FindSetting(settings, "DRIVER").value_or("");
    if (!driver.empty()) {
        // Fragments are tested because the string may name a driver that is not the installed one.
        // MySQL must come first: a name such as "MySQL Server" also contains "SQL SERVER" and
        // would otherwise go to FreeTDS.
        if (ContainsNoCase(driver, "MYSQL") || ContainsNoCase(driver, "MARIADB")) {
            return MySql(settings, driver, options, installed);
        }
        if (ContainsNoCase(driver, "SQL SERVER") || ContainsNoCase(driver, "SQL NATIVE CLIENT") ||
            ContainsNoCase(driver, "FREETDS")) {
            // The string came in ODBC form, so the connection reports MSDASQL.1 although the
            // driver is the same as for a SQL Server provider.
            OdbcTarget t = SqlServer(settings, "MSDASQL.1", options, installed);
            return t;
        }
        if (ContainsNoCase(driver, "SQLITE")) {
            auto file = FindAny(settings, {"Database", "Data Source"});
            if (!file) Malformed("it names no Database");
            OdbcTarget t = Desktop(*file, "MSDASQL.1", options, installed);
            return t;
        }
        if (ContainsNoCase(driver, "ORACLE"))
            return Oracle(settings, "MSDASQL.1", options, installed);
        return PassThrough(settings, options);
    }
    // Reached only without a DRIVER value; a string with both is handled by its driver.
    if (FindSetting(settings, "DSN")) return PassThrough(settings, options);
    if (auto file = FindSetting(settings, "Data Source"); file && IsDesktopDatabasePath(*file)) {
        return Desktop(*file, "", options, installed);
    }
    // Name the drivers there are: the names an install registers differ from machine to
    // machine, and nothing else would tell the user which one to write.
    if (installed.empty()) {
        com::RaiseError(adErr::kGeneral, kSource,
                        "Data source name not found and no default driver specified. No ODBC "
                        "driver is installed on this system (run scripts/setup).");
    }
    // front() is valid here because the empty list has raised above. A MySQL-family driver is
    // preferred as the example; otherwise the first installed one is shown.
    const std::string example =
        ChooseDriver(installed, "", {"MariaDB", "MySQL"}).value_or(installed.front());
    com::RaiseError(adErr::kGeneral, kSource,
                    "Data source name not found and no default driver specified. Name the ODBC "
                    "driver in the connection string, such as DRIVER={" +
                        example + "}; the drivers installed here are: " + DriverList(installed) +
                        ".");
}

// The checks run from the outside in: existence, folder, kind of file, then the first bytes, so
// each problem gets its own message. A return without an exception means the file is empty or
// starts with the SQLite header; nothing beyond the header is verified.
void CheckDesktopDatabaseFile(const std::filesystem::path& file, int32_t notFoundNumber,
                              int32_t badFormatNumber, const std::string& source) {
    // With an error_code, status reports failure without throwing, so a path that cannot be
    // examined gets notFoundNumber like a missing one. It follows symbolic links, so a link is
    // judged by its target.
    std::error_code ec;
    auto status = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::exists(status)) {
        com::RaiseError(notFoundNumber, source, "Could not find file '" + file.string() + "'.");
    }
    if (std::filesystem::is_directory(status)) {
        com::RaiseError(badFormatNumber, source,
                        "'" + file.string() + "' is a folder, not a database file.");
    }
    // A pipe, socket or device would never answer the read below (or answer something
    // else each time): only a regular file is a database file.
    auto notAFile = [&] {
        com::RaiseError(badFormatNumber, source,
                        "'" + file.string() +
                            "' is not a regular file (a pipe, socket or device): the desktop "
                            "database must be a file.");
    };
    if (!std::filesystem::is_regular_file(status)) notAFile();
    // Read through SQLite: a session of this process may have the file open, and closing a
    // descriptor of our own would drop the locks SQLite holds for it.
    const std::optional<std::string> read = ReadDesktopFileHead(file, 32);
    // No value means the read failed, while an empty string is a file of zero length, which is
    // accepted below.
    if (!read) {
        com::RaiseError(notFoundNumber, source,
                        "The database file '" + file.string() + "' cannot be read.");
    }
    if (read->empty()) return;  // an empty file is an empty SQLite database
    const std::string_view head(*read);
    // The header is 15 characters and a NUL byte. The explicit length 16 keeps the NUL, at which a
    // view made from the bare literal would stop.
    if (head.size() >= 16 && head.substr(0, 16) == std::string_view("SQLite format 3\0", 16)) {
        return;
    }
    // The signature has 15 characters and starts at offset 4, so at least 19 bytes are needed to
    // compare it in full.
    if (head.size() >= 19 &&
        (head.substr(4, 15) == "Standard Jet DB" || head.substr(4, 15) == "Standard ACE DB")) {
        com::RaiseError(badFormatNumber, source,
                        "Unrecognized database format '" + file.string() +
                            "': it is an Access (Jet) database file. Access files cannot be "
                            "opened on this system; the desktop database must be a SQLite file. "
                            "Create a new mirror database.");
    }
    com::RaiseError(
        badFormatNumber, source,
        "Unrecognized database format '" + file.string() + "': the file is not a SQLite database.");
}

// Searches the raw text without parsing it, so the phrase counts wherever it stands, and a string
// that says only "Provider=SQLNCLI" does not match.
bool UsesClusteredIndexes(std::string_view connectionString) {
    return ContainsNoCase(connectionString, "SQL SERVER NATIVE CLIENT");
}

}  // namespace corvalin::db
