// Several processes read one company file while another changes it: no errors, no torn
// records, counts and iterator loads stay whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "platform/company/testing/store_test_changer.h"
#include "tests/company/company_test_support.h"
#include "tests/support/temp_dir.h"

namespace corvalin::company {
namespace {

// Runs in a child process: returns 0 when every answer was whole and consistent.
int Reader(const std::string& path, const std::string& watchedId, int expectedCount) {
    // Each kind of failure has its own code, since the exit status is all the parent sees of a
    // child. Exceptions end here as 20; they must not run on into the child's copy of the test
    // runner.
    try {
        testing::Session s(path);
        for (int round = 0; round < 25; ++round) {
            pugi::xml_node count = s.Ask(
                "<CustomerQueryRq metaData=\"MetaDataOnly\">"
                "<ActiveStatus>All</ActiveStatus></CustomerQueryRq>");
            // The writer modifies a customer but adds and deletes none, so the count has to stay
            // the same throughout.
            if (count.attribute("retCount").as_int() != expectedCount) return 10;
            // An iterator load across the writer's changes hands out every customer once.
            std::set<std::string> ids;
            pugi::xml_node r = s.Ask(
                "<CustomerQueryRq metaData=\"MetaDataAndResponseData\" "
                "iterator=\"Start\"><MaxReturned>9</MaxReturned>"
                "<ActiveStatus>All</ActiveStatus><OwnerID>0</OwnerID>"
                "</CustomerQueryRq>");
            std::string iterator = r.attribute("iteratorID").value();
            for (;;) {
                if (r.attribute("statusCode").as_int() != 0) return 11;
                for (pugi::xml_node c : r.children()) {
                    std::string id = c.child_value("ListID");
                    // A repeated id ends with 12 and a missing one with 14 after the loop;
                    // together they prove that each customer came exactly once.
                    if (!ids.insert(id).second) return 12;
                    if (id == watchedId) {
                        // The writer sets the notes to k, then the city to k: whatever state
                        // is read, the notes are at the city's step or one ahead.
                        std::string city = c.child("BillAddress").child_value("City");
                        std::string note = c.child_value("Notes");
                        // Before the writer's first city change the record still has the city it
                        // came with, and there is no pair to compare.
                        if (city.rfind("City-", 0) == 0) {
                            if (note.rfind("Note-", 0) != 0) return 13;
                            // Both prefixes are five characters long. After the notes of step 7, a
                            // reader sees Note-7 with City-6, which is one ahead; after the city
                            // it sees 7 and 7. Note-6 with City-7 could only come from a mix of
                            // two states.
                            int ci = std::stoi(city.substr(5)), ni = std::stoi(note.substr(5));
                            if (ni != ci && ni != ci + 1) return 13;
                        }
                    }
                }
                // With 20 customers the batches are 9, 9 and 2, and the remaining count goes 11,
                // 2, 0.
                if (r.attribute("iteratorRemainingCount").as_int() == 0) break;
                r = s.Ask(
                    "<CustomerQueryRq metaData=\"MetaDataAndResponseData\" "
                    "iterator=\"Continue\" iteratorID=\"" +
                    iterator +
                    "\"><MaxReturned>9</MaxReturned><OwnerID>0</OwnerID></CustomerQueryRq>");
            }
            if (int(ids.size()) != expectedCount) return 14;
            pugi::xml_node one =
                s.Ask("<CustomerQueryRq><ListID>" + watchedId + "</ListID></CustomerQueryRq>");
            if (one.attribute("statusCode").as_int() != 0) return 15;
        }
        return 0;
    } catch (...) {
        return 20;
    }
}

TEST(TwoProcesses, ReadWhileAnotherProcessWrites) {
    corvalin::testing::TempDir dir;
    std::string path = testing::CopyCompany(dir.path());
    std::string watched;
    int count = 0;
    {
        // This session ends with its block, before the fork, so the children inherit no open
        // session from the parent.
        testing::Session s(path);
        pugi::xml_node all = s.Ask(
            "<CustomerQueryRq><ActiveStatus>All</ActiveStatus>"
            "</CustomerQueryRq>");
        watched = all.first_child().child_value("ListID");
        for (pugi::xml_node c : all.children()) ++count, (void)c;
    }
    // More than one batch of nine is needed, or the iterator would never be continued while the
    // file changes.
    ASSERT_GT(count, 9);

    std::vector<pid_t> children;
    for (int i = 0; i < 3; ++i) {
        pid_t pid = fork();
        ASSERT_NE(pid, -1);
        // _exit leaves without running the destructors and exit handlers copied from the parent.
        // With a normal return the child would destroy its copy of `dir` and go on as a second
        // test runner.
        if (pid == 0) _exit(Reader(path, watched, count));
        children.push_back(pid);
    }
    // This process writes meanwhile: a record changed in one transaction at a time, through
    // a connection of its own.
    {
        // Created after the forks, so that its connection belongs to this process alone.
        StoreTestChanger changer(path);
        for (int k = 0; k < 60; ++k) {
            // Notes first, then the city (the readers check the pair).
            changer.ModifyRecord("Customer", watched, "Notes", "Note-" + std::to_string(k));
            changer.ModifyRecord("Customer", watched, "BillAddress/City",
                                 "City-" + std::to_string(k));
            changer.MoveClock(1);
        }
    }
    for (pid_t pid : children) {
        int status = 0;
        // All the children are waited for before `dir` goes out of scope, as they read the company
        // inside it.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a reader failed with code " << WEXITSTATUS(status);
    }
}

// One processor serves four threads, each with a session ticket of its own, while the main thread
// changes the watched vendor through a separate changer.
TEST(TwoProcesses, ThreadsShareOneProcessorWhileTheFileChanges) {
    corvalin::testing::TempDir dir;
    std::string path = testing::CopyCompany(dir.path());
    RequestProcessor rp;
    rp.OpenConnection("", "threads");
    std::string watched;
    {
        std::string t = rp.BeginSession(path, kFileOpenDoNotCare);
        pugi::xml_document d;
        d.load_string(rp.ProcessRequest(t, testing::Envelope("<VendorQueryRq><MaxReturned>1"
                                                             "</MaxReturned></VendorQueryRq>"))
                          .c_str());
        // The path goes from the message set to its first response and then to the first record in
        // it.
        watched =
            d.child("QBXML").child("QBXMLMsgsRs").first_child().first_child().child_value("ListID");
        rp.EndSession(t);
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        // The lambda captures by reference, so rp, path, watched and failures must outlive the
        // threads; the joins below see to that.
        readers.emplace_back([&] {
            try {
                std::string t = rp.BeginSession(path, kFileOpenDoNotCare);
                for (int k = 0; k < 30; ++k) {
                    pugi::xml_document d;
                    // Two requests go in one message, a lookup of the vendor being changed and a
                    // count of invoices, and both must answer with status 0 each time.
                    std::string r = rp.ProcessRequest(
                        t, testing::Envelope("<VendorQueryRq><ListID>" + watched +
                                             "</ListID></VendorQueryRq><InvoiceQueryRq "
                                             "metaData=\"MetaDataOnly\"/>"));
                    if (!d.load_string(r.c_str())) ++failures;
                    for (pugi::xml_node rs : d.child("QBXML").child("QBXMLMsgsRs").children()) {
                        if (rs.attribute("statusCode").as_int() != 0) ++failures;
                    }
                }
                rp.EndSession(t);
            } catch (...) {
                // An exception leaving a thread's function would end the whole process, so it is
                // counted as a failure instead.
                ++failures;
            }
        });
    }
    StoreTestChanger changer(path);
    for (int k = 0; k < 30; ++k) {
        changer.ModifyRecord("Vendor", watched, "Notes", "Change " + std::to_string(k));
    }
    // The joins come before the count is read and before the connection closes, since a reader may
    // still be sending requests until then.
    for (auto& t : readers) t.join();
    EXPECT_EQ(failures.load(), 0);
    rp.CloseConnection();
}

}  // namespace
}  // namespace corvalin::company
