// Writes a template database: a SQLite file holding every table of one edition's mirror, made
// by the schema builder from the edition's built-in response template. The build runs it for
// the US and the Canadian edition and embeds the two files in the mirror library.
//
//   template_database_generator us|ca OUTPUT
//
// The statements go straight to SQLite (no ODBC driver is needed while building). The file is
// written under a temporary name beside OUTPUT and renamed into place when complete, so an
// interrupted build never leaves a half-made template behind.
#include <sqlite3.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "mirror/engine/library_startup.h"
#include "mirror/engine/qb_tables.h"
#include "mirror/schema/schema_builder.h"
#include "mirror/schema/statement_sink.h"
#include "platform/com/com_error.h"
#include "platform/db/db_error.h"
#include "platform/qbxml/qbxml_data.h"

namespace {

using corvalin::com::ComError;

// The application id the desktop database layer stamps on the files it creates.
constexpr int kApplicationId = 0x43564C4E;

// Runs the builder's statements on a SQLite handle, reporting failures with the numbers the
// database layer uses, so the builder's error rules apply as they do over a connection.
class SqliteSink : public corvalin::mirror::StatementSink {
  public:
    explicit SqliteSink(sqlite3* db) : db_(db) {}

    void Execute(const std::string& sql) override {
        char* message = nullptr;
        const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        if (rc == SQLITE_OK) return;
        std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        const int32_t number =
            rc == SQLITE_ERROR ? corvalin::db::adErr::kSyntax : corvalin::db::adErr::kGeneral;
        throw ComError(number, "SQLite", text + " [" + sql + "]");
    }

  private:
    sqlite3* db_;
};

void Exec(sqlite3* db, const std::string& sql) {
    SqliteSink(db).Execute(sql);
}

int Generate(corvalin::qbxml::Edition edition, const std::filesystem::path& output) {
    namespace fs = std::filesystem;
    const fs::path temp = fs::path(output).concat(".part");
    std::error_code ignored;
    fs::remove(temp, ignored);

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        std::fprintf(stderr, "cannot create %s: %s\n", temp.c_str(),
                     db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return 1;
    }
    try {
        Exec(db, "PRAGMA application_id = " + std::to_string(kApplicationId));
        Exec(db, "PRAGMA journal_mode = OFF");
        Exec(db, "PRAGMA synchronous = OFF");
        Exec(db, "BEGIN");

        // The template as the library holds it, parsed the way the builders load it
        // (single-byte text, comments kept), without a temporary file.
        const std::string_view text = corvalin::qbxml::ResponseTemplate(edition);
        pugi::xml_document document;
        const pugi::xml_parse_result parsed =
            document.load_buffer(text.data(), text.size(),
                                 pugi::parse_default | pugi::parse_comments, pugi::encoding_latin1);
        if (!parsed) {
            std::fprintf(stderr, "the response template does not parse: %s\n",
                         parsed.description());
            sqlite3_close(db);
            fs::remove(temp, ignored);
            return 1;
        }
        corvalin::mirror::QBTables catalogue;
        corvalin::mirror::BuildCatalogue(catalogue);
        SqliteSink sink(db);
        corvalin::mirror::SchemaBuilder builder(sink, {corvalin::db::Dialect::SQLite});
        const corvalin::mirror::SchemaBuildReport report =
            builder.BuildServerTables(document, catalogue);
        // A template database must be complete: anything passed over is a fault of the
        // template or the builder, and stops the build here rather than in a user's mirror.
        for (const auto& kept : report.kept) {
            std::fprintf(stderr, "table %s refused: %s\n", kept.table.c_str(), kept.reason.c_str());
        }
        for (const auto& problem : report.problems) {
            std::fprintf(stderr, "problem: %s\n", problem.c_str());
        }
        if (!report.kept.empty() || !report.problems.empty() || report.created.empty()) {
            sqlite3_close(db);
            fs::remove(temp, ignored);
            return 1;
        }

        Exec(db, "COMMIT");
        Exec(db, "VACUUM");
    } catch (const ComError& e) {
        std::fprintf(stderr, "error %d (%s): %s\n", e.number, e.source.c_str(),
                     e.description.c_str());
        sqlite3_close(db);
        fs::remove(temp, ignored);
        return 1;
    }
    if (sqlite3_close(db) != SQLITE_OK) {
        std::fprintf(stderr, "cannot close %s\n", temp.c_str());
        return 1;
    }
    std::error_code ec;
    fs::rename(temp, output, ec);
    if (ec) {
        std::fprintf(stderr, "cannot write %s: %s\n", output.c_str(), ec.message().c_str());
        fs::remove(temp, ignored);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::string_view(argv[1]) != "us" && std::string_view(argv[1]) != "ca")) {
        std::fprintf(stderr, "usage: %s us|ca OUTPUT\n", argc > 0 ? argv[0] : "generator");
        return 2;
    }
    const auto edition = std::string_view(argv[1]) == "ca" ? corvalin::qbxml::Edition::Canada
                                                           : corvalin::qbxml::Edition::US;
    try {
        return Generate(edition, argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
