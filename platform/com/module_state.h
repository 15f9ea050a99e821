#pragma once
// Per-thread module state: the "start-up procedure" of a library. Each library that keeps
// state per thread (table catalogue, log writer, data folder, ...) defines a State class
// whose default constructor is that start-up; ModuleState<State>::Get() builds it on the
// first call in a thread and hands the same object to every later call there. It is
// destroyed when the thread ends.
//
//   struct MirrorThreadState { MirrorThreadState(); QBTables tables; };
//   MirrorThreadState& s = ModuleState<MirrorThreadState>::Get();
//
// Own thread only: the returned reference must not be handed to another thread.
#include <memory>

#include "platform/com/com_error.h"

namespace corvalin::com {

template <class State>
class ModuleState {
  public:
    // The calling thread's state, built on first use. A start-up that fails raises its
    // error here and is tried again by the next call. A start-up that asks for its own
    // state raises 5.
    static State& Get() {
        Slot& slot = ThisThread();
        if (!slot.state) {
            if (slot.building)
                RaiseError(err::kInvalidProcedureCall, "ModuleState",
                           "Module start-up asked for its own state");
            slot.building = true;
            try {
                slot.state = std::make_unique<State>();
            } catch (...) {
                slot.building = false;
                throw;
            }
            slot.building = false;
        }
        return *slot.state;
    }
    // The state when it has been built on this thread, else nullptr.
    static State* Peek() { return ThisThread().state.get(); }
    // Drops this thread's state (the next Get builds it again): for tests.
    static void Reset() { ThisThread().state.reset(); }

  private:
    struct Slot {
        std::unique_ptr<State> state;
        bool building = false;
    };
    static Slot& ThisThread() {
        thread_local Slot slot;
        return slot;
    }
};

}  // namespace corvalin::com
