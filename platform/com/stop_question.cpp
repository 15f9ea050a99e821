/*
 * Keeps one stop question per thread, nested by scope: each ScopedStopQuestion swaps its own in
 * and its destructor puts the previous one back.
 */
#include "platform/com/stop_question.h"

#include <utility>

namespace corvalin::com {

namespace {
thread_local std::function<bool()> tQuestion;
}  // namespace

ScopedStopQuestion::ScopedStopQuestion(std::function<bool()> question)
    : previous_(std::exchange(tQuestion, std::move(question))) {}

ScopedStopQuestion::~ScopedStopQuestion() {
    tQuestion = std::move(previous_);
}

bool AskedToStop() {
    return tQuestion && tQuestion();
}

}  // namespace corvalin::com
