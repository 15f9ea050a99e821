/*
 * Checks the updater's error log against both mirror backends. LogError tidies its texts, writes a
 * row to error_table and raises the count in UpdaterState, while qrpErrors loads such rows into
 * memory and can empty the table. Each parameterized case starts the updater on its own
 * TestMirror, so rows and counts begin at zero. The closing tests check timestamp literals and
 * text cutting without a mirror.
 */
#include "updater/common/error_log.h"

#include <gtest/gtest.h>

#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "tests/updater/updater_fixture.h"
#include "updater/common/qrp_errors.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {
namespace {

using testing::Backend;
using testing::TestMirror;

class ErrorLogTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        mirror_ = std::make_unique<TestMirror>(GetParam());
        testing::StartUpdater(*mirror_);
    }
    std::unique_ptr<TestMirror> mirror_;
};

TEST_P(ErrorLogTest, RowsKeepTheirTextsInTheirForm) {
    LogError("Invoice", UpdaterErrorText(code::kEditSequence), "TxnID", "It's \"bad\"", "K-1");
    const std::string longText(250, 'x');
    LogError("bill", "3", "Critical", longText, "");
    // "&quot;" becomes a quote before the cut, so more of the text is kept.
    std::string entities;
    for (int i = 0; i < 40; ++i) entities += "&quot;";
    // The raw text has 40 times 6 characters plus "tail", 244 in all, and would lose its end at
    // the limit of 200. Decoded first, it is only 44 long and survives whole.
    LogError("bill", "", "f", entities + "tail", "");

    auto rows = mirror_->Rows(
        "SELECT error_table, error_num, error_field, error_desc, IDKEY FROM error_table");
    ASSERT_EQ(rows.size(), 3u);
    // Table and field names are stored in lower case, while the description keeps its case and its
    // plain double quotes.
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"invoice", "-2147221197", "txnid", "It's \"bad\"", "K-1"}));
    EXPECT_EQ(rows[1][3], std::string(200, 'x'));
    EXPECT_EQ(rows[2][3], std::string(40, '\'') + "tail");
    EXPECT_EQ(UpdaterState().errorCount, 3);
    EXPECT_EQ(mirror_->Count("error_table", "time_date IS NULL"), 0);
}

TEST_P(ErrorLogTest, AKeyLongerThanItsColumnIsCutNotLost) {
    const std::string key = "8A3C-1711023421:" + std::string(60, '9');
    LogError("invoice", "1", "ValidateItemChildDependencies", "desc", key);
    // The mirror's IDKEY column of error_table holds 40 characters; a strict server would
    // refuse the whole row.
    EXPECT_EQ(mirror_->Value("SELECT IDKEY FROM error_table"), key.substr(0, 40));
}

TEST_P(ErrorLogTest, WithoutAConnectionStringErrorsAreOnlyCounted) {
    // Only the updater's connection is replaced; the mirror keeps its own, so the table can still
    // be read to prove that no row arrived.
    UpdaterState().dbConnection = std::make_shared<db::Connection>();
    LogError("invoice", "1", "a", "b", "");
    LogError("invoice", "1", "a", "b", "");
    EXPECT_EQ(UpdaterState().errorCount, 2);
    EXPECT_EQ(mirror_->Count("error_table"), 0);
}

TEST_P(ErrorLogTest, TheCollectionReadsEveryRowOnce) {
    mirror_->Exec(
        "INSERT INTO error_table (Error_Num, Error_Table, Error_Field, IDKEY, Error_Desc) "
        "VALUES ('1', 'invoice', 'txnid', 'K1', 'first'), "
        "('2', 'bill', NULL, NULL, 'second')");
    qrpErrors errors;
    errors.GetAll();
    // A second load replaces the entries instead of adding to them, so the count stays 2 and not
    // 4.
    errors.GetAll();
    ASSERT_EQ(errors.Count(), 2);
    EXPECT_EQ(errors.Item(1)->ErrID, "K1");
    EXPECT_EQ(errors.Item(1)->ErrTable, "invoice");
    EXPECT_EQ(errors.Item(2)->ErrNumber, "2");
    // A Null column gives the empty text, not the previous row's value.
    EXPECT_EQ(errors.Item(2)->ErrID, "");
    EXPECT_EQ(errors.Item(2)->ErrField, "");
    EXPECT_THROW(errors.Item(3), com::ComError);
    EXPECT_THROW(errors.Item("key"), com::ComError);
    // Items count from 1 and close up after a removal, so the former second entry becomes the
    // first.
    errors.Remove(1);
    EXPECT_EQ(errors.Item(1)->ErrDesc, "second");

    errors.ClearTable();
    EXPECT_EQ(mirror_->Count("error_table"), 0);
    EXPECT_EQ(errors.Count(), 1);  // the entries stay

    UpdaterState().dbConnection->Close();
    try {
        errors.ClearTable();
        ADD_FAILURE() << "cleared without a connection";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, UpdaterErrorNumber(code::kGeneral));
        EXPECT_EQ(e.description, "Not connected to database.");
    }
    // Unlike ClearTable, loading without a connection doesn't throw, but it does drop the
    // remaining entry.
    errors.GetAll();
    EXPECT_EQ(errors.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Mirrors, ErrorLogTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         testing::BackendParamName);

TEST(FormatTimestampLiteralTest, OracleAndTheOthers) {
    const com::OleDate date = com::OleDate::FromCivil(2024, 3, 7, 14, 5, 9);
    UpdaterState().isOracle = true;
    EXPECT_EQ(FormatTimestampLiteral(date), "timestamp '2024-03-07 14:05:09'");
    // The flag is shared state, so this also puts it back for later tests.
    UpdaterState().isOracle = false;
    EXPECT_EQ(FormatTimestampLiteral(date), "'2024/03/07 14:05:09'");
}

TEST(ErrorDescriptionTest, CutsWholeCharacters) {
    std::string text;
    for (int i = 0; i < 210; ++i) text += "\xC3\xA9";  // é
    // Each character takes two bytes, so 210 of them are cut to 200 characters, or 400 bytes. The
    // limit counts characters and can't split one.
    EXPECT_EQ(ErrorDescription(text).size(), 400u);
}

}  // namespace
}  // namespace corvalin::updater
