#include "mirror/schema/schema_builder.h"

#include <filesystem>
#include <regex>

#include "mirror/engine/qb_table.h"
#include "mirror/engine/qb_tables.h"
#include "mirror/schema/mirror_tables.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/db_error.h"
#include "platform/qbxml/mirror_names.h"
#include "platform/qbxml/response_template.h"

namespace corvalin::mirror {
namespace {

using qbxml::SqlName;

// The column clauses keep the historic spacing: the server databases' own tools and the
// golden tests compare these texts.
constexpr const char* kTextNull = " VARCHAR(255)      NULL";
constexpr const char* kRefTextNull = "  VARCHAR(255)      NULL";
constexpr const char* kNull = "    NULL";

using text::Upper;

bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Whether a detail table's column names another transaction by its key (looked up when a new
// transaction takes its company key).
bool NamesTxn(std::string_view table, std::string_view column) {
    for (const TxnReferenceColumn& named : TxnReferenceColumns()) {
        if (Upper(table) == Upper(named.table) && column == named.column) return true;
    }
    return false;
}

bool Contains(std::string_view text, std::string_view part) {
    return Upper(text).find(Upper(part)) != std::string::npos;
}

bool IsRowSizeRefusal(const com::ComError& e) {
    return e.number == db::adErr::kSyntax && Contains(e.description, "Row size too large");
}

// A create statement refused for its row size, in the form a MySQL server takes while
// keeping every character: the text columns become TEXT (stored off the row in the DYNAMIC
// format), except the key columns, which stay VARCHAR so they can be indexed.
std::string WideTextCreate(const std::string& sql) {
    static const std::regex column(R"(([A-Za-z0-9_]+|`[^`]+`)(\s+)VARCHAR\(255\))");
    std::string out;
    auto last = sql.cbegin();
    for (std::sregex_iterator it(sql.begin(), sql.end(), column), end; it != end; ++it) {
        const std::smatch& m = *it;
        out.append(last, m[0].first);
        std::string name = Upper(m[1].str());
        const bool key = name == "LISTID" || name == "TXNID" || name == "TXNLINEID" ||
                         name == "IDKEY" || name == "GROUPIDKEY";
        out += m[1].str() + m[2].str() + (key ? "VARCHAR(255)" : "TEXT");
        last = m[0].second;
    }
    out.append(last, sql.cend());
    return out + " ROW_FORMAT=DYNAMIC DEFAULT CHARSET=utf8mb4";
}

// The text of an element as the template loader gives it: the concatenated text of the
// element and its descendants (a leaf's type word; for an aggregate, the joined words).
void AppendText(const pugi::xml_node& node, std::string& out) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            out += child.value();
        } else if (child.type() == pugi::node_element) {
            AppendText(child, out);
        }
    }
}

std::string TextOf(const pugi::xml_node& node) {
    std::string out;
    AppendText(node, out);
    return out;
}

bool HasElementChildren(const pugi::xml_node& node) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_element) return true;
    }
    return false;
}

// Element names become identifiers in the statements; the built-in templates only hold
// plain names, and anything else is refused rather than pasted into SQL.
std::string_view NameOf(const pugi::xml_node& node) {
    if (node.type() != pugi::node_element) return {};
    std::string_view name = node.name();
    if (!qbxml::IsPlainIdentifier(name) || name.find('$') != std::string_view::npos) {
        com::RaiseError(
            db::adErr::kSyntax, "PelorObjXDB",
            "The template element \"" + std::string(name) + "\" cannot name a table or column.");
    }
    return name;
}

}  // namespace

// Working values of one main table.
struct SchemaBuilder::TableWork {
    std::string tableText;  // as the header writes it: "class", "[check]"
    std::string keyColumn;
    std::string firstColumn;
    std::string header;
    std::string columns;  // the column list, later with the extra columns and ")"
    bool dataExt = false;
    std::vector<std::string> referenceKeys;  // the <prefix>Ref_ListID columns, as written
};

void ResetCreatedFlags(QBTables& catalogue) {
    for (const auto& table : catalogue) table->SetCreatedFlag(false);
}

std::shared_ptr<QBTable> FindTableByTableName(QBTables& catalogue, std::string_view name) {
    const std::string wanted = Upper(name);
    for (const auto& table : catalogue) {
        if (Upper(table->TableName()) == wanted) return table;
    }
    return nullptr;
}

SchemaBuilder::SchemaBuilder(StatementSink& sink, SchemaBuildOptions options, SchemaLog log)
    : sink_(sink), options_(std::move(options)), dialect_(options_.dialect), log_(std::move(log)) {
    if (dialect_ == db::Dialect::SQLite) options_.clusteredIndexes = false;
}

void SchemaBuilder::Log(const std::string& line) {
    report_.problems.push_back(line);
    if (log_) log_(line);
}

SchemaBuildReport SchemaBuilder::BuildServerTables(qbxml::Edition edition, QBTables& catalogue) {
    pugi::xml_document document;
    std::string tempPath;
    try {
        qbxml::LoadResponseTemplate(edition, document, tempPath);
    } catch (...) {
        std::error_code ignored;
        if (!tempPath.empty()) std::filesystem::remove(tempPath, ignored);
        throw;
    }
    std::error_code ignored;
    if (!tempPath.empty()) std::filesystem::remove(tempPath, ignored);
    return BuildServerTables(document, catalogue);
}

SchemaBuildReport SchemaBuilder::BuildServerTables(const pugi::xml_document& templateDocument,
                                                   QBTables& catalogue) {
    report_ = SchemaBuildReport();
    createdDetails_.clear();
    ResetCreatedFlags(catalogue);
    for (pugi::xml_node child : templateDocument.document_element().children()) {
        if (child.type() == pugi::node_element) CreateServerTable(child, catalogue);
    }
    return report_;
}

void SchemaBuilder::CreateServerTable(const pugi::xml_node& messageSet, QBTables& catalogue) {
    if (std::string_view(messageSet.name()) != "QBXMLMsgsRs") return;

    // The tables must go into the database asked for: a refused "Use" ends the build.
    if (dialect_ == db::Dialect::MySQL || dialect_ == db::Dialect::SQLServer) {
        Execute("Use " +
                qbxml::DatabaseIdentifier(qbxml::DatabaseNameOf(options_.databaseName), dialect_));
    }

    for (pugi::xml_node response : messageSet.children()) {
        if (response.type() != pugi::node_element) continue;
        const std::string_view name = response.name();
        if (name.empty() || name == "EntityQueryRs" || name == "TermsQueryRs" ||
            name == "ItemQueryRs" || EndsWith(name, "AddRs") || EndsWith(name, "ModRs") ||
            EndsWith(name, "DelRs") || EndsWith(name, "VoidRs")) {
            continue;
        }
        pugi::xml_node record = response.first_child();
        if (!record || record.type() != pugi::node_element) continue;
        const std::string stem = qbxml::RecordStem(NameOf(record));
        if (stem.empty()) continue;
        std::shared_ptr<QBTable> table = FindTableByTableName(catalogue, stem);
        if (!table || table->CreatedFlag()) continue;
        if (!record.first_child()) continue;
        BuildMainTable(response, record, *table);
    }

    CreateHistoryTable();
    CreateSystemTables();
}

void SchemaBuilder::BuildMainTable(const pugi::xml_node& response, const pugi::xml_node& record,
                                   QBTable& table) {
    TableWork work;
    bool firstColumnPending = false;
    bool headerBuilt = false;

    for (pugi::xml_node child : record.children()) {
        const std::string_view childName = NameOf(child);
        if (childName.empty()) continue;

        const std::string columnName =
            qbxml::ShortenName(childName, qbxml::kIdentifierLimit, dialect_);
        const std::string upperColumn = Upper(columnName);
        if (work.keyColumn.empty() || upperColumn == "LISTID" || upperColumn == "TXNID" ||
            upperColumn == "TXNLINEID") {
            work.keyColumn = columnName;
        }

        if (!headerBuilt) {
            headerBuilt = true;
            work.tableText = qbxml::MainTableText(record.name(), dialect_);
            work.firstColumn = qbxml::FirstColumn(childName, dialect_).sql;
            work.header = "CREATE TABLE " + qbxml::QuoteLowerName(work.tableText, dialect_) + " (" +
                          work.firstColumn + kTextNull;
            firstColumnPending = true;
        }

        switch (qbxml::MainFieldKind(childName, HasElementChildren(child))) {
            case qbxml::FieldKind::Address:
                for (pugi::xml_node part : child.children()) {
                    const std::string_view partName = NameOf(part);
                    if (partName.empty()) continue;
                    work.columns +=
                        ", " + qbxml::AddressColumn(childName, partName, dialect_).sql + kTextNull;
                }
                break;
            case qbxml::FieldKind::Reference: {
                const auto refs = qbxml::ReferenceColumns(childName, dialect_);
                work.columns += "," + refs[0].sql + kRefTextNull;
                work.columns += "," + refs[1].sql + kRefTextNull;
                work.referenceKeys.push_back(refs[0].sql);
                break;
            }
            case qbxml::FieldKind::NestedRecord:
                if (childName == "DataExtRet") work.dataExt = true;
                CreateDetailTable(response, child);
                break;
            case qbxml::FieldKind::Plain: {
                if (firstColumnPending) break;  // the first column stands in the header
                std::string type;
                if (childName == "ListID" || childName == "TxnID" || childName == "TimeCreated" ||
                    childName == "TimeModified") {
                    type = "VARCHAR(255)";
                } else if (Upper(childName) == "NOTES") {
                    type = NotesColumnType(dialect_);
                } else {
                    type = ColumnType(TextOf(child), dialect_);
                }
                work.columns +=
                    ", " + qbxml::MainColumn(childName, dialect_).sql + " " + type + kNull;
                break;
            }
        }
        // The first named child fills the header's column whatever its kind, so no later
        // column is taken for it.
        firstColumnPending = false;
    }
    if (!headerBuilt) return;

    if (work.dataExt) {
        for (int k = 1; k <= qbxml::kCustomFieldCount; ++k) {
            work.columns += ", " + qbxml::CustomFieldColumn(k) + " VARCHAR(50)" + kNull;
        }
    }
    work.columns += ", Status VARCHAR(10) NULL";
    if (Upper(work.tableText) == "JOURNALENTRY") {
        work.columns += ", Name VARCHAR(200) NULL";
        work.columns += ", TxnType VARCHAR(200) NULL";
    }
    work.columns += ")";

    ExecuteMainCreate(work);
    ExecuteMainIndex(work);
    ExecuteReferenceIndexes(qbxml::QuoteLowerName(work.tableText, dialect_), work.referenceKeys);
    table.SetCreatedFlag(true);
}

void SchemaBuilder::ExecuteCreate(const std::string& sql) {
    try {
        // On MySQL a character takes up to 4 bytes: a look-up index of a VARCHAR(255) column
        // needs the DYNAMIC row format, whatever the server's default (COMPACT indexes 767
        // bytes of a column and refuses the index).
        const bool askDynamic = dialect_ == db::Dialect::MySQL && !Contains(sql, "ROW_FORMAT");
        Execute(askDynamic ? sql + " ROW_FORMAT=DYNAMIC" : sql);
    } catch (const com::ComError& e) {
        if (dialect_ != db::Dialect::MySQL || !IsRowSizeRefusal(e)) throw;
        // A single-byte character set would make the table refuse (or change) any name
        // outside it; wide text columns keep the table in the full character set.
        Execute(WideTextCreate(sql));
    }
}

void SchemaBuilder::ExecuteMainCreate(TableWork& work) {
    const bool isCheck = Upper(work.tableText) == "CHECK" || Upper(work.tableText) == "[CHECK]";
    auto tableNameOf = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c != '[' && c != ']' && c != '`' && c != '"') out.push_back(c);
        }
        return out;
    };
    auto rebuild = [&](const std::string& text) {
        return "CREATE TABLE " + qbxml::QuoteLowerName(text, dialect_) + " (" + work.firstColumn +
               kTextNull + work.columns;
    };

    std::string statement = work.header + work.columns;
    bool dropped = false;
    for (;;) {
        try {
            ExecuteCreate(statement);
            report_.created.push_back(tableNameOf(work.tableText));
            return;
        } catch (const com::ComError& e) {
            if (e.number == db::daoErr::kTableExists) return;
            if (e.number == db::adErr::kGeneral) throw;
            if (e.number == com::err::kInvalidProcedureCall) return;
            if (e.number == db::adErr::kSyntax && IsRowSizeRefusal(e)) throw;
            if (e.number == db::adErr::kSyntax && isCheck) {
                if (dialect_ == db::Dialect::MySQL && work.tableText == "[check]") {
                    // MySQL takes neither brackets nor the bare word: back quotes come next.
                    // Refused in that form too, the table is there already.
                    work.tableText = "`check`";
                    statement = rebuild(work.tableText);
                    continue;
                }
                if (dialect_ != db::Dialect::Oracle) work.tableText = "[check]";
                report_.kept.push_back({"check", e.description});
                return;
            }
            if (e.number == db::adErr::kSyntax) {
                if (dialect_ == db::Dialect::Oracle) {
                    if (!options_.overwrite) {
                        throw com::ComError(e.number, e.source, "Table already exists");
                    }
                    if (dropped) throw;
                    dropped = true;
                    Execute("DROP Table \"" + tableNameOf(work.tableText) + "\"");
                    continue;
                }
                if (Contains(e.description, "LONGTEXT")) throw;
                report_.kept.push_back({tableNameOf(work.tableText), e.description});
                return;
            }
            throw;
        }
    }
}

void SchemaBuilder::ExecuteMainIndex(const TableWork& work) {
    const std::string quoted = qbxml::QuoteLowerName(work.tableText, dialect_);
    if (options_.clusteredIndexes) {
        std::string statement;
        if (work.tableText == "[check]") {
            statement =
                "CREATE CLUSTERED INDEX IX_CHECK ON " + quoted + " (" + work.keyColumn + ")";
        } else if (work.tableText == "[transaction]") {
            statement = "CREATE CLUSTERED INDEX IX_TXN ON " + quoted + " (" + work.keyColumn + ")";
        } else {
            statement = "CREATE CLUSTERED INDEX IX_" + work.tableText + " ON " + quoted + " (" +
                        work.keyColumn + ")";
        }
        try {
            Execute(statement);
        } catch (const com::ComError& e) {
            if (e.number == db::adErr::kGeneral) throw;
            if (e.number == db::daoErr::kTableExists ||
                e.number == com::err::kInvalidProcedureCall || e.number == db::adErr::kSyntax) {
                return;  // an index that exists is left as it is
            }
            throw;
        }
        return;
    }
    if (work.keyColumn != "ListID" && work.keyColumn != "TxnID") return;
    // The index is named after the bare table name: a quoted name ("[check]", "`check`")
    // glued to "IdIndex" is no identifier, and the servers refused the index of the
    // reserved-word tables, whose every key lookup then read the whole table.
    std::string indexBase;
    for (char c : work.tableText) {
        if (c != '[' && c != ']' && c != '`' && c != '"') indexBase.push_back(c);
    }
    const std::string statement =
        "CREATE INDEX " + indexBase + "IdIndex ON " + quoted + " (" + work.keyColumn + ")";
    try {
        Execute(statement);
    } catch (const com::ComError& e) {
        // An index that cannot be made leaves the table usable. One refused for its length (a
        // table an earlier build made in the COMPACT format) is said, with how to make it.
        if (dialect_ == db::Dialect::MySQL && IsKeyLengthRefusal(e.description))
            Log("The table " + indexBase + " has no look-up index on " + work.keyColumn +
                ", which the database refused (" + e.description + "): run ALTER TABLE " + quoted +
                " ROW_FORMAT=DYNAMIC; " + statement + ";");
    }
}

void SchemaBuilder::ExecuteReferenceIndexes(const std::string& table,
                                            const std::vector<std::string>& columns) {
    for (const std::string& column : columns) {
        const std::string statement = ReferenceIndexStatement(dialect_, table, column);
        if (statement.empty()) continue;
        try {
            Execute(statement);
        } catch (const com::ComError& e) {
            if (e.number == db::adErr::kGeneral) throw;
            // An index that exists (a kept table) or cannot be made leaves the table usable:
            // only the carry of a rename into it reads more.
        }
    }
}

void SchemaBuilder::CreateDetailTable(const pugi::xml_node& response,
                                      const pugi::xml_node& nested) {
    const SqlName table = qbxml::DetailTable(nested.name(), response.name(), dialect_);
    if (!createdDetails_.insert(table.name).second) return;

    bool created = false;
    std::string index;
    std::vector<std::string> referenceKeys;
    try {
        std::string columns;
        for (pugi::xml_node child : nested.children()) {
            const std::string_view childName = NameOf(child);
            if (childName.empty()) continue;
            const std::string separator = columns.empty() ? "" : ", ";
            if (EndsWith(childName, "Ref")) {
                const auto refs = qbxml::ReferenceColumns(childName, dialect_);
                columns += separator + refs[0].sql + kRefTextNull;
                columns += ", " + refs[1].sql + kRefTextNull;
                referenceKeys.push_back(refs[0].sql);
            } else if (!EndsWith(childName, "Ret")) {
                const std::string column = qbxml::DetailColumn(childName, dialect_).sql;
                columns += separator + column + " " + ColumnType(TextOf(child), dialect_) + kNull;
                if (NamesTxn(table.name, childName)) referenceKeys.push_back(column);
            } else if (table.name == qbxml::kPayrollDetailTable) {
                CreateSubDetailTable(child);
            }
        }
        std::string extra;
        for (int k = 1; k <= qbxml::kCustomFieldCount; ++k) {
            extra += ", " + qbxml::CustomFieldColumn(k) + "  VARCHAR(50)      NULL";
        }
        extra += ", IDKEY VARCHAR(255)      NULL";
        extra += ", GroupIDKEY VARCHAR(255)      NULL";
        if (Upper(table.name) == "DATAEXTDETAIL") extra += ", OwnerType VARCHAR(255)      NULL";
        // A nested record without fields of its own still gets its key columns.
        if (columns.empty()) extra.erase(0, 2);

        ExecuteCreate("CREATE TABLE " + table.sql + " (" + columns + extra + ")");
        created = true;
        report_.created.push_back(table.name);

        index = (options_.clusteredIndexes ? "CREATE CLUSTERED INDEX " : "CREATE INDEX ") +
                qbxml::ShortenName(table.name, qbxml::kDetailIndexLimit, dialect_) + "ID ON " +
                table.sql + " (IDKEY)";
        Execute(index);
        ExecuteReferenceIndexes(table.sql, referenceKeys);
    } catch (const com::ComError& e) {
        // A detail table that cannot be made is reported and the main table goes on: the
        // build often runs unattended, so nothing here may wait for a user.
        if (created && dialect_ == db::Dialect::MySQL && IsKeyLengthRefusal(e.description)) {
            Log("The table " + table.name +
                " has no look-up index on IDKEY, which the database "
                "refused (" +
                e.description + "): run ALTER TABLE " + table.sql + " ROW_FORMAT=DYNAMIC; " +
                index + ";");
            return;
        }
        if (e.number == db::adErr::kSyntax && !IsRowSizeRefusal(e)) {
            if (!created) report_.kept.push_back({table.name, e.description});
            return;
        }
        Log("Detail table " + table.name + (created ? " (index)" : "") + ": " + e.description);
    }
}

void SchemaBuilder::CreateSubDetailTable(const pugi::xml_node& nested) {
    const SqlName table = qbxml::SubDetailTable(nested.name(), dialect_);
    bool created = false;
    std::vector<std::string> referenceKeys;
    try {
        std::string columns;
        for (pugi::xml_node child : nested.children()) {
            const std::string_view childName = NameOf(child);
            if (childName.empty()) continue;
            const std::string separator = columns.empty() ? " " : ",";
            const std::string type = ColumnType(TextOf(child), dialect_);
            if (EndsWith(childName, "Ref")) {
                const auto refs = qbxml::ReferenceColumns(childName, dialect_);
                columns += separator + refs[0].sql + " " + type + kNull;
                columns += "," + refs[1].sql + " " + type + kNull;
                referenceKeys.push_back(refs[0].sql);
            } else {
                columns += separator + qbxml::SubDetailColumn(childName, dialect_).sql + " " +
                           type + kNull;
            }
        }
        ExecuteCreate(
            "CREATE TABLE " + table.sql + " (" + columns +
            (columns.empty() ? "IDKEY VARCHAR(255)      NULL" : ", IDKEY VARCHAR(255)      NULL") +
            ")");
        created = true;
        report_.created.push_back(table.name);
        if (options_.clusteredIndexes) {
            Execute("CREATE CLUSTERED INDEX IX_" + table.sql + " ON " + table.sql + " (IDKEY)");
        } else if (dialect_ == db::Dialect::SQLite) {
            Execute("CREATE INDEX " + table.name + "ID ON " + table.sql + " (IDKEY)");
        }
        ExecuteReferenceIndexes(table.sql, referenceKeys);
    } catch (const com::ComError& e) {
        // Its parent detail table is made all the same.
        if (e.number == db::adErr::kSyntax && !IsRowSizeRefusal(e)) {
            if (!created) report_.kept.push_back({table.name, e.description});
            return;
        }
        Log("Detail table " + table.name + (created ? " (index)" : "") + ": " + e.description);
    }
}

}  // namespace corvalin::mirror
