/*
 * Checks the identifiers made by NewGuidString and the configuration that CVGlobals shares within
 * a thread. The configuration belongs to the thread and not to the CVGlobals object, so the tests
 * compare pointers across objects and across threads, and fill the shared task list before looking
 * up a name by handle.
 */
#include "engine/config/cv_globals.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "engine/config/cv_config.h"
#include "engine/config/new_guid_string.h"
#include "platform/com/com_error.h"
#include "tests/engine_config/engine_test_env.h"

namespace corvalin::engine {
namespace {

TEST(NewGuidStringTest, ThirtyTwoUpperCaseHexDigitsNeverRepeated) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = NewGuidString();
        ASSERT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
        // Inserting into the set fails for an identifier seen before, which is how a repeat shows.
        EXPECT_TRUE(seen.insert(id).second) << id;
    }
    EXPECT_EQ(CVGlobals().CreateGUID().size(), 32u);
}

TEST(CVGlobalsTest, OneSharedConfigurationPerThread) {
    testing::EngineEnv env;
    CVGlobals globals;
    auto mine = globals.Config();
    EXPECT_EQ(globals.Config(), mine);
    EXPECT_EQ(CVGlobals().Config(), mine);
    EXPECT_EQ(mine->Tasks()->Count(), 0) << "made empty, not loaded";

    mine->SetTraceQRP(true);
    CVConfig other;  // every configuration of the thread shares the per-thread options
    EXPECT_TRUE(other.TraceQRP());

    // Only the address is kept, to be compared and not followed, since the other thread's
    // configuration may be gone by then. Starting theirTrace at true means the false expected
    // below has to come from that thread.
    const CVConfig* theirs = nullptr;
    bool theirTrace = true;
    std::thread([&] {
        auto config = CVGlobals().Config();
        theirs = config.get();
        theirTrace = config->TraceQRP();
        // Clears the state of this thread before it ends; the main thread's configuration is not
        // affected.
        ResetEngineState();
    }).join();
    EXPECT_NE(theirs, mine.get());
    EXPECT_FALSE(theirTrace);
}

TEST(CVGlobalsTest, GetTaskNameByExactHandle) {
    testing::EngineEnv env;
    CVGlobals globals;
    try {
        globals.GetTaskName("ABC");
        FAIL() << "the shared configuration has no tasks yet";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, com::vbObjectError);
        EXPECT_EQ(e.source, "Corvalin:GetTaskName");
        EXPECT_EQ(e.description, "Invalid task handle");
    }
    auto tasks = globals.Config()->Tasks();
    tasks->Add("First")->Handle = "00AB";
    tasks->Add("Second")->Handle = "00CD";
    EXPECT_EQ(globals.GetTaskName("00CD"), "Second");
    // Handles are compared with regard to case.
    EXPECT_THROW(globals.GetTaskName("00cd"), com::ComError);
}

}  // namespace
}  // namespace corvalin::engine
