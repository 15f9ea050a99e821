/*
 * Builds the connection string of one configured database, in full or with its passwords masked,
 * and checks that the database holds the mirror's tables. OverrideConnectionString, when set,
 * takes the place of the string built from the separate fields, and DBName is then searched out of
 * it. SetDBTypeNumber sets the type as number and text together, and the two must agree: the
 * connection strings branch on the text, the naming rules on the number. ValidateDB connects with
 * ConnectionString, looks for each expected table under its FixTableName spelling, and on MySQL
 * goes on to MissingLookupIndex.
 */
#include "engine/config/cv_database.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "engine/config/engine_state.h"
#include "mirror/engine/library_startup.h"
#include "mirror/engine/qb_table.h"
#include "mirror/engine/qb_tables.h"
#include "mirror/schema/mirror_tables.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/connection_string.h"
#include "platform/os/odbc_drivers.h"
#include "platform/qbxml/mirror_names.h"

namespace corvalin::engine {

namespace {

constexpr const char* kSource = "Corvalin:CVDatabase";
constexpr const char* kMask = "********";

// The ending is tested, not the whole key, so that a longer one such as "Jet OLEDB:Database
// Password" counts too; "pwd" has to match in full.
bool IsPasswordKey(std::string_view key) {
    return text::EqualsNoCase(key, "pwd") || text::EndsWithNoCase(key, "password");
}

// (table, column) pairs, in lower case, of the rows `sql` returns.
std::set<std::pair<std::string, std::string>> LowerPairs(db::Connection& connection,
                                                         const std::string& sql) {
    std::set<std::pair<std::string, std::string>> pairs;
    // Fields 0 and 1 are read from each row, so `sql` has to select the table name first and the
    // column name second.
    auto rows = connection.OpenRecordset(sql);
    for (; !rows->Eof(); rows->MoveNext())
        pairs.insert({text::Lower(rows->Fields(0L).Value().ToString()),
                      text::Lower(rows->Fields(1L).Value().ToString())});
    return pairs;
}

// On a MySQL mirror, the first of its tables that lacks the look-up index the build makes: a
// main table's on its ListID or TxnID, a detail table's (one with IDKEY and GroupIDKEY) on IDKEY.
// A server whose row format is COMPACT refuses those indexes for a table made in it, and every
// look-up of such a table then reads the whole table. Why, with the statements that mend it;
// empty when every one is there.
// Only the mirror's own tables are judged (`mainTables`, the ones checked, and the detail tables
// the schema builder makes): a table of the user's own, such as a copy of a detail table, is
// not the mirror's.
std::string MissingLookupIndex(db::Connection& connection,
                               const std::vector<std::string>& mainTables) {
    // The key column as the build takes it: the last of ListID, TxnID and TxnLineID.
    std::map<std::string, std::string> keyOf;
    std::set<std::pair<std::string, std::string>> keyed;
    auto columns = connection.OpenRecordset(
        "SELECT TABLE_NAME, COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
        "DATABASE() AND COLUMN_NAME IN ('ListID', 'TxnID', 'TxnLineID', 'IDKEY', 'GroupIDKEY') "
        "ORDER BY TABLE_NAME, ORDINAL_POSITION");
    for (; !columns->Eof(); columns->MoveNext()) {
        const std::string table = text::Lower(columns->Fields(0L).Value().ToString());
        const std::string column = text::Lower(columns->Fields(1L).Value().ToString());
        keyed.insert({table, column});
        // Rows arrive in column order within a table, so a later key column overwrites an earlier
        // one: a table with ListID and then TxnID ends up with "txnid". Without the ORDER BY the
        // choice would depend on the server's row order.
        if (column == "listid" || column == "txnid" || column == "txnlineid") keyOf[table] = column;
    }
    // Only the first column of each index counts, because MySQL cannot use an index to look up a
    // column that stands later in it.
    const auto indexed = LowerPairs(
        connection,
        "SELECT TABLE_NAME, COLUMN_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
        "DATABASE() AND SEQ_IN_INDEX = 1");
    // The text is worded to follow "missing " in the status that ValidateDB returns.
    const auto missing = [](const std::string& table, const std::string& column,
                            const std::string& index) {
        return "the look-up index of table " + table + " on " + column +
               ", which a server with the COMPACT row format refuses. Run ALTER TABLE `" + table +
               "` ROW_FORMAT=DYNAMIC; CREATE INDEX " + index + " ON `" + table + "` (" + column +
               ");";
    };
    for (const std::string& table : mainTables) {
        // A detail table the catalogue lists has its look-up index on IDKEY, below.
        if (keyed.contains({table, "groupidkey"})) continue;
        const auto key = keyOf.find(table);
        if (key == keyOf.end() || key->second == "txnlineid") continue;  // none is made
        // Only "listid" and "txnid" can get this far. For a table customer keyed on ListID and
        // lacking the index, the message proposes customerIdIndex on `customer` (ListID).
        if (!indexed.contains({table, key->second}))
            return missing(table, key->second == "txnid" ? "TxnID" : "ListID", table + "IdIndex");
    }
    // The set holds one pair per table and column, so picking out the "groupidkey" pairs visits
    // each detail table once.
    for (const auto& [table, column] : keyed) {
        if (column != "groupidkey" || !keyed.contains({table, "idkey"}) ||
            !mirror::IsBuiltMirrorTable(table))
            continue;
        if (!indexed.contains({table, "idkey"}))
            return missing(
                table, "IDKEY",
                qbxml::ShortenName(table, qbxml::kDetailIndexLimit, db::Dialect::MySQL) + "ID");
    }
    return {};
}

}  // namespace

std::string MaskConnectionPasswords(const std::string& connectionString) {
    std::string out;
    size_t copied = 0;
    // Copies the text between password values unchanged and puts the mask in place of each value.
    // In "UID=sa;PWD=x1;DB=a" the value spans 11 to 13: the first 11 characters are copied, the
    // mask is added, and copying resumes at 13 with ";DB=a". The settings must come in the order
    // of the text, or the length valueBegin - copied would wrap round.
    for (const auto& setting :
         db::ParseConnectionString(connectionString, db::ParseMode::Lenient)) {
        if (!IsPasswordKey(setting.key)) continue;
        out.append(connectionString, copied, setting.valueBegin - copied);
        out += kMask;
        copied = setting.valueEnd;
    }
    out.append(connectionString, copied, std::string::npos);
    return out;
}

// A password key with nothing after it, as in "PWD=;", does not count as having a password.
bool ConnectionStringHasPassword(const std::string& connectionString) {
    const auto settings = db::ParseConnectionString(connectionString, db::ParseMode::Lenient);
    return std::any_of(settings.begin(), settings.end(), [](const db::ConnectionSetting& s) {
        return IsPasswordKey(s.key) && s.valueEnd > s.valueBegin;
    });
}

std::string FindMySqlOdbcDriver() {
    EngineThreadState& state = EngineState();
    // A function set in the thread's state takes the place of the system's list of ODBC drivers.
    const std::vector<std::string> names =
        state.odbcDriverNames ? state.odbcDriverNames() : os::OdbcDriverNames();
    return os::FindMySqlDriver(names);
}

void CVDatabase::SetDBTypeNumber(int32_t type) {
    static const char* const kTexts[] = {"Access", "MySQL", "SQL Server", "Oracle"};
    // The check guards the index type - 1 below, so the type numbers have to start at 1 and follow
    // the order of kTexts. A refused number leaves both fields as they were.
    if (type < cvDBTypeAccess || type > cvDBTypeOracle)
        com::RaiseError(com::vbObjectError, kSource, "Invalid database type");
    typeNumber_ = type;
    typeText_ = kTexts[type - 1];
}

std::string CVDatabase::DBName() const {
    if (OverrideConnectionString.empty()) return dbName_;
    // A text search, not a parsed setting: the configuration files hold the name found so,
    // and reading it another way would change what they store.
    const size_t p = text::Upper(OverrideConnectionString).find("DATABASE=");
    if (p == std::string::npos) return {};
    // The 9 is the length of "DATABASE=". In "SERVER=h;DATABASE=qb;UID=u" p is 9 and q is 20,
    // which leaves the two characters "qb". A name that no semicolon follows gives an empty
    // result.
    const size_t q = OverrideConnectionString.find(';', p + 9);
    if (q == std::string::npos) return {};
    return OverrideConnectionString.substr(p + 9, q - p - 9);
}

std::string CVDatabase::ConnectionString() const {
    if (!OverrideConnectionString.empty()) return OverrideConnectionString;
    // For a new database the MySQL and SQL Server strings carry an empty name and so point at the
    // server alone. Access takes DBName() regardless, since there the name is the data source
    // itself.
    const std::string name = IsNew ? std::string() : DBName();
    // The values are quoted before they are joined, because a bare semicolon inside one would
    // begin another setting.
    const std::string server = db::QuoteConnectionValue(DBServer);
    const std::string user = db::QuoteConnectionValue(DBUser);
    const std::string password = db::QuoteConnectionValue(DBPassword);
    if (typeText_ == "Access") {
        return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
               db::QuoteConnectionValue(DBName()) + ";Persist Security Info=False";
    }
    if (typeText_ == "MySQL") {
        return "DRIVER=" + db::BraceConnectionValue(FindMySqlOdbcDriver()) + "; SERVER=" + server +
               "; DATABASE=" + db::QuoteConnectionValue(name) + "; UID=" + user +
               ";PWD=" + password + "; PORT=" + db::QuoteConnectionValue(DBPort) + "; OPTION=3;";
    }
    if (typeText_ == "SQL Server") {
        std::string text = "Provider=sqloledb;Data Source=" + server +
                           ";Initial Catalog=" + db::QuoteConnectionValue(name) + ";";
        // An empty user selects Windows authentication, and DBPassword is then left out.
        if (!DBUser.empty()) return text + "User Id=" + user + ";Password=" + password;
        return text + "Integrated Security=SSPI";
    }
    if (typeText_ == "Oracle") {
        // The server goes into dbq and the Database text is fixed, so DBName plays no part for
        // Oracle.
        return "Provider=OraOLEDB.Oracle;dbq=" + server + ";Database=QuickBooks;User Id=" + user +
               ";Password=" + password + ";";
    }
    com::RaiseError(com::vbObjectError, kSource, "Invalid DBType");
}

// Follows the branches of ConnectionString, but the result is for showing and not for connecting:
// the MySQL driver name is a fixed text, which spares the search through installed drivers.
// Access, and SQL Server without a user, have no password in their strings, so those are returned
// as built.
std::string CVDatabase::ConnectionStringForDisplay() const {
    if (!OverrideConnectionString.empty()) return MaskConnectionPasswords(OverrideConnectionString);
    const std::string name = IsNew ? std::string() : DBName();
    const std::string server = db::QuoteConnectionValue(DBServer);
    const std::string user = db::QuoteConnectionValue(DBUser);
    if (typeText_ == "Access") return ConnectionString();
    if (typeText_ == "MySQL") {
        return "DRIVER={MySQL ODBC 5.1 Driver}; SERVER=" + server +
               "; DATABASE=" + db::QuoteConnectionValue(name) + "; UID=" + user + ";PWD=" + kMask +
               "; PORT=" + db::QuoteConnectionValue(DBPort) + "; OPTION=3;";
    }
    if (typeText_ == "SQL Server") {
        if (DBUser.empty()) return ConnectionString();
        return "Provider=sqloledb;Data Source=" + server +
               ";Initial Catalog=" + db::QuoteConnectionValue(name) + ";User Id=" + user +
               ";Password=" + kMask;
    }
    if (typeText_ == "Oracle") {
        return "Provider=OraOLEDB.Oracle;dbq=" + server + ";User Id=" + user +
               ";Password=**********";
    }
    com::RaiseError(com::vbObjectError, kSource, "Invalid DBType");
}

// Only Oracle names are shortened, and only when longer than max. Lower-case vowels after the
// first character are dropped: with max 30, the 31 characters of "EstimatedDeliveryDateOfItemLine"
// become "EstmtdDlvryDtOfItmLn". Capital vowels stay.
std::string CVDatabase::FixFieldName(const std::string& name, int16_t& max) const {
    if (typeNumber_ != cvDBTypeOracle) return name;
    // max is a reference, so the caller sees the lowered limit as well, even when the name comes
    // back unchanged.
    if (name.ends_with("Ref")) max = static_cast<int16_t>(max - 9);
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
        if (table.ends_with("detail")) {
            // 24 for the stem and 6 for "detail" add up to the 30 allowed for other tables.
            int16_t limit = 24;
            const std::string stem = table.substr(0, table.size() - 6);
            return "\"" + text::Lower(FixFieldName(stem, limit)) + "detail\"";
        }
        int16_t limit = 30;
        // Oracle treats a quoted name as case-sensitive, so statements have to use this same
        // lower-case spelling.
        return "\"" + text::Lower(FixFieldName(table, limit)) + "\"";
    }
    const std::string lower = text::Lower(table);
    const bool mySql = typeNumber_ == cvDBTypeMySQL;
    // These names are SQL keywords and need quoting: "Check" becomes `check` on MySQL and [check]
    // on Access or SQL Server. Names that need no quoting are returned with their case as given.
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
        for (const std::string& name : connection->TableNames())
            present.push_back(text::Lower(name));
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
    // Declared outside the try so that the handler below can name the table last reached when the
    // walk throws.
    std::string name;
    std::vector<std::string> mainTables;
    try {
        for (const auto& table : *mirror::ThreadCatalogue()) {
            name = text::Lower(FixTableName(table->TableName()));
            name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
            // A table that has child tables is not looked for, nor are those of the four kinds
            // listed here.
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
            name.erase(std::remove(name.begin(), name.end(), '`'), name.end());
            mainTables.push_back(name);
        }
    } catch (const std::exception&) {
        connection->Close();
        statusRet = kMissing + name;
        return false;
    }
    if (connection->dialect() == db::Dialect::MySQL) {
        std::string lacking;
        try {
            lacking = MissingLookupIndex(*connection, mainTables);
        } catch (const com::ComError& e) {
            // An error while reading the indexes counts as something missing, so the check fails
            // with its description instead of passing unproved.
            lacking = "the list of its indexes (" + e.description + ")";
        }
        if (!lacking.empty()) {
            connection->Close();
            statusRet =
                "Database does not contain the complete Corvalin schema, missing " + lacking;
            return false;
        }
    }
    // statusRet is written only on failure; on success it keeps whatever the caller had in it.
    connection->Close();
    return true;
}

}  // namespace corvalin::engine
