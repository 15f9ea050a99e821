#pragma once
// Small classes for the thread, event and registry tests.
#include <atomic>
#include <string>
#include <thread>

#include "platform/com/com_object.h"
#include "platform/com/signal.h"

namespace corvalin::com::testing {

// A worker like the task worker: progress events with a cancel flag, then completion.
class CountingWorker : public ComObject,
                       public BackgroundTask,
                       public std::enable_shared_from_this<CountingWorker> {
  public:
    CountingWorker() : madeOn(std::this_thread::get_id()) { ++alive; }
    ~CountingWorker() override {
        destroyedOnMadeThread = std::this_thread::get_id() == madeOn;
        --alive;
    }

    void ExecuteBackground() override {
        auto self = shared_from_this();  // keeps working after a handler releases it
        ranOn = std::this_thread::get_id();
        bool cancel = false;
        for (int i = 1; i <= steps && !cancel; ++i) {
            Progress.Raise(i, cancel);
            reached = i;
        }
        canceled = cancel;
        Complete.Raise();
        // Still touches its members after the handler may have dropped every outside
        // reference.
        afterComplete = true;
    }

    Signal<int, bool> Progress;  // step, cancel
    Signal<> Complete;
    int steps = 10;
    std::atomic<int> reached{0};
    std::atomic<bool> canceled{false};
    std::atomic<bool> afterComplete{false};
    std::thread::id madeOn;
    std::thread::id ranOn;

    static inline std::atomic<int> alive{0};
    static inline std::atomic<bool> destroyedOnMadeThread{false};
};

class PlainObject : public ComObject {
  public:
    std::string name = "plain";
};

}  // namespace corvalin::com::testing
