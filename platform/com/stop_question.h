#pragma once
// Whether the work of this thread has been asked to stop, for a wait deep inside a library
// that no cancel flag reaches (a company file another program holds). The one who runs the
// work sets the thread's question for as long as it may be asked (the task worker, for its
// whole run); a long wait asks it at least every kStopPoll of the com clock and ends early
// when the answer is yes, failing with err::kUserInterrupt, so that whoever meets the
// failure tells a stop from a failure of the work.
//
//   ScopedStopQuestion ask([this] { return StopAsked(); });
//   ... while (held) { if (AskedToStop()) break; clock.SleepFor(kStopPoll); } ...
//
// Thread: the question belongs to the thread that set it and is asked on that thread.
#include <chrono>
#include <functional>

namespace corvalin::com {

// The longest a wait may go without asking.
inline constexpr std::chrono::milliseconds kStopPoll{250};

// Sets this thread's question while it lives; the one set before comes back after.
class ScopedStopQuestion {
  public:
    explicit ScopedStopQuestion(std::function<bool()> question);
    ~ScopedStopQuestion();
    ScopedStopQuestion(const ScopedStopQuestion&) = delete;
    ScopedStopQuestion& operator=(const ScopedStopQuestion&) = delete;

  private:
    std::function<bool()> previous_;
};

// This thread's question, asked; false when none is set.
bool AskedToStop();

}  // namespace corvalin::com
