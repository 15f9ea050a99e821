#include "engine/config/cv_database.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/config/engine_state.h"
#include "mirror/engine/library_startup.h"
#include "mirror/engine/qb_table.h"
#include "mirror/engine/qb_tables.h"
#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "platform/os/odbc_drivers.h"

namespace corvalin::engine {

namespace {

constexpr const char* kSource = "Corvalin:CVDatabase";
constexpr const char* kMask = "********";

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsPasswordKey(std::string_view key) {
    while (!key.empty() && IsBlank(key.front())) key.remove_prefix(1);
    while (!key.empty() && IsBlank(key.back())) key.remove_suffix(1);
    const std::string lower = Lower(key);
    return lower == "pwd" || EndsWith(lower, "password");
}

// Walks the settings of a connection string, handing each to `visit` with the positions
// of its value, so a caller can rewrite values and keep every other character. Values in
// braces or quotes may hold ';' (a doubled closing character stands for itself).
template <class Visit>
void WalkSettings(const std::string& text, Visit visit) {
    size_t pos = 0;
    const size_t n = text.size();
    while (pos < n) {
        while (pos < n && (text[pos] == ';' || IsBlank(text[pos]))) ++pos;
        if (pos >= n) break;
        const size_t keyStart = pos;
        while (pos < n && text[pos] != '=' && text[pos] != ';') ++pos;
        if (pos >= n || text[pos] != '=') continue;  // no value: nothing to look at
        const std::string_view key(text.data() + keyStart, pos - keyStart);
        ++pos;
        while (pos < n && text[pos] == ' ') ++pos;
        const size_t valueStart = pos;
        if (pos < n && (text[pos] == '{' || text[pos] == '"' || text[pos] == '\'')) {
            const char close = text[pos] == '{' ? '}' : text[pos];
            ++pos;
            while (pos < n) {
                if (text[pos] == close) {
                    if (pos + 1 < n && text[pos + 1] == close) {
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                ++pos;
            }
        }
        while (pos < n && text[pos] != ';') ++pos;
        visit(key, valueStart, pos);
    }
}

}  // namespace

std::string ConnectionValue(const std::string& value) {
    const bool needsBraces = value.find_first_of(";}\"'") != std::string::npos ||
                             (!value.empty() && (value.front() == '{' || IsBlank(value.front()) ||
                                                 IsBlank(value.back())));
    if (!needsBraces) return value;
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}') out += '}';
    }
    out += '}';
    return out;
}

std::string MaskConnectionPasswords(const std::string& connectionString) {
    std::string out;
    size_t copied = 0;
    WalkSettings(connectionString, [&](std::string_view key, size_t valueStart, size_t valueEnd) {
        if (!IsPasswordKey(key)) return;
        out.append(connectionString, copied, valueStart - copied);
        out += kMask;
        copied = valueEnd;
    });
    out.append(connectionString, copied, std::string::npos);
    return out;
}

bool ConnectionStringHasPassword(const std::string& connectionString) {
    bool found = false;
    WalkSettings(connectionString, [&](std::string_view key, size_t valueStart, size_t valueEnd) {
        if (IsPasswordKey(key) && valueEnd > valueStart) found = true;
    });
    return found;
}

std::string FindMySqlOdbcDriver() {
    EngineThreadState& state = EngineState();
    const std::vector<std::string> names =
        state.odbcDriverNames ? state.odbcDriverNames() : os::OdbcDriverNames();
    return os::FindMySqlDriver(names);
}

void CVDatabase::SetDBTypeNumber(int32_t type) {
    static const char* const kTexts[] = {"Access", "MySQL", "SQL Server", "Oracle"};
    if (type < cvDBTypeAccess || type > cvDBTypeOracle)
        com::RaiseError(com::vbObjectError, kSource, "Invalid database type");
    typeNumber_ = type;
    typeText_ = kTexts[type - 1];
}

std::string CVDatabase::DBName() const {
    if (OverrideConnectionString.empty()) return dbName_;
    const size_t p = Upper(OverrideConnectionString).find("DATABASE=");
    if (p == std::string::npos) return {};
    const size_t q = OverrideConnectionString.find(';', p + 9);
    if (q == std::string::npos) return {};
    return OverrideConnectionString.substr(p + 9, q - p - 9);
}

std::string CVDatabase::ConnectionString() const {
    if (!OverrideConnectionString.empty()) return OverrideConnectionString;
    const std::string name = IsNew ? std::string() : DBName();
    const std::string server = ConnectionValue(DBServer);
    const std::string user = ConnectionValue(DBUser);
    const std::string password = ConnectionValue(DBPassword);
    if (typeText_ == "Access") {
        return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + ConnectionValue(DBName()) +
               ";Persist Security Info=False";
    }
    if (typeText_ == "MySQL") {
        std::string driver;
        for (char c : FindMySqlOdbcDriver()) {
            driver += c;
            if (c == '}') driver += '}';
        }
        return "DRIVER={" + driver + "}; SERVER=" + server + "; DATABASE=" + ConnectionValue(name) +
               "; UID=" + user + ";PWD=" + password + "; PORT=" + ConnectionValue(DBPort) +
               "; OPTION=3;";
    }
    if (typeText_ == "SQL Server") {
        std::string text = "Provider=sqloledb;Data Source=" + server +
                           ";Initial Catalog=" + ConnectionValue(name) + ";";
        if (!DBUser.empty()) return text + "User Id=" + user + ";Password=" + password;
        return text + "Integrated Security=SSPI";
    }
    if (typeText_ == "Oracle") {
        return "Provider=OraOLEDB.Oracle;dbq=" + server + ";Database=QuickBooks;User Id=" + user +
               ";Password=" + password + ";";
    }
    com::RaiseError(com::vbObjectError, kSource, "Invalid DBType");
}

std::string CVDatabase::ConnectionStringForDisplay() const {
    if (!OverrideConnectionString.empty()) return MaskConnectionPasswords(OverrideConnectionString);
    const std::string name = IsNew ? std::string() : DBName();
    const std::string server = ConnectionValue(DBServer);
    const std::string user = ConnectionValue(DBUser);
    if (typeText_ == "Access") return ConnectionString();
    if (typeText_ == "MySQL") {
        return "DRIVER={MySQL ODBC 5.1 Driver}; SERVER=" + server +
               "; DATABASE=" + ConnectionValue(name) + "; UID=" + user + ";PWD=" + kMask +
               "; PORT=" + ConnectionValue(DBPort) + "; OPTION=3;";
    }
    if (typeText_ == "SQL Server") {
        if (DBUser.empty()) return ConnectionString();
        return "Provider=sqloledb;Data Source=" + server +
               ";Initial Catalog=" + ConnectionValue(name) + ";User Id=" + user +
               ";Password=" + kMask;
    }
    if (typeText_ == "Oracle") {
        return "Provider=OraOLEDB.Oracle;dbq=" + server + ";User Id=" + user +
               ";Password=**********";
    }
    com::RaiseError(com::vbObjectError, kSource, "Invalid DBType");
}

std::string CVDatabase::FixFieldName(const std::string& name, int16_t& max) const {
    if (typeNumber_ != cvDBTypeOracle) return name;
    if (EndsWith(name, "Ref")) max = static_cast<int16_t>(max - 9);
    if (static_cast<int>(name.size()) <= max) return name;
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (i == 0 || (c != 'a' && c != 'e' && c != 'i' && c != 'o' && c != 'u')) out += c;
    }
    return out;
}

std::string CVDatabase::FixTableName(const std::string& table) const {
    if (typeNumber_ == cvDBTypeOracle) {
        if (EndsWith(table, "detail")) {
            int16_t limit = 24;
            const std::string stem = table.substr(0, table.size() - 6);
            return "\"" + Lower(FixFieldName(stem, limit)) + "detail\"";
        }
        int16_t limit = 30;
        return "\"" + Lower(FixFieldName(table, limit)) + "\"";
    }
    const std::string lower = Lower(table);
    const bool mySql = typeNumber_ == cvDBTypeMySQL;
    if (lower == "check" || lower == "transaction")
        return mySql ? "`" + lower + "`" : "[" + lower + "]";
    if (lower == "currency") return mySql ? table : "[currency]";
    return table;
}

bool CVDatabase::ValidateDB(std::string& statusRet) const {
    auto connection = std::make_shared<db::Connection>();
    std::vector<std::string> present;
    try {
        connection->Open(ConnectionString());
        for (const std::string& name : connection->TableNames()) present.push_back(Lower(name));
    } catch (const com::ComError& e) {
        connection->Close();
        statusRet = "Cannot connect to database: " + e.description;
        return false;
    } catch (const std::exception& e) {
        connection->Close();
        statusRet = std::string("Cannot connect to database: ") + e.what();
        return false;
    }

    static const std::string kMissing =
        "Database does not contain the complete Corvalin schema, missing table: ";
    std::string name;
    try {
        for (const auto& table : *mirror::ThreadCatalogue()) {
            name = Lower(FixTableName(table->TableName()));
            name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
            const int32_t kind = table->EnumValue();
            if (table->ChildTables()->Count() > 0 || kind == 27 || kind == 42 || kind == 65 ||
                kind == 69) {
                continue;
            }
            if (std::find(present.begin(), present.end(), name) == present.end()) {
                connection->Close();
                statusRet = kMissing + name;
                return false;
            }
        }
    } catch (const std::exception&) {
        connection->Close();
        statusRet = kMissing + name;
        return false;
    }
    connection->Close();
    return true;
}

}  // namespace corvalin::engine
