// Rows that carry a change not yet written back (Status ADD, UPDATE, UPDATEHO, DELETE or
// ERROR, in any case, with spaces around) and their line rows stay through every kind of
// load, and the load says how many it kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "mirror/engine/rk_database.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/clock.h"
#include "tests/mirror_loads/loads_test_support.h"

namespace corvalin::mirror {
namespace {

using testing::LoadsTest;

// The desktop mirror named by its path and, as the task engine names it, by a provider
// connection string.
TEST_F(LoadsTest, HeldRowsSurviveEveryLoad) {
    CaptureLog();
    db_.reset();
    for (const std::string& source :
         {mirrorPath_, "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + mirrorPath_ +
                           ";Persist Security Info=False"}) {
        SCOPED_TRACE(source);
        testing::ExpectHeldRowsSurviveEveryLoad(
            [&] {
                auto db = std::make_unique<RkDatabase>();
                db->Connect("Corvalin Tests", companyPath_);
                db->OpenDatabase(source);
                return db;
            },
            Mirror(), companyPath_, [&] { return LogLines(); });
    }
}

}  // namespace
}  // namespace corvalin::mirror
