#include "service/cvrunner/runner_host.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace corvalin::service {
namespace {

TEST(StartupDelayTest, LeadingNumberInSecondsWithFiveAsTheDefault) {
    struct Case {
        const char* text;
        long long ms;
    };
    const Case cases[] = {
        {"", 5000},
        {"0", 5000},
        {"abc", 5000},
        {"-2", 5000},
        {"2.5", 2500},
        {"  3 extra", 3000},
        {"1", 1000},
        {"+4", 4000},
        {"0.0015", 2},
        {"1e1", 10000},
        {"99999999", 86400000},
        {"1.2.3", 1200},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseStartupDelay(c.text).count(), c.ms) << "'" << c.text << "'";
    }
}

}  // namespace
}  // namespace corvalin::service
