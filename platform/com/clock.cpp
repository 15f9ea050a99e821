#include "platform/com/clock.h"

#include <ctime>
#include <thread>
#include <vector>

namespace corvalin::com {

void Clock::WaitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   std::chrono::milliseconds duration) {
    cv.wait_for(lock, duration);
}

OleDate RealClock::Now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    return OleDate::FromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                              local.tm_min, local.tm_sec)
        .AddSeconds(static_cast<double>(ms.count()) / 1000.0);
}

std::chrono::steady_clock::time_point RealClock::Steady() {
    return std::chrono::steady_clock::now();
}

void RealClock::SleepFor(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

ManualClock::ManualClock(OleDate start) : now_(start) {}

OleDate ManualClock::Now() {
    std::lock_guard lock(mutex_);
    // One addition from the last set time, so many small steps do not pile up rounding.
    return now_.AddSeconds(std::chrono::duration<double>(sinceNow_).count());
}

std::chrono::steady_clock::time_point ManualClock::Steady() {
    std::lock_guard lock(mutex_);
    return std::chrono::steady_clock::time_point(elapsed_);
}

void ManualClock::Advance(std::chrono::milliseconds duration) {
    {
        std::lock_guard lock(mutex_);
        elapsed_ += duration;
        sinceNow_ += duration;
    }
    changed_.notify_all();
}

void ManualClock::SetNow(OleDate now) {
    {
        std::lock_guard lock(mutex_);
        now_ = now;
        sinceNow_ = {};
    }
    changed_.notify_all();
}

void ManualClock::SetAutoAdvance(bool on) {
    {
        std::lock_guard lock(mutex_);
        autoAdvance_ = on;
    }
    changed_.notify_all();
}

void ManualClock::SleepFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    if (autoAdvance_) {
        lock.unlock();
        Advance(duration);
        return;
    }
    const auto deadline = elapsed_ + duration;
    ++sleepers_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return autoAdvance_ || elapsed_ >= deadline; });
    --sleepers_;
}

void ManualClock::WaitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         std::chrono::milliseconds duration) {
    bool autoAdvance;
    {
        std::lock_guard guard(mutex_);
        autoAdvance = autoAdvance_;
        if (!autoAdvance) ++sleepers_;
    }
    if (autoAdvance) {
        // Give a notifier a moment, then let the time pass.
        cv.wait_for(lock, std::chrono::microseconds(200));
        Advance(duration);
        return;
    }
    // Counted as a sleeper, so a test can see a thread reach sleepAndPump as it sees one
    // reach SleepFor.
    changed_.notify_all();
    cv.wait_for(lock, std::min<std::chrono::milliseconds>(duration, std::chrono::milliseconds(1)));
    std::lock_guard guard(mutex_);
    --sleepers_;
}

int ManualClock::Sleepers() {
    std::lock_guard lock(mutex_);
    return sleepers_;
}

bool ManualClock::WaitForSleepers(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return sleepers_ >= count; });
}

namespace {
// Never destroyed: detached background threads may still ask for the clock while the
// process exits.
std::mutex& ClockMutex() {
    static std::mutex* m = new std::mutex();
    return *m;
}
std::shared_ptr<Clock>& ClockSlot() {
    static auto* clock = new std::shared_ptr<Clock>(std::make_shared<RealClock>());
    return *clock;
}
}  // namespace

Clock& DefaultClock() {
    // Callers that keep the reference across a SetDefaultClock should use DefaultClockPtr.
    std::lock_guard lock(ClockMutex());
    return *ClockSlot();
}

std::shared_ptr<Clock> DefaultClockPtr() {
    std::lock_guard lock(ClockMutex());
    return ClockSlot();
}

void SetDefaultClock(std::shared_ptr<Clock> clock) {
    // Replaced clocks are kept: a thread may still hold the reference DefaultClock() gave.
    static auto* retired = new std::vector<std::shared_ptr<Clock>>();
    std::lock_guard lock(ClockMutex());
    retired->push_back(ClockSlot());
    ClockSlot() = clock ? std::move(clock) : std::make_shared<RealClock>();
}

}  // namespace corvalin::com
