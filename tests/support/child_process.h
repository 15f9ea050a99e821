#pragma once
// A child process for tests that need a process to die at a chosen moment (a session killed
// in the middle of its work).
#include <functional>

namespace corvalin::testing {

// Runs `body` in a child process and reports whether the child was killed by SIGKILL (the
// body kills itself at the moment it wants to test); a child that returns is not killed.
bool KilledInChild(const std::function<void()>& body);

}  // namespace corvalin::testing
