/*
 * Checks the real clock against passing time, and the manual clock in both of its modes: by
 * default a sleep moves the time forward itself, and with auto-advance off it blocks until another
 * thread calls Advance. The last test swaps the process-wide default clock and puts it back.
 */
#include "platform/com/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/com/apartment.h"

namespace corvalin::com {
namespace {

using namespace std::chrono_literals;

TEST(ClockTest, RealClockNowIsCurrentLocalTime) {
    RealClock clock;
    const OleDate now = clock.Now();
    int y, mo, d, h, mi, s;
    now.ToCivil(y, mo, d, h, mi, s);
    EXPECT_GE(y, 2024);
    const auto a = clock.Steady();
    clock.SleepFor(2ms);
    EXPECT_GE(clock.Steady() - a, 2ms);
}

TEST(ClockTest, ManualClockAutoAdvancesOnSleep) {
    ManualClock clock(OleDate::FromCivil(2024, 1, 1));
    const auto start = clock.Steady();
    clock.SleepFor(90s);
    // One sleep moves both readings: the steady time by 90 s and the date from midnight to
    // 00:01:30.
    EXPECT_EQ(clock.Steady() - start, 90s);
    EXPECT_EQ(clock.Now().ToIsoDateTime(), "2024-01-01T00:01:30");
    clock.Advance(std::chrono::hours(24));
    EXPECT_EQ(clock.Now().ToIsoDateTime(), "2024-01-02T00:01:30");
    clock.SetNow(OleDate::FromCivil(2030, 6, 1));
    EXPECT_EQ(clock.Now().ToIsoDate(), "2030-06-01");
    // A loop polling every 100 ms for an hour lands on the hour exactly.
    for (int i = 0; i < 36000; ++i) clock.SleepFor(100ms);
    // 36,000 sleeps of 0.1 s make 3,600 s. The comparison is exact, so rounding errors that add up
    // from step to step would show.
    EXPECT_EQ(clock.Now(), OleDate::FromCivil(2030, 6, 1, 1, 0, 0));
}

TEST(ClockTest, ManualClockBlockingSleepWaitsForAdvance) {
    ManualClock clock;
    clock.SetAutoAdvance(false);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        clock.SleepFor(10s);
        woke = true;
    });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.Advance(9s);
    // Real time, to give a sleeper woken too early the chance to set its flag. After 9 of the 10
    // seconds it must still be blocked, and the last second releases it.
    std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(woke);
    clock.Advance(1s);
    sleeper.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(clock.Sleepers(), 0);
}

TEST(ClockTest, ManualClockBlockingSleepAndPumpWaitsForAdvance) {
    ManualClock clock;
    clock.SetAutoAdvance(false);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        Apartment::Current()->SleepAndPump(10s, clock);
        woke = true;
    });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_FALSE(woke);
    clock.Advance(10s);
    sleeper.join();
    EXPECT_TRUE(woke);
}

TEST(ClockTest, DefaultClockCanBeReplaced) {
    auto manual = std::make_shared<ManualClock>(OleDate::FromCivil(2001, 2, 3));
    SetDefaultClock(manual);
    EXPECT_EQ(DefaultClock().Now().ToIsoDate(), "2001-02-03");
    // Null brings back a clock other than the manual one, so the date is no longer 2001-02-03.
    SetDefaultClock(nullptr);
    EXPECT_NE(DefaultClock().Now().ToIsoDate(), "2001-02-03");
}

}  // namespace
}  // namespace corvalin::com
