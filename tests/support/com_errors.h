#pragma once
// The number of the error a call raises, for tests that check which error a failure gives:
//   EXPECT_EQ(testing::ErrorNumberOf([&] { bag.ReadProperty("x"); }), com::err::kTypeMismatch);
// Header-only.
#include <cstdint>
#include <functional>

#include "platform/com/com_error.h"

namespace corvalin::testing {

// The number of the ComError that `call` raises; 0 when it raises none (any other exception
// passes to the test).
inline int32_t ErrorNumberOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const com::ComError& e) {
        return e.number;
    }
    return 0;
}

}  // namespace corvalin::testing
