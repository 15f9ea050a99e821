// The desktop mirror built table by table through the desktop database builder.
#include "mirror/schema/desktop_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "mirror/engine/mirror_enums.h"
#include "platform/com/com_error.h"
#include "platform/db/dao_database.h"
#include "platform/db/db_error.h"
#include "platform/qbxml/qbxml_data.h"
#include "platform/qbxml/response_template.h"
#include "tests/support/temp_dir.h"

namespace corvalin::mirror {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace db::dao;

// Names come back in the order of the Fields collection. The tests compare them with ordered
// matchers, so column order is checked along with presence.
std::vector<std::string> FieldNames(TableDef& table) {
    std::vector<std::string> names;
    for (const auto& field : table.Fields()) names.push_back(field->Name());
    return names;
}

// Used with ElementsAre, so a surplus index fails a test just as a lacking one does.
std::vector<std::string> IndexNames(TableDef& table) {
    std::vector<std::string> names;
    for (const auto& index : table.Indexes()) names.push_back(index->Name());
    return names;
}

// Walks the collection by position and keeps the letter case of the names. The tests use this list
// to prove that a table is absent; for presence they look the table up by name and expect no
// throw.
std::vector<std::string> TableNames(Database& database) {
    std::vector<std::string> names;
    for (long i = 0; i < database.TableDefs().Count(); ++i) {
        names.push_back(database.TableDefs().Item(i)->Name());
    }
    return names;
}

// CustomField1 to CustomField15, the tail the builder puts after a table's other columns. Its
// length of 15 is part of the offsets 17 and 18 used further down.
std::vector<std::string> CustomFields() {
    std::vector<std::string> names;
    for (int k = 1; k <= 15; ++k) names.push_back("CustomField" + std::to_string(k));
    return names;
}

// The head is taken by value, so callers can pass a braced list and the function can extend and
// return its own copy.
std::vector<std::string> Concat(std::vector<std::string> head,
                                const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Binary mode keeps newline translation out of the comparison of file contents.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class DesktopBuilderTest : public ::testing::Test {
  protected:
    // Makes a new session per call but hands it source_, which the build updates, so the last path
    // outlives the session. Returns 0 when the mirror was built and 1 when an existing file was
    // kept; failures arrive as ComError.
    int32_t Create(const std::string& path, bool overwrite, int32_t dbVersion = USVersion) {
        DesktopBuildSession session{dbVersion, source_};
        return CreateDesktopMirror(session, path, overwrite);
    }

    // A fresh database with the tables of `templateText` (root QBXML).
    std::shared_ptr<Database> BuildFrom(const std::string& templateText) {
        // The comments of the template carry the field widths, and pugixml drops comment nodes by
        // default, hence parse_comments. The check is an EXPECT because a fatal assertion cannot
        // be used in a function that returns a value.
        pugi::xml_document document;
        EXPECT_TRUE(
            document.load_string(templateText.c_str(), pugi::parse_default | pugi::parse_comments));
        // The file name is fixed, so a second call within one test would work on the same file.
        const auto path = dir_.file("small.mdb");
        CreateDatabase(path)->Close();
        auto database = OpenDatabase(path, true);
        BuildDesktopTables(*database, document);
        return database;
    }

    corvalin::testing::TempDir dir_;
    // Path of the last mirror built. GoogleTest makes a new fixture object for each test, so it
    // starts empty and no test sees another's path.
    std::string source_;
};

// The whole US template: every kind of table, field and index the rules make.
TEST_F(DesktopBuilderTest, BuildsTheUSTemplate) {
    const auto path = dir_.file("us.mdb");
    ASSERT_EQ(Create(path.string(), false), 0);
    // The build wrote the path back through the session; a later call with an empty path depends
    // on this.
    EXPECT_EQ(source_, path.string());

    auto database = OpenDatabase(path);
    // Looks a table up by name and throws when there is none, which the presence checks below turn
    // into a failure that names the table.
    auto table = [&](std::string_view name) { return database->TableDefs().Item(name); };

    auto currency = table("Currency");
    // The full column list in order: the template's own fields, then Status, then the custom
    // fields.
    EXPECT_THAT(
        FieldNames(*currency),
        ElementsAreArray(Concat(
            {"ListID", "TimeCreated", "TimeModified", "EditSequence", "Name", "IsActive",
             "CurrencyCode", "ThousandSeparator", "ThousandSeparatorGrouping", "DecimalPlaces",
             "DecimalSeparator", "IsUserDefinedCurrency", "ExchangeRate", "AsOfDate", "Status"},
            CustomFields())));
    struct Expect {
        const char* field;
        int type;
        int size;
    };
    // A text width is the annotated length plus one, so a length of 16 gives 17. ExchangeRate is a
    // number by meaning but is stored as text of the full width.
    for (const Expect& e : {Expect{"ListID", dbText, 255}, Expect{"TimeCreated", dbDate, 8},
                            Expect{"EditSequence", dbText, 17}, Expect{"Name", dbText, 65},
                            Expect{"IsActive", dbBoolean, 1}, Expect{"CurrencyCode", dbText, 4},
                            Expect{"ExchangeRate", dbText, 255}, Expect{"AsOfDate", dbDate, 8},
                            Expect{"Status", dbText, 10}}) {
        auto field = currency->Fields().Item(std::string_view(e.field));
        EXPECT_EQ(field->Type(), e.type) << e.field;
        // Sizes are compared for text columns alone; the 8 and 1 given for dates and booleans are
        // informative and not checked.
        if (e.type == dbText) {
            EXPECT_EQ(field->Size(), e.size) << e.field;
        }
    }
    // The key index bears the name of the column it covers. A list table is keyed on ListID, while
    // the invoice below is keyed on TxnID.
    EXPECT_THAT(IndexNames(*currency), ElementsAre("ListID"));

    // References, address blocks, typed fields of a transaction.
    auto invoice = table("Invoice");
    const auto invoiceFields = FieldNames(*invoice);
    // Child elements of references and addresses become columns named parent_child, such as
    // CustomerRef_ListID. This is a sample of a long table, so it checks for containment and not
    // for the whole list.
    for (const char* f : {"TxnID", "CustomerRef_ListID", "CustomerRef_FullName",
                          "BillAddress_Addr1", "BillAddress_Note", "ShipAddress_City", "Subtotal",
                          "IsPaid", "Status", "CustomField15"}) {
        EXPECT_THAT(invoiceFields, ::testing::Contains(f));
    }
    EXPECT_EQ(invoice->Fields().Item(std::string_view("Subtotal"))->Type(), dbCurrency);
    EXPECT_EQ(invoice->Fields().Item(std::string_view("TxnDate"))->Type(), dbDate);
    EXPECT_THAT(IndexNames(*invoice), ElementsAre("TxnID"));

    // Detail tables: the shared transaction lines, the item group's own lines, line groups
    // with TxnLineID, the data extensions with OwnerType, nested details.
    for (const char* name :
         {"TxnItemLineDetail", "TxnExpenseLineDetail", "TxnItemGroupLineDetail",
          "ItemGroupLineDetail", "InvoiceLineDetail", "LinkedTxnDetail", "EarningsDetail",
          "TxnLineDetailDetail", "ListDeleted", "TxnDeleted", "ARRefundCreditCard", "History",
          "entity", "items", "terms", "error_table", "userconfig"}) {
        EXPECT_NO_THROW(table(name)) << name;
    }
    // Link columns after the template's fields (TxnLineID of a line group is one of them).
    const auto groupLine = FieldNames(*table("InvoiceLineGroupDetail"));
    EXPECT_THAT(groupLine, ::testing::Contains("TxnLineID"));
    // The last 17 names are the two link columns plus 15 custom fields. TxnLineID is not among
    // them because the template already supplied it, so the build does not append it again.
    EXPECT_THAT(std::vector<std::string>(groupLine.end() - 17, groupLine.end()),
                ElementsAreArray(Concat({"IDKEY", "GroupIDKEY"}, CustomFields())));
    const auto dataExt = FieldNames(*table("DataExtDetail"));
    // Here the tail is 18 names long: IDKEY, GroupIDKEY and OwnerType, then the 15 custom fields.
    EXPECT_THAT(std::vector<std::string>(dataExt.end() - 18, dataExt.end()),
                ElementsAreArray(Concat({"IDKEY", "GroupIDKEY", "OwnerType"}, CustomFields())));
    // A detail table without ListID or TxnID falls back to IDKEY for its index. LinkedTxnDetail
    // has a TxnID of its own, so that column is used instead.
    EXPECT_THAT(IndexNames(*table("DataExtDetail")), ElementsAre("IDKEY"));
    EXPECT_THAT(IndexNames(*table("LinkedTxnDetail")), ElementsAre("TxnID"));
    const auto journal = FieldNames(*table("JournalEntry"));
    // JournalEntry gets Name and TxnType ahead of the custom fields, again 2 + 15 = 17 names. The
    // rule goes by the exact table name, as the test of the detail columns pass shows.
    EXPECT_THAT(std::vector<std::string>(journal.end() - 17, journal.end()),
                ElementsAreArray(Concat({"Name", "TxnType"}, CustomFields())));
    // An annotation without a length gives the full width, whatever version it names.
    EXPECT_EQ(table("ListEventSubscriptionDetail")
                  ->Fields()
                  .Item(std::string_view("ListEventType"))
                  ->Size(),
              255);
    // Nested details are text of the full width.
    EXPECT_EQ(table("EarningsDetail")->Fields().Item(0L)->Size(), 255);
    // System and history tables get the custom fields, no Status and no index of their own
    // but the key index.
    EXPECT_THAT(FieldNames(*table("History")),
                ElementsAreArray(Concat({"TableName", "ModifiedDate", "QBWFile"}, CustomFields())));
    EXPECT_THAT(IndexNames(*table("error_table")), ElementsAre("IDKEY"));

    // Nothing the build skips.
    const auto names = TableNames(*database);
    // The comparison is exact in letter case: entity and terms exist as system tables, yet Entity
    // and Terms must not appear. That is why the list of names is searched here.
    for (const char* absent : {"Entity", "Terms", "Item", "TxnVoid", "ItemGroupLine"}) {
        EXPECT_THAT(names, ::testing::Not(::testing::Contains(absent)));
    }
}

// The version in the session selects the template, so both columns and tables differ: addresses
// gain a Province, and the tax table is TaxCode where SalesTaxCode must be absent.
TEST_F(DesktopBuilderTest, BuildsTheCanadianTemplate) {
    const auto path = dir_.file("ca.mdb");
    ASSERT_EQ(Create(path.string(), false, CanadianVersion), 0);
    auto database = OpenDatabase(path);
    const auto customer = FieldNames(*database->TableDefs().Item(std::string_view("Customer")));
    EXPECT_THAT(customer, ::testing::Contains("BillAddress_Province"));
    EXPECT_THAT(TableNames(*database), ::testing::Not(::testing::Contains("SalesTaxCode")));
    EXPECT_NO_THROW(database->TableDefs().Item(std::string_view("TaxCode")));
}

TEST_F(DesktopBuilderTest, ExistingFileIsKeptUnlessOverwritten) {
    const auto path = dir_.file("keep.mdb");
    { std::ofstream(path) << "not a database"; }
    // Result 1 means the file was there and was left alone; it is not an error. The content is not
    // a database at all, so the file's existence is enough for the refusal.
    EXPECT_EQ(Create(path.string(), false), 1);
    EXPECT_EQ(ReadAll(path), "not a database");

    // Overwriting works even though the old file is no database; opening the result and finding
    // Invoice proves that it was replaced.
    EXPECT_EQ(Create(path.string(), true), 0);
    auto database = OpenDatabase(path);
    EXPECT_NO_THROW(database->TableDefs().Item(std::string_view("Invoice")));
    database->Close();

    // An empty path reuses the last one.
    EXPECT_EQ(Create("", false), 1);
    // The empty path was resolved to the stored one, whose file exists, hence the 1 above; the
    // stored path itself stays as it was.
    EXPECT_EQ(source_, path.string());
}

TEST_F(DesktopBuilderTest, FailuresCarryTheEngineSource) {
    try {
        // source_ is still empty in a new fixture, so there is no earlier path to reuse and the
        // call throws instead of returning 1.
        Create("", false);
        FAIL() << "no path";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.source, "PelorObjXDB");
    }
    try {
        Create(dir_.file("missing/folder/x.mdb").string(), false);
        FAIL() << "missing folder";
    } catch (const com::ComError& e) {
        // The missing folder is not created. The database layer's error number reaches the caller
        // unchanged, while the source names the engine.
        EXPECT_EQ(e.number, db::daoErr::kInvalidPath);
        EXPECT_EQ(e.source, "PelorObjXDB");
    }
}

// A template that does not parse leaves the new file without tables and reports the
// parser's reason.
TEST_F(DesktopBuilderTest, MalformedTemplate) {
    std::string_view original;
    // Fetched before anything is replaced, and fatal on failure, since without the original there
    // would be nothing to put back.
    ASSERT_TRUE(qbxml::FindResource(qbxml::kUSTemplateResource, "Custom", original));
    // AccountQueryRs is opened but not closed, so the end tag of QBXMLMsgsRs does not match and
    // the parse fails. Static storage keeps the text valid for as long as it is registered.
    static const char kBroken[] = "<QBXML><QBXMLMsgsRs><AccountQueryRs></QBXMLMsgsRs></QBXML>";
    qbxml::RegisterResource(qbxml::kUSTemplateResource, "Custom", kBroken);
    const auto path = dir_.file("broken.mdb");
    try {
        Create(path.string(), false);
        // ADD_FAILURE and not FAIL: FAIL would return from the test here and leave the broken
        // template registered for the tests that run after it.
        ADD_FAILURE() << "no error";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.source, "PelorObjXDB");
        // The parser's reason; the temporary file it read is gone, so it is not named.
        EXPECT_FALSE(e.description.empty());
        EXPECT_THAT(e.description, ::testing::Not(::testing::HasSubstr(" File Read: ")));
    }
    qbxml::RegisterResource(qbxml::kUSTemplateResource, "Custom", original);
    auto database = OpenDatabase(path);
    // The file opens but holds no tables, so the empty database is made before the template's
    // fields are turned into tables.
    EXPECT_EQ(database->TableDefs().Count(), 0);
}

TEST_F(DesktopBuilderTest, FieldSizeFromTheFollowingAnnotation) {
    struct Case {
        const char* annotation;  // the comment after the element; null for none
        int size;
    };
    // The width is the annotated length plus one, up to 255. So 16 gives 17 and 253 gives 254,
    // while 254 gives 255, the full width. A bare number counts as a length, leading zeros are
    // ignored (007 gives 8), and 0 counts as no length. In "rep (1 or more), max length = 10" the
    // 1 is passed over and the result is 11.
    const Case cases[] = {
        {"opt, max length = 16 for QBD|QBCA|QBUK|QBAU", 17},
        {"opt", 255},
        {"opt, QBD max = 41, QBOE max = 500", 255},
        // Versions and repetition counts are no widths.
        {"opt, not in QBOE, v8.0", 255},
        {"opt, not in QBUK|QBOE, v2.1", 255},
        {"opt, max length = 21 for QBD|QBCA|QBUK|QBAU, not in QBOE, v2.1", 22},
        {"opt, QBD max = 1, v2.0", 2},
        {"rep (1 or more)", 255},
        {"rep (1 or more), max length = 10", 11},
        {"0", 255},
        {"253", 254},
        {"254", 255},
        {"007", 8},
        {nullptr, 255},
    };
    for (const Case& c : cases) {
        std::string xml = "<R><F>STRTYPE</F>";
        // The annotation follows the element as a sibling and is not inside it, as in the real
        // templates. A null case leaves F with nothing after it.
        if (c.annotation) xml += std::string("<!--") + c.annotation + "-->";
        xml += "</R>";
        pugi::xml_document document;
        // Without parse_comments the annotation nodes would be dropped and each case would look
        // like the one with no annotation.
        ASSERT_TRUE(document.load_string(xml.c_str(), pugi::parse_default | pugi::parse_comments));
        EXPECT_EQ(DesktopFieldSize(document.child("R").child("F")), c.size)
            << (c.annotation ? c.annotation : "(none)");
    }
    // The next element's text counts as well.
    pugi::xml_document document;
    document.load_string("<R><F>STRTYPE</F><G>IDTYPE</G></R>");
    // IDTYPE holds no number, so the width stays at the full 255.
    EXPECT_EQ(DesktopFieldSize(document.child("R").child("F")), 255);

    // Type names are matched in exact letter case. A name that is not matched becomes text:
    // amttype is text although AMTTYPE is currency, and FLOATTYPE is text too.
    EXPECT_EQ(DesktopFieldType("AMTTYPE"), dbCurrency);
    EXPECT_EQ(DesktopFieldType("amttype"), dbText);
    EXPECT_EQ(DesktopFieldType("FLOATTYPE"), dbText);
    EXPECT_EQ(DesktopFieldType("INTTYPE"), dbLong);
}

// The field and table rules on a small template.
TEST_F(DesktopBuilderTest, FieldAndTableRules) {
    // Each section of this template exercises one rule, and the checks below follow them:
    // flattened and plain fields, lines of a transaction, lines nested in a group, a repeated
    // Bill, and four sections that must leave no table.
    auto database = BuildFrom(R"(<QBXML><QBXMLMsgsRs>
      <BillQueryRs>
        <BillRet>
          <TxnID>IDTYPE</TxnID><!-- max length = 35 -->
          <TimeModified>DATETIMETYPE</TimeModified>
          <VendorRef><ListID>IDTYPE</ListID><FullName>STRTYPE</FullName></VendorRef>
          <VendorAddress><Addr1>STRTYPE</Addr1><!-- max length = 41 --><City>STRTYPE</City></VendorAddress>
          <CreditCardAddress>STRTYPE</CreditCardAddress>
          <EmailAddress>STRTYPE</EmailAddress>
          <CreditCardTxnInfo><Mode>ENUMTYPE</Mode></CreditCardTxnInfo>
          <AmountDue>AMTTYPE</AmountDue>
          <ItemLineRet>
            <TxnLineID>IDTYPE</TxnLineID>
            <ItemRef><ListID>IDTYPE</ListID></ItemRef>
            <ShipAddress><Addr1>STRTYPE</Addr1></ShipAddress>
            <Quantity>QUANTYPE</Quantity>
            <Amount>AMTTYPE</Amount>
          </ItemLineRet>
          <ItemGroupLineRet>
            <TxnLineID>IDTYPE</TxnLineID>
            <ItemLineRet><TxnLineID>IDTYPE</TxnLineID><ItemRef><ListID>IDTYPE</ListID></ItemRef></ItemLineRet>
          </ItemGroupLineRet>
        </BillRet>
      </BillQueryRs>
      <ItemGroupQueryRs><ItemGroupRet><ListID>IDTYPE</ListID><ItemGroupLineRet><Quantity>QUANTYPE</Quantity></ItemGroupLineRet></ItemGroupRet></ItemGroupQueryRs>
      <BillQueryRs><BillRet><Other>STRTYPE</Other><ExpenseLineRet><Amount>AMTTYPE</Amount></ExpenseLineRet></BillRet></BillQueryRs>
      <ARRefundCreditCardQueryRs><!-- later --><ARRefundCreditCardRet><TxnID>IDTYPE</TxnID></ARRefundCreditCardRet></ARRefundCreditCardQueryRs>
      <ClassAddRs><ClassRet><ListID>IDTYPE</ListID></ClassRet></ClassAddRs>
      <EntityQueryRs><CustomerRet><ListID>IDTYPE</ListID></CustomerRet></EntityQueryRs>
      <TxnVoidRs><TxnID>IDTYPE</TxnID></TxnVoidRs>
    </QBXMLMsgsRs></QBXML>)");

    auto bill = database->TableDefs().Item(std::string_view("Bill"));
    // VendorRef and VendorAddress are flattened into their children. CreditCardAddress and
    // EmailAddress have no children and stay single columns, and CreditCardTxnInfo collapses to
    // one text column although it holds Mode. The line elements leave no column here; they become
    // detail tables.
    EXPECT_THAT(
        FieldNames(*bill),
        ElementsAreArray(Concat({"TxnID", "TimeModified", "VendorRef_ListID", "VendorRef_FullName",
                                 "VendorAddress_Addr1", "VendorAddress_City", "CreditCardAddress",
                                 "EmailAddress", "CreditCardTxnInfo", "AmountDue", "Status"},
                                CustomFields())));
    // The annotation says 35, and 35 + 1 = 36. In the same way Addr1 goes from 41 to 42 below.
    EXPECT_EQ(bill->Fields().Item(std::string_view("TxnID"))->Size(), 36);
    EXPECT_EQ(bill->Fields().Item(std::string_view("TimeModified"))->Type(), dbDate);
    EXPECT_EQ(bill->Fields().Item(std::string_view("VendorAddress_Addr1"))->Size(), 42);
    EXPECT_EQ(bill->Fields().Item(std::string_view("CreditCardTxnInfo"))->Type(), dbText);
    EXPECT_EQ(bill->Fields().Item(std::string_view("AmountDue"))->Type(), dbCurrency);

    // The first definition of a table wins; the second Bill and its fields are dropped while
    // its new detail table is still made.
    EXPECT_THAT(FieldNames(*bill), ::testing::Not(::testing::Contains("Other")));
    // ExpenseLineRet occurs in the second BillRet alone, so this table shows that the walk goes on
    // through a definition whose own table is dropped.
    EXPECT_NO_THROW(database->TableDefs().Item(std::string_view("TxnExpenseLineDetail")));

    auto line = database->TableDefs().Item(std::string_view("TxnItemLineDetail"));
    // ItemRef holds just ListID in this template, yet the reference still yields both ListID and
    // FullName. ShipAddress stays one column inside a line, unlike VendorAddress in the Bill
    // table, which was split into its parts.
    EXPECT_THAT(FieldNames(*line), ElementsAreArray(Concat(
                                       {"TxnLineID", "ItemRef_ListID", "ItemRef_FullName",
                                        "ShipAddress", "Quantity", "Amount", "IDKEY", "GroupIDKEY"},
                                       CustomFields())));
    EXPECT_EQ(line->Fields().Item(std::string_view("Amount"))->Type(), dbCurrency);
    // A line table with TxnLineID but neither ListID nor TxnID is indexed on IDKEY.
    EXPECT_THAT(IndexNames(*line), ElementsAre("IDKEY"));
    // The item lines nested in a group line form a table of their own, without the Txn mark.
    auto nested = database->TableDefs().Item(std::string_view("ItemLineDetail"));
    EXPECT_THAT(FieldNames(*nested),
                ElementsAreArray(Concat(
                    {"TxnLineID", "ItemRef_ListID", "ItemRef_FullName", "IDKEY", "GroupIDKEY"},
                    CustomFields())));
    // No element describes this column in the template, so it gets the full width.
    EXPECT_EQ(nested->Fields().Item(std::string_view("ItemRef_FullName"))->Size(), 255);
    // The same ItemGroupLineRet element gives two tables: under a transaction such as Bill the
    // name takes the Txn prefix, while under ItemGroupRet it does not.
    EXPECT_NO_THROW(database->TableDefs().Item(std::string_view("TxnItemGroupLineDetail")));
    EXPECT_NO_THROW(database->TableDefs().Item(std::string_view("ItemGroupLineDetail")));

    const auto names = TableNames(*database);
    // In the template above, a comment stands before the Ret element of ARRefundCreditCard, Class
    // comes from an Add response and not a query, Customer sits under the Entity query, and
    // TxnVoid is no query either.
    for (const char* absent : {"ARRefundCreditCard", "Class", "Customer", "TxnVoid"}) {
        EXPECT_THAT(names, ::testing::Not(::testing::Contains(absent))) << absent;
    }
}

TEST_F(DesktopBuilderTest, DetailColumnsPassIsCaseSensitiveAndRepeatable) {
    CreateDatabase(dir_.file("pass.mdb"))->Close();
    auto database = OpenDatabase(dir_.file("pass.mdb"), true);
    // The names probe the matching rules. Somedetail and journalentry differ from the expected
    // spelling in letter case and get custom fields alone; the other three end in Detail and get
    // link columns, two of them with one column more.
    for (const char* name : {"journalentry", "InvoiceLineGroupDetail", "Somedetail",
                             "PaymentsDetail", "DataExtDetail"}) {
        auto table = database->CreateTableDef(name);
        // The width of 20 differs from the full width, so a column that was replaced or resized
        // would show up below.
        table->Fields().Append(table->CreateField("ListID", dbText, 20));
        database->TableDefs().Append(table);
    }
    AddAccessDetailColumns(*database);
    // The second run must find the columns of the first and add nothing. The exact lists below
    // would expose any duplicate.
    AddAccessDetailColumns(*database);
    auto fields = [&](const char* name) {
        return FieldNames(*database->TableDefs().Item(std::string_view(name)));
    };
    EXPECT_THAT(fields("journalentry"), ElementsAreArray(Concat({"ListID"}, CustomFields())));
    // TxnLineID comes after GroupIDKEY here because the pass had to add it. In a table whose
    // template already has the column, it keeps its earlier place.
    EXPECT_THAT(
        fields("InvoiceLineGroupDetail"),
        ElementsAreArray(Concat({"ListID", "IDKEY", "GroupIDKEY", "TxnLineID"}, CustomFields())));
    EXPECT_THAT(fields("Somedetail"), ElementsAreArray(Concat({"ListID"}, CustomFields())));
    EXPECT_THAT(fields("PaymentsDetail"),
                ElementsAreArray(Concat({"ListID", "IDKEY", "GroupIDKEY"}, CustomFields())));
    EXPECT_THAT(
        fields("DataExtDetail"),
        ElementsAreArray(Concat({"ListID", "IDKEY", "GroupIDKEY", "OwnerType"}, CustomFields())));
    // An existing column keeps its width; every column takes empty text.
    auto journal = database->TableDefs().Item(std::string_view("journalentry"));
    // 0L selects by position; the column is ListID, which the pass left in front.
    EXPECT_EQ(journal->Fields().Item(0L)->Size(), 20);
    EXPECT_TRUE(journal->Fields().Item(std::string_view("CustomField3"))->AllowZeroLength());
}

// The index pass stops at the first table it cannot index and keeps what it made.
TEST_F(DesktopBuilderTest, IndexPassStopsAtTheFirstFailure) {
    auto database = CreateDatabase(dir_.file("index.mdb"));
    // The order carries the test: a is indexed, lower is passed over, b fails, and c must not be
    // reached.
    for (const char* name : {"a", "lower", "b", "c"}) {
        auto table = database->CreateTableDef(name);
        const std::string key = std::string(name) == "lower" ? "listid" : "ListID";
        table->Fields().Append(table->CreateField(key, dbText));
        // Table b already has an index of the name the pass would give its own, so creating that
        // one collides.
        if (std::string(name) == "b") {
            auto index = table->CreateIndex("ListID");
            index->Fields().Append(index->CreateField("ListID"));
            table->Indexes().Append(index);
        }
        database->TableDefs().Append(table);
    }
    try {
        CreateAccessIndexes(*database);
        FAIL() << "no error";
    } catch (const com::ComError& e) {
        // The error of the database layer reaches the caller with its own number, not swallowed or
        // replaced by a general one.
        EXPECT_EQ(e.number, db::daoErr::kIndexExists);
    }
    auto indexes = [&](const char* name) {
        return IndexNames(*database->TableDefs().Item(std::string_view(name)));
    };
    // The index made before the failure stays; the pass does not roll back.
    EXPECT_THAT(indexes("a"), ElementsAre("ListID"));
    // A key name in another letter case is no key.
    EXPECT_THAT(indexes("lower"), ElementsAre());
    // Table c has a proper ListID and would have been indexed, so the empty list proves that the
    // pass ended at b.
    EXPECT_THAT(indexes("c"), ElementsAre());
}

}  // namespace
}  // namespace corvalin::mirror
