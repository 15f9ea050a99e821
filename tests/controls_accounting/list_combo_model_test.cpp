/*
 * Checks the rows that list pickers show against the entries they are built from, using a
 * generated company. The fixture fetches five lists once into a static map and closes the
 * connection, so the row tests work from the map alone and must not change it. The raw-mode test
 * opens the same company file again on a thread of its own, because filters are kept per thread,
 * and expects the same rows as the map gives. The column width test needs no company at all.
 */
#include "controls/accounting/list_combo_model.h"

#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "controls/accounting/list_combo.h"
#include "controls/accounting/pl_globals.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/company/testing/company_generator.h"
#include "tests/support/temp_dir.h"

namespace corvalin::controls {
namespace {

// Entries of several list kinds read once from a generated company on a thread of their own.
class ListComboModelTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new testing::TempDir();
        company::GeneratorOptions options;
        options.size = 200;
        options.seed = 5;
        path_ = new std::string((dir_->path() / "company.qbc").string());
        const std::string& path = *path_;
        company::GenerateCompany(path, options);
        lists_ = new std::map<int32_t, std::vector<ListEntry>>();
        // The connection is made, used and closed on this one thread. The join comes before set-up
        // returns, so the lists are complete when the first test runs and the locals captured by
        // reference outlive the thread.
        std::thread([&] {
            auto connection = std::make_shared<accounting::QBConnection>();
            connection->Open("", "Test", 2, path);
            // Tests read the map with at(), so a list id missing from this loop makes them throw
            // instead of comparing an empty list.
            for (int32_t id : {1, 4, 5, 10, 15}) (*lists_)[id] = FetchListEntries(*connection, id);
            // Kind 999 must be refused. The number is kept for a later test to check and stays 0
            // if nothing is thrown. An exception of another type would leave the thread function
            // and end the whole process.
            try {
                FetchListEntries(*connection, 999);
            } catch (const com::ComError& e) {
                unknownError_ = e.number;
            }
            connection->Close();
        }).join();
    }
    static void TearDownTestSuite() {
        delete lists_;
        delete path_;
        delete dir_;
    }
    // Raw pointers shared by the whole suite: null until set-up has run, and dangling after
    // teardown deletes their objects.
    static testing::TempDir* dir_;
    static std::string* path_;
    static std::map<int32_t, std::vector<ListEntry>>* lists_;
    static int unknownError_;
};

testing::TempDir* ListComboModelTest::dir_ = nullptr;
std::string* ListComboModelTest::path_ = nullptr;
std::map<int32_t, std::vector<ListEntry>>* ListComboModelTest::lists_ = nullptr;
int ListComboModelTest::unknownError_ = 0;

TEST_F(ListComboModelTest, CustomersAndJobsAreIndentedAndMarked) {
    const auto& customers = lists_->at(5);
    ASSERT_FALSE(customers.empty());
    const auto rows = BuildListRows(customers, plListFilterNone);
    // The loop below uses one index for both vectors, so a difference in size has to stop the test
    // here.
    ASSERT_EQ(rows.size(), customers.size());
    bool sawJob = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& e = customers[i];
        EXPECT_EQ(e.objectType, 14);
        ASSERT_EQ(rows[i].size(), 4u);
        EXPECT_EQ(rows[i][0], e.fullName);
        // The indent is three blanks a level, so a job at sublevel 2 has six blanks before its own
        // name. Column 0 keeps the full name without an indent.
        EXPECT_EQ(rows[i][2], std::string(3 * e.sublevel, ' ') + e.name);
        EXPECT_EQ(rows[i][3], e.sublevel == 0 ? "Customer:Job" : "Job");
        sawJob |= e.sublevel > 0;
    }
    // Without at least one job in the generated company, the indent and the "Job" marking would go
    // unchecked.
    EXPECT_TRUE(sawJob);
    // Cells are joined by single tabs, with none after the last cell.
    EXPECT_EQ(JoinRow(rows[0]),
              rows[0][0] + "\t" + rows[0][1] + "\t" + rows[0][2] + "\t" + rows[0][3]);
}

TEST_F(ListComboModelTest, ItemsCarryTheirKindAndTheFilterKeepsKinds) {
    const auto& items = lists_->at(4);
    ASSERT_FALSE(items.empty());
    for (const auto& e : items) {
        EXPECT_TRUE((e.objectType >= 3 && e.objectType <= 12) || e.objectType == 49 ||
                    e.objectType == 61)
            << e.fullName << " " << e.objectType;
        EXPECT_FALSE(e.typeText.empty());
    }
    const auto all = BuildListRows(items, plListFilterNone);
    const auto inventory = BuildListRows(items, plListFilterInventory);
    const auto tax = BuildListRows(items, plListFilterItemSalesTax);
    EXPECT_EQ(all.size(), items.size());
    // Needs at least one item in the company that the inventory filter drops; otherwise a filter
    // that does nothing would pass here.
    EXPECT_LT(inventory.size(), all.size());
    size_t expectedInventory = 0, expectedTax = 0;
    // Each comparison adds 0 or 1. An entry of type 49 raises expectedInventory by one, one of
    // type 12 raises expectedTax by one, and one of type 3 raises neither.
    for (const auto& e : items) {
        expectedInventory += e.objectType == 4 || e.objectType == 49;
        expectedTax += e.objectType == 11 || e.objectType == 12;
    }
    EXPECT_EQ(inventory.size(), expectedInventory);
    EXPECT_EQ(tax.size(), expectedTax);
}

TEST_F(ListComboModelTest, AccountsTermsAndClassesUseTheirColumns) {
    const auto accounts = BuildListRows(lists_->at(1), plListFilterInventory);
    ASSERT_FALSE(accounts.empty());  // the item filter leaves other lists alone
    EXPECT_EQ(accounts[0].size(), 3u);
    EXPECT_FALSE(accounts[0][2].empty());
    for (const auto& e : lists_->at(15)) EXPECT_TRUE(e.objectType == 24 || e.objectType == 25);
    for (const auto& row : BuildListRows(lists_->at(15), 0)) EXPECT_EQ(row.size(), 3u);
    for (const auto& row : BuildListRows(lists_->at(10), 0)) EXPECT_EQ(row.size(), 4u);
    EXPECT_EQ(unknownError_, com::err::kInvalidProcedureCall);
}

// The raw-XML mode reads customers and items through the thread's shared filters and shows
// the same rows the bound lists give; every picker of the thread shares one filter per kind.
TEST_F(ListComboModelTest, RawModeSharesTheThreadsFiltersAndShowsTheListsRows) {
    // A new thread starts with its own Globals(), so its filters begin empty and nothing loaded
    // here reaches other tests.
    std::thread([&] {
        auto connection = Globals().gConn;
        connection->Open("", "Test", 2, *path_);
        // Settings go in before the caller runs Init(), which loads by them. Each picker has its
        // own prompter and shares only the thread's filters.
        auto rawPicker = [](int32_t listId, int32_t filter = plListFilterNone) {
            auto p = std::make_unique<ListComboPresenter>(std::make_shared<RecordingPrompter>());
            p->ListId = listId;
            p->ListFilter = filter;
            p->UseRawXMLInterface = true;
            return p;
        };
        auto customers = rawPicker(5);
        customers->LoadListData(false);
        EXPECT_TRUE(customers->Rows().empty());  // loading fills the filter, not the rows
        customers->Init();
        EXPECT_EQ(customers->Rows(), BuildListRows(lists_->at(5), plListFilterNone));
        // Picking a job and the entry check work on the raw rows.
        int job = -1;
        // There is no break, so the last job row is the one picked. If none is found, job stays -1
        // and the assertion below leaves the thread body.
        for (int r = 0; r < static_cast<int>(customers->Rows().size()); ++r)
            if (customers->Rows()[r][3] == "Job") job = r;
        ASSERT_GE(job, 0);
        customers->RowPicked(job);
        EXPECT_EQ(customers->EditText(), customers->Rows()[job][0]);
        EXPECT_TRUE(customers->ValidateData(true));

        auto tax = rawPicker(4, plListFilterItemSalesTax);
        tax->Init();
        const auto expectedTax = BuildListRows(lists_->at(4), plListFilterItemSalesTax);
        // Two empty results would also compare equal, so the expected rows must hold something
        // first.
        EXPECT_FALSE(expectedTax.empty());
        EXPECT_EQ(tax->Rows(), expectedTax);
        // The inventory filter does not apply in this mode.
        auto inventory = rawPicker(4, plListFilterInventory);
        inventory->Init();
        EXPECT_EQ(inventory->Rows(), BuildListRows(lists_->at(4), plListFilterNone));

        // Other kinds load nothing and the load raises nothing; the filter refuses them.
        auto classes = rawPicker(10);
        EXPECT_NO_THROW(classes->Init());
        EXPECT_TRUE(classes->Rows().empty());
        try {
            // Init() kept this error to itself, so the filter step is called directly to see it.
            classes->PrepareRawFilter();
            ADD_FAILURE() << "no error for list 10";
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.number, 999);
            EXPECT_EQ(e.description, "Raw XML interface does not support specified list.");
        }

        // With the company closed, a second customer picker still finds the thread's rows:
        // its unforced load asks the company nothing.
        connection->Close();
        auto second = rawPicker(5);
        second->Init();
        EXPECT_EQ(second->Rows(), customers->Rows());
        // The connection closing empties the thread's filters for every picker.
        customers->ConnectionClosed();
        EXPECT_TRUE(customers->Rows().empty());
        EXPECT_TRUE(customers->EditText().empty());
        // The company is closed, so a refresh has nothing to load from and the rows stay empty.
        customers->Refresh();
        EXPECT_TRUE(customers->Rows().empty());
        // This picker never got ConnectionClosed() itself. It is empty because the item filter it
        // shares with the earlier pickers was emptied.
        auto third = rawPicker(4);
        third->Init();
        EXPECT_TRUE(third->Rows().empty());
    }).join();
}

TEST(ListColumnLayoutTest, WidthsPerListKind) {
    struct Case {
        int32_t id;
        int columns;
        std::array<float, 4> widths;
        int search;
    };
    // Widths for a total of 4000. List 1 splits it into 2400 and 1600, list 2 into 800 and 3200,
    // and list 9 gives it all to one column. A search column of -1 means there is none.
    const Case cases[] = {{1, 3, {0, 2400, 1600, 0}, 1},  {2, 3, {0, 800, 3200, 0}, -1},
                          {9, 3, {0, 0, 4000, 0}, -1},    {16, 3, {0, 800, 3200, 0}, 1},
                          {5, 4, {0, 0, 2400, 1600}, -1}, {4, 4, {0, 0, 2400, 1600}, -1}};
    for (const auto& c : cases) {
        const auto layout = ColumnLayoutFor(c.id, 4000);
        EXPECT_EQ(layout.columns, c.columns) << c.id;
        // All four slots are compared, so a three-column kind must also leave its fourth width at
        // 0.
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(layout.widths[i], c.widths[i]) << c.id;
        EXPECT_EQ(layout.searchColumn, c.search) << c.id;
    }
}

}  // namespace
}  // namespace corvalin::controls
