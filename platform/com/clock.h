#pragma once
// The one source of time for the system. Every wait (sleeps, polls, retries, watchdogs)
// goes through a Clock so tests can replace real time with a ManualClock and run in
// milliseconds.
//
// Ownership: DefaultClock() is process-wide; SetDefaultClock swaps it (tests). Objects that
// keep a clock hold a shared_ptr. All members are thread-safe.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/com/ole_date.h"

namespace corvalin::com {

class Clock {
  public:
    virtual ~Clock() = default;
    // Local wall-clock time as an OLE date.
    virtual OleDate Now() = 0;
    // Monotonic time for intervals and time-outs.
    virtual std::chrono::steady_clock::time_point Steady() = 0;
    virtual void SleepFor(std::chrono::milliseconds duration) = 0;
    // Waits on `cv` (with `lock` held on entry and exit) until notified or until
    // `duration` of this clock's time has passed. May return early (spuriously): callers
    // loop on their condition and on Steady().
    virtual void WaitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                        std::chrono::milliseconds duration);
};

// The system clock: local time from the operating system's time zone.
class RealClock : public Clock {
  public:
    OleDate Now() override;
    std::chrono::steady_clock::time_point Steady() override;
    void SleepFor(std::chrono::milliseconds duration) override;
};

// Time that moves only when told. Two modes:
//  - auto-advance (default): SleepFor and WaitOn move the clock forward by the requested
//    time and return at once, so loops that sleep run at full speed;
//  - blocking (SetAutoAdvance(false)): SleepFor blocks until another thread Advance()s the
//    clock past its deadline; WaitOn returns after a short real pause so the caller
//    re-checks its condition and the clock.
class ManualClock : public Clock {
  public:
    // Starts at `start` (default 1 January 2024 00:00:00).
    explicit ManualClock(OleDate start = OleDate::FromCivil(2024, 1, 1));

    OleDate Now() override;
    std::chrono::steady_clock::time_point Steady() override;
    void SleepFor(std::chrono::milliseconds duration) override;
    void WaitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                std::chrono::milliseconds duration) override;

    void Advance(std::chrono::milliseconds duration);
    // Sets the wall-clock time (the monotonic time is not moved back).
    void SetNow(OleDate now);
    void SetAutoAdvance(bool on);
    // Threads blocked in SleepFor or waiting in WaitOn (sleepAndPump) right now (blocking
    // mode), for tests that wait for a worker to reach its sleep.
    int Sleepers();
    // Blocks (real time, at most `timeout`) until at least `count` threads sleep.
    bool WaitForSleepers(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    OleDate now_;                                     // as last set
    std::chrono::steady_clock::duration sinceNow_{};  // advanced since then
    std::chrono::steady_clock::duration elapsed_{};
    bool autoAdvance_ = true;
    int sleepers_ = 0;
};

Clock& DefaultClock();
// Replaces the process-wide clock (nullptr restores the real clock). The previous clock
// stays alive while any thread still uses it through a shared_ptr from DefaultClockPtr().
void SetDefaultClock(std::shared_ptr<Clock> clock);
std::shared_ptr<Clock> DefaultClockPtr();

}  // namespace corvalin::com
