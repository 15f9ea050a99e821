#include "platform/com/thread_factory.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/com/object_registry.h"

namespace corvalin::com {

namespace {
constexpr const char* kSource = "ThreadFactory";

// Count of live factory threads. Never destroyed: detached threads may still touch it
// while the process exits.
struct ThreadCount {
    std::mutex mutex;
    std::condition_variable cv;
    int threads = 0;  // guarded by mutex
};
ThreadCount& Threads() {
    static ThreadCount* count = new ThreadCount();
    return *count;
}

void CountThreadEnded() {
    std::lock_guard lock(Threads().mutex);
    --Threads().threads;
    Threads().cv.notify_all();
}

struct ThreadExit {
    bool counted = false;
    ~ThreadExit() {
        if (counted) CountThreadEnded();
    }
};
}  // namespace

struct ThreadFactory::Shared {
    mutable std::mutex mutex;
    std::shared_ptr<Apartment> apartment;  // guarded by mutex; set once the thread runs
    std::shared_ptr<ComObject> object;     // guarded by mutex; the thread's own reference
    std::optional<ComError> lastError;     // guarded by mutex
    bool released = false;                 // guarded by mutex
    bool ended = false;                    // guarded by mutex

    void Keep(const ComError& e) {
        std::fprintf(stderr, "Error on a background thread: %s (%d, %s)\n", e.description.c_str(),
                     e.number, e.source.c_str());
        std::lock_guard lock(mutex);
        lastError = e;
    }
    // Runs a posted call with the thread's error rule.
    void Guard(const std::function<void()>& call) {
        try {
            call();
        } catch (const ComError& e) {
            Keep(e);
        } catch (const std::exception& e) {
            Keep(ComError(ObjectError(1), kSource, e.what()));
        } catch (...) {
            Keep(ComError(ObjectError(1), kSource, "Unknown error"));
        }
    }
};

namespace {

void ThreadMain(std::shared_ptr<ThreadFactory::Shared> shared, std::weak_ptr<Apartment> starter) {
    auto apartment = Apartment::Current();
    {
        std::lock_guard lock(shared->mutex);
        shared->apartment = apartment;
    }
    // The creating thread waits in its own apartment for this one to exist.
    if (auto s = starter.lock()) s->Wake();
    // Runs queued calls until the factory is released and nothing is left to do. A call
    // posted to the apartment directly may throw: kept, never the end of the thread.
    for (;;) {
        bool done = false;
        shared->Guard([&] {
            apartment->PumpUntil([&] {
                std::lock_guard lock(shared->mutex);
                return shared->released && apartment->Pending() == 0;
            });
            done = true;
        });
        if (done) break;
    }
    std::shared_ptr<ComObject> object;
    {
        std::lock_guard lock(shared->mutex);
        object.swap(shared->object);
    }
    object.reset();  // the last reference usually: the destructor runs on this thread
    {
        std::lock_guard lock(shared->mutex);
        shared->ended = true;
    }
}

}  // namespace

ThreadFactory::ThreadFactory() : shared_(std::make_shared<Shared>()) {}

ThreadFactory::~ThreadFactory() {
    std::shared_ptr<Apartment> apartment;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->released = true;
        apartment = shared_->apartment;
    }
    if (apartment) apartment->Wake();
}

std::shared_ptr<ComObject> ThreadFactory::create(std::string_view progId) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->apartment)
            RaiseError(err::kInvalidProcedureCall, kSource, "The thread already holds an object");
    }
    // The object is made on the new thread (its library's per-thread start-up runs
    // there); when that fails the thread is let go at once and the error raised here.
    auto shared = shared_;
    auto caller = Apartment::Current();
    {
        std::lock_guard lock(Threads().mutex);
        ++Threads().threads;
    }
    try {
        std::thread([shared, starter = std::weak_ptr<Apartment>(caller)] {
            // The thread's first thread_local, so it is destroyed last: the thread counts as
            // ended only after its apartment and every library's per-thread state are gone.
            thread_local ThreadExit exit;
            exit.counted = true;
            ThreadMain(shared, starter);
        }).detach();
    } catch (...) {
        CountThreadEnded();
        throw;
    }

    // Wait for the apartment of the new thread.
    std::shared_ptr<Apartment> target;
    caller->PumpUntil([&] {
        std::lock_guard lock(shared_->mutex);
        target = shared_->apartment;
        return target != nullptr;
    });
    std::shared_ptr<ComObject> made;
    std::string name(progId);
    try {
        target->Call([&] { made = CreateObject(name); });
    } catch (...) {
        // Let the thread end: nothing lives on it.
        {
            std::lock_guard lock(shared_->mutex);
            shared_->released = true;
        }
        target->Wake();
        shared_ = std::make_shared<Shared>();
        throw;
    }
    std::lock_guard lock(shared_->mutex);
    shared_->object = made;
    return made;
}

void ThreadFactory::Start() {
    std::shared_ptr<ComObject> object;
    std::shared_ptr<Apartment> apartment;
    {
        std::lock_guard lock(shared_->mutex);
        object = shared_->object;
        apartment = shared_->apartment;
    }
    if (!object || !apartment) RaiseError(err::kObjectNotSet, kSource);
    auto task = std::dynamic_pointer_cast<BackgroundTask>(object);
    if (!task) RaiseError(err::kObjectDoesNotSupport, kSource);
    auto shared = shared_;
    // The posted call holds the object, so it runs to its end whatever the caller releases.
    if (!apartment->Post([shared, task] { shared->Guard([&] { task->ExecuteBackground(); }); }))
        RaiseError(err::kObjectNotSet, kSource, "The object's thread has ended");
}

void ThreadFactory::Post(std::function<void()> call) {
    auto a = apartment();
    auto shared = shared_;
    if (!a || !a->Post([shared, call = std::move(call)] { shared->Guard(call); }))
        RaiseError(err::kObjectNotSet, kSource, "The object's thread has ended");
}

void ThreadFactory::Invoke(const std::function<void()>& call) {
    auto a = apartment();
    if (!a || !a->Call(call))
        RaiseError(err::kObjectNotSet, kSource, "The object's thread has ended");
}

std::shared_ptr<ComObject> ThreadFactory::object() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->object;
}

std::shared_ptr<Apartment> ThreadFactory::apartment() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->apartment;
}

bool ThreadFactory::Running() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->apartment && !shared_->ended;
}

std::optional<ComError> ThreadFactory::LastError() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->lastError;
}

int ThreadFactory::ActiveThreads() {
    std::lock_guard lock(Threads().mutex);
    return Threads().threads;
}

bool ThreadFactory::WaitForAllThreads(std::chrono::milliseconds timeout) {
    ThreadCount& count = Threads();
    std::unique_lock lock(count.mutex);
    return count.cv.wait_for(lock, timeout, [&] { return count.threads == 0; });
}

}  // namespace corvalin::com
