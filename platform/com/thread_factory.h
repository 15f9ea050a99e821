#pragma once
// The thread-creation component: makes an object by ProgID on a new thread with its own
// apartment and, when started, runs the object's ExecuteBackground there.
//
//   auto factory = std::make_shared<ThreadFactory>();
//   auto worker = factory->createAs<BackWorker>("Corvalin20.BackWorker");
//   workerDone = worker->WorkDone.Connect(...);   // handlers run on this thread
//   worker->SetTaskName(...);                      // safe: the thread is idle until Start
//   factory->Start();                              // returns at once
//   ... pump()/sleepAndPump() here lets the worker's events in ...
//   factory.reset();                               // release (also from inside an event)
//
// The thread keeps its object alive and is detached: releasing the factory (and the
// object) never waits; the thread ends once its queued calls and a running
// ExecuteBackground are done, and releases its reference to the object there. Once
// started, the object's members are called through Invoke/Post, which run on its thread.
//
// Thread safety: a ThreadFactory is used from the thread that made it; the object lives on
// the new thread. Exceptions from ExecuteBackground or a posted call are caught on the
// object's thread, written to stderr and kept (LastError); they never end the process.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/apartment.h"
#include "platform/com/com_error.h"
#include "platform/com/com_object.h"

namespace corvalin::com {

class ThreadFactory {
  public:
    ThreadFactory();
    // Releases the thread: it finishes what is queued and ends. Does not wait.
    ~ThreadFactory();
    ThreadFactory(const ThreadFactory&) = delete;
    ThreadFactory& operator=(const ThreadFactory&) = delete;

    // Starts the thread, creates the object there by ProgID and returns it once made
    // (pumping the caller's apartment meanwhile). Errors of the creation (429 for an
    // unknown ProgID) are raised here and leave no thread behind. One object per factory:
    // a second call raises 5.
    std::shared_ptr<ComObject> create(std::string_view progId);
    template <class T>
    std::shared_ptr<T> createAs(std::string_view progId) {
        auto typed = std::dynamic_pointer_cast<T>(create(progId));
        if (!typed)
            RaiseError(
                err::kTypeMismatch, "ThreadFactory",
                "Object of " + std::string(progId) + " does not have the expected interface");
        return typed;
    }

    // Queues the object's ExecuteBackground on its thread and returns at once. Raises 91
    // before create, 438 when the object is not a BackgroundTask.
    void Start();
    // Runs `call` on the object's thread and returns at once.
    void Post(std::function<void()> call);
    // Runs `call` on the object's thread and waits (pumping this thread's apartment);
    // rethrows its exception. Raises 91 when the thread has ended.
    void Invoke(const std::function<void()>& call);

    std::shared_ptr<ComObject> object() const;
    std::shared_ptr<Apartment> apartment() const;
    // True while the thread runs.
    bool Running() const;
    // The last error caught on the object's thread.
    std::optional<ComError> LastError() const;

    // Threads of all factories of the process that have not ended yet.
    static int ActiveThreads();
    // Waits (real time) until every factory thread has ended; false on time-out. For tests
    // and for an orderly program exit.
    static bool WaitForAllThreads(std::chrono::milliseconds timeout);

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace corvalin::com
