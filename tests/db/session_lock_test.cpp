// Locks that live with a session: another session, of this process or another program, sees
// such a lock while its holder runs, and no longer once the holder has ended, however it
// ended. A desktop file's are byte locks the kernel drops with the process; a server's go
// with the connection.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "platform/db/desktop_file.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/other_program.h"
#include "tests/support/temp_dir.h"

namespace corvalin::db {
namespace {

namespace fs = std::filesystem;

TEST(SessionLockTest, ASessionsLockIsSeenByTheOthersOfTheProcessUntilItIsReleasedOrClosed) {
    testing::TempDir dir;
    const fs::path path = testing::NewDesktopDatabase(dir, "locks.db");
    auto holder = std::make_shared<Connection>();
    holder->Open(path.string());
    auto other = std::make_shared<Connection>();
    other->Open(path.string());
    EXPECT_FALSE(other->SessionLockHeld("owner-1"));
    holder->HoldSessionLock("owner-1");
    EXPECT_TRUE(other->SessionLockHeld("owner-1"));
    EXPECT_FALSE(other->SessionLockHeld("owner-2"));
    holder->ReleaseSessionLock("owner-1");
    EXPECT_FALSE(other->SessionLockHeld("owner-1"));
    holder->HoldSessionLock("owner-1");
    holder->Close();
    EXPECT_FALSE(other->SessionLockHeld("owner-1")) << "gone with its session";
    EXPECT_THROW(other->HoldSessionLock("not a name"), com::ComError);
}

// Another program's byte lock is seen until that program ends, killed or not, and this
// process's is seen by the other program.
TEST(SessionLockTest, ADesktopFilesByteLockIsSeenAcrossProgramsUntilItsHolderEnds) {
    testing::TempDir dir;
    const fs::path path = testing::NewDesktopDatabase(dir, "locks.db");
    const uint64_t byte = kFirstOwnerByte + 12345;
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "closed");
        testing::OtherProgram other(path);
        ASSERT_TRUE(other.Run("#lock " + std::to_string(byte)).ok);
        EXPECT_EQ(DesktopByteLockHeld(path, byte), true);
        if (killed) ::kill(other.pid(), SIGKILL);
        other.Close();
        EXPECT_EQ(DesktopByteLockHeld(path, byte), false);
    }
    std::string why;
    ASSERT_TRUE(HoldDesktopByteLock(path, byte + 1, why)) << why;
    testing::OtherProgram other(path);
    EXPECT_EQ(other.Value("#locked " + std::to_string(byte + 1)), "held");
    ReleaseDesktopByteLock(path, byte + 1);
    EXPECT_EQ(other.Value("#locked " + std::to_string(byte + 1)), "free");
    EXPECT_EQ(other.Close(), 0);
}

TEST(MariaDbSessionLockTest, AServersLockGoesWithItsConnection) {
    testing::ScratchMariaDb db;
    auto holder = std::make_shared<Connection>();
    holder->Open(db.ConnectionString());
    auto other = std::make_shared<Connection>();
    other->Open(db.ConnectionString());
    const std::string name = "owner-" + std::to_string(::getpid());
    EXPECT_FALSE(other->SessionLockHeld(name));
    holder->HoldSessionLock(name);
    EXPECT_TRUE(other->SessionLockHeld(name));
    holder->Close();
    EXPECT_FALSE(other->SessionLockHeld(name));
}

}  // namespace
}  // namespace corvalin::db
