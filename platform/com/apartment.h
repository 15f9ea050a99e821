#pragma once
// Apartments: every thread that owns objects has one, made on first use. An apartment is
// a queue of calls posted from other threads; the owning thread runs them when it pumps
// (pump(), sleepAndPump(), or while it waits in Apartment::Call). This is how calls and
// events cross threads: a call into another thread's object is posted to that thread's
// apartment and the caller waits, pumping its own queue meanwhile, so two threads that
// call each other never deadlock and by-reference arguments come back before the call
// returns.
//
// Ownership: Apartment::Current() hands out shared_ptrs; other threads may keep them. When
// the thread ends its apartment closes: calls still queued are dropped and their callers
// released, later posts are refused. All members are thread-safe unless they say
// "own thread only".
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace corvalin::com {

class Clock;

class Apartment : public std::enable_shared_from_this<Apartment> {
  public:
    // The calling thread's apartment, made on first use.
    static std::shared_ptr<Apartment> Current();

    // Queues `call` to run on this apartment's thread. Returns false, without running
    // anything, when the apartment is closed. `dropped` (optional) runs, on the closing
    // thread, for a call that was queued but never ran because the thread ended.
    bool Post(std::function<void()> call, std::function<void()> dropped = {});

    // Runs `call` on this apartment's thread and returns when it has run: at once when
    // called on that thread, else posted while the calling thread keeps pumping its own
    // apartment. An exception thrown by `call` is rethrown here. Returns false when the
    // call could not run because this apartment is (or became) closed.
    bool Call(const std::function<void()>& call);

    // Own thread only: runs the calls queued at the time of the call (calls posted meanwhile
    // wait for the next pump; a nested pump inside a call takes the following ones).
    void Pump();
    // Own thread only: pumps until `done()` is true, waiting for posted calls in between.
    // No time limit; `done` is re-checked after every pump and every Wake().
    void PumpUntil(const std::function<bool()>& done);
    // Own thread only: pumps and waits for posted calls until `duration` of `clock` time
    // has passed.
    void SleepAndPump(std::chrono::milliseconds duration, Clock& clock);
    // As SleepAndPump, ending as soon as `done()` is true (asked after every pump and every
    // Wake()); whether it is.
    bool SleepAndPumpUntil(std::chrono::milliseconds duration, Clock& clock,
                           const std::function<bool()>& done);

    // Wakes the owning thread when it waits in PumpUntil/SleepAndPump (any thread).
    void Wake();

    // Runs `notify` on the posting thread after every call posted here, so a thread that
    // drains this apartment from an event loop of its own (a window thread) is woken at once
    // instead of finding the call at its next poll. One per apartment; null removes it, and
    // once that returns no earlier notify is still running. `notify` must not post here.
    void SetPostNotifier(std::function<void()> notify);

    bool IsCurrent() const { return std::this_thread::get_id() == thread_; }
    bool IsClosed() const;
    std::thread::id ThreadId() const { return thread_; }
    // Calls queued and not yet run (for tests and diagnostics).
    size_t Pending() const;

    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    ~Apartment();

  private:
    struct Entry {
        std::function<void()> call;
        std::function<void()> dropped;
    };
    friend struct ApartmentHolder;
    explicit Apartment(std::thread::id thread);
    void Close();
    bool PopOne(Entry& out);
    void WaitForWork(std::unique_lock<std::mutex>& lock);

    const std::thread::id thread_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Entry> queue_;  // guarded by mutex_
    bool closed_ = false;      // guarded by mutex_
    bool woken_ = false;       // guarded by mutex_
    std::mutex notifyMutex_;
    std::function<void()> notify_;  // guarded by notifyMutex_
};

// The calling thread's apartment: run its queued calls (DoEvents).
void pump();
// Sleep for `duration` of the default clock, running queued calls as they arrive.
void sleepAndPump(std::chrono::milliseconds duration);
// The same, ending as soon as `done()` is true (after a queued call, or a Wake() of this
// thread's apartment from another thread); whether it is.
bool sleepAndPumpUntil(std::chrono::milliseconds duration, const std::function<bool()>& done);

}  // namespace corvalin::com
