// The real runner program stopped by the service manager (SIGTERM) in the middle of an update
// while another program holds the company file for writing, so that the runner's next change
// to the company waits for the file: the stop ends that wait, and the task says "Canceled"
// while the file is still held, before the scheduler and the runner end. No row failed for
// it; once the file is free, the next run sends the rest, every invoice once.
#include <signal.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/service/runner_world.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/other_program.h"

namespace corvalin::service {
namespace {

using corvalin::testing::Backend;

constexpr int kInvoices = 60;

class CvRunnerStopTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_.SetUp());
        for (int i = 1; i <= kInvoices; ++i) {
            world_.AddPendingInvoice("TMP-" + std::to_string(i), "S-" + std::to_string(i));
        }
    }

    long Written() { return world_.mirror_.Count("invoice", "TxnID NOT LIKE 'TMP-%'"); }
    long Pending() { return world_.mirror_.Count("invoice", "Status = 'ADD'"); }

    testing::UpdateWorld world_{GetParam()};
};

TEST_P(CvRunnerStopTest, AStopWhileAnotherProgramHoldsTheCompanyEndsCanceledWhileItIsHeld) {
    testing::ServiceEnv& env = world_.env_;
    {
        testing::ScheduledRunner runner(env);
        ASSERT_TRUE(runner.Spawned());
        ASSERT_TRUE(world_.WaitOnProgress([&] { return Written() >= 3; })) << env.LogText();
        std::unique_ptr<corvalin::testing::OtherProgram> other = world_.HoldCompanyForWriting();
        runner.Signal(SIGTERM);
        // Ended while the other program still holds the file: the stop did not wait for it
        // (nor for the company's own time-out, after which the row would have failed).
        EXPECT_EQ(runner.WaitExit(), 0) << env.LogText();
        EXPECT_EQ(world_.Status(), "Canceled") << env.LogText();
        EXPECT_TRUE(other->Run("ROLLBACK").ok);
        EXPECT_EQ(other->Close(), 0);
    }
    const std::string log = env.LogText();
    // The outcome is written before the scheduler ends, and that before the runner does.
    const size_t stop = log.find("\tCVRunner\tStop requested by signal");
    const size_t done = log.find("\tWorkTracker\tWorkDone", stop);
    const size_t shutdown = log.find("\tCorvalin:Poller\tShutdown", done);
    const size_t terminating = log.find("\tCVRunner\tTerminating", shutdown);
    EXPECT_NE(stop, std::string::npos) << log;
    EXPECT_NE(done, std::string::npos) << log;
    EXPECT_NE(shutdown, std::string::npos) << log;
    EXPECT_NE(terminating, std::string::npos) << log;
    // Nothing failed: every row is written or still waits to be added, none marked failed.
    EXPECT_EQ(world_.mirror_.Count("error_table"), 0)
        << ::testing::PrintToString(world_.mirror_.Rows("SELECT * FROM error_table"));
    EXPECT_EQ(world_.mirror_.Count("invoice", "Status = 'ERROR'"), 0);
    EXPECT_GT(Pending(), 0) << "the stop came before the end of the update";
    EXPECT_EQ(Written() + Pending(), kInvoices);

    world_.RunToSuccess();
    const auto invoices = world_.CompanyInvoices();
    for (int i = 1; i <= kInvoices; ++i) {
        const auto it = invoices.find("S-" + std::to_string(i));
        EXPECT_EQ(it == invoices.end() ? 0u : it->second.size(), 1u) << "S-" << i;
    }
    EXPECT_EQ(Pending(), 0);
    EXPECT_EQ(world_.mirror_.Count("invoice", "TxnID LIKE 'TMP-%'"), 0);
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerStopTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
