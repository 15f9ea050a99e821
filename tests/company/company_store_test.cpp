/*
 * Exercises the company store against real files in a temporary directory: creating, opening,
 * refusing bad input, storing records and counters, and telling the time. The tests build their
 * stores from the same Info() facts, and ErrorOf turns a thrown error into a number so that a
 * refusal can be compared like any other value. Opening a path again, or holding two stores on it
 * at once, shows what lives in the file rather than in one object.
 */
#include "platform/company/store/company_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/com/clock.h"
#include "platform/com/com_error.h"
#include "platform/company/sdk_errors.h"
#include "tests/support/temp_dir.h"

namespace corvalin::company {
namespace {

using corvalin::testing::TempDir;

CompanyInfo Info() {
    CompanyInfo info;
    info.name = "Test Co";
    info.edition = qbxml::Edition::Canada;
    info.versions = {"1.0", "2.0", "3.0"};
    info.productName = "Test Product";
    info.country = "CA";
    info.utcOffset = "-05:00";
    info.firstMonthFiscalYear = 4;
    info.preferencesXml = "<PreferencesRet></PreferencesRet>";
    return info;
}

// Gives the number of the ComError that f throws, or 0 when f returns normally. An exception of
// another type passes through and fails the test.
int ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const com::ComError& e) {
        return e.number;
    }
    return 0;
}

TEST(CompanyStore, AMissingOrForeignFileIsAnErrorNeverAnEmptyCompany) {
    TempDir dir;
    EXPECT_EQ(ErrorOf([&] { CompanyStore::Open(dir.file("missing.qbc").string()); }),
              sdk::kCouldNotOpenCompany);
    // SQLite by default creates a missing file when it opens one, so the refusal must also leave
    // nothing behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.qbc")));
    { std::ofstream(dir.file("text.qbc")) << "not a database at all, just text\n"; }
    EXPECT_EQ(ErrorOf([&] { CompanyStore::Open(dir.file("text.qbc").string()); }),
              sdk::kCouldNotOpenCompany);
    // An empty file is refused and left as it was, not made into a database.
    { std::ofstream(dir.file("empty.qbc")); }
    EXPECT_EQ(ErrorOf([&] { CompanyStore::Open(dir.file("empty.qbc").string()); }),
              sdk::kCouldNotOpenCompany);
    EXPECT_EQ(std::filesystem::file_size(dir.file("empty.qbc")), 0u);
    // A SQLite file of another schema.
    {
        // The store is released at the end of this block, before the path is opened again. What
        // remains is a readable database without its company table.
        auto store = CompanyStore::Create(dir.file("real.qbc").string(), Info());
        store->Exec("DROP TABLE company");
    }
    EXPECT_EQ(ErrorOf([&] { CompanyStore::Open(dir.file("real.qbc").string()); }),
              sdk::kCouldNotOpenCompany);
    // A directory exists at this path but cannot be opened as a company.
    EXPECT_EQ(ErrorOf([&] { CompanyStore::Open(dir.path().string()); }), sdk::kCouldNotOpenCompany);
}

TEST(CompanyStore, CreateKeepsTheCompanyFactsAndRefusesToOverwrite) {
    TempDir dir;
    std::string path = dir.file("c.qbc").string();
    // The returned store is dropped at once, so the facts checked below come from the file.
    CompanyStore::Create(path, Info());
    EXPECT_EQ(ErrorOf([&] { CompanyStore::Create(path, Info()); }), sdk::kCouldNotOpenCompany);
    auto store = CompanyStore::Open(path);
    EXPECT_EQ(store->info().name, "Test Co");
    EXPECT_EQ(store->info().edition, qbxml::Edition::Canada);
    EXPECT_EQ(store->info().versions, (std::vector<std::string>{"1.0", "2.0", "3.0"}));
    EXPECT_EQ(store->info().firstMonthFiscalYear, 4);
    EXPECT_EQ(store->info().utcOffset, "-05:00");
}

TEST(CompanyStore, RecordsCountersAndDeletedEntriesRoundTrip) {
    TempDir dir;
    auto store = CompanyStore::Create(dir.file("c.qbc").string(), Info());
    RecordRow row;
    row.kind = "Customer";
    row.id = "80000001-1234567890";
    row.name = "Acme";
    row.editSequence = "1";
    row.timeCreated = row.timeModified = "2024-01-01T10:00:00";
    // The row's parts field is not filled in here; the store derives the value checked below from
    // this XML.
    row.xml =
        "<CustomerRet><ListID>80000001-1234567890</ListID><DataExtRet><OwnerID>0</OwnerID>"
        "</DataExtRet></CustomerRet>";
    store->InsertRecord(row);
    auto found = store->FindRecord("Customer", row.id);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Acme");
    EXPECT_EQ(found->parts, 4);  // the public data extension was noticed
    // The lookup by id alone needs no kind, while FindRecord must match both, so the same id under
    // Vendor finds nothing.
    EXPECT_TRUE(store->FindById(row.id));
    EXPECT_FALSE(store->FindRecord("Vendor", row.id));
    // The same id twice in one kind is refused.
    EXPECT_EQ(ErrorOf([&] { store->InsertRecord(row); }), sdk::kUnexpectedError);
    EXPECT_EQ(store->NextCounter("ListID"), 1);
    // The counter moves on by the given step and returns its new value: 1 + 5 = 6.
    EXPECT_EQ(store->NextCounter("ListID", 5), 6);
    EXPECT_EQ(store->CountRecords("Customer"), 1);
}

TEST(CompanyStore, TheClockIsKeptInTheFileForEveryProcess) {
    TempDir dir;
    std::string path = dir.file("c.qbc").string();
    auto store = CompanyStore::Create(path, Info());
    // The store already exists when the default clock is replaced, so Now() has to ask for the
    // clock on each call.
    auto manual = std::make_shared<com::ManualClock>(com::OleDate::FromCivil(2024, 5, 1, 12));
    com::SetDefaultClock(manual);
    EXPECT_EQ(store->Now().ToIsoDateTime(), "2024-05-01T12:00:00");
    store->SetClockOffsetSeconds(3600);
    auto other = CompanyStore::Open(path);
    EXPECT_EQ(other->Now().ToIsoDateTime(), "2024-05-01T13:00:00");
    store->SetFixedNow(com::OleDate::FromCivil(2020, 2, 3, 4, 5, 6));
    // The offset also applies to a fixed time: 04:05:06 plus 3600 seconds is 05:05:06. The other
    // store was opened before this change and still sees it.
    EXPECT_EQ(other->Now().ToIsoDateTime(), "2020-02-03T05:05:06");
    store->SetFixedNow(std::nullopt);
    store->SetClockOffsetSeconds(0);
    EXPECT_EQ(other->Now().ToIsoDateTime(), "2024-05-01T12:00:00");
    // The default clock is shared by the whole process, so it is reset for the tests that follow.
    com::SetDefaultClock(nullptr);
}

}  // namespace
}  // namespace corvalin::company
