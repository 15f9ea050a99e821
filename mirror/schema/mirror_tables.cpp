#include "mirror/schema/mirror_tables.h"

#include <pugixml.hpp>

#include "mirror/engine/library_startup.h"
#include "mirror/engine/qb_tables.h"
#include "mirror/schema/desktop_builder.h"
#include "mirror/schema/schema_builder.h"
#include "mirror/schema/statement_sink.h"
#include "platform/com/text.h"
#include "platform/qbxml/qbxml_data.h"

namespace corvalin::mirror {
namespace {

// Takes every statement as done, so the builder walks its whole template.
class AcceptingSink : public StatementSink {
  public:
    void Execute(const std::string&) override {}
};

std::string Bare(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c != '[' && c != ']' && c != '`' && c != '"') out.push_back(c);
    }
    return text::Lower(text::TrimSpaces(out));
}

std::set<std::string> BuildNames() {
    std::set<std::string> names;
    for (qbxml::Edition edition : {qbxml::Edition::US, qbxml::Edition::Canada}) {
        const std::string_view text = qbxml::ResponseTemplate(edition);
        pugi::xml_document document;
        // As the builders load it: single-byte text, comments kept (a comment first in a
        // response keeps that record out of the build).
        if (!document.load_buffer(text.data(), text.size(),
                                  pugi::parse_default | pugi::parse_comments,
                                  pugi::encoding_latin1)) {
            continue;
        }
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
    }
    names.insert(kOperationLogTable);
    names.insert(kMirrorIdentityTable);
    return names;
}

}  // namespace

const std::set<std::string>& MirrorTableNames() {
    static const std::set<std::string> names = BuildNames();
    return names;
}

bool IsBuiltMirrorTable(std::string_view name) {
    const std::string bare = Bare(name);
    return !bare.empty() && MirrorTableNames().count(bare) > 0;
}

}  // namespace corvalin::mirror
