/*
 * Works out which tables and reference columns a mirror can have by running the real schema
 * builders against sinks that touch no database. Table names are gathered over both editions and
 * four dialects into one set, while reference columns are read back from the recorded CREATE TABLE
 * text for one dialect at a time. Both results are built on first use and kept for the life of the
 * process. Names are compared in the form Bare gives them. The index functions derive names and
 * statements for such columns.
 */
#include "mirror/schema/mirror_tables.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>

#include <pugixml.hpp>

#include "mirror/engine/library_startup.h"
#include "mirror/engine/qb_tables.h"
#include "mirror/schema/desktop_builder.h"
#include "mirror/schema/schema_builder.h"
#include "mirror/schema/statement_sink.h"
#include "platform/com/text.h"
#include "platform/qbxml/mirror_names.h"
#include "platform/qbxml/qbxml_data.h"

namespace corvalin::mirror {
namespace {

// Takes every statement as done, so the builder walks its whole template.
class AcceptingSink : public StatementSink {
  public:
    void Execute(const std::string&) override {}
};

// The common form for comparing names: "[TxnID]", "`txnid`" and " TXNID " all give "txnid".
std::string Bare(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c != '[' && c != ']' && c != '`' && c != '"') out.push_back(c);
    }
    return text::Lower(text::TrimSpaces(out));
}

// Keeps the statements, every one taken as done.
class RecordingSink : public StatementSink {
  public:
    void Execute(const std::string& sql) override { statements.push_back(sql); }
    std::vector<std::string> statements;
};

// The document lives for one visit only, so a visitor must copy what it wants to keep and hold no
// nodes.
template <typename Visit>
void ForEachTemplate(Visit visit) {
    for (qbxml::Edition edition : {qbxml::Edition::US, qbxml::Edition::Canada}) {
        const std::string_view text = qbxml::ResponseTemplate(edition);
        pugi::xml_document document;
        // As the builders load it: single-byte text, comments kept (a comment first in a
        // response keeps that record out of the build).
        if (!document.load_buffer(text.data(), text.size(),
                                  pugi::parse_default | pugi::parse_comments,
                                  pugi::encoding_latin1)) {
            // A template that does not parse is left out without an error, and its tables are then
            // missing from the results.
            continue;
        }
        visit(document);
    }
}

// Two editions times four dialects make eight server builds, plus one desktop walk per edition.
// The set merges the repeats, so the result does not depend on the dialect in use.
std::set<std::string> BuildNames() {
    std::set<std::string> names;
    ForEachTemplate([&](const pugi::xml_document& document) {
        // Identifier limits and quoting differ by database kind, and with them some names.
        for (db::Dialect dialect : {db::Dialect::SQLite, db::Dialect::MySQL, db::Dialect::SQLServer,
                                    db::Dialect::Oracle}) {
            QBTables catalogue;
            BuildCatalogue(catalogue);
            AcceptingSink sink;
            SchemaBuilder builder(sink, SchemaBuildOptions(dialect, "mirror"));
            const SchemaBuildReport report = builder.BuildServerTables(document, catalogue);
            for (const std::string& table : report.created) names.insert(Bare(table));
        }
        // The desktop builder's own walk names some tables differently (and makes some more).
        for (const std::string& table : DesktopTableNames(document)) names.insert(Bare(table));
    });
    // These two are inserted without Bare, so the constants must already be bare and lower case
    // for IsBuiltMirrorTable to find them.
    names.insert(kOperationLogTable);
    names.insert(kMirrorIdentityTable);
    return names;
}

// Only the first argument is lowered; the tail must be given in lower case.
bool EndsWithNoCase(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && text::Lower(s.substr(s.size() - tail.size())) == tail;
}

// The reference pairs of the CREATE TABLE statements the builder sent: for each column
// definition (the text between commas), its first word.
void ReadReferences(const std::string& statement, std::map<std::string, CatalogueReference>& out) {
    constexpr std::string_view kCreate = "CREATE TABLE ";
    if (statement.compare(0, kCreate.size(), kCreate) != 0) return;
    const std::size_t open = statement.find('(');
    if (open == std::string::npos) return;
    const std::string table = Bare(statement.substr(kCreate.size(), open - kCreate.size()));
    std::map<std::string, std::string> columns;  // lower case -> bare
    std::size_t at = open + 1;
    while (at < statement.size()) {
        // Commas inside a type split too: "DECIMAL(10,2)" leaves a piece starting with "2)". That
        // is harmless, since such a word does not end like a reference column.
        std::size_t end = statement.find(',', at);
        if (end == std::string::npos) end = statement.size();
        std::string_view part(statement.data() + at, end - at);
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t'))
            part.remove_prefix(1);
        const std::size_t space = part.find_first_of(" \t");
        const std::string word = Bare(part.substr(0, space));
        std::string name;
        for (char c : part.substr(0, space)) {
            if (c != '[' && c != ']' && c != '`' && c != '"') name.push_back(c);
        }
        // The lower-case word is the key and the name as written is the value, so the pair can be
        // matched without regard to case and still be reported in its own spelling.
        if (!word.empty()) columns.emplace(word, name);
        at = end + 1;
    }
    for (const auto& [lower, name] : columns) {
        // "ref_listid", and "rf_listid" where long names were shortened.
        if (!EndsWithNoCase(lower, "ref_listid") && !EndsWithNoCase(lower, "rf_listid")) continue;
        // Seven is the length of "_listid": "customerref_listid" becomes "customerref" and then
        // "customerref_fullname".
        const auto partner = columns.find(lower.substr(0, lower.size() - 7) + "_fullname");
        // Keyed by table and column, so a column found in both editions gives one entry. The line
        // break sorts before the characters of a name, which keeps the columns of a table
        // together.
        CatalogueReference& reference = out[table + "\n" + lower];
        reference.table = table;
        reference.listId = name;
        reference.fullName = partner == columns.end() ? std::string() : partner->second;
    }
}

std::vector<CatalogueReference> BuildReferences(db::Dialect dialect) {
    std::map<std::string, CatalogueReference> references;  // by table and column
    std::set<std::string> built;
    std::map<std::string, std::set<std::string>> owners;  // detail table -> main tables
    ForEachTemplate([&](const pugi::xml_document& document) {
        QBTables catalogue;
        BuildCatalogue(catalogue);
        RecordingSink sink;
        SchemaBuilder builder(sink, SchemaBuildOptions(dialect, "mirror"));
        const SchemaBuildReport report = builder.BuildServerTables(document, catalogue);
        for (const std::string& table : report.created) built.insert(Bare(table));
        for (const std::string& statement : sink.statements) ReadReferences(statement, references);
        // Whose rows a detail table holds: the records in which its nested record stands.
        for (pugi::xml_node set : document.document_element().children("QBXMLMsgsRs")) {
            for (pugi::xml_node response : set.children()) {
                const pugi::xml_node record = response.first_child();
                // The same rule as in the desktop build: a response that is empty or starts with a
                // comment has no record.
                if (record.type() != pugi::node_element) continue;
                const std::string main = Bare(qbxml::MainTable(record.name(), dialect).name);
                for (pugi::xml_node nested : record.children()) {
                    const std::string_view nestedName = nested.name();
                    if (nested.type() != pugi::node_element || !nestedName.ends_with("Ret")) {
                        continue;
                    }
                    const std::string detail =
                        Bare(qbxml::DetailTable(nestedName, response.name(), dialect).name);
                    owners[detail].insert(main);
                    for (pugi::xml_node sub : nested.children()) {
                        // Tables one level deeper are assigned an owner only below the payroll
                        // detail table, and the owner is the main record, not the detail table
                        // between them.
                        if (sub.type() == pugi::node_element &&
                            std::string_view(sub.name()).ends_with("Ret") &&
                            detail == qbxml::kPayrollDetailTable) {
                            owners[Bare(qbxml::SubDetailTable(sub.name(), dialect).name)].insert(
                                main);
                        }
                    }
                }
            }
        }
    });
    std::vector<CatalogueReference> out;
    for (auto& [key, reference] : references) {
        // Statements are recorded as they are sent, so a reference counts only if the builder also
        // reported its table as created.
        if (!built.count(reference.table)) continue;
        const auto found = owners.find(reference.table);
        if (found != owners.end()) {
            for (const std::string& main : found->second) {
                // Leaves out main tables that were not created, and a table that would own itself.
                if (built.count(main) && main != reference.table) reference.owners.push_back(main);
            }
        }
        out.push_back(std::move(reference));
    }
    return out;
}

}  // namespace

std::string ReferenceIndexName(std::string_view table, std::string_view column) {
    // A hash of the pair keeps names apart that shortening would merge; the column's head
    // keeps them readable. At most 29 characters.
    uint32_t hash = 2166136261u;
    for (char c : Bare(table) + "." + Bare(column)) {
        // The cast keeps bytes above 127 from being sign-extended where char is signed, which
        // would give other names there. Any change to the hash renames every index.
        hash = (hash ^ uint8_t(c)) * 16777619u;
    }
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", hash);
    std::string head = Bare(column);
    // "ItemSalesTaxRef_ListID" is cut to "itemsalestaxref_li". The length is 2 for "rx", 8 for the
    // hash, 1 for the underscore and up to 18 here, 29 in all.
    if (head.size() > 18) head.resize(18);
    return std::string("rx") + hex + "_" + head;
}

const std::vector<TxnReferenceColumn>& TxnReferenceColumns() {
    static const std::vector<TxnReferenceColumn> columns = {{"appliedtotxndetail", "TxnID"},
                                                            {"linkedtxndetail", "TxnID"},
                                                            {"depositlinedetail", "TxnID"}};
    return columns;
}

std::string ReferenceIndexStatement(db::Dialect dialect, std::string_view table,
                                    std::string_view column) {
    // Table and column go into the text as given, so the caller supplies any quoting they need;
    // the index name is made from the bare forms and is the same either way.
    std::string statement = "CREATE INDEX " + ReferenceIndexName(table, column) + " ON " +
                            std::string(table) + " (" + std::string(column) + ")";
    // A partial index in SQLite: rows without a reference take no space in it, and a search for a
    // given value can still use it.
    if (dialect == db::Dialect::SQLite)
        statement += " WHERE " + std::string(column) + " IS NOT NULL";
    return statement;
}

const std::vector<CatalogueReference>& CatalogueReferences(db::Dialect dialect) {
    static std::mutex mutex;
    static std::map<db::Dialect, std::vector<CatalogueReference>> built;
    // Held during the build, so a second thread waits instead of building the same list again. The
    // returned reference stays valid after the unlock, because a std::map does not move its
    // entries when others are added. If the build throws, nothing is stored and the next call
    // tries again.
    const std::lock_guard<std::mutex> lock(mutex);
    auto found = built.find(dialect);
    if (found == built.end()) found = built.emplace(dialect, BuildReferences(dialect)).first;
    return found->second;
}

const std::set<std::string>& MirrorTableNames() {
    // The first call pays for all the builds; initialization of a local static is thread-safe, so
    // later calls only read.
    static const std::set<std::string> names = BuildNames();
    return names;
}

bool IsBuiltMirrorTable(std::string_view name) {
    const std::string bare = Bare(name);
    // An empty name is answered before the set is asked for, so it does not set off the builds.
    return !bare.empty() && MirrorTableNames().count(bare) > 0;
}

}  // namespace corvalin::mirror
