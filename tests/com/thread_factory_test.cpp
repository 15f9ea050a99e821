/*
 * Runs objects on threads made by ThreadFactory and checks where they are built, run and freed,
 * which thread handles their events, and how errors and thread ends reach the caller. The usual
 * path is to create the worker, connect handlers, call Start, then pump the test thread's
 * apartment until a handler sets a flag. Handlers are connected before Start because the worker
 * raises events as soon as it runs. The closing tests cover ModuleState, which keeps one state
 * object per thread.
 */
#include "platform/com/thread_factory.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/com/module_state.h"
#include "platform/com/object_registry.h"
#include "tests/com/test_objects.h"
#include "tests/com/within_seconds.h"

namespace corvalin::com {
namespace {

using namespace std::chrono_literals;
using testing::CountingWorker;

// Registration goes to one registry instance, so tests sharing a process register the same names
// again before each test. The wait in TearDown keeps a thread left by one test from changing
// CountingWorker's static counters during the next.
class ThreadFactoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ObjectRegistry::Instance().Register<CountingWorker>("Test.CountingWorker");
        ObjectRegistry::Instance().Register<testing::PlainObject>("Test.Plain");
    }
    void TearDown() override { EXPECT_TRUE(ThreadFactory::WaitForAllThreads(10s)); }
};

TEST_F(ThreadFactoryTest, RunsExecuteBackgroundOnItsOwnThreadAndDeliversEvents) {
    WithinSeconds(20, [] {
        auto factory = std::make_shared<ThreadFactory>();
        // The name is registered as "Test.CountingWorker", so this spelling also checks that
        // lookup ignores case.
        auto worker = factory->createAs<CountingWorker>("test.countingworker");
        EXPECT_NE(worker->madeOn, std::this_thread::get_id());
        std::vector<std::thread::id> handledOn;
        bool complete = false;
        // Both connections are declared after the locals their handlers capture by reference, so
        // they are destroyed before those locals.
        ScopedConnection p = worker->Progress.Connect(
            [&](int&, bool&) { handledOn.push_back(std::this_thread::get_id()); });
        ScopedConnection c = worker->Complete.Connect([&] { complete = true; });
        worker->steps = 4;  // the thread is idle until Start
        factory->Start();   // returns at once
        // The handlers run on this thread while it pumps. A plain blocking wait here would leave
        // the worker's events undelivered.
        Apartment::Current()->PumpUntil([&] { return complete; });
        EXPECT_EQ(worker->ranOn, worker->madeOn);
        // Complete is raised after the progress loop, so all four progress events have been
        // handled once the flag is set.
        ASSERT_EQ(handledOn.size(), 4u);
        for (auto id : handledOn) EXPECT_EQ(id, std::this_thread::get_id());
        EXPECT_EQ(worker->reached, 4);
    });
}

TEST_F(ThreadFactoryTest, CancelFromTheStartersHandlerStopsTheWorker) {
    WithinSeconds(20, [] {
        auto factory = std::make_shared<ThreadFactory>();
        auto worker = factory->createAs<CountingWorker>("Test.CountingWorker");
        bool complete = false;
        ScopedConnection p = worker->Progress.Connect([&](int& step, bool& cancel) {
            if (step == 2) cancel = true;
        });
        ScopedConnection c = worker->Complete.Connect([&] { complete = true; });
        factory->Start();
        Apartment::Current()->PumpUntil([&] { return complete; });
        // Raise has to wait for the handler, since the worker reads cancel right after it. Step 2
        // returns with cancel set, reached becomes 2, and the loop condition fails before step 3.
        EXPECT_EQ(worker->reached, 2);
        EXPECT_TRUE(worker->canceled);
    });
}

// The handler drops every outside reference while the worker is still inside Complete.Raise. Only
// the shared pointer that ExecuteBackground holds to itself keeps the worker alive for its last
// write, and releasing that pointer frees it on its own thread.
TEST_F(ThreadFactoryTest, WorkerReleasedInsideItsCompletionEventFinishesCleanly) {
    WithinSeconds(20, [] {
        struct Tracker {
            std::shared_ptr<ThreadFactory> factory;
            std::shared_ptr<CountingWorker> worker;
            ScopedConnection complete;
            bool busy = false;
            void Release() {  // as the tracker's ReleaseWorker: all references dropped
                // This disconnects the very connection whose handler is running, so the signal has
                // to cope with that during a raise.
                complete.Disconnect();
                worker.reset();
                factory.reset();
                busy = false;
            }
        } tracker;
        tracker.factory = std::make_shared<ThreadFactory>();
        tracker.worker = tracker.factory->createAs<CountingWorker>("Test.CountingWorker");
        // A weak pointer observes the worker without becoming another owner.
        std::weak_ptr<CountingWorker> watch = tracker.worker;
        tracker.complete = tracker.worker->Complete.Connect([&] { tracker.Release(); });
        tracker.busy = true;
        tracker.factory->Start();
        Apartment::Current()->PumpUntil([&] { return !tracker.busy; });
        // The pump may end before the worker has left ExecuteBackground, so the checks on its
        // destruction have to wait for the thread.
        EXPECT_TRUE(ThreadFactory::WaitForAllThreads(10s));
        EXPECT_TRUE(watch.expired());
        EXPECT_TRUE(CountingWorker::destroyedOnMadeThread);  // freed on its own thread
        // The counter covers every CountingWorker in the process, so workers of earlier tests must
        // be gone too.
        EXPECT_EQ(CountingWorker::alive, 0);
    });
}

TEST_F(ThreadFactoryTest, EventToAStarterThatHasEndedReturns) {
    WithinSeconds(20, [] {
        std::shared_ptr<ThreadFactory> factory;
        std::shared_ptr<CountingWorker> worker;
        std::atomic<int> handled{0};
        std::thread starter([&] {
            factory = std::make_shared<ThreadFactory>();
            worker = factory->createAs<CountingWorker>("Test.CountingWorker");
            // The handler is connected on the starter thread and so belongs to it, not to the
            // thread that later calls Start.
            worker->Progress.Connect([&](int&, bool&) { ++handled; });
        });
        starter.join();  // the handlers' thread is gone before the worker runs
        std::weak_ptr<CountingWorker> watch = worker;
        factory->Start();
        factory.reset();
        worker.reset();
        EXPECT_TRUE(ThreadFactory::WaitForAllThreads(10s));
        // With the default of ten steps, each Raise has to return without running the handler on
        // the worker or on this thread.
        EXPECT_EQ(handled, 0);
        EXPECT_TRUE(watch.expired());
    });
}

TEST_F(ThreadFactoryTest, InvokeRunsOnTheObjectsThread) {
    WithinSeconds(20, [] {
        ThreadFactory factory;
        auto worker = factory.createAs<CountingWorker>("Test.CountingWorker");
        std::thread::id on;
        // The result is read on the next line, so Invoke must not return before the function has
        // run.
        factory.Invoke([&] { on = std::this_thread::get_id(); });
        EXPECT_EQ(on, worker->madeOn);
        // An error thrown on the object's thread is rethrown to the caller, and the thread
        // survives it.
        EXPECT_THROW(factory.Invoke([] { RaiseError(err::kTypeMismatch); }), ComError);
        EXPECT_TRUE(factory.Running());
    });
}

TEST_F(ThreadFactoryTest, ErrorsOfCreateAndStart) {
    WithinSeconds(20, [] {
        ThreadFactory unknown;
        // A try block is used instead of EXPECT_THROW because the error's number and text are
        // checked as well.
        try {
            unknown.create("Test.NoSuchClass");
            ADD_FAILURE();
        } catch (const ComError& e) {
            EXPECT_EQ(e.number, err::kCannotCreateObject);
            EXPECT_NE(e.description.find("Test.NoSuchClass"), std::string::npos);
        }
        ThreadFactory notStarted;
        EXPECT_THROW(notStarted.Start(), ComError);
        ThreadFactory plain;
        plain.create("Test.Plain");
        try {
            plain.Start();  // not a BackgroundTask
            ADD_FAILURE();
        } catch (const ComError& e) {
            EXPECT_EQ(e.number, 438);
        }
        // The failed Start leaves the object in place, so the factory is still occupied.
        EXPECT_THROW(plain.create("Test.Plain"), ComError);  // one object per thread
        EXPECT_THROW(plain.createAs<CountingWorker>("Test.Plain"), ComError);
    });
}

TEST_F(ThreadFactoryTest, ExceptionInExecuteBackgroundIsKeptNotFatal) {
    struct Failing : ComObject, BackgroundTask {
        void ExecuteBackground() override { RaiseError(ObjectError(42), "Failing", "broken"); }
    };
    ObjectRegistry::Instance().Register<Failing>("Test.Failing");
    WithinSeconds(20, [] {
        ThreadFactory factory;
        factory.create("Test.Failing");
        factory.Start();
        factory.Invoke([] {});  // runs after ExecuteBackground on the same queue
        // Start itself does not throw for a failing run. The assertion stops the test before an
        // empty LastError is dereferenced.
        ASSERT_TRUE(factory.LastError().has_value());
        EXPECT_EQ(factory.LastError()->number, ObjectError(42));
    });
}

// A library's per-thread state whose end takes a while (closing files, connections).
struct SlowToEndState {
    // The delay opens a window of 50 ms. If a thread counted as ended before its per-thread state
    // was destroyed, the wait would return inside that window and find the flag still false.
    ~SlowToEndState() {
        std::this_thread::sleep_for(50ms);
        ended = true;
    }
    static inline std::atomic<bool> ended{false};
};

TEST_F(ThreadFactoryTest, ThreadCountsAsEndedOnlyAfterItsPerThreadState) {
    struct UsesState : ComObject {
        // The constructor runs on the factory's thread, so the state belongs to that thread and is
        // destroyed with it.
        UsesState() { ModuleState<SlowToEndState>::Get(); }
    };
    ObjectRegistry::Instance().Register<UsesState>("Test.UsesState");
    WithinSeconds(20, [] {
        SlowToEndState::ended = false;
        {
            // The factory goes out of scope without a Start, and its thread has to end from that
            // alone.
            ThreadFactory factory;
            factory.create("Test.UsesState");
        }
        EXPECT_TRUE(ThreadFactory::WaitForAllThreads(10s));
        EXPECT_TRUE(SlowToEndState::ended);
    });
}

struct CountingState {
    CountingState() { ++built; }
    static inline std::atomic<int> built{0};
    int value = 0;
};

TEST(ModuleStateTest, OneStatePerThreadBuiltOnFirstUse) {
    CountingState::built = 0;
    // Peek reports the state without building it, whereas Get builds it on first use.
    EXPECT_EQ(ModuleState<CountingState>::Peek(), nullptr);
    ModuleState<CountingState>::Get().value = 5;
    EXPECT_EQ(ModuleState<CountingState>::Get().value, 5);
    EXPECT_EQ(CountingState::built, 1);
    std::thread([] {
        // The value is 0 rather than 5 because this thread gets its own state, which also raises
        // the build count to 2.
        EXPECT_EQ(ModuleState<CountingState>::Get().value, 0);  // a fresh state here
    }).join();
    EXPECT_EQ(CountingState::built, 2);
    ModuleState<CountingState>::Reset();
    EXPECT_EQ(ModuleState<CountingState>::Peek(), nullptr);
}

struct SelfAsking {
    // Asks for the state while the first Get is still constructing it. Without a check this would
    // recurse without end.
    SelfAsking() { ModuleState<SelfAsking>::Get(); }
};

TEST(ModuleStateTest, StartUpAskingForItselfIsAnError) {
    EXPECT_THROW(ModuleState<SelfAsking>::Get(), ComError);
    // The failed construction must not leave a half-built state behind.
    EXPECT_EQ(ModuleState<SelfAsking>::Peek(), nullptr);
}

}  // namespace
}  // namespace corvalin::com
