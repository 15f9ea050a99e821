/*
 * Checks how the service's run state and its flags travel between holders as semaphore counts.
 * SharedData objects set and read them, while clsIPC objects open the same semaphores by name to
 * see or push the raw count. Two holders in one process stand in for two processes, because they
 * share nothing but the semaphores. A count lives only as long as some holder has the semaphore
 * open, so the tests keep a SharedData alive while they look at it.
 */
#include "service/shared_data.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/com/com_error.h"
#include "service/cls_ipc.h"
#include "tests/service/service_test_env.h"

namespace corvalin::service {
namespace {

class SharedDataTest : public ::testing::Test {
  protected:
    testing::ServiceEnv env;

    // The raw count of one of the four semaphores, read through a holder of its own.
    static int32_t Count(const char* name) {
        clsIPC ipc;
        std::string semName = name;
        EXPECT_TRUE(ipc.Initialize(semName, 0, 10, true, false));
        return ipc.QueryCurrentValue();
    }
};

TEST_F(SharedDataTest, FreshStateIsIdleWithNoRequests) {
    SharedData shared;
    EXPECT_EQ(shared.State(), cvStateIdle);
    EXPECT_FALSE(shared.Paused());
    EXPECT_FALSE(shared.ShutDown());
    EXPECT_FALSE(shared.ReadConfig());
}

TEST_F(SharedDataTest, EveryStateChangeIsSeenByAnotherHolder) {
    SharedData writer;
    SharedData reader;  // another process as far as the semaphores can tell
    const CVMgrStateEnum states[] = {cvStateIdle, cvStateRunning, cvStatePaused,
                                     cvStateExecutingTask};
    for (CVMgrStateEnum from : states) {
        // All 16 ordered pairs are tried, a state onto itself included, so the count has to go
        // down as well as up.
        for (CVMgrStateEnum to : states) {
            writer.SetState(from);
            writer.SetState(to);
            EXPECT_EQ(reader.State(), to) << from << " -> " << to;
            EXPECT_EQ(Count("CVMon2State"), int32_t(to));
        }
    }
    // The loops end on cvStateExecutingTask, so reading idle here shows that the 7 cleared the
    // count and did not leave the old state standing.
    writer.SetState(static_cast<CVMgrStateEnum>(7));
    EXPECT_EQ(reader.State(), cvStateIdle) << "a value outside 1-3 leaves 0";
}

// A reader never sees a state nobody set: running and paused in turn are read as running
// or paused only, never as idle (which a waiting Pause would take for a stopped scheduler).
TEST_F(SharedDataTest, AReaderSeesOnlyStatesThatWereSet) {
    SharedData writer;
    // Set before the reader starts: a fresh state is idle and would be counted as a stray.
    writer.SetState(cvStateRunning);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, strays{0};
    std::thread reader([&] {
        SharedData shared;  // another holder, as another process
        while (!done) {
            const CVMgrStateEnum state = shared.State();
            ++reads;
            if (state != cvStateRunning && state != cvStatePaused) ++strays;
        }
    });
    for (int i = 0; i < 3000; ++i) {
        writer.SetState(cvStatePaused);
        writer.SetState(cvStateRunning);
    }
    done = true;
    reader.join();
    // Without at least one read, zero strays would prove nothing.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(strays, 0) << "of " << reads << " reads";
}

TEST_F(SharedDataTest, FlagsCountAtMostOneAndClearFromAnyCount) {
    SharedData shared;
    shared.SetPaused(true);
    shared.SetPaused(true);
    EXPECT_EQ(Count("CVMon2Paused"), 1);
    EXPECT_TRUE(shared.Paused());

    clsIPC raw;
    std::string name = "CVMon2ShutDown";
    ASSERT_TRUE(raw.Initialize(name, 0, 10, true, false));
    int32_t previous = 0;
    // Setting a flag twice leaves 1, so a count of 3 has to be made on the raw semaphore. Clearing
    // must then take it from 3 to 0, not one step down to 2, which would still read as True.
    ASSERT_TRUE(raw.Increment(3, previous));
    EXPECT_TRUE(shared.ShutDown()) << "any count above 0 is True";
    shared.SetShutDown(false);
    EXPECT_EQ(raw.QueryCurrentValue(), 0);

    shared.SetReadConfig(true);
    SharedData other;
    EXPECT_TRUE(other.ReadConfig());
    other.SetReadConfig(false);
    EXPECT_FALSE(shared.ReadConfig());
}

TEST_F(SharedDataTest, StateCountAboveThreeIsRefused) {
    SharedData shared;
    clsIPC raw;
    std::string name = "CVMon2State";
    ASSERT_TRUE(raw.Initialize(name, 0, 10, true, false));
    int32_t previous = 0;
    // 4 is the first count past the highest state and still fits the maximum of 10, so the
    // semaphore takes it and the refusal has to come from State.
    ASSERT_TRUE(raw.Increment(4, previous));
    try {
        shared.State();
        FAIL() << "a count of 4 was read as a state";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, int32_t(0x80040000));
        EXPECT_EQ(e.source, "CVManager");
        EXPECT_EQ(e.description, "Invalid semaphor state");
    }
}

// A semaphore that cannot be opened fails with the system's own text, and why goes into the
// log beside it.
TEST_F(SharedDataTest, ASemaphoreThatCannotBeOpenedIsRefusedWithItsReasonInTheLog) {
    const std::string file =
        os::NamedSemaphore::FilePathFor(kStateSemaphore, os::SemaphoreScope::Global);
    // The file is planted before any SharedData exists. Its mode is set separately because the
    // umask may strip write bits when a file is created.
    std::ofstream(file) << "x";
    std::filesystem::permissions(file, std::filesystem::perms(0666));
    try {
        SharedData().State();
        FAIL() << "a file others may write was used";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.description, std::string("Can't initialize semaphore: ") + kStateSemaphore);
    }
    EXPECT_NE(env.LogText().find(std::string("Semaphore ") + kStateSemaphore +
                                 ": the semaphore belongs to another user"),
              std::string::npos)
        << env.LogText();
}

TEST_F(SharedDataTest, ValuesLastOnlyWhileSomeoneHoldsThem) {
    {
        // This is the only holder, so both semaphores lose their values at the closing brace.
        SharedData shared;
        shared.SetState(cvStatePaused);
        shared.SetShutDown(true);
    }
    SharedData later;
    EXPECT_EQ(later.State(), cvStateIdle);
    EXPECT_FALSE(later.ShutDown());
}

TEST_F(SharedDataTest, ReinitialisingKeepsAValueOnlyThisHolderKeeps) {
    clsIPC ipc;
    std::string name = "CVMon2Lonely";
    ASSERT_TRUE(ipc.Initialize(name, 0, 10, true, true));
    int32_t previous = 0;
    ASSERT_TRUE(ipc.Increment(2, previous));
    // The same object opens the semaphore again while nobody else holds it. If the old holding
    // were dropped before the new one was taken, the count would fall back to 0.
    ASSERT_TRUE(ipc.Initialize(name, 0, 10, true, true));
    EXPECT_EQ(ipc.QueryCurrentValue(), 2);
}

TEST_F(SharedDataTest, IpcNamesMaximumsAndProtection) {
    clsIPC creator;
    std::string name = "Global\\CVMon2\\Probe";
    // The backslashes go first, giving GlobalCVMon2Probe, and then the global prefix is put in
    // front, giving Global\GlobalCVMon2Probe. The negative initial count of -4 becomes 0.
    ASSERT_TRUE(creator.Initialize(name, -4, 10, true, true));
    EXPECT_EQ(name, "GlobalCVMon2Probe") << "the caller's name loses its backslashes";
    EXPECT_EQ(creator.QueryName(), "Global\\GlobalCVMon2Probe");
    EXPECT_EQ(creator.SemInitialCount(), 0);
    EXPECT_TRUE(creator.IsSemGlobal());

    clsIPC second;
    // The semaphore exists already, so its maximum of 10 stands and the 3 asked for here is
    // ignored.
    ASSERT_TRUE(second.Initialize(name, 0, 3, true, false));
    EXPECT_EQ(second.QueryMaxValue(), 10);
    EXPECT_EQ(second.SemMaxCount(), 10);
    EXPECT_EQ(second.QueryHandleCount(), 2);
    EXPECT_TRUE(second.IsSemaphore("Global\\CVMon2\\Probe", true));
    EXPECT_FALSE(second.IsSemaphore("GlobalCVMon2Probe", false));

    EXPECT_TRUE(creator.SemaphoreSecurityEnabled());
    creator.CloseSemaphore(false);
    EXPECT_NE(creator.SemaphoreHandle(), 0) << "a protected holding stays";
    creator.CloseSemaphore(true);
    EXPECT_EQ(creator.SemaphoreHandle(), 0);
    // -1 tells a closed holder from a semaphore whose count really is 0.
    EXPECT_EQ(creator.QueryCurrentValue(), -1);
    EXPECT_EQ(creator.QueryName(), "");
    int32_t previous = 0;
    EXPECT_FALSE(creator.Increment(1, previous));
    EXPECT_FALSE(creator.Decrement());
    EXPECT_EQ(second.QueryHandleCount(), 1);

    // The last name is two backslashes, which leaves nothing once they are stripped.
    for (std::string blank : {std::string(), std::string("   "), std::string("\\\\")}) {
        clsIPC ipc;
        EXPECT_FALSE(ipc.Initialize(blank, 0, 10, true, true)) << "'" << blank << "'";
    }
}

}  // namespace
}  // namespace corvalin::service
