/*
 * Pins how record and field names from qbXML become table and column names in four SQL dialects.
 * Shortening, quoting and the address test are checked alone first, then through the functions
 * that build main, detail and sub-detail names on top of them. Those return a pair: name is the
 * bare identifier, sql the form to put in a statement, and the two differ where a dialect needs
 * quotes. Database names given from outside are checked last, since they may be quoted or refused.
 */
#include "platform/qbxml/mirror_names.h"

#include <gtest/gtest.h>

#include "platform/com/com_error.h"

namespace corvalin::qbxml {
namespace {

// The quoting test loops over this list, so a new dialect is covered there only once it is added
// here.
constexpr db::Dialect kAll[] = {db::Dialect::SQLite, db::Dialect::MySQL, db::Dialect::SQLServer,
                                db::Dialect::Oracle};

// The limit only decides whether to shorten. Once a name is over it, each lower-case vowel after
// the first character goes and nothing is cut: IsAutomaticLogin with limit 5 still comes out 10
// characters long. Names within the limit stay whole, except that date in any of the cases tried
// becomes CDATE.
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
        EXPECT_EQ(ShortenName(c.name, c.limit, db::Dialect::Oracle), c.oracle) << c.name;
        // The other dialects return the name untouched even when it is over the limit.
        for (db::Dialect d : {db::Dialect::SQLite, db::Dialect::MySQL, db::Dialect::SQLServer}) {
            EXPECT_EQ(ShortenName(c.name, c.limit, d), c.name) << c.name;
        }
    }
}

// Oracle folds unquoted names to upper case, so a lower-case name must keep its quotes to be found
// again. Brackets already in the text are carried through.
TEST(QuoteLowerName, LowerCaseAndDoubleQuotesOnOracleOnly) {
    EXPECT_EQ(QuoteLowerName("Class", db::Dialect::Oracle), "\"class\"");
    EXPECT_EQ(QuoteLowerName("Class", db::Dialect::SQLServer), "class");
    EXPECT_EQ(QuoteLowerName("[Check]", db::Dialect::SQLite), "[check]");
}

// The four letters count anywhere in the name and in either case, which is why DataExtAddRs
// matches by its AddR. The two excepted names are also compared without case.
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
    // Here the letters take positions 49 to 52, so a check that stopped at 50 characters would
    // miss them.
    EXPECT_TRUE(IsAddressBlock(std::string(48, 'x') + "addr"));
}

// The second argument tells whether the element has children. The address exceptions matter here:
// ShipToAddressRet must get past the address test to count as a nested record, while
// CreditCardAddress and other unrecognised elements with children end up Plain.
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

// MainTableText and the sql of MainTable can differ for one dialect: on MySQL the check table is
// [check] as text but `check` in a statement. Changing one must not be assumed to change the
// other.
TEST(MainTable, ReservedNamesPerDialect) {
    struct Case {
        const char* record;
        db::Dialect dialect;
        const char* text;
        const char* sql;
    } cases[] = {
        {"ClassRet", db::Dialect::SQLServer, "class", "class"},
        {"ClassRet", db::Dialect::Oracle, "class", "\"class\""},
        {"CheckRet", db::Dialect::SQLServer, "[check]", "[check]"},
        {"CheckRet", db::Dialect::SQLite, "[check]", "[check]"},
        {"CheckRet", db::Dialect::MySQL, "[check]", "`check`"},
        {"CheckRet", db::Dialect::Oracle, "check", "\"check\""},
        {"TransactionRet", db::Dialect::MySQL, "`transaction`", "`transaction`"},
        {"TransactionRet", db::Dialect::SQLServer, "[transaction]", "[transaction]"},
        {"TransactionRet", db::Dialect::Oracle, "transaction", "\"transaction\""},
        {"ReceivePaymentToDepositRet", db::Dialect::Oracle, "receivepaymenttodeposit",
         "\"receivepaymenttodeposit\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MainTableText(c.record, c.dialect), c.text) << c.record;
        SqlName table = MainTable(c.record, c.dialect);
        EXPECT_EQ(table.sql, c.sql) << c.record;
        // The bare name equals the Oracle text on every dialect tried, because that form carries
        // no brackets or backticks.
        EXPECT_EQ(table.name, MainTableText(c.record, db::Dialect::Oracle)) << c.record;
    }
}

// Desc is renamed to Description on MySQL and Oracle, but keeps its name in brackets on SQL Server
// and SQLite. Code that looks a column up by name therefore has to ask with the same dialect that
// created it.
TEST(Columns, ReservedWordsAndLimits) {
    struct Case {
        const char* field;
        db::Dialect dialect;
        const char* name;
        const char* sql;
    } cases[] = {
        {"Desc", db::Dialect::MySQL, "Description", "Description"},
        {"Desc", db::Dialect::Oracle, "Description", "Description"},
        {"Desc", db::Dialect::SQLServer, "Desc", "[Desc]"},
        {"Desc", db::Dialect::SQLite, "Desc", "[Desc]"},
        {"Initial", db::Dialect::Oracle, "Initial", "\"Initial\""},
        {"Initial", db::Dialect::SQLServer, "Initial", "Initial"},
        {"Memo", db::Dialect::Oracle, "Memo", "\"Memo\""},
        {"Memo", db::Dialect::SQLServer, "Memo", "[Memo]"},
        {"Memo", db::Dialect::MySQL, "Memo", "Memo"},
        {"Date", db::Dialect::Oracle, "CDATE", "CDATE"},
    };
    for (const Case& c : cases) {
        SqlName column = MainColumn(c.field, c.dialect);
        EXPECT_EQ(column.name, c.name) << c.field;
        EXPECT_EQ(column.sql, c.sql) << c.field;
    }
    // Detail tables rename Desc only.
    EXPECT_EQ(DetailColumn("Desc", db::Dialect::MySQL).sql, "Description");
    EXPECT_EQ(DetailColumn("Memo", db::Dialect::SQLServer).sql, "Memo");
    EXPECT_EQ(SubDetailColumn("Desc", db::Dialect::SQLServer).sql, "Desc");

    // The base is shortened before the suffix is added, and both columns share the result.
    // CustomerSalesTaxCodeRef has 23 characters, so with _ListID it would just fit in 30, but with
    // _FullName it would reach 32.
    auto refs = ReferenceColumns("CustomerSalesTaxCodeRef", db::Dialect::Oracle);
    EXPECT_EQ(refs[0].name, "CstmrSlsTxCdRf_ListID");
    EXPECT_EQ(refs[1].name, "CstmrSlsTxCdRf_FullName");
    EXPECT_EQ(ReferenceColumns("ClassRef", db::Dialect::MySQL)[1].sql, "ClassRef_FullName");
    // Only the address name is shortened, the part after the underscore stays whole: 25 + 11
    // characters become 18 + 11 = 29.
    EXPECT_EQ(AddressColumn("CompanyAddressForCustomer", "PostalCode", db::Dialect::Oracle).name,
              "CmpnyAddrssFrCstmr_PostalCode");
    EXPECT_EQ(AddressColumn("BillAddress", "City", db::Dialect::SQLite).name, "BillAddress_City");
    EXPECT_EQ(FirstColumn("Desc", db::Dialect::SQLServer).sql, "Desc");
    EXPECT_EQ(CustomFieldColumn(15), "CustomField15");
}

TEST(DetailTable, SharedTxnLinesAndShortening) {
    struct Case {
        const char* nested;
        const char* response;
        db::Dialect dialect;
        const char* name;
    } cases[] = {
        {"ItemLineRet", "BillQueryRs", db::Dialect::SQLServer, "txnitemlinedetail"},
        {"ExpenseLineRet", "CheckQueryRs", db::Dialect::MySQL, "txnexpenselinedetail"},
        {"PaymentLineRet", "BillQueryRs", db::Dialect::SQLite, "txnpaymentlinedetail"},
        {"ItemGroupLineRet", "BillQueryRs", db::Dialect::SQLServer, "txnitemgrouplinedetail"},
        {"ItemGroupLineRet", "ItemGroupQueryRs", db::Dialect::SQLServer, "itemgrouplinedetail"},
        {"InvoiceLineGroupRet", "InvoiceQueryRs", db::Dialect::SQLServer, "invoicelinegroupdetail"},
        {"DataExtRet", "AccountQueryRs", db::Dialect::Oracle, "dataextdetail"},
        {"ItemInventoryAssemblyLineRet", "ItemInventoryAssemblyQueryRs", db::Dialect::Oracle,
         "itmnvntryssmblylndetail"},
        {"ItemInventoryAssemblyLineRet", "ItemInventoryAssemblyQueryRs", db::Dialect::MySQL,
         "iteminventoryassemblylinedetail"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DetailTable(c.nested, c.response, c.dialect).name, c.name) << c.nested;
    }
    EXPECT_EQ(DetailTable("DataExtRet", "AccountQueryRs", db::Dialect::Oracle).sql,
              "\"dataextdetail\"");
    EXPECT_EQ(SubDetailTable("EarningsRet", db::Dialect::SQLServer).name, "earningsdetail");
}

// Only the part after the backslash names the database. A name that is not plain, through a space,
// punctuation or a leading digit, is quoted, and a closing quote inside it is doubled so that the
// whole text remains one identifier.
TEST(DatabaseIdentifier, PlainNamesAsTheyAreOthersQuotedOrRefused) {
    EXPECT_EQ(DatabaseNameOf("SERVER\\mirror"), "mirror");
    EXPECT_EQ(DatabaseNameOf("mirror"), "mirror");
    EXPECT_EQ(DatabaseIdentifier("Corvalin_1", db::Dialect::MySQL), "Corvalin_1");
    EXPECT_EQ(DatabaseIdentifier("my db", db::Dialect::SQLServer), "[my db]");
    EXPECT_EQ(DatabaseIdentifier("x]; DROP DATABASE y; --", db::Dialect::SQLServer),
              "[x]]; DROP DATABASE y; --]");
    EXPECT_EQ(DatabaseIdentifier("a`b", db::Dialect::MySQL), "`a``b`");
    EXPECT_EQ(DatabaseIdentifier("9lives", db::Dialect::Oracle), "\"9lives\"");

    // Empty names, control characters and names over the dialect's length are refused by an
    // exception instead of being quoted. MySQL allows 64 characters, so 65 fails.
    for (const std::string& bad : {std::string(), std::string("a\nb"), std::string(65, 'm')}) {
        try {
            DatabaseIdentifier(bad, db::Dialect::MySQL);
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.number, int32_t(0x800403E8));
        }
    }
    // The length limit depends on the dialect: SQL Server takes 128 characters.
    EXPECT_EQ(DatabaseIdentifier(std::string(128, 'm'), db::Dialect::SQLServer),
              std::string(128, 'm'));
}

TEST(QuoteIdentifier, DoublesTheClosingQuote) {
    EXPECT_EQ(QuoteIdentifier("a\"b", db::Dialect::Oracle), "\"a\"\"b\"");
    EXPECT_EQ(QuoteIdentifier("a]b", db::Dialect::SQLite), "[a]]b]");
    for (db::Dialect d : kAll) EXPECT_FALSE(QuoteIdentifier("x", d).empty());
    // A plain name may start with an underscore and contain a dollar sign, but a leading digit or
    // a hyphen makes it need quotes.
    EXPECT_TRUE(IsPlainIdentifier("_a1$"));
    EXPECT_FALSE(IsPlainIdentifier("1a"));
    EXPECT_FALSE(IsPlainIdentifier("a-b"));
}

}  // namespace
}  // namespace corvalin::qbxml
