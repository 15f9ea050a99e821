// mirror-demo: the system's main job on one company file, start to end.
//
//   mirror-demo COMPANY_FILE MIRROR_FILE
//
// Creates a fresh desktop mirror database at MIRROR_FILE (a SQLite file; an existing one is
// replaced), loads every table of the company into it, changes a few records in the company
// as a user would (edits, two new customers, one deleted vendor), refreshes the mirror, and
// prints the rows per table after the load and after the refresh, with the time taken.
// Exit status 0 on success, 1 on a failure (the reason on standard error), 2 for a usage
// error.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "bench/mirror/load_scenario.h"
#include "mirror/engine/rk_database.h"
#include "platform/com/com_error.h"
#include "platform/db/connection.h"

namespace {

using namespace corvalin;
using namespace corvalin::mirror::scenario;

// Works byte by byte; the cast to unsigned char matters because std::tolower is undefined for
// negative values, which a plain char above 127 can be.
std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Opens a connection of its own beside the session's, so it counts what the database holds at that
// moment, and closes it again before the session goes on.
std::map<std::string, int64_t> RowCounts(const std::string& mirrorPath) {
    auto connection = std::make_shared<db::Connection>();
    connection->Open(mirrorPath);
    auto counts = MirrorRowCounts(*connection);
    connection->Close();
    return counts;
}

// Returns 0 when every expected value was found in the mirror and 1 otherwise. Errors are not
// handled here: they leave as exceptions, and main turns them into messages.
int Run(const std::string& companyPath, const std::string& mirrorPath) {
    // Counted before anything changes, because this total is the numerator of the load rate
    // printed below.
    const auto companyBefore = CompanyCounts(companyPath);
    int64_t records = 0;
    for (const auto& [kind, count] : companyBefore) records += count;
    std::printf("Company file:    %s (%lld records)\n", companyPath.c_str(),
                static_cast<long long>(records));

    auto started = std::chrono::steady_clock::now();
    CreateDesktopMirror(mirrorPath);
    std::printf("Mirror database: %s (created in %.2f s)\n", mirrorPath.c_str(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());

    double populateSeconds = 0, refreshSeconds = 0;
    std::map<std::string, int64_t> afterPopulate, afterRefresh;
    Changes changes;
    {
        Session session(companyPath, mirrorPath);
        // Blocks of 500 records, with the requests on the worker's own thread.
        populateSeconds = session.PopulateAll({LoadPath::IteratorBlocks, 500, false});
        afterPopulate = RowCounts(mirrorPath);
        // The rate is in company records, not mirror rows: 3,000 records in 1.5 s print as 2000 a
        // second, however many detail rows they became.
        std::printf("\nPopulated every table in %.2f s (%.0f records a second).\n", populateSeconds,
                    double(records) / populateSeconds);

        // A change must fall in a later second than the load's start to be told apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        // Six edits, two new customers and one deleted vendor. The values returned in `expected`
        // are what the check at the end looks up.
        changes = ChangeCompany(companyPath, 6, 2, 1);
        std::printf("\nChanged the company:\n");
        for (const auto& line : changes.lines) std::printf("  %s\n", line.c_str());

        refreshSeconds = session.RefreshAll();
        afterRefresh = RowCounts(mirrorPath);
        std::printf("\nRefreshed every table in %.2f s.\n", refreshSeconds);
    }

    // Counted again after the changes, so this column belongs beside the refreshed rows rather
    // than the populated ones.
    const auto companyAfter = CompanyCounts(companyPath);
    std::map<std::string, int64_t> companyByTable;
    // Keys are lowercased to match the table names the mirror reports; without that the lookup
    // below would miss and leave the column blank.
    for (const auto& [kind, count] : companyAfter) companyByTable[Lower(kind)] = count;

    std::printf("\n%-34s %12s %12s %12s\n", "table", "company now", "populated", "refreshed");
    std::printf("%-34s %12s %12s %12s\n", std::string(34, '-').c_str(), "-----------", "---------",
                "---------");
    int64_t totalPopulated = 0, totalRefreshed = 0;
    int wrong = 0;
    // Walks the counts after the refresh, which hold just the tables with rows: a table first
    // filled by the refresh is listed, one left empty by it is not.
    for (const auto& [table, rows] : afterRefresh) {
        // Skipped before the sums, so these two tables are missing from the totals as well.
        if (table == "history" || table == "cv_log") continue;
        auto company = companyByTable.find(table);
        // Blank, not 0, when the company has no kind of that name, as for a detail table.
        const std::string companyText =
            company == companyByTable.end() ? "" : std::to_string(company->second);
        // A table without rows after the load has no entry and counts as 0.
        const int64_t populated = afterPopulate.count(table) ? afterPopulate[table] : 0;
        // The star compares counts only: 40 customers that become 42 get one, while a row edited
        // in place does not.
        std::printf("%-34s %12s %12lld %12lld%s\n", table.c_str(), companyText.c_str(),
                    static_cast<long long>(populated), static_cast<long long>(rows),
                    populated != rows ? "  *" : "");
        totalPopulated += populated;
        totalRefreshed += rows;
    }
    std::printf("%-34s %12s %12lld %12lld\n", "all rows (aggregates included)", "",
                static_cast<long long>(totalPopulated), static_cast<long long>(totalRefreshed));
    std::printf(
        "\n* rows changed by the refresh. A refresh asks for the records modified since each "
        "table's last load:\n  changed and added records come in; a deleted record stays in "
        "the mirror until the table is populated again.\n");
    std::printf("\nThe changes in the mirror after the refresh:\n");
    {
        auto connection = std::make_shared<db::Connection>();
        connection->Open(mirrorPath);
        for (const auto& e : changes.expected) {
            // Names cannot be bound as parameters, so table and columns go into the text; the key
            // is bound.
            auto rs =
                connection->OpenRecordset("SELECT " + e.column + " FROM " +
                                              connection->sqlDialect().QuoteIdentifier(e.table) +
                                              " WHERE " + e.keyColumn + " = ?",
                                          {com::Variant(e.key)});
            // Reads the first row only. The comparison is between texts, so a value must also be
            // formatted as expected.
            const std::string found = rs->Eof() ? "(no row)" : rs->Fields(0L).Value().ToString();
            std::printf("  %-6s %s %s %s = \"%s\"\n", found == e.value ? "ok" : "WRONG",
                        e.table.c_str(), e.key.c_str(), e.column.c_str(), found.c_str());
            if (found != e.value) ++wrong;
        }
        connection->Close();
    }

    std::printf("\nTime: populate %.2f s, refresh %.2f s.\n", populateSeconds, refreshSeconds);
    std::printf("Company file:    %s\nMirror database: %s\n", companyPath.c_str(),
                mirrorPath.c_str());
    // A single differing value makes the exit status 1, even though every step ran.
    return wrong == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The count is tested first, so argv[1] is read only when both arguments are there.
    if (argc != 3 || std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") {
        std::cerr << "usage: mirror-demo COMPANY_FILE MIRROR_FILE\n";
        return 2;
    }
    // Tested before Run, which replaces the file at this path; a mistyped name ends here with
    // nothing touched.
    if (!mirror::RkDatabase::IsDesktopPath(argv[2])) {
        std::cerr << "mirror-demo: the mirror file must end in .db, .sqlite, .sqlite3, .mdb or "
                     ".accdb\n";
        return 2;
    }
    try {
        return Run(std::filesystem::absolute(argv[1]).string(),
                   std::filesystem::absolute(argv[2]).string());
    } catch (const com::ComError& e) {
        std::cerr << "mirror-demo: " << e.description << " (" << e.source << ", error " << e.number
                  << ")\n";
    } catch (const std::exception& e) {
        std::cerr << "mirror-demo: " << e.what() << "\n";
    }
    // Reached only from the handlers, since a finished Run has already returned its own status.
    return 1;
}
