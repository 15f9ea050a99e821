#include "platform/com/apartment.h"

#include <atomic>
#include <exception>
#include <utility>

#include "platform/com/clock.h"
#include "platform/com/com_error.h"

namespace corvalin::com {

struct ApartmentHolder {
    std::shared_ptr<Apartment> apartment;
    ~ApartmentHolder() {
        if (apartment) apartment->Close();
    }
};

namespace {
// Set when the thread's holder is gone, so late users during thread exit get a closed
// apartment instead of touching a destroyed thread_local.
thread_local bool tlHolderGone = false;
}  // namespace

Apartment::Apartment(std::thread::id thread) : thread_(thread) {}

Apartment::~Apartment() = default;

std::shared_ptr<Apartment> Apartment::Current() {
    if (tlHolderGone) {
        std::shared_ptr<Apartment> closed(new Apartment(std::this_thread::get_id()));
        closed->closed_ = true;
        return closed;
    }
    thread_local ApartmentHolder holder;
    struct GoneMarker {
        ~GoneMarker() { tlHolderGone = true; }
    };
    thread_local GoneMarker marker;  // destroyed before holder (constructed after it)
    (void)marker;
    if (!holder.apartment) holder.apartment.reset(new Apartment(std::this_thread::get_id()));
    return holder.apartment;
}

bool Apartment::Post(std::function<void()> call, std::function<void()> dropped) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        queue_.push_back(Entry{std::move(call), std::move(dropped)});
    }
    cv_.notify_all();
    std::lock_guard lock(notifyMutex_);
    if (notify_) notify_();
    return true;
}

void Apartment::SetPostNotifier(std::function<void()> notify) {
    std::lock_guard lock(notifyMutex_);
    notify_ = std::move(notify);
}

bool Apartment::IsClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

size_t Apartment::Pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void Apartment::Wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    cv_.notify_all();
}

void Apartment::Close() {
    std::deque<Entry> left;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        left.swap(queue_);
    }
    cv_.notify_all();
    for (auto& e : left)
        if (e.dropped) e.dropped();
}

bool Apartment::PopOne(Entry& out) {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    out = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

void Apartment::Pump() {
    // Another thread running these calls would break the one-thread rule of their objects.
    if (!IsCurrent())
        RaiseError(err::kInvalidProcedureCall, "Apartment",
                   "Pumped from a thread it does not belong to");
    size_t count;
    {
        std::lock_guard lock(mutex_);
        count = queue_.size();
    }
    for (size_t i = 0; i < count; ++i) {
        Entry e;
        if (!PopOne(e)) break;
        e.call();
    }
}

void Apartment::WaitForWork(std::unique_lock<std::mutex>& lock) {
    // The slice only guards against a wake-up lost to a bug elsewhere; normal wake-ups
    // come from Post and Wake.
    cv_.wait_for(lock, std::chrono::milliseconds(100), [&] { return !queue_.empty() || woken_; });
    woken_ = false;
}

void Apartment::PumpUntil(const std::function<bool()>& done) {
    for (;;) {
        Pump();
        if (done()) return;
        std::unique_lock lock(mutex_);
        if (!queue_.empty()) continue;
        if (woken_) {
            woken_ = false;
            continue;
        }
        lock.unlock();
        if (done()) return;
        lock.lock();
        WaitForWork(lock);
    }
}

void Apartment::SleepAndPump(std::chrono::milliseconds duration, Clock& clock) {
    SleepAndPumpUntil(duration, clock, [] { return false; });
}

bool Apartment::SleepAndPumpUntil(std::chrono::milliseconds duration, Clock& clock,
                                  const std::function<bool()>& done) {
    const auto deadline = clock.Steady() + duration;
    for (;;) {
        Pump();
        if (done()) return true;
        const auto now = clock.Steady();
        if (now >= deadline) return false;
        std::unique_lock lock(mutex_);
        if (!queue_.empty()) continue;
        // A Wake() between the question and the wait is not lost.
        if (woken_) {
            woken_ = false;
            continue;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        clock.WaitOn(cv_, lock, left);
        woken_ = false;
    }
}

bool Apartment::Call(const std::function<void()>& call) {
    if (IsCurrent()) {
        if (IsClosed()) return false;
        call();
        return true;
    }
    struct State {
        std::atomic<bool> finished{false};
        bool ran = false;  // written before `finished`
        std::exception_ptr error;
    };
    auto state = std::make_shared<State>();
    std::shared_ptr<Apartment> caller = Current();
    std::weak_ptr<Apartment> weakCaller = caller;
    const bool posted = Post(
        [state, &call, weakCaller] {
            try {
                call();
            } catch (...) {
                state->error = std::current_exception();
            }
            state->ran = true;
            state->finished = true;
            if (auto c = weakCaller.lock()) c->Wake();
        },
        [state, weakCaller] {
            state->finished = true;
            if (auto c = weakCaller.lock()) c->Wake();
        });
    if (!posted) return false;
    // The posted call refers to `call`, so this frame must outlive it even when another
    // call pumped meanwhile throws: keep waiting, then pass that error on.
    std::exception_ptr pumpError;
    for (;;) {
        try {
            caller->PumpUntil([&] { return state->finished.load(); });
            break;
        } catch (...) {
            if (!pumpError) pumpError = std::current_exception();
        }
    }
    if (pumpError) std::rethrow_exception(pumpError);
    // Take the error over so it is released on this thread, not on the callee's.
    if (std::exception_ptr error = std::exchange(state->error, nullptr))
        std::rethrow_exception(error);
    return state->ran;
}

void pump() {
    Apartment::Current()->Pump();
}

void sleepAndPump(std::chrono::milliseconds duration) {
    auto clock = DefaultClockPtr();
    Apartment::Current()->SleepAndPump(duration, *clock);
}

bool sleepAndPumpUntil(std::chrono::milliseconds duration, const std::function<bool()>& done) {
    auto clock = DefaultClockPtr();
    return Apartment::Current()->SleepAndPumpUntil(duration, *clock, done);
}

}  // namespace corvalin::com
