#include "tests/support/mirror_fixtures.h"

#include <stdexcept>

#include "mirror/engine/library_startup.h"
#include "mirror/engine/qb_tables.h"
#include "mirror/schema/schema_builder.h"
#include "mirror/schema/statement_sink.h"

namespace corvalin::testing {

void BuildMirror(const std::shared_ptr<db::Connection>& connection, db::Dialect dialect,
                 const std::string& database, qbxml::Edition edition) {
    mirror::QBTables catalogue;
    mirror::BuildCatalogue(catalogue);
    mirror::ConnectionSink sink(connection);
    mirror::SchemaBuilder builder(sink, mirror::SchemaBuildOptions(dialect, database));
    mirror::SchemaBuildReport report = builder.BuildServerTables(edition, catalogue);
    if (!report.problems.empty()) throw std::runtime_error("mirror build: " + report.problems[0]);
}

MariaDbMirror& EmptiedMariaDbMirror() {
    static MariaDbMirror shared;
    if (!shared.database) {
        shared.database = std::make_unique<ScratchMariaDb>();
        shared.connection = std::make_shared<db::Connection>();
        shared.connection->Open(shared.database->ConnectionString());
        BuildMirror(shared.connection, db::Dialect::MySQL, shared.database->name());
    }
    for (const std::string& table : shared.connection->TableNames()) {
        shared.connection->Execute("DELETE FROM `" + table + "`");
    }
    return shared;
}

}  // namespace corvalin::testing
