// A typed path's "~/": the home folder at the start only, never "~name" or a "~" elsewhere.
#include "controls/input/typed_path.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"

namespace corvalin::controls {
namespace {

// Sets HOME for each row and compares the expanded path, covering both texts that must change and
// texts that must come back as typed.
TEST(TypedPathTest, OnlyALeadingTildeAloneOrBeforeASlashIsTheHomeFolder) {
    struct Case {
        const char* home;
        const char* typed;
        const char* expected;
    };
    // A home folder ending in a slash must not produce a double one: "/home/ann/" gives
    // /home/ann/mirror.db, and "/" gives /mirror.db. An empty text stays empty.
    const Case cases[] = {
        {"/home/ann", "~/corvalin/mirror.db", "/home/ann/corvalin/mirror.db"},
        {"/home/ann/", "~/mirror.db", "/home/ann/mirror.db"},
        {"/home/ann", "~", "/home/ann"},
        {"/", "~/mirror.db", "/mirror.db"},
        {"/home/ann", "~bob/mirror.db", "~bob/mirror.db"},
        {"/home/ann", "./~/mirror.db", "./~/mirror.db"},
        {"/home/ann", "/data/~/mirror.db", "/data/~/mirror.db"},
        {"/home/ann", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        corvalin::testing::ScopedEnv env;
        // Fixed by the row, so the result doesn't depend on who runs the tests.
        env.Set("HOME", c.home);
        EXPECT_EQ(ExpandTypedPath(c.typed), c.expected);
    }
}

}  // namespace
}  // namespace corvalin::controls
