#pragma once
// Runs `body` on a thread and fails (instead of hanging the suite) when it does not end in
// time: for the threading tests of the apartment, events and the thread factory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>

namespace corvalin::com {

inline void WithinSeconds(int seconds, std::function<void()> body) {
    auto done = std::async(std::launch::async, std::move(body));
    if (done.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        ADD_FAILURE() << "deadlock: the threads did not finish";
        std::fflush(stdout);
        std::_Exit(1);
    }
    done.get();
}

}  // namespace corvalin::com
