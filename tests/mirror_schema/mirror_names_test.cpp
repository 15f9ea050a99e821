#include "platform/qbxml/mirror_names.h"

#include <gtest/gtest.h>

#include "platform/com/com_error.h"

namespace corvalin::qbxml {
namespace {

constexpr SqlDialect kAll[] = {SqlDialect::SQLite, SqlDialect::MySQL, SqlDialect::SQLServer,
                               SqlDialect::Oracle};

TEST(ShortenName, OracleDropsLaterLowerCaseVowelsOnlyWhenTooLong) {
    struct Case {
        const char* name;
        std::size_t limit;
        const char* oracle;
    } cases[] = {
        {"AccountNumber", 30, "AccountNumber"},
        {"QuantityRequiredByPendingBuildTxns", 30, "QnttyRqrdByPndngBldTxns"},
        {"CustomerSalesTaxCodeRef", 21, "CstmrSlsTxCdRf"},
        {"IsAutomaticLogin", 5, "IsAtmtcLgn"},  // upper-case vowels and the first stay
        {"date", 30, "CDATE"},
        {"DATE", 30, "CDATE"},
        {"Date", 3, "Dt"},  // too long: shortened, not renamed
        {"TxnDate", 30, "TxnDate"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShortenName(c.name, c.limit, SqlDialect::Oracle), c.oracle) << c.name;
        for (SqlDialect d : {SqlDialect::SQLite, SqlDialect::MySQL, SqlDialect::SQLServer}) {
            EXPECT_EQ(ShortenName(c.name, c.limit, d), c.name) << c.name;
        }
    }
}

TEST(QuoteLowerName, LowerCaseAndDoubleQuotesOnOracleOnly) {
    EXPECT_EQ(QuoteLowerName("Class", SqlDialect::Oracle), "\"class\"");
    EXPECT_EQ(QuoteLowerName("Class", SqlDialect::SQLServer), "class");
    EXPECT_EQ(QuoteLowerName("[Check]", SqlDialect::SQLite), "[check]");
}

TEST(IsAddressBlock, LettersADDRInARowExceptTwoNames) {
    for (const char* yes :
         {"BillAddress", "ShipAddress", "Address", "AddressBlock", "SiteAddressBlock",
          "CompanyAddressForCustomer", "Addr1", "DataExtAddRs", "aDdR"}) {
        EXPECT_TRUE(IsAddressBlock(yes)) << yes;
    }
    for (const char* no : {"CreditCardAddress", "creditcardADDRESS", "ShipToAddressRet",
                           "SHIPTOADDRESSRET", "Memo", "", "add", "Adr"}) {
        EXPECT_FALSE(IsAddressBlock(no)) << no;
    }
    // The whole name counts, however long: no 50-character window.
    const std::string longName = std::string(60, 'x') + "Address";
    EXPECT_TRUE(IsAddressBlock(longName));
    EXPECT_FALSE(IsAddressBlock(std::string(200, 'a')));
    EXPECT_TRUE(IsAddressBlock(std::string(48, 'x') + "addr"));
}

TEST(MainFieldKind, ByNameAndShape) {
    EXPECT_EQ(MainFieldKind("BillAddress", true), FieldKind::Address);
    EXPECT_EQ(MainFieldKind("CustomerRef", true), FieldKind::Reference);
    EXPECT_EQ(MainFieldKind("DataExtRet", true), FieldKind::NestedRecord);
    EXPECT_EQ(MainFieldKind("ShipToAddressRet", true), FieldKind::NestedRecord);
    EXPECT_EQ(MainFieldKind("CreditCardAddress", true), FieldKind::Plain);
    // A leaf whose name reads like an address keeps its value in a column of its own.
    EXPECT_EQ(MainFieldKind("MainAddress", false), FieldKind::Plain);
    EXPECT_EQ(MainFieldKind("CurrencyFormat", true), FieldKind::Plain);
}

TEST(MainTable, ReservedNamesPerDialect) {
    struct Case {
        const char* record;
        SqlDialect dialect;
        const char* text;
        const char* sql;
    } cases[] = {
        {"ClassRet", SqlDialect::SQLServer, "class", "class"},
        {"ClassRet", SqlDialect::Oracle, "class", "\"class\""},
        {"CheckRet", SqlDialect::SQLServer, "[check]", "[check]"},
        {"CheckRet", SqlDialect::SQLite, "[check]", "[check]"},
        {"CheckRet", SqlDialect::MySQL, "[check]", "`check`"},
        {"CheckRet", SqlDialect::Oracle, "check", "\"check\""},
        {"TransactionRet", SqlDialect::MySQL, "`transaction`", "`transaction`"},
        {"TransactionRet", SqlDialect::SQLServer, "[transaction]", "[transaction]"},
        {"TransactionRet", SqlDialect::Oracle, "transaction", "\"transaction\""},
        {"ReceivePaymentToDepositRet", SqlDialect::Oracle, "receivepaymenttodeposit",
         "\"receivepaymenttodeposit\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MainTableText(c.record, c.dialect), c.text) << c.record;
        SqlName table = MainTable(c.record, c.dialect);
        EXPECT_EQ(table.sql, c.sql) << c.record;
        EXPECT_EQ(table.name, MainTableText(c.record, SqlDialect::Oracle)) << c.record;
    }
}

TEST(Columns, ReservedWordsAndLimits) {
    struct Case {
        const char* field;
        SqlDialect dialect;
        const char* name;
        const char* sql;
    } cases[] = {
        {"Desc", SqlDialect::MySQL, "Description", "Description"},
        {"Desc", SqlDialect::Oracle, "Description", "Description"},
        {"Desc", SqlDialect::SQLServer, "Desc", "[Desc]"},
        {"Desc", SqlDialect::SQLite, "Desc", "[Desc]"},
        {"Initial", SqlDialect::Oracle, "Initial", "\"Initial\""},
        {"Initial", SqlDialect::SQLServer, "Initial", "Initial"},
        {"Memo", SqlDialect::Oracle, "Memo", "\"Memo\""},
        {"Memo", SqlDialect::SQLServer, "Memo", "[Memo]"},
        {"Memo", SqlDialect::MySQL, "Memo", "Memo"},
        {"Date", SqlDialect::Oracle, "CDATE", "CDATE"},
    };
    for (const Case& c : cases) {
        SqlName column = MainColumn(c.field, c.dialect);
        EXPECT_EQ(column.name, c.name) << c.field;
        EXPECT_EQ(column.sql, c.sql) << c.field;
    }
    // Detail tables rename Desc only.
    EXPECT_EQ(DetailColumn("Desc", SqlDialect::MySQL).sql, "Description");
    EXPECT_EQ(DetailColumn("Memo", SqlDialect::SQLServer).sql, "Memo");
    EXPECT_EQ(SubDetailColumn("Desc", SqlDialect::SQLServer).sql, "Desc");

    auto refs = ReferenceColumns("CustomerSalesTaxCodeRef", SqlDialect::Oracle);
    EXPECT_EQ(refs[0].name, "CstmrSlsTxCdRf_ListID");
    EXPECT_EQ(refs[1].name, "CstmrSlsTxCdRf_FullName");
    EXPECT_EQ(ReferenceColumns("ClassRef", SqlDialect::MySQL)[1].sql, "ClassRef_FullName");
    EXPECT_EQ(AddressColumn("CompanyAddressForCustomer", "PostalCode", SqlDialect::Oracle).name,
              "CmpnyAddrssFrCstmr_PostalCode");
    EXPECT_EQ(AddressColumn("BillAddress", "City", SqlDialect::SQLite).name, "BillAddress_City");
    EXPECT_EQ(FirstColumn("Desc", SqlDialect::SQLServer).sql, "Desc");
    EXPECT_EQ(CustomFieldColumn(15), "CustomField15");
}

TEST(DetailTable, SharedTxnLinesAndShortening) {
    struct Case {
        const char* nested;
        const char* response;
        SqlDialect dialect;
        const char* name;
    } cases[] = {
        {"ItemLineRet", "BillQueryRs", SqlDialect::SQLServer, "txnitemlinedetail"},
        {"ExpenseLineRet", "CheckQueryRs", SqlDialect::MySQL, "txnexpenselinedetail"},
        {"PaymentLineRet", "BillQueryRs", SqlDialect::SQLite, "txnpaymentlinedetail"},
        {"ItemGroupLineRet", "BillQueryRs", SqlDialect::SQLServer, "txnitemgrouplinedetail"},
        {"ItemGroupLineRet", "ItemGroupQueryRs", SqlDialect::SQLServer, "itemgrouplinedetail"},
        {"InvoiceLineGroupRet", "InvoiceQueryRs", SqlDialect::SQLServer, "invoicelinegroupdetail"},
        {"DataExtRet", "AccountQueryRs", SqlDialect::Oracle, "dataextdetail"},
        {"ItemInventoryAssemblyLineRet", "ItemInventoryAssemblyQueryRs", SqlDialect::Oracle,
         "itmnvntryssmblylndetail"},
        {"ItemInventoryAssemblyLineRet", "ItemInventoryAssemblyQueryRs", SqlDialect::MySQL,
         "iteminventoryassemblylinedetail"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DetailTable(c.nested, c.response, c.dialect).name, c.name) << c.nested;
    }
    EXPECT_EQ(DetailTable("DataExtRet", "AccountQueryRs", SqlDialect::Oracle).sql,
              "\"dataextdetail\"");
    EXPECT_EQ(SubDetailTable("EarningsRet", SqlDialect::SQLServer).name, "earningsdetail");
}

TEST(DatabaseIdentifier, PlainNamesAsTheyAreOthersQuotedOrRefused) {
    EXPECT_EQ(DatabaseNameOf("SERVER\\mirror"), "mirror");
    EXPECT_EQ(DatabaseNameOf("mirror"), "mirror");
    EXPECT_EQ(DatabaseIdentifier("Corvalin_1", SqlDialect::MySQL), "Corvalin_1");
    EXPECT_EQ(DatabaseIdentifier("my db", SqlDialect::SQLServer), "[my db]");
    EXPECT_EQ(DatabaseIdentifier("x]; DROP DATABASE y; --", SqlDialect::SQLServer),
              "[x]]; DROP DATABASE y; --]");
    EXPECT_EQ(DatabaseIdentifier("a`b", SqlDialect::MySQL), "`a``b`");
    EXPECT_EQ(DatabaseIdentifier("9lives", SqlDialect::Oracle), "\"9lives\"");

    for (const std::string& bad : {std::string(), std::string("a\nb"), std::string(65, 'm')}) {
        try {
            DatabaseIdentifier(bad, SqlDialect::MySQL);
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.number, int32_t(0x800403E8));
        }
    }
    EXPECT_EQ(DatabaseIdentifier(std::string(128, 'm'), SqlDialect::SQLServer),
              std::string(128, 'm'));
}

TEST(QuoteIdentifier, DoublesTheClosingQuote) {
    EXPECT_EQ(QuoteIdentifier("a\"b", SqlDialect::Oracle), "\"a\"\"b\"");
    EXPECT_EQ(QuoteIdentifier("a]b", SqlDialect::SQLite), "[a]]b]");
    for (SqlDialect d : kAll) EXPECT_FALSE(QuoteIdentifier("x", d).empty());
    EXPECT_TRUE(IsPlainIdentifier("_a1$"));
    EXPECT_FALSE(IsPlainIdentifier("1a"));
    EXPECT_FALSE(IsPlainIdentifier("a-b"));
}

}  // namespace
}  // namespace corvalin::qbxml
