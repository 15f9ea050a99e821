/*
 * Tests events whose handlers run on the thread that connected them. A raise on that same thread
 * calls the handler directly; from another thread it is carried to the handler's apartment and
 * waits until the handler has run there or its thread has ended. Arguments go by reference, so
 * what a handler writes reaches the raiser. Tests that could hang run inside WithinSeconds, and
 * PumpingThread supplies a thread that serves such calls.
 */
#include "platform/com/signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/com/com_error.h"
#include "tests/com/within_seconds.h"

namespace corvalin::com {
namespace {

using namespace std::chrono_literals;

// A thread that owns an apartment and pumps it until told to stop.
class PumpingThread {
  public:
    // Apartment::Current() has to be called on the new thread, since it yields the apartment of
    // its caller. Waiting on the future means apartment_ is set before the constructor returns, so
    // Run and Stop can use it at once.
    PumpingThread() {
        std::promise<std::shared_ptr<Apartment>> made;
        auto f = made.get_future();
        thread_ = std::thread([this, &made] {
            made.set_value(Apartment::Current());
            Apartment::Current()->PumpUntil([this] { return stop_.load(); });
        });
        apartment_ = f.get();
    }
    ~PumpingThread() { Stop(); }
    void Stop() {
        // Makes a second Stop harmless, such as the destructor's after an explicit call.
        if (!thread_.joinable()) return;
        // The flag is set before the wake-up. The other way round, the pump could wake, still see
        // false and go back to waiting, and the join would hang.
        stop_ = true;
        apartment_->Wake();
        thread_.join();
    }
    // Runs `f` on the thread and waits.
    void Run(const std::function<void()>& f) { apartment_->Call(f); }
    std::thread::id id() const { return thread_.get_id(); }
    const std::shared_ptr<Apartment>& apartment() const { return apartment_; }

  private:
    std::atomic<bool> stop_{false};
    std::shared_ptr<Apartment> apartment_;
    std::thread thread_;
};

TEST(SignalTest, SameThreadHandlersRunDirectlyInOrder) {
    Signal<std::string, bool> event;
    std::vector<std::string> calls;
    auto a = event.Connect([&](std::string& m, bool&) { calls.push_back("a:" + m); });
    auto b = event.Connect([&](std::string& m, bool& cancel) {
        calls.push_back("b:" + m);
        cancel = true;
        m = "changed";
    });
    std::string message = "hi";
    bool cancel = false;
    event.Raise(message, cancel);  // no pump needed
    EXPECT_EQ(calls, (std::vector<std::string>{"a:hi", "b:hi"}));
    EXPECT_TRUE(cancel);
    EXPECT_EQ(message, "changed");
    a.Disconnect();
    // Raise binds to the caller's variables, while RaiseValues accepts temporaries when the raiser
    // does not need the handlers' changes.
    event.RaiseValues(std::string("x"), false);
    EXPECT_EQ(calls.back(), "b:x");
    EXPECT_EQ(calls.size(), 3u);
}

TEST(SignalTest, CancelFlagSetOnAnotherThreadReachesTheRaiser) {
    WithinSeconds(20, [] {
        PumpingThread subscriber;
        Signal<int, bool> progress;
        std::thread::id handledOn;
        Connection c;
        // Connecting inside Run ties the handler to the subscriber's thread; connecting here would
        // make it run directly on the raiser.
        subscriber.Run([&] {
            c = progress.Connect([&](int& step, bool& cancel) {
                handledOn = std::this_thread::get_id();
                if (step == 3) cancel = true;
            });
        });
        int step = 0;
        bool cancel = false;
        // The handler sets the flag at step 3, so the loop ends there if Raise waits for it. The
        // limit of 100 ends the loop even when the flag gets lost.
        while (!cancel && step < 100) {
            ++step;
            progress.Raise(step, cancel);
        }
        EXPECT_EQ(step, 3);
        EXPECT_EQ(handledOn, subscriber.id());
    });
}

TEST(SignalTest, HandlerErrorReachesTheRaiser) {
    WithinSeconds(20, [] {
        PumpingThread subscriber;
        Signal<> event;
        // The exception is thrown on the subscriber's thread and has to be carried to the raiser
        // with number and description intact. The pump must survive it, as the destructor still
        // needs the thread to stop normally.
        subscriber.Run(
            [&] { event.Connect([] { RaiseError(ObjectError(7), "Handler", "bad"); }); });
        try {
            event.Raise();
            ADD_FAILURE();
        } catch (const ComError& e) {
            EXPECT_EQ(e.number, ObjectError(7));
            EXPECT_EQ(e.description, "bad");
        }
    });
}

TEST(SignalTest, RaiseToAFinishedThreadOrDisconnectedHandlerReturnsAtOnce) {
    WithinSeconds(20, [] {
        Signal<int> event;
        std::atomic<int> calls{0};
        // The join ensures the handler's thread has ended before the raise, so nobody is left to
        // run the handler.
        std::thread([&] { event.Connect([&](int&) { ++calls; }); }).join();  // thread ends
        PumpingThread live;
        Connection c;
        live.Run([&] { c = event.Connect([&](int&) { ++calls; }); });
        c.Disconnect();
        int v = 1;
        event.Raise(v);
        EXPECT_EQ(calls, 0);
        // Zero covers both handlers: the one disconnected by hand and the one whose thread ended.
        EXPECT_EQ(event.ConnectionCount(), 0u);

        // A thread that is alive but does not pump holds the raise until it ends; then the
        // raise returns without running the handler.
        std::promise<void> connected, release;
        std::thread silent([&] {
            event.Connect([&](int&) { ++calls; });
            connected.set_value();
            release.get_future().wait();
        });
        // Without this wait the raise could come before the handler is connected and would return
        // at once, testing nothing.
        connected.get_future().wait();
        std::thread ender([&] {
            std::this_thread::sleep_for(20ms);
            release.set_value();
        });
        event.Raise(v);  // returns once the silent thread has ended
        EXPECT_EQ(calls, 0);
        silent.join();
        ender.join();
    });
}

// Each thread raises 200 times to the other while the other does the same. That works only if a
// thread waiting in Raise keeps serving calls that come in, including nested ones from a handler.
TEST(SignalTest, NoDeadlockWhenTwoThreadsRaiseToEachOther) {
    WithinSeconds(30, [] {
        Signal<int> toA, toB;  // toA is handled on A, toB on B
        std::atomic<int> handledA{0}, handledB{0};
        std::promise<void> aReady, bReady;
        std::atomic<int> finished{0};
        std::promise<void> go;
        std::shared_future<void> start = go.get_future().share();
        auto body = [&](Signal<int>& mine, Signal<int>& theirs, std::atomic<int>& handled,
                        std::promise<void>& ready) {
            mine.Connect([&](int& n) {
                ++handled;
                // A handler that itself calls back into the other thread.
                if (n % 10 == 0) {
                    // The value -1 is not a multiple of 10, so the nested raise is not answered
                    // with another one and the chain stops after one step back.
                    int back = -1;
                    theirs.Raise(back);
                }
            });
            ready.set_value();
            start.wait();
            for (int i = 1; i <= 200; ++i) theirs.Raise(i);
            // Keep serving the other thread until it is done too.
            ++finished;
            Apartment::Current()->PumpUntil([&] { return finished == 2; });
        };
        std::thread a([&] { body(toA, toB, handledA, aReady); });
        std::thread b([&] { body(toB, toA, handledB, bReady); });
        aReady.get_future().wait();
        bReady.get_future().wait();
        go.set_value();
        a.join();
        b.join();
        // Each side handles the 200 direct raises plus 20 nested ones, for n = 10, 20 and so on up
        // to 200; the check asks only for the direct ones.
        EXPECT_GE(handledA, 200);
        EXPECT_GE(handledB, 200);
    });
}

TEST(SignalTest, HandlerMayDisconnectAndConnectDuringARaise) {
    Signal<> event;
    int first = 0, second = 0;
    Connection self;
    // The handler captures the variable, not its value, because the connection it must drop exists
    // only once Connect has returned.
    self = event.Connect([&] {
        ++first;
        self.Disconnect();
        event.Connect([&] { ++second; });
    });
    event.Raise();
    event.Raise();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);  // the handler added during the first raise runs from the next one
}

TEST(SignalTest, HandlerMayDestroyTheRaisingObject) {
    // As when a handler releases the last outside reference to the object raising it.
    struct Source {
        Signal<int> event;
    };
    auto source = std::make_unique<Source>();
    int seen = 0;
    source->event.Connect([&](int& n) {
        seen += n;
        source.reset();
    });
    source->event.Connect([&](int& n) { seen += 10 * n; });  // still called: it was connected
    // The reference is taken beforehand because source is null once the first handler has run.
    // After that the signal is destroyed, so Raise must not touch its members again and the
    // reference must not be used after the call.
    Signal<int>& event = source->event;
    int one = 1;
    event.Raise(one);
    EXPECT_EQ(source, nullptr);
    // The first handler adds 1 and the second 10, so 11 proves that both ran although the first
    // destroyed the signal.
    EXPECT_EQ(seen, 11);
}

TEST(SignalTest, ScopedConnectionDisconnects) {
    Signal<> event;
    int n = 0;
    {
        // The end of the scope is what disconnects here. A plain Connection does not do this:
        // other tests discard the one they get, and their handlers still run.
        ScopedConnection c = event.Connect([&] { ++n; });
        event.Raise();
    }
    event.Raise();
    EXPECT_EQ(n, 1);
}

}  // namespace
}  // namespace corvalin::com
