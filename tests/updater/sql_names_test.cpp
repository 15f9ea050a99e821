#include "updater/common/sql_names.h"

#include <gtest/gtest.h>

#include "updater/common/updater_state.h"

namespace corvalin::updater {
namespace {

enum class Flags { Plain, Backticks, Oracle };

void SetFlags(Flags flags) {
    UpdaterState().isOracle = flags == Flags::Oracle;
    UpdaterState().usesBackticks = flags == Flags::Backticks;
}

class SqlNamesTest : public ::testing::Test {
  protected:
    void TearDown() override { SetFlags(Flags::Plain); }
};

TEST_F(SqlNamesTest, TableNamesPerDialect) {
    struct Case {
        Flags flags;
        const char* table;
        const char* expected;
    };
    const Case cases[] = {
        {Flags::Plain, "Check", "[check]"},
        {Flags::Backticks, "Check", "`check`"},
        {Flags::Plain, "transaction", "[transaction]"},
        {Flags::Backticks, "Transaction", "`transaction`"},
        {Flags::Plain, "Currency", "[currency]"},
        // The backtick dialect keeps the name as written.
        {Flags::Backticks, "Currency", "Currency"},
        {Flags::Plain, "Invoice", "invoice"},
        {Flags::Backticks, "InvoiceLineDetail", "invoicelinedetail"},
        {Flags::Oracle, "Invoice", "\"invoice\""},
        {Flags::Oracle, "check", "\"check\""},
        // "detail" stays whole; only the part before it is shortened, to 24 characters.
        {Flags::Oracle, "itemsalestaxgroupitemlinedetail", "\"itmslstxgrptmlndetail\""},
        {Flags::Oracle, "inventoryadjustmentlinedetail", "\"inventoryadjustmentlinedetail\""},
        // Exactly 24 characters before "detail" are kept as they are.
        {Flags::Oracle, "abcdefghijklmnopqrstuvwxdetail", "\"abcdefghijklmnopqrstuvwxdetail\""},
        // "Detail" in other case is no "detail": the whole name fits in 30.
        {Flags::Oracle, "CreditMemoLineDetail", "\"creditmemolinedetail\""},
    };
    for (const Case& c : cases) {
        SetFlags(c.flags);
        EXPECT_EQ(FormatTableName(c.table), c.expected) << c.table;
    }
}

TEST_F(SqlNamesTest, ShortenIdentifierOnlyOnOracleAndOnlyWhenTooLong) {
    SetFlags(Flags::Plain);
    EXPECT_EQ(ShortenIdentifier("CustomerSalesTaxCodeRef_FullName", 30),
              "CustomerSalesTaxCodeRef_FullName");
    SetFlags(Flags::Oracle);
    EXPECT_EQ(ShortenIdentifier("TermsRef_ListID", 30), "TermsRef_ListID");
    // The reference suffixes are kept whole; upper-case vowels stay.
    EXPECT_EQ(ShortenIdentifier("CustomerSalesTaxCodeRef_FullName", 30), "CstmrSlsTxCdRf_FullName");
    EXPECT_EQ(ShortenIdentifier("PreferredPaymentMethodRef_ListID", 30),
              "PrfrrdPymntMthdRf_ListID");
    EXPECT_EQ(ShortenIdentifier("averyveryverylongcolumnnamewithoutsuffix", 30),
              "avryvryvrylngclmnnmwthtsffx");
    // The result is not cut further.
    EXPECT_EQ(ShortenIdentifier("Aaaaaa", 3), "A");
    EXPECT_EQ(ShortenIdentifier("bbbbbbb", 3), "bbbbbbb");
}

TEST_F(SqlNamesTest, EscapeQuotesDoublesEveryQuote) {
    EXPECT_EQ(EscapeQuotes("O'Neil's ''x"), "O''Neil''s ''''x");
    EXPECT_EQ(EscapeQuotes(""), "");
}

}  // namespace
}  // namespace corvalin::updater
