// Lines the company gives no id (an assembly's components, a price level's items), changed in
// the mirror by the item's name or by its ListID, with the real runner program on a SQLite
// mirror and on the private MariaDB server, the company read back. Each line is the company's
// line at its place: the change reaches the company on that line, also where the new item
// already stands on another line of the record; "Success", no error row, and the mirror
// holds the company's lines.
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

using corvalin::testing::Backend;

std::string Ref(const char* element, const std::string& name) {
    return std::string("<") + element + "><FullName>" + name + "</FullName></" + element + ">";
}

class CvRunnerUnkeyedLinesTest : public ::testing::TestWithParam<Backend> {
  protected:
    service::testing::UpdateWorld world_{GetParam()};
    corvalin::testing::TestMirror& mirror_ = world_.mirror_;
};

TEST_P(CvRunnerUnkeyedLinesTest, ALineChangedByNameOrListIdIsChangedInTheCompanyAtItsPlace) {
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
        std::string key = {};
    };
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
        Case& c = cases[i];
        const std::string name = "UL Record " + std::to_string(i);
        if (c.assembly) {
            std::string lines;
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
    ASSERT_NO_FATAL_FAILURE(world_.AddTask("Load", engine::cvOperPopulate, tables));
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();

    for (const Case& c : cases) {
        const std::string lines =
            c.assembly ? "iteminventoryassemblylinedetail" : "pricelevelperitemdetail";
        const std::string ref = c.assembly ? "ItemInventoryRef" : "ItemRef";
        const std::string column = ref + (c.byListId ? "_ListID" : "_FullName");
        mirror_.Exec("UPDATE " + lines + " SET " + column + " = ? WHERE IDKEY = ? AND " + ref +
                         "_ListID = ?",
                     {c.byListId ? part[c.to] : std::string(c.to), c.key, part["UL Part A"]});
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
        std::vector<std::pair<std::string, std::string>> held;  // ListID, the line's number
        for (pugi::xml_node at : records.front().first_child().children(line)) {
            held.emplace_back(at.child(ref).child_value("ListID"),
                              at.child_value(c.assembly ? "Quantity" : "CustomPrice"));
        }
        ASSERT_EQ(held.size(), 2u);
        EXPECT_EQ(held[0].first, part[c.to]);
        EXPECT_EQ(held[1].first, part["UL Part B"]);
        EXPECT_EQ(std::stod(held[0].second), c.assembly ? 2.0 : 7.0);
        EXPECT_EQ(std::stod(held[1].second), c.assembly ? 3.0 : 8.0);

        // The mirror holds the company's lines.
        const std::string lines =
            c.assembly ? "iteminventoryassemblylinedetail" : "pricelevelperitemdetail";
        const std::string column = std::string(ref) + "_ListID";
        EXPECT_EQ(mirror_.Count(lines, "IDKEY = ? AND " + column + " = ?", {c.key, part[c.to]}),
                  c.to == std::string("UL Part B") ? 2 : 1);
        EXPECT_EQ(
            mirror_.Count(lines, "IDKEY = ? AND " + column + " = ?", {c.key, part["UL Part A"]}),
            0);
    }
    company->Close();
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerUnkeyedLinesTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
