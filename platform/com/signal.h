#pragma once
// Events. A Signal<Args...> is an object's outgoing event; handlers connect to it and run
// in the apartment of the thread that connected them:
//  - raised on the handler's own thread: the handler runs directly, inside Raise;
//  - raised on another thread: the call is posted to the handler's apartment and Raise
//    waits, pumping the raiser's own apartment, until the handler has run. Arguments are
//    passed by reference, so a handler's change (a cancel flag) is seen by the raiser when
//    Raise returns.
// A handler that was disconnected, or whose thread has ended, is skipped at once, also
// when this happens while the call waits in its queue. Disconnecting on the handler's own
// thread guarantees the handler never runs afterwards.
// An exception thrown by a handler propagates to the raiser (later handlers do not run).
//
// Thread safety: Connect, Raise and Disconnect may be called from any thread. Raise does
// not touch the Signal after the first handler has been called, so a handler may release
// the object that raised it; the raising object must keep itself alive if it goes on
// after Raise (objects run by ThreadFactory are kept alive by their thread).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/com/apartment.h"

namespace corvalin::com {

namespace detail {
struct SlotBase {
    std::atomic<bool> connected{true};
    std::weak_ptr<Apartment> apartment;
};
}  // namespace detail

// A handle of one handler's connection; copying shares it. Destroying it does not
// disconnect (use ScopedConnection for that).
class Connection {
  public:
    Connection() = default;
    explicit Connection(std::shared_ptr<detail::SlotBase> slot) : slot_(std::move(slot)) {}
    void Disconnect() {
        if (slot_) slot_->connected = false;
    }
    bool Connected() const { return slot_ && slot_->connected; }

  private:
    std::shared_ptr<detail::SlotBase> slot_;
};

// Disconnects when it goes away: the usual member for "WithEvents" fields.
class ScopedConnection {
  public:
    ScopedConnection() = default;
    ScopedConnection(Connection c) : connection_(std::move(c)) {}
    ScopedConnection(ScopedConnection&& other) noexcept
        : connection_(std::exchange(other.connection_, Connection())) {}
    ScopedConnection& operator=(ScopedConnection&& other) noexcept {
        if (this != &other) {
            connection_.Disconnect();
            connection_ = std::exchange(other.connection_, Connection());
        }
        return *this;
    }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    ~ScopedConnection() { connection_.Disconnect(); }

    void Disconnect() { connection_.Disconnect(); }
    bool Connected() const { return connection_.Connected(); }

  private:
    Connection connection_;
};

template <class... Args>
class Signal {
  public:
    using Handler = std::function<void(Args&...)>;

    // Connects a handler that runs in the calling thread's apartment.
    Connection Connect(Handler handler) {
        return Connect(std::move(handler), Apartment::Current());
    }
    // Connects a handler that runs in `apartment`.
    Connection Connect(Handler handler, const std::shared_ptr<Apartment>& apartment) {
        auto slot = std::make_shared<Slot>();
        slot->apartment = apartment;
        slot->handler = std::move(handler);
        std::lock_guard lock(mutex_);
        // Forget handlers that are gone, so connect/disconnect cycles do not grow the list.
        std::erase_if(slots_, [](const std::shared_ptr<Slot>& s) {
            return !s->connected || s->apartment.expired();
        });
        slots_.push_back(slot);
        return Connection(slot);
    }

    // Calls every connected handler in connection order (see the top of this file).
    void Raise(Args&... args) const {
        std::vector<std::shared_ptr<Slot>> slots;
        {
            std::lock_guard lock(mutex_);
            slots = slots_;
        }
        for (const auto& slot : slots) {
            if (!slot->connected) continue;
            std::shared_ptr<Apartment> apartment = slot->apartment.lock();
            if (!apartment) continue;
            if (apartment->IsCurrent()) {
                if (!apartment->IsClosed()) slot->handler(args...);
                continue;
            }
            Slot* raw = slot.get();
            apartment->Call([raw, &args...] {
                if (raw->connected) raw->handler(args...);
            });
        }
    }

    // Raises with copies of the given values, for events whose arguments nobody changes.
    template <class... A>
    void RaiseValues(A&&... values) const {
        std::tuple<Args...> copies(std::forward<A>(values)...);
        std::apply([this](Args&... a) { Raise(a...); }, copies);
    }

    void DisconnectAll() {
        std::lock_guard lock(mutex_);
        for (auto& s : slots_) s->connected = false;
        slots_.clear();
    }

    // Handlers still connected whose thread is still running.
    size_t ConnectionCount() const {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (const auto& s : slots_) {
            auto a = s->apartment.lock();
            if (s->connected && a && !a->IsClosed()) ++n;
        }
        return n;
    }

  private:
    struct Slot : detail::SlotBase {
        Handler handler;
    };
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Slot>> slots_;  // guarded by mutex_
};

}  // namespace corvalin::com
