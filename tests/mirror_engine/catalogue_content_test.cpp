// The thread's catalogue against the tables in tests/fixtures/mirror_engine: every top-level
// table, detail table and ChildTables list, with their numbers, flags and marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mirror/engine/library_startup.h"
#include "mirror/engine/qb_table.h"
#include "mirror/engine/qb_tables.h"
#include "tests/support/temp_dir.h"

namespace corvalin::mirror {
namespace {

using Row = std::vector<std::string>;

// Checks the catalogue that ThreadCatalogue returns against three text tables: top-level tables,
// detail tables and the child list of each parent. The helpers turn those files into rows of
// trimmed cells, and the tests walk the catalogue beside them, comparing values, order and object
// identity. Other tests cover lookup by name and number, and that threads do not share a
// catalogue. The table objects belong to the thread's catalogue and not to one test, so a test
// that sets a mark on one puts it back.
std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Rows of a "| a | b |" table file; lines starting with '#' are comments.
std::vector<Row> ReadTable(const std::string& file) {
    std::ifstream in(testing::SourceDir() / "tests/fixtures/mirror_engine" / file);
    // This check does not stop the test; a file that cannot be opened gives no rows, and the size
    // checks of the tests then fail.
    EXPECT_TRUE(in) << file;
    std::vector<Row> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        line = Trim(line);
        // Needs a bar at both ends of the trimmed line: "| a | b |" becomes " a | b ".
        line = line.substr(1, line.size() - 2);  // outer bars
        Row row;
        // An empty last cell needs a space between its bars, since getline yields nothing after a
        // trailing separator: "| a | |" gives "a" and "".
        std::stringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '|')) row.push_back(Trim(cell));
        rows.push_back(row);
    }
    return rows;
}

// Splits at "; ", so "A; B" gives "A" and "B". Empty text gives one empty name, not an empty list.
std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= list.size()) {
        const auto cut = list.find("; ", start);
        // For the last name cut is npos, and substr cuts the oversized length down to the end of
        // the text.
        names.push_back(list.substr(start, cut - start));
        if (cut == std::string::npos) break;
        start = cut + 2;
    }
    return names;
}

// Versions are compared as whole ten-thousandths, so "2.1" becomes 21000. Rounding keeps a product
// that falls just under the whole number from losing one.
int64_t Scaled(const std::string& version) {
    return static_cast<int64_t>(std::llround(std::stod(version) * 10000));
}

// Compares a table's flags with the letters of a fixture cell ("-" for none).
void ExpectFlags(const QBTable& t, std::string flags) {
    if (flags == "-") flags.clear();
    // Each flag is checked both ways: "TL" demands the first two flags and also that the other
    // five are off.
    auto has = [&](char c) { return flags.find(c) != std::string::npos; };
    EXPECT_EQ(t.IsTxn(), has('T')) << t.Name();
    EXPECT_EQ(t.HasLineItems(), has('L')) << t.Name();
    EXPECT_EQ(t.HasLinkedTxns(), has('K')) << t.Name();
    EXPECT_EQ(t.HasDataExts(), has('D')) << t.Name();
    EXPECT_EQ(t.IsAggregate(), has('A')) << t.Name();
    EXPECT_EQ(t.CanSelectChildren(), has('C')) << t.Name();
    EXPECT_EQ(t.IsShared(), has('S')) << t.Name();
}

// The update mode and the created flag can be set on the thread's shared objects, so a value left
// behind by an earlier test would show up here.
void ExpectUntouchedMarks(const QBTable& t) {
    EXPECT_EQ(t.DBUpdateMode(), qbDBNone) << t.Name();
    EXPECT_FALSE(t.CreatedFlag()) << t.Name();
    EXPECT_FALSE(t.QueryActiveStatus()) << t.Name();
    EXPECT_FALSE(t.QueryDateRange()) << t.Name();
}

// The test framework makes a new fixture object for each test, so the files are read again each
// time while the catalogue comes from the thread.
class CatalogueContent : public ::testing::Test {
  protected:
    std::shared_ptr<QBTables> catalogue = ThreadCatalogue();
    std::vector<Row> tables = ReadTable("catalogue_tables.txt");
    std::vector<Row> details = ReadTable("catalogue_details.txt");
    std::vector<Row> children = ReadTable("catalogue_children.txt");
};

TEST_F(CatalogueContent, TopLevelTablesInOrderWithTheirValues) {
    ASSERT_EQ(tables.size(), 80u);
    ASSERT_EQ(catalogue->Count(), 80);
    for (size_t i = 0; i < tables.size(); ++i) {
        const Row& r = tables[i];
        ASSERT_EQ(r.size(), 9u);
        // The first cell is the table's position counted from 1, the same way Item counts.
        ASSERT_EQ(std::stoul(r[0]), i + 1);
        const auto t = catalogue->Item(static_cast<long>(i + 1));
        EXPECT_EQ(t->Name(), r[1]);
        EXPECT_EQ(t->TableName(), r[2]) << r[1];
        EXPECT_EQ(t->EnumValue(), std::stoi(r[3])) << r[1];
        EXPECT_EQ(t->ObjectType(), std::stoi(r[4])) << r[1];
        EXPECT_EQ(t->SelectableVersion().scaled, Scaled(r[5])) << r[1];
        ExpectFlags(*t, r[6]);
        EXPECT_EQ(t->ParentName(), r[7]) << r[1];
        // The last cell names at most one departure from the defaults; the three checks below
        // expect the default for any text they do not look for.
        const std::string& other = r[8];
        EXPECT_EQ(t->InternationalSupport(), other == "US only" ? qbNationalUSOnly : qbNationalAll)
            << r[1];
        EXPECT_EQ(t->ProductRequired(), other == "Premier" ? qbProductPremier : qbProductAll)
            << r[1];
        EXPECT_EQ(t->QBOEVersion().scaled, other == "online 2" ? 20000 : 0) << r[1];
        ExpectUntouchedMarks(*t);
    }
}

TEST_F(CatalogueContent, ChildTablesHoldDetailsAndReferencesInOrder) {
    std::map<std::string, std::vector<std::string>> expected;
    for (const Row& r : children) expected[r[0]] = SplitList(r[1]);
    // Keyed by parent and child together, because a child name such as "Additional Notes Detail"
    // occurs under several parents. The pointers stay good as long as details is not changed.
    std::map<std::pair<std::string, std::string>, const Row*> detailOf;
    for (const Row& r : details) detailOf[{r[0], r[1]}] = &r;

    std::set<const QBTable*> topLevel;
    for (const auto& t : *catalogue) topLevel.insert(t.get());

    // Starts with the top-level objects and gains each detail object, so its final size shows
    // whether any two details are the same object.
    std::set<const QBTable*> distinct(topLevel);
    size_t references = 0;
    size_t made = 0;
    for (const auto& parent : *catalogue) {
        const auto kids = parent->ChildTables();
        const auto found = expected.find(parent->Name());
        // A parent the file does not list must have no children at all.
        if (found == expected.end()) {
            EXPECT_EQ(kids->Count(), 0) << parent->Name();
            continue;
        }
        const auto& names = found->second;
        ASSERT_EQ(kids->Count(), static_cast<long>(names.size())) << parent->Name();
        for (size_t i = 0; i < names.size(); ++i) {
            const auto child = kids->Item(static_cast<long>(i + 1));
            EXPECT_EQ(child->Name(), names[i]) << parent->Name();
            const auto d = detailOf.find({parent->Name(), names[i]});
            // A child without a row of its own in the details file has to be one of the top-level
            // tables.
            if (d == detailOf.end()) {
                // A reference to the catalogue's own object, not a copy.
                EXPECT_EQ(child, catalogue->Item(std::string_view(names[i])))
                    << parent->Name() << " / " << names[i];
                ++references;
                continue;
            }
            const Row& r = *d->second;
            EXPECT_FALSE(topLevel.count(child.get())) << names[i];
            EXPECT_EQ(child->TableName(), r[2]) << names[i];
            EXPECT_EQ(child->EnumValue(), 0) << names[i];
            EXPECT_EQ(child->ObjectType(), 0) << names[i];
            EXPECT_EQ(child->SelectableVersion().scaled, Scaled(r[3])) << names[i];
            ExpectFlags(*child, r[4]);
            EXPECT_EQ(child->ParentName(), r[5]) << names[i];
            EXPECT_EQ(child->QBOEVersion().scaled, 0) << names[i];
            EXPECT_EQ(child->InternationalSupport(), qbNationalAll) << names[i];
            EXPECT_EQ(child->ChildTables()->Count(), 0) << names[i];
            ExpectUntouchedMarks(*child);
            distinct.insert(child.get());
            ++made;
        }
        // What stays in the map at the end is a listed parent the catalogue lacks. The erase comes
        // after the loop because names refers into this entry.
        expected.erase(found);
    }
    // The message is evaluated only when the check fails, so begin() is not dereferenced on an
    // empty map.
    EXPECT_TRUE(expected.empty()) << "listed parent missing: " << expected.begin()->first;
    EXPECT_EQ(made, details.size());
    EXPECT_EQ(made, 35u);
    EXPECT_EQ(references, 53u);
    // 80 top-level tables and 35 details, with the 53 references adding no object.
    EXPECT_EQ(distinct.size(), 115u);
}

TEST_F(CatalogueContent, EveryTableIsFoundByItsNameWithoutSpacesInAnyCase) {
    for (const Row& r : tables) {
        const std::string& name = r[1];
        const std::string key = QBTables::KeyOf(name);
        std::string lower = key, upper = key;
        std::transform(key.begin(), key.end(), lower.begin(), ::tolower);
        std::transform(key.begin(), key.end(), upper.begin(), ::toupper);
        // Item must find the same object by display name, by key and by key in either case, also
        // when the key comes in a Variant.
        const auto t = catalogue->Item(std::string_view(name));
        EXPECT_EQ(t->Name(), name);
        EXPECT_EQ(catalogue->Item(std::string_view(key)), t);
        EXPECT_EQ(catalogue->Item(std::string_view(lower)), t);
        EXPECT_EQ(catalogue->Item(com::Variant(upper)), t);
        EXPECT_TRUE(catalogue->ItemExists(std::string_view(key))) << key;
        EXPECT_TRUE(catalogue->ItemExists(std::string_view(lower))) << lower;
        // ItemExists takes the key as given: a display name with spaces is not a key.
        EXPECT_EQ(catalogue->ItemExists(std::string_view(name)), name == key) << name;
    }
}

TEST_F(CatalogueContent, ItemByEnumValFindsTheFirstTableWithTheNumber) {
    EXPECT_EQ(catalogue->ItemByEnumVal(42)->Name(), "Bill Payment");
    EXPECT_EQ(catalogue->ItemByEnumVal(0)->Name(), "Applied To Txn Detail");
    EXPECT_EQ(catalogue->ItemByEnumVal(999), nullptr);
    for (const Row& r : tables) {
        const int number = std::stoi(r[3]);
        // Zero does not identify a table: the search returns the first one holding it, as checked
        // above. Any other number must lead back to its own row.
        if (number == 0) continue;
        EXPECT_EQ(catalogue->ItemByEnumVal(number)->Name(), r[1]);
    }
    // Whatever collection it is called on, the search runs over the catalogue.
    const auto kids = catalogue->Item(std::string_view("Bill"))->ChildTables();
    EXPECT_EQ(kids->ItemByEnumVal(27)->Name(), "Check");
}

TEST_F(CatalogueContent, SharedTablesAreOneObjectAndNotesDetailsAreThree) {
    const auto linked = catalogue->Item(std::string_view("Linked Txn Detail"));
    EXPECT_EQ(catalogue->Item(2L), linked);
    int holders = 0;
    for (const auto& t : *catalogue) {
        for (const auto& kid : *t->ChildTables()) {
            // Compares pointers, so a copy with the same name would not be counted.
            if (kid == linked) ++holders;
        }
    }
    EXPECT_EQ(holders, 8);
    // Set through the catalogue and read through Invoice's child list: the mark shows there only
    // if both hold the same object.
    linked->SetCreatedFlag(true);
    EXPECT_TRUE(catalogue->Item(std::string_view("Invoice"))
                    ->ChildTables()
                    ->Item(std::string_view("LinkedTxnDetail"))
                    ->CreatedFlag());
    linked->SetCreatedFlag(false);

    // A set of addresses: three entries mean three separate objects, although they share one table
    // name.
    std::set<const QBTable*> notes;
    for (const char* parent : {"Employee", "Customer", "Vendor"}) {
        const auto n = catalogue->Item(std::string_view(parent))
                           ->ChildTables()
                           ->Item(std::string_view("Additional Notes Detail"));
        EXPECT_EQ(n->TableName(), "additionalnotesdetail");
        notes.insert(n.get());
    }
    EXPECT_EQ(notes.size(), 3u);
}

TEST(CatalogueThreads, EachThreadBuildsItsOwnCatalogueOnce) {
    const auto mine = ThreadCatalogue();
    EXPECT_EQ(ThreadCatalogue(), mine);
    // Set before the other thread starts, so the qbDBNone read there shows that the mark did not
    // cross over.
    mine->Item(std::string_view("Invoice"))->SetDBUpdateMode(qbDBAdd | qbDBUpdate);

    std::shared_ptr<QBTables> theirs;
    // Starting values that the checks below would reject if the thread did not assign them.
    int32_t theirMode = -1;
    long theirCount = 0;
    std::thread([&] {
        // Keeping the pointer here holds that catalogue past the end of its thread, so two live
        // objects are compared. The join comes before the results are read.
        theirs = ThreadCatalogue();
        theirMode = theirs->Item(std::string_view("Invoice"))->DBUpdateMode();
        theirCount = theirs->Count();
    }).join();
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(theirCount, 80);
    EXPECT_EQ(theirMode, qbDBNone);
    mine->Item(std::string_view("Invoice"))->SetDBUpdateMode(qbDBNone);
}

}  // namespace
}  // namespace corvalin::mirror
