/*
 * Tests what the first UpdaterState call on a thread does: it makes the log folder under the
 * common data folder and writes update modes into the thread's table catalogue. State and
 * catalogue belong to the thread, so the bodies run on new threads and carry results out in
 * captured variables, read after the join. The environment variable is process-wide, so these
 * threads must not run side by side.
 */
#include "updater/common/updater_state.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "mirror/engine/library_startup.h"
#include "mirror/engine/qb_tables.h"
#include "tests/support/temp_dir.h"

namespace corvalin::updater {
namespace {

// Runs `body` on a thread of its own (so the library starts afresh there) with the common
// data folder pointed at `folder`.
void OnFreshThread(const std::filesystem::path& folder, const std::function<void()>& body) {
    // The value is copied because setenv may invalidate the pointer; afterwards the pointer serves
    // just to tell an unset variable from an empty one.
    const char* saved = std::getenv("CORVALIN_COMMON_DATA");
    const std::string previous = saved ? saved : "";
    setenv("CORVALIN_COMMON_DATA", folder.c_str(), 1);
    std::thread thread(body);
    thread.join();
    if (saved) {
        setenv("CORVALIN_COMMON_DATA", previous.c_str(), 1);
    } else {
        unsetenv("CORVALIN_COMMON_DATA");
    }
}

// Reads the calling thread's catalogue, so call it inside the body, after the start whose marks it
// should see.
int32_t Mark(const char* key) {
    return mirror::ThreadCatalogue()->Item(std::string_view(key))->DBUpdateMode();
}

TEST(UpdaterStartUpTest, MakesTheLogFolderAndMarksTheCatalogue) {
    corvalin::testing::TempDir dir;
    const auto data = dir.path() / "data";
    bool logFolder = false;
    // Starting at -1 tells a mark that was not read from a mark of 0.
    int32_t invoice = -1, bill = -1, itemGroup = -1, customer = -1;
    OnFreshThread(data, [&] {
        UpdaterThreadState& state = UpdaterState();
        logFolder = std::filesystem::is_directory(state.logFolder);
        invoice = Mark("Invoice");
        bill = Mark("Bill");
        customer = Mark("Customer");
        itemGroup = Mark("ItemGroup");
    });
    EXPECT_TRUE(logFolder);
    EXPECT_TRUE(std::filesystem::is_directory(data / "Dravenhollow" / "QRP" / "Logs"));
    EXPECT_EQ(invoice, 3);
    EXPECT_EQ(bill, 1);
    EXPECT_EQ(customer, 3);
    EXPECT_EQ(itemGroup, 0);  // not a table the updater writes
    // A second start over the existing folder changes nothing.
    bool again = false;
    OnFreshThread(data, [&] { again = std::filesystem::is_directory(UpdaterState().logFolder); });
    EXPECT_TRUE(again);
}

TEST(UpdaterStartUpTest, AFolderThatCannotBeMadeDoesNotStopTheLibrary) {
    corvalin::testing::TempDir dir;
    std::ofstream(dir.file("Dravenhollow")) << "a file in the way";
    bool started = false;
    OnFreshThread(dir.path(), [&] {
        UpdaterState();
        started = UpdaterStateIfStarted() != nullptr;
    });
    EXPECT_TRUE(started);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Dravenhollow" / "QRP"));
}

TEST(UpdaterStartUpTest, ACatalogueWithoutATableKeepsTheLaterMarksUnset) {
    corvalin::testing::TempDir dir;
    int32_t account = -1, bill = -1, invoice = -1;
    OnFreshThread(dir.path(), [&] {
        std::shared_ptr<mirror::QBTables> catalogue = mirror::ThreadCatalogue();
        // The catalogue is cut down before UpdaterState starts, since the start is what sets the
        // marks. Account and Bill get 1, the missing BillPayment ends the marking, and Invoice
        // stays 0 without an error reaching the caller.
        catalogue->Clear();
        catalogue->Add("Account", "", 1, 0, {}, false, false, false, false, false);
        catalogue->Add("Bill", "", 23, 0, {}, false, true, true, false, false);
        catalogue->Add("Invoice", "", 36, 0, {}, false, true, true, false, false);
        UpdaterState();
        account = Mark("Account");
        bill = Mark("Bill");
        invoice = Mark("Invoice");
    });
    EXPECT_EQ(account, 1);
    EXPECT_EQ(bill, 1);
    EXPECT_EQ(invoice, 0);  // after the missing "BillPayment"
}

}  // namespace
}  // namespace corvalin::updater
