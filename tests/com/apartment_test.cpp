/*
 * Checks the call queue that belongs to each thread: other threads add work with Post or Call, and
 * the owner runs it while it pumps or sleeps. In most tests a second thread hands its Apartment
 * over through a promise, and the test finally releases that thread with a flag and Wake(), or by
 * advancing a manual clock, before joining it. Where a wait must end because of a call and not
 * because of time, the manual clock has auto-advance off.
 */
#include "platform/com/apartment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/com/clock.h"
#include "platform/com/com_error.h"
#include "tests/com/within_seconds.h"

namespace corvalin::com {
namespace {

using namespace std::chrono_literals;

TEST(ApartmentTest, PostedCallsRunWhenTheOwnerPumps) {
    auto here = Apartment::Current();
    EXPECT_EQ(here, Apartment::Current());
    EXPECT_TRUE(here->IsCurrent());
    int ran = 0;
    // Post returns without waiting for the call to run; otherwise this join would never end, since
    // the owner is not pumping yet. Joining first also makes the two checks below free of timing.
    std::thread([&] { here->Post([&] { ++ran; }); }).join();
    EXPECT_EQ(ran, 0);  // nothing runs behind the owner's back
    EXPECT_EQ(here->Pending(), 1u);
    pump();
    EXPECT_EQ(ran, 1);
}

TEST(ApartmentTest, CallWaitsForTheOtherThreadAndReturnsItsChanges) {
    WithinSeconds(20, [] {
        std::promise<std::shared_ptr<Apartment>> made;
        std::atomic<bool> stop{false};
        std::thread owner([&] {
            // Current() gives the Apartment of the calling thread, so the owner itself must fetch
            // it and pass it out.
            made.set_value(Apartment::Current());
            Apartment::Current()->PumpUntil([&] { return stop.load(); });
        });
        auto other = made.get_future().get();
        // Plain variables are enough here, because Call returns only after the other thread has
        // run the lambda.
        std::thread::id ranOn;
        int value = 1;
        EXPECT_TRUE(other->Call([&] {
            ranOn = std::this_thread::get_id();
            value = 2;
        }));
        EXPECT_EQ(ranOn, owner.get_id());
        EXPECT_EQ(value, 2);
        // Errors come back to the caller.
        EXPECT_THROW(other->Call([] { RaiseError(err::kTypeMismatch); }), ComError);
        // The flag is set before the wake, so that the woken owner finds it true. In the other
        // order it could test the old value and go back to waiting, and the join would hang.
        stop = true;
        other->Wake();
        owner.join();
    });
}

TEST(ApartmentTest, CallIntoAFinishedThreadReturnsAtOnce) {
    std::shared_ptr<Apartment> gone;
    // The shared pointer keeps the Apartment object alive after its thread, but the end of the
    // thread closes it. From then on Call and Post return false and drop the lambda.
    std::thread([&] { gone = Apartment::Current(); }).join();
    EXPECT_TRUE(gone->IsClosed());
    bool ran = false;
    EXPECT_FALSE(gone->Call([&] { ran = true; }));
    EXPECT_FALSE(gone->Post([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST(ApartmentTest, CallQueuedWhenTheThreadEndsIsReleased) {
    WithinSeconds(20, [] {
        std::promise<std::shared_ptr<Apartment>> made;
        std::promise<void> callQueued;
        std::thread owner([&] {
            made.set_value(Apartment::Current());
            // Keeps the thread alive, without pumping, until the call is in its queue. Ending
            // earlier would only repeat the case of an already closed Apartment.
            callQueued.get_future().wait();
            // Ends without pumping: the queued call is dropped and its caller let go.
        });
        auto other = made.get_future().get();
        // This thread is about to block in Call, so a third one has to watch the queue and let the
        // owner end.
        std::thread helper([&] {
            while (other->Pending() == 0) std::this_thread::sleep_for(1ms);
            callQueued.set_value();
        });
        bool ran = false;
        EXPECT_FALSE(other->Call([&] { ran = true; }));
        EXPECT_FALSE(ran);
        helper.join();
        owner.join();
    });
}

TEST(ApartmentTest, CallOutlastsAnErrorOfACallPumpedWhileWaiting) {
    WithinSeconds(20, [] {
        std::promise<std::shared_ptr<Apartment>> made;
        std::atomic<bool> stop{false};
        std::thread owner([&] {
            made.set_value(Apartment::Current());
            Apartment::Current()->PumpUntil([&] { return stop.load(); });
        });
        auto other = made.get_future().get();
        auto here = Apartment::Current();
        std::atomic<bool> finished{false};
        bool finishedWhenThrown = false;
        try {
            // The waiting caller pumps its own queue and so runs the throwing call in the middle
            // of its wait. Call must hold that error back until the callee is done, because the
            // callee still uses variables of this frame.
            other->Call([&] {
                // While the caller waits, a call posted to it throws.
                here->Post([] { RaiseError(ObjectError(3), "Posted", "posted call failed"); });
                // Gives the caller time to run the throwing call while the callee is still busy.
                // If Call let the error out at once, finished would still be false in the handler.
                std::this_thread::sleep_for(30ms);
                finished = true;
            });
            ADD_FAILURE();
        } catch (const ComError& e) {
            EXPECT_EQ(e.number, ObjectError(3));
            // Copied at the moment the error arrives; a later look could find the flag true even
            // if Call had returned too early.
            finishedWhenThrown = finished;
        }
        EXPECT_TRUE(finishedWhenThrown);  // the callee never outlives the caller's frame
        stop = true;
        other->Wake();
        owner.join();
    });
}

TEST(ApartmentTest, SleepAndPumpFollowsTheInjectedClock) {
    auto clock = std::make_shared<ManualClock>();
    SetDefaultClock(clock);
    const auto start = clock->Steady();
    const auto realStart = std::chrono::steady_clock::now();
    int ran = 0;
    Apartment::Current()->Post([&] { ++ran; });
    // This form takes no clock and uses the default one, so ten minutes pass on the manual clock
    // while the real time stays under five seconds.
    sleepAndPump(std::chrono::minutes(10));
    EXPECT_EQ(ran, 1);
    EXPECT_GE(clock->Steady() - start, std::chrono::minutes(10));
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 5s);
    // Removes the manual clock again, so that later tests in the same process do not run on it.
    SetDefaultClock(nullptr);
}

TEST(ApartmentTest, SleepAndPumpRunsCallsAsTheyArrive) {
    WithinSeconds(20, [] {
        // The clock stands still until the call has run, so it ran during the sleep.
        ManualClock clock;
        clock.SetAutoAdvance(false);
        std::promise<std::shared_ptr<Apartment>> made;
        std::thread sleeper([&] {
            made.set_value(Apartment::Current());
            Apartment::Current()->SleepAndPump(10s, clock);
        });
        auto there = made.get_future().get();
        // Waits until the other thread is really asleep, so that the call arrives during the sleep
        // and not before it.
        EXPECT_TRUE(clock.WaitForSleepers(1));
        std::promise<void> ran;
        there->Post([&] { ran.set_value(); });
        EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
        clock.Advance(10s);
        sleeper.join();
    });
}

// A wait for a condition ends as soon as it holds: at the call that made it so, or at the
// Wake() of another thread that made it so; the clock stands still meanwhile. Without it the
// wait lasts its time.
TEST(ApartmentTest, SleepAndPumpUntilEndsWhenACallOrAWakeMakesItDone) {
    WithinSeconds(20, [] {
        ManualClock clock;
        clock.SetAutoAdvance(false);
        std::atomic<bool> done{false};
        std::promise<std::shared_ptr<Apartment>> made;
        std::promise<bool> first, second;
        std::thread sleeper([&] {
            made.set_value(Apartment::Current());
            first.set_value(
                Apartment::Current()->SleepAndPumpUntil(10s, clock, [&] { return done.load(); }));
            // Reset before the second wait starts. The test sets the flag again only after
            // WaitForSleepers has seen that wait, so this line cannot wipe out the new value.
            done = false;
            second.set_value(
                Apartment::Current()->SleepAndPumpUntil(10s, clock, [&] { return done.load(); }));
        });
        auto there = made.get_future().get();
        const auto start = clock.Steady();
        EXPECT_TRUE(clock.WaitForSleepers(1));
        there->Post([&] { done = true; });
        EXPECT_TRUE(first.get_future().get());
        EXPECT_TRUE(clock.WaitForSleepers(1));
        // No call is queued this time: the flag changes from outside, and only the wake makes the
        // sleeper test it again.
        done = true;
        there->Wake();
        EXPECT_TRUE(second.get_future().get());
        // The clock has not moved, so neither wait can have ended by running out its 10 seconds.
        EXPECT_EQ(clock.Steady(), start);
        sleeper.join();
        // Runs on a thread of its own, because this one has to advance the clock. The condition
        // never holds, so the wait lasts the full 10 seconds and returns false.
        auto untilTime = std::async(std::launch::async, [&] {
            return Apartment::Current()->SleepAndPumpUntil(10s, clock, [] { return false; });
        });
        EXPECT_TRUE(clock.WaitForSleepers(1));
        clock.Advance(10s);
        EXPECT_FALSE(untilTime.get());
    });
}

}  // namespace
}  // namespace corvalin::com
