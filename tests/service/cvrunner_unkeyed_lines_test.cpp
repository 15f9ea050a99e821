// Lines the company gives no id (an assembly's components, a price level's items), changed in
// the mirror by the item's name or by its ListID, with the real runner program on a SQLite
// mirror and on the private MariaDB server, the company read back. Each line is the company's
// line at its place: the change reaches the company on that line, also where the new item
// already stands on another line of the record; "Success", no error row, and the mirror
// holds the company's lines. A line deleted above another leaves that one the company's
// line of its entry, also where the company renamed the entry since the load.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/config/cv_task.h"
#include "platform/accounting/qb_connection.h"
#include "tests/service/runner_world.h"
#include "tests/support/test_company.h"

namespace corvalin::service {
namespace {

using corvalin::service::testing::Ref;
using corvalin::testing::Backend;

// Runs each test once per mirror backend given by GetParam(). The fixture has no SetUp of its own,
// so every test must call world_.SetUp() before it touches the company or the mirror.
class CvRunnerUnkeyedLinesTest : public ::testing::TestWithParam<Backend> {
  protected:
    // Must stay declared before mirror_: members are built in declaration order, and mirror_ is a
    // reference to a member of this object.
    service::testing::UpdateWorld world_{GetParam()};
    corvalin::testing::TestMirror& mirror_ = world_.mirror_;
};

// All six records are created, loaded and edited first, then a single update run sends them
// together. The checks afterwards go case by case, so one run covers assemblies and price levels
// side by side.
TEST_P(CvRunnerUnkeyedLinesTest, ALineChangedByNameOrListIdIsChangedInTheCompanyAtItsPlace) {
    // A fatal assertion inside a helper returns only from that helper. The wrapper ends the test
    // here as well, instead of letting it go on with a half-built world.
    ASSERT_NO_FATAL_FAILURE(world_.SetUp());
    std::string income, cogs, asset;
    {
        auto company = world_.Company();
        // The accounts are looked up by type, so the test depends on no particular account name in
        // the company.
        income = corvalin::testing::FirstField(company, "AccountQueryRq", "FullName", "Income");
        cogs =
            corvalin::testing::FirstField(company, "AccountQueryRq", "FullName", "CostOfGoodsSold");
        asset = corvalin::testing::FirstField(company, "AccountQueryRq", "FullName",
                                              "OtherCurrentAsset");
        company->Close();
    }
    // The same three references serve the parts here and the assemblies below, which are added
    // with accounts of their own.
    const std::string accounts = Ref("IncomeAccountRef", income) + Ref("COGSAccountRef", cogs) +
                                 Ref("AssetAccountRef", asset);
    std::map<std::string, std::string> part;  // name -> ListID
    for (const char* name : {"UL Part A", "UL Part B", "UL Part C"}) {
        part[name] = world_.AddXmlToCompany("ItemInventory",
                                            std::string("<Name>") + name + "</Name>" + accounts);
        ASSERT_FALSE(part[name].empty()) << name;
    }

    struct Case {
        const char* what;
        bool assembly;   // else a price level
        bool byListId;   // else by name
        const char* to;  // the item the first line (UL Part A) gets
        // Left out of the table below and filled in when the record is created. The later loops
        // find the record by it, both in the mirror and in the company.
        std::string key = {};
    };
    // For each kind of record: a change by name, a change by ListID, and a change by ListID to UL
    // Part B, which already stands on the second line. In that last case the item alone no longer
    // tells the two lines apart.
    std::vector<Case> cases = {
        {"an assembly's component by name", true, false, "UL Part C"},
        {"an assembly's component by ListID", true, true, "UL Part C"},
        {"an assembly's component by ListID, to the item of its other line", true, true,
         "UL Part B"},
        {"a price level's item by name", false, false, "UL Part C"},
        {"a price level's item by ListID", false, true, "UL Part C"},
        {"a price level's item by ListID, to the item of its other row", false, true, "UL Part B"},
    };
    // Each record: UL Part A on its first line, UL Part B on its second.
    for (size_t i = 0; i < cases.size(); ++i) {
        // A reference that is not const, because the key of the new record is stored back into the
        // case.
        Case& c = cases[i];
        const std::string name = "UL Record " + std::to_string(i);
        if (c.assembly) {
            std::string lines;
            // Only the first element spells out std::pair; the list's element type is deduced from
            // it and the second converts to it. The quantities differ on purpose: 2 marks the
            // first line and 3 the second, whatever item each ends up with.
            for (const auto& [item, quantity] : {std::pair{"UL Part A", "2"}, {"UL Part B", "3"}}) {
                lines += "<ItemInventoryAssemblyLine>" + Ref("ItemInventoryRef", item) +
                         "<Quantity>" + quantity + "</Quantity></ItemInventoryAssemblyLine>";
            }
            c.key = world_.AddXmlToCompany("ItemInventoryAssembly",
                                           "<Name>" + name + "</Name>" + accounts + lines);
        } else {
            std::string rows;
            for (const auto& [item, price] :
                 {std::pair{"UL Part A", "7.00"}, {"UL Part B", "8.00"}}) {
                rows += "<PriceLevelPerItem>" + Ref("ItemRef", item) + "<CustomPrice>" + price +
                        "</CustomPrice></PriceLevelPerItem>";
            }
            c.key = world_.AddXmlToCompany("PriceLevel", "<Name>" + name + "</Name>" + rows);
        }
        ASSERT_FALSE(c.key.empty()) << c.what;
    }
    const std::vector<std::string> tables = {"Item Inventory", "Item Inventory Assembly",
                                             "Price Level"};
    // The load has to follow the creation of every record and precede the edits, since the edits
    // below change rows that this load brings into the mirror.
    ASSERT_NO_FATAL_FAILURE(world_.AddTask("Load", engine::cvOperPopulate, tables));
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();

    for (const Case& c : cases) {
        const std::string lines =
            c.assembly ? "iteminventoryassemblylinedetail" : "pricelevelperitemdetail";
        const std::string ref = c.assembly ? "ItemInventoryRef" : "ItemRef";
        const std::string column = ref + (c.byListId ? "_ListID" : "_FullName");
        // Only one of the two reference columns changes, so the row contradicts itself until the
        // run. By name, it reads UL Part C beside the ListID of UL Part A; by ListID, the other
        // way round. The WHERE clause picks the first line by the ListID it held before the
        // change.
        mirror_.Exec("UPDATE " + lines + " SET " + column + " = ? WHERE IDKEY = ? AND " + ref +
                         "_ListID = ?",
                     {c.byListId ? part[c.to] : std::string(c.to), c.key, part["UL Part A"]});
        // The line row itself gets no mark. The change is announced on the header row, whose
        // ListID is the IDKEY of its lines.
        mirror_.Exec(std::string("UPDATE ") +
                         (c.assembly ? "iteminventoryassembly" : "pricelevel") +
                         " SET Status = 'UPDATE' WHERE ListID = ?",
                     {c.key});
    }
    ASSERT_NO_FATAL_FAILURE(world_.SetUpdateTables({"Item Inventory Assembly", "Price Level"}));
    ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());

    auto company = world_.Company();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto records = corvalin::testing::CompanyRecords(
            company, c.assembly ? "ItemInventoryAssemblyQueryRq" : "PriceLevelQueryRq",
            {{"ListID", c.key}});
        ASSERT_EQ(records.size(), 1u);
        const char* line = c.assembly ? "ItemInventoryAssemblyLine" : "PriceLevelPerItemRet";
        const char* ref = c.assembly ? "ItemInventoryRef" : "ItemRef";
        // Kept in the company's order, duplicates included, because the checks below go by
        // position and two lines may hold the same item.
        std::vector<std::pair<std::string, std::string>> held;  // ListID, the line's number
        for (pugi::xml_node at : records.front().first_child().children(line)) {
            held.emplace_back(at.child(ref).child_value("ListID"),
                              at.child_value(c.assembly ? "Quantity" : "CustomPrice"));
        }
        // Exactly two lines: a change sent as an extra line would give three, and a lost line
        // would give one.
        ASSERT_EQ(held.size(), 2u);
        // Item and number are checked together. For the assembly changed to UL Part B, the company
        // must hold B with 2 and then B with 3; the 2 shows that the first line was changed in
        // place.
        EXPECT_EQ(held[0].first, part[c.to]);
        EXPECT_EQ(held[1].first, part["UL Part B"]);
        // Compared as numbers, so that the count of decimals in the company's text does not
        // matter.
        EXPECT_EQ(std::stod(held[0].second), c.assembly ? 2.0 : 7.0);
        EXPECT_EQ(std::stod(held[1].second), c.assembly ? 3.0 : 8.0);

        // The mirror holds the company's lines.
        const std::string lines =
            c.assembly ? "iteminventoryassemblylinedetail" : "pricelevelperitemdetail";
        const std::string column = std::string(ref) + "_ListID";
        // With UL Part B as the new item, the changed line and the untouched second line both
        // match, hence 2; otherwise only the changed line does. The std::string makes this a
        // comparison of text, not of pointers.
        EXPECT_EQ(mirror_.Count(lines, "IDKEY = ? AND " + column + " = ?", {c.key, part[c.to]}),
                  c.to == std::string("UL Part B") ? 2 : 1);
        // In the cases changed by name, the row still held the ListID of UL Part A before the run,
        // so zero here shows that the run brought that column into line too.
        EXPECT_EQ(
            mirror_.Count(lines, "IDKEY = ? AND " + column + " = ?", {c.key, part["UL Part A"]}),
            0);
    }
    company->Close();
}

// A line deleted above a line whose entry the company renamed since the load (the row still
// holds the old name beside the entry's ListID): the line left is the company's line of that
// entry, with its quantity or price, and takes the company's name; "Success", no error row.
TEST_P(CvRunnerUnkeyedLinesTest, ALineDeletedAboveAnEntryTheCompanyRenamedLeavesThatLineAsItWas) {
    ASSERT_NO_FATAL_FAILURE(world_.SetUp());
    std::string income, cogs, asset;
    {
        auto company = world_.Company();
        income = corvalin::testing::FirstField(company, "AccountQueryRq", "FullName", "Income");
        cogs =
            corvalin::testing::FirstField(company, "AccountQueryRq", "FullName", "CostOfGoodsSold");
        asset = corvalin::testing::FirstField(company, "AccountQueryRq", "FullName",
                                              "OtherCurrentAsset");
        company->Close();
    }
    const std::string accounts = Ref("IncomeAccountRef", income) + Ref("COGSAccountRef", cogs) +
                                 Ref("AssetAccountRef", asset);
    const std::string top =
        world_.AddXmlToCompany("ItemInventory", "<Name>UD Top Part</Name>" + accounts);
    const std::string cable =
        world_.AddXmlToCompany("ItemInventory", "<Name>UD Cable 10ft</Name>" + accounts);
    ASSERT_FALSE(top.empty());
    ASSERT_FALSE(cable.empty());
    std::string assemblyLines, priceRows;
    // One number serves both kinds of record: 2 and 3 become quantities in the assembly and prices
    // 2.00 and 3.00 in the level, so a single expected value fits both later.
    for (const auto& [item, number] : {std::pair{"UD Top Part", "2"}, {"UD Cable 10ft", "3"}}) {
        assemblyLines += "<ItemInventoryAssemblyLine>" + Ref("ItemInventoryRef", item) +
                         "<Quantity>" + number + "</Quantity></ItemInventoryAssemblyLine>";
        priceRows += "<PriceLevelPerItem>" + Ref("ItemRef", item) + "<CustomPrice>" + number +
                     ".00</CustomPrice></PriceLevelPerItem>";
    }
    const std::string assembly = world_.AddXmlToCompany(
        "ItemInventoryAssembly", "<Name>UD Assembly</Name>" + accounts + assemblyLines);
    const std::string level =
        world_.AddXmlToCompany("PriceLevel", "<Name>UD Level</Name>" + priceRows);
    ASSERT_FALSE(assembly.empty());
    ASSERT_FALSE(level.empty());
    const std::vector<std::string> tables = {"Item Inventory", "Item Inventory Assembly",
                                             "Price Level"};
    ASSERT_NO_FATAL_FAILURE(world_.AddTask("Load", engine::cvOperPopulate, tables));
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();
    // The rename comes after the load and no other load follows before the edits, so the mirror
    // still holds the old name when the update starts.
    ASSERT_NO_FATAL_FAILURE(
        world_.ModifyInCompany("ItemInventory", cable, {{"Name", "UD Cable 10ft v2"}}));

    struct Case {
        const char* what;
        std::string key;
        const char* header;
        const char* lines;
        const char* ref;
        const char* query;
        const char* line;
        const char* number;
    };
    const std::vector<Case> cases = {
        {"an assembly's component", assembly, "iteminventoryassembly",
         "iteminventoryassemblylinedetail", "ItemInventoryRef", "ItemInventoryAssemblyQueryRq",
         "ItemInventoryAssemblyLine", "Quantity"},
        {"a price level's item", level, "pricelevel", "pricelevelperitemdetail", "ItemRef",
         "PriceLevelQueryRq", "PriceLevelPerItemRet", "CustomPrice"},
    };
    for (const Case& c : cases) {
        // Guards the setup: if the row already held the new name, the test would pass without
        // meeting a stale one.
        ASSERT_EQ(mirror_.Count(c.lines, std::string("IDKEY = ? AND ") + c.ref + "_FullName = ?",
                                {c.key, "UD Cable 10ft"}),
                  1)
            << c.what;
        // The cable's row is now the only one in the mirror, while its line is still second in the
        // company. Matching by position alone would pair it with the top part's line.
        mirror_.Exec(
            std::string("DELETE FROM ") + c.lines + " WHERE IDKEY = ? AND " + c.ref + "_ListID = ?",
            {c.key, top});
        mirror_.Exec(std::string("UPDATE ") + c.header + " SET Status = 'UPDATE' WHERE ListID = ?",
                     {c.key});
    }
    ASSERT_NO_FATAL_FAILURE(world_.SetUpdateTables({"Item Inventory Assembly", "Price Level"}));
    ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());

    auto company = world_.Company();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto records =
            corvalin::testing::CompanyRecords(company, c.query, {{"ListID", c.key}});
        ASSERT_EQ(records.size(), 1u);
        // These nodes are handles that own no XML, so records must outlive them.
        std::vector<pugi::xml_node> held;
        for (pugi::xml_node at : records.front().first_child().children(c.line)) {
            held.push_back(at);
        }
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(std::string(held[0].child(c.ref).child_value("ListID")), cable);
        EXPECT_EQ(std::string(held[0].child(c.ref).child_value("FullName")), "UD Cable 10ft v2");
        // 3 is the number the cable's line was created with; 2 would mean it had taken over the
        // deleted line's.
        EXPECT_EQ(std::stod(held[0].child_value(c.number)), 3.0);
        // The mirror holds the company's line.
        EXPECT_EQ(mirror_.Count(c.lines, "IDKEY = ?", {c.key}), 1);
        // The row held the old name before the run, so finding the new one beside the same ListID
        // shows that the run wrote the company's name back.
        EXPECT_EQ(mirror_.Count(c.lines,
                                std::string("IDKEY = ? AND ") + c.ref + "_ListID = ? AND " + c.ref +
                                    "_FullName = ?",
                                {c.key, cable, "UD Cable 10ft v2"}),
                  1);
    }
    company->Close();
}

// A test added to the fixture runs on both backends without further work, and the name generator
// puts the backend into the test's name.
INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerUnkeyedLinesTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
