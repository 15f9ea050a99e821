/*
 * Checks two ways of reading the runner's start delay, both giving milliseconds. ParseStartupDelay
 * is lenient and turns whatever text it gets into some delay, while ReadRunnerCommandLine is
 * strict and answers with an action: run, show the usage, or refuse with a reason. The same inputs
 * appear in both tables to fix the difference: "3 extra" is 3000 ms to the first and an error to
 * the second.
 */
#include "service/cvrunner/runner_host.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvalin::service {
namespace {

TEST(StartupDelayTest, LeadingNumberInSecondsWithFiveAsTheDefault) {
    struct Case {
        std::string text;
        long long ms;
    };
    // Reading stops where the number ends, so "1.2.3" counts as 1.2 and gives 1200. Results not
    // above zero fall back to 5000, and large ones are capped at a day, 86400 s. Numbers too big
    // for a double follow their sign: the cap when positive, the default when negative. "0.0015"
    // is 1.5 ms and rounds to 2.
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
        {std::string(400, '9'), 86400000},
        {"1e400", 86400000},
        {"-" + std::string(400, '9'), 5000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseStartupDelay(c.text).count(), c.ms) << "'" << c.text << "'";
    }
}

// The command line takes one number or asks for the usage; everything else is refused with
// its reason, never read as a delay.
TEST(RunnerCommandLineTest, OneDelayOrTheUsageAndNothingElse) {
    using Action = RunnerCommandLine::Action;
    struct Case {
        std::vector<std::string> arguments;
        Action action;
        long long ms;        // the delay, for Run
        const char* reason;  // a part of the refusal, for Refuse
    };
    // The limit is inclusive: 86400.000 runs and 86400.001 is refused. Zero, even as "-0.000",
    // means the default of 5000, not a negative delay. A dash before a number is judged as a
    // negative delay, before other text as an unknown option. "--help" wins even after a valid
    // delay, though two plain arguments are refused.
    const Case cases[] = {
        {{}, Action::Run, 5000, ""},
        {{"0"}, Action::Run, 5000, ""},
        {{"2.5"}, Action::Run, 2500, ""},
        {{"3"}, Action::Run, 3000, ""},
        {{"+4"}, Action::Run, 4000, ""},
        {{"86400"}, Action::Run, 86400000, ""},
        {{"86400.000"}, Action::Run, 86400000, ""},
        {{"0000000000000000000000000000000000000000001.5"}, Action::Run, 1500, ""},
        {{"0.0015000000000000000000000000000000000000001"}, Action::Run, 2, ""},
        {{"-0.000"}, Action::Run, 5000, ""},
        {{"86400.001"}, Action::Refuse, 0, "cannot be longer than a day (86400 seconds)"},
        {{"99999999"}, Action::Refuse, 0, "cannot be longer than a day"},
        {{std::string(400, '9')}, Action::Refuse, 0, "cannot be longer than a day"},
        {{"-" + std::string(400, '9')}, Action::Refuse, 0, "cannot be negative"},
        {{"--help"}, Action::Help, 0, ""},
        {{"-h"}, Action::Help, 0, ""},
        {{"3", "--help"}, Action::Help, 0, ""},
        {{"abc"}, Action::Refuse, 0, "must be a number of seconds, not 'abc'"},
        {{"3 extra"}, Action::Refuse, 0, "not '3 extra'"},
        {{"1.2.3"}, Action::Refuse, 0, "not '1.2.3'"},
        {{"1e1"}, Action::Refuse, 0, "not '1e1'"},
        {{"inf"}, Action::Refuse, 0, "not 'inf'"},
        {{""}, Action::Refuse, 0, "not ''"},
        {{"-2"}, Action::Refuse, 0, "cannot be negative"},
        {{"--foreground"}, Action::Refuse, 0, "unknown option '--foreground'"},
        {{"-x"}, Action::Refuse, 0, "unknown option '-x'"},
        {{"3", "4"}, Action::Refuse, 0, "one argument at most"},
    };
    for (const Case& c : cases) {
        const std::string shown = ::testing::PrintToString(c.arguments);
        const RunnerCommandLine line = ReadRunnerCommandLine(c.arguments);
        EXPECT_EQ(line.action, c.action) << shown;
        // The delay is compared for Run alone; the 0 in the other rows is only a filler.
        if (c.action == Action::Run) {
            EXPECT_EQ(line.delay.count(), c.ms) << shown;
        }
        if (c.action == Action::Refuse) {
            EXPECT_NE(line.error.find(c.reason), std::string::npos) << shown << ": " << line.error;
        }
    }
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(RunnerUsage().rfind("Usage: cvrunner [DELAY]\n", 0), 0u);
}

}  // namespace
}  // namespace corvalin::service
