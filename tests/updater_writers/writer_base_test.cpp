// The writer foundation itself, through writers made only for these tests.
#include <gtest/gtest.h>

#include "tests/updater_writers/writers_fixture.h"
#include "updater/common/updater_errors.h"
#include "updater/writers/writer_base.h"

namespace corvalin::updater {
namespace {

using testing::WritersTest;

class WriterBaseTest : public WritersTest {};

// A card bill payment: the company has no modify request for it.
class CardPaymentWriter : public WriterBase {
  public:
    CardPaymentWriter()
        : WriterBase({.table = "billpaymentcreditcard",
                      .entity = "BillPaymentCreditCard",
                      .traceFile = "UpdateBillPaymentCreditCard.xml"}) {}
};

TEST_P(WriterBaseTest, AModificationTheCompanyCannotTakeIsAnErrorRowAndNothingIsSent) {
    mirror().Exec(
        "INSERT INTO billpaymentcreditcard (TxnID, Status, EditSequence) "
        "VALUES ('T-1', 'UPDATE', '')");
    CardPaymentWriter writer;
    EXPECT_EQ(writer.Update(), 1);
    const auto rows = ErrorRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "billpaymentcreditcard");
    EXPECT_EQ(rows[0][1], UpdaterErrorText(code::kVersionUpdate));
    EXPECT_EQ(rows[0][2], "status");
    EXPECT_NE(rows[0][3].find("BillPaymentCreditCardModRq"), std::string::npos);
    EXPECT_EQ(rows[0][4], "T-1");
    EXPECT_TRUE(Sent("BillPaymentCreditCardModRq").empty());
    EXPECT_TRUE(Sent("BillPaymentCreditCardQueryRq").empty());
    EXPECT_EQ(mirror().Value("SELECT Status FROM billpaymentcreditcard"), "ERROR");
}

INSTANTIATE_TEST_SUITE_P(Mirrors, WriterBaseTest,
                         ::testing::Values(testing::Backend::SQLite, testing::Backend::MariaDB),
                         testing::ParamName);

}  // namespace
}  // namespace corvalin::updater
