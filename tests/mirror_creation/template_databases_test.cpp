// The template databases built into the library hold what the schema builder makes today.
#include "mirror/resources/template_databases.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>

#include "mirror/engine/library_startup.h"
#include "mirror/schema/schema_builder.h"
#include "platform/db/connection.h"
#include "platform/qbxml/response_template.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/temp_dir.h"

namespace corvalin::mirror {
namespace {

// Checks each edition's embedded database image in two ways. The image is written to a temporary
// file and its tables and columns are compared with those of a database that SchemaBuilder fills
// on the spot, both read back through the same kind of connection. The resource lookup must also
// hand out the same bytes under that edition's number. Only the structure is compared; no rows are
// read.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Table -> its columns in order, with their types, as the database lists them.
using Schema = std::map<std::string, std::vector<std::string>>;

// Table names are lower-cased and kept in a map, so their case and order do not count in the
// comparison. Column names keep their case, and column order, type and size all count.
Schema ReadSchema(const std::filesystem::path& file) {
    auto connection = std::make_shared<db::Connection>();
    connection->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file.string());
    Schema schema;
    for (const std::string& table : connection->TableNames()) {
        auto& columns = schema[Lower(table)];
        for (const db::ColumnInfo& column : connection->Columns(table)) {
            columns.push_back(column.name + " " + column.typeName + "(" +
                              std::to_string(column.definedSize) + ")");
        }
    }
    connection->Close();
    return schema;
}

TEST(TemplateDatabases, MatchAFreshBuildOfTheirTemplate) {
    corvalin::testing::TempDir dir;
    for (auto edition : {qbxml::Edition::US, qbxml::Edition::Canada}) {
        const std::string_view embedded = TemplateDatabase(edition);
        ASSERT_GT(embedded.size(), 100u);
        // The length is given because the 16-byte header ends in a NUL; a view made from the bare
        // literal would stop at 15.
        EXPECT_EQ(embedded.substr(0, 16), std::string_view("SQLite format 3\0", 16));
        const auto copy = dir.file(edition == qbxml::Edition::US ? "us.db" : "ca.db");
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before ReadSchema opens it.
        std::ofstream(copy, std::ios::binary)
            .write(embedded.data(), std::streamsize(embedded.size()));

        const auto fresh = corvalin::testing::NewDesktopDatabase(
            dir, edition == qbxml::Edition::US ? "fresh-us.db" : "fresh-ca.db");
        {
            auto connection = std::make_shared<db::Connection>();
            connection->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + fresh.string());
            ConnectionSink sink(connection);
            QBTables catalogue;
            BuildCatalogue(catalogue);
            SchemaBuilder(sink, {db::Dialect::SQLite}).BuildServerTables(edition, catalogue);
            connection->Close();
        }
        const Schema expected = ReadSchema(fresh);
        const Schema actual = ReadSchema(copy);
        EXPECT_EQ(actual, expected);
        // Two empty schemas would compare equal, so a floor is set as well: at least 111 tables
        // for US and 81 for Canada.
        EXPECT_GT(actual.size(), edition == qbxml::Edition::US ? 110u : 80u);
        EXPECT_TRUE(actual.count("check") && actual.count("history") && actual.count("userconfig"));
    }
}

TEST(TemplateDatabases, AreRegisteredAsResources103And104) {
    RegisterTemplateDatabases();
    RegisterTemplateDatabases();  // a second call changes nothing
    for (auto edition : {qbxml::Edition::US, qbxml::Edition::Canada}) {
        const int32_t number = TemplateDatabaseResourceNumber(edition);
        EXPECT_EQ(number, edition == qbxml::Edition::US ? 103 : 104);
        std::string_view bytes;
        ASSERT_TRUE(qbxml::FindResource(number, "Custom", bytes));
        // Compares addresses: the lookup must point at the embedded bytes themselves, not at a
        // copy.
        EXPECT_EQ(bytes.data(), TemplateDatabase(edition).data());
    }
    EXPECT_NE(TemplateDatabase(qbxml::Edition::US), TemplateDatabase(qbxml::Edition::Canada));
}

}  // namespace
}  // namespace corvalin::mirror
