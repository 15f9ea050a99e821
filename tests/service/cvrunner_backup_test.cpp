// A desktop mirror copied as the README says it may be: between tasks, while the real runner
// idles. The runner has closed the file, which then holds everything the task before did, with
// nothing beside it: the copy's rows carry the company's keys and marks, and an update of the
// copy sends nothing again.
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/config/cv_config.h"
#include "platform/db/connection.h"
#include "tests/service/runner_world.h"

namespace corvalin::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using corvalin::testing::Backend;
using testing::UpdateWorld;

constexpr int kInvoices = 20;

std::string Ref(int i) {
    return "B-" + std::to_string(i);
}

TEST(CvRunnerBackupTest, ACopyOfTheFileMadeWhileTheRunnerIdlesHoldsTheTasksWork) {
    UpdateWorld world(Backend::SQLite);
    ASSERT_NO_FATAL_FAILURE(world.SetUp());
    for (int i = 1; i <= kInvoices; ++i)
        world.AddPendingInvoice("TMP-" + std::to_string(i), Ref(i));
    // No session of this process keeps the file open, as none of a user copying it would.
    world.mirror_.connection()->Close();
    const fs::path mirror = world.mirror_.path();
    const fs::path log = mirror.string() + "-wal";

    testing::ScheduledRunner runner(world.env_);
    ASSERT_TRUE(runner.Spawned());
    ASSERT_TRUE(world.WaitOnProgress([&] { return world.Status() == "Success"; }))
        << world.Status() << "\n"
        << world.env_.LogText();
    // Idle: the task's session has closed the file.
    ASSERT_TRUE(world.WaitOnProgress([&] { return !fs::exists(log); })) << world.env_.LogText();
    const fs::path copy = mirror.parent_path() / "copy.db";
    fs::copy_file(mirror, copy);
    runner.Signal(SIGTERM);
    EXPECT_EQ(runner.WaitExit(60s), 0);

    {
        auto copied = std::make_shared<db::Connection>();
        copied->Open(copy.string());
        auto rows = copied->OpenRecordset(
            "SELECT COUNT(*) AS n FROM invoice WHERE TxnID LIKE 'TMP-%' OR Status = 'ADD'");
        EXPECT_EQ(rows->Fields("n").Value().ToLong(), 0) << "every row written back in the copy";
        rows = copied->OpenRecordset("SELECT COUNT(*) AS n FROM invoice");
        EXPECT_EQ(rows->Fields("n").Value().ToLong(), kInvoices);
        rows = copied->OpenRecordset("SELECT COUNT(*) AS n FROM cv_intent");
        EXPECT_EQ(rows->Fields("n").Value().ToLong(), 0);
        rows.reset();
        copied->Close();
    }

    // The copy updated in the mirror's place: nothing of it is sent again.
    {
        engine::CVConfig config;
        ASSERT_EQ(config.Load(), 0);
        config.Databases()->Item("Mirror")->SetDBName(copy.string());
        ASSERT_EQ(config.Save(), 0);
    }
    EXPECT_EQ(world.RunHere(testing::kUpdateTask), "") << world.env_.LogText();
    const auto invoices = world.CompanyInvoices();
    for (int i = 1; i <= kInvoices; ++i) {
        const auto it = invoices.find(Ref(i));
        EXPECT_EQ(it == invoices.end() ? 0u : it->second.size(), 1u) << Ref(i);
    }
}

}  // namespace
}  // namespace corvalin::service
