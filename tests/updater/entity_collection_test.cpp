/*
 * Checks how accounting records are fetched, edited in memory and written back. Records come from
 * an EntityCollection by key, by name or as new ones; their values and lines are then changed and
 * either rendered with CommitRequestText or sent with Commit. Rendered requests are searched as
 * plain text, so element order and absence are tested without sending them. The fixture looks up
 * the id of an existing invoice before each test and resets the scripted answers that some tests
 * use. Later tests cover list names by edition and custom field names by owner.
 */
#include "updater/common/entity_collection.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/com_error.h"
#include "tests/updater/updater_fixture.h"
#include "updater/common/company_lists.h"
#include "updater/common/reference_lookup.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {
namespace {

// The position of each text in `text`, failing when one is missing or out of order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts) {
    // The position only moves forward, past the end of each match, so a part listed twice needs
    // two occurrences: the second "<InvoiceLineAdd>" can't be satisfied by the first line again.
    size_t at = 0;
    for (const std::string& part : parts) {
        const size_t found = text.find(part, at);
        // A failed ASSERT leaves this helper only; the calling test goes on with its remaining
        // checks.
        ASSERT_NE(found, std::string::npos) << part << " missing after " << at << " in\n" << text;
        at = found + part.size();
    }
}

class EntityCollectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        connection_ = testing::OpenSharedCompany();
        accounting::XMLBuilder query(connection_);
        query.BeginRequest("InvoiceQueryRq", "", "", "");
        query.AddElement("MaxReturned", "1");
        query.EndRequest("InvoiceQueryRq");
        // The id is copied into a string within this one expression, because the nodes belong to
        // the answer's document. A missing node gives an empty pugixml handle, so a company
        // without invoices leaves invoiceId_ empty instead of failing here.
        invoiceId_ = query.Send()
                         ->document_element()
                         .child("QBXMLMsgsRs")
                         .child("InvoiceQueryRs")
                         .child("InvoiceRet")
                         .child_value("TxnID");
        // The answering state is shared between tests. One test below turns refusal on and leaves
        // it on, which would spoil later adds if nothing reset it.
        testing::ResetAnswering();
    }
    std::shared_ptr<accounting::QBConnection> connection_;
    std::string invoiceId_;
};

TEST_F(EntityCollectionTest, RecordsAreFetchedWithTheirLinesOrNotAtAll) {
    EntityCollection invoices("Invoice", connection_);
    EXPECT_TRUE(invoices.IsTxn());
    EXPECT_FALSE(EntityCollection("Customer", connection_).IsTxn());
    auto invoice = invoices.GetByKey(invoiceId_);
    ASSERT_TRUE(invoice);
    EXPECT_FALSE(invoice->IsNew());
    EXPECT_EQ(invoice->TxnID(), invoiceId_);
    EXPECT_FALSE(invoice->EditSequence().empty());
    // A slash in a path steps into a child element, here FullName inside CustomerRef.
    EXPECT_FALSE(invoice->Value("CustomerRef/FullName").empty());
    ASSERT_FALSE(invoice->Lines("InvoiceLine").empty());
    EXPECT_FALSE(invoice->Lines("InvoiceLine")[0]->TxnLineID().empty());
    // Fetching an unknown key gives a null pointer, so callers must test the result. Deleting the
    // same key throws instead, as a later test shows.
    EXPECT_EQ(invoices.GetByKey("80000-NONE"), nullptr);

    EntityCollection customers("Customer", connection_);
    auto customer = customers.GetByFullName(invoice->Value("CustomerRef/FullName"));
    ASSERT_TRUE(customer);
    // The lookup by name must land on the very customer the invoice refers to, so the ids are
    // compared and not the names.
    EXPECT_EQ(customer->ListID(), invoice->Value("CustomerRef/ListID"));
}

TEST_F(EntityCollectionTest, RequestsFollowThePublishedOrder) {
    EntityCollection invoices("Invoice", connection_);
    auto invoice = invoices.NewRecord();
    // The values are set out of order on purpose: Memo comes first here but after BillAddress in
    // the request, and City is set before Addr1 but follows it there. The line does the same with
    // Quantity and ItemRef.
    invoice->SetValue("Memo", "written first");
    invoice->SetValue("TxnDate", "2024-05-01");
    invoice->SetValue("CustomerRef/FullName", "Someone");
    invoice->SetValue("BillAddress/City", "Reno");
    invoice->SetValue("BillAddress/Addr1", "1 Main St");
    invoice->SetValue("PONumber", "");  // empty values are left out
    auto line = invoice->AddLine("InvoiceLine");
    line->SetValue("Quantity", "2");
    line->SetValue("ItemRef/FullName", "Consulting");
    invoice->AddLine("InvoiceLine")->SetValue("Desc", "second line");
    const std::string text = invoices.CommitRequestText(*invoice);
    ExpectInOrder(
        text, {"<InvoiceAddRq>", "<InvoiceAdd>", "<CustomerRef>", "<FullName>Someone</FullName>",
               "<TxnDate>2024-05-01</TxnDate>", "<BillAddress>", "<Addr1>1 Main St</Addr1>",
               "<City>Reno</City>", "</BillAddress>", "<Memo>written first</Memo>",
               "<InvoiceLineAdd>", "<ItemRef>", "<Quantity>2</Quantity>", "</InvoiceLineAdd>",
               "<InvoiceLineAdd>", "<Desc>second line</Desc>"});
    EXPECT_EQ(text.find("PONumber"), std::string::npos);

    // A value no element takes would be lost: nothing is sent.
    invoice->SetValue("NoSuchElement", "x");
    try {
        invoices.CommitRequestText(*invoice);
        // Reached only when no exception came. EXPECT_THROW would not allow the error's number and
        // text to be checked.
        ADD_FAILURE() << "sent without NoSuchElement";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, 5);
        EXPECT_NE(e.description.find("NoSuchElement"), std::string::npos);
    }
}

TEST_F(EntityCollectionTest, AModificationSendsItsKeyAndNewLines) {
    EntityCollection invoices("Invoice", connection_);
    auto invoice = invoices.GetByKey(invoiceId_);
    ASSERT_TRUE(invoice);
    // Taken before the edits, so the request is compared with the sequence the company gave.
    const std::string editSequence = invoice->EditSequence();
    invoice->SetValue("Memo", "changed");
    // Dropping the fetched lines leaves the new one as the only line. It has no id of its own, and
    // the request marks such a line with a TxnLineID of -1.
    invoice->ClearLines("InvoiceLine");
    invoice->AddLine("InvoiceLine")->SetValue("ItemRef/FullName", "Consulting");
    // What the company answered beyond the request's elements stays out of it.
    const std::string text = invoices.CommitRequestText(*invoice);
    ExpectInOrder(
        text, {"<InvoiceModRq>", "<InvoiceMod>", "<TxnID>" + invoiceId_ + "</TxnID>",
               "<EditSequence>" + editSequence + "</EditSequence>", "<Memo>changed</Memo>",
               "<InvoiceLineMod>", "<TxnLineID>-1</TxnLineID>", "<FullName>Consulting</FullName>"});
    EXPECT_EQ(text.find("TimeCreated"), std::string::npos);
}

TEST_F(EntityCollectionTest, TheStandInTakesAnAddAndRefusesADuplicateName) {
    EntityCollection customers("Customer", connection_);
    auto customer = customers.NewRecord();
    customer->SetValue("Name", "New customer");
    // Commit returns 0 for success and updates the record in place: it stops being new and takes
    // its ListID from the answer.
    EXPECT_EQ(customers.Commit(*customer), 0);
    EXPECT_FALSE(customer->IsNew());
    EXPECT_FALSE(customer->ListID().empty());

    auto twin = customers.NewRecord();
    twin->SetValue("Name", "New customer");
    // Depends on the first customer having been stored under the same name. The returned status is
    // the plain 3100, while the error entry wraps it with ObjectError and names the refused
    // request element. The record stays new.
    const int32_t status = customers.Commit(*twin);
    EXPECT_EQ(status, 3100);
    ASSERT_EQ(twin->Errors().size(), 1u);
    EXPECT_EQ(twin->Errors()[0].number, com::ObjectError(3100));
    EXPECT_EQ(twin->Errors()[0].field, "CustomerAdd");
    EXPECT_TRUE(twin->IsNew());
    EXPECT_THROW(customers.Delete("80000-NONE"), com::ComError);
}

TEST_F(EntityCollectionTest, AnAcceptedAddTakesTheCompanysKeysAndStoresItsCustomFields) {
    EntityCollection invoices("Invoice", testing::OpenAnsweringCompany());
    auto invoice = invoices.NewRecord();
    invoice->SetValue("CustomerRef/FullName", "Someone");
    auto line = invoice->AddLine("InvoiceLine");
    line->SetValue("ItemRef/FullName", "Consulting");
    line->SetCustomField("Warranty Months", "24");
    invoice->SetCustomField("Project Code", "P-7");
    // The status covers the add itself. Custom fields go out afterwards, and their refusals show
    // up in Errors() without changing the 0.
    EXPECT_EQ(invoices.Commit(*invoice), 0);
    EXPECT_FALSE(invoice->IsNew());
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // id begins with "NEW-".
    EXPECT_EQ(invoice->TxnID().rfind("NEW-", 0), 0u);
    EXPECT_EQ(invoice->EditSequence(), "100");
    ASSERT_EQ(invoice->Lines("InvoiceLine").size(), 1u);
    EXPECT_EQ(invoice->Lines("InvoiceLine")[0]->TxnLineID(), "L1");
    EXPECT_EQ(invoice->CustomField("Project Code"), "P-7");
    // The custom field went out as its own request to the stand-in, which does not hold
    // the invoice the answering processor made up, so the accepted record carries the refusal.
    int header = 0, lineField = 0;
    for (const std::string& request : testing::AnsweringScript().Requests()) {
        // The script also holds the add request, so only custom field requests carrying this
        // invoice's new id are counted.
        if (request.find("<DataExtModRq>") == std::string::npos ||
            request.find("<TxnID>" + invoice->TxnID() + "</TxnID>") == std::string::npos) {
            continue;
        }
        // A line's field is recognised by the line id next to its value. L1 is known only from the
        // company's answer, so this request can be built only after the add was accepted.
        if (request.find("<TxnLineID>L1</TxnLineID>") != std::string::npos &&
            request.find("<DataExtValue>24</DataExtValue>") != std::string::npos) {
            ++lineField;
        } else if (request.find("<DataExtValue>P-7</DataExtValue>") != std::string::npos) {
            ++header;
        }
    }
    EXPECT_EQ(header, 1);
    EXPECT_EQ(lineField, 1);
    ASSERT_EQ(invoice->Errors().size(), 2u);
    // The header's field comes first although the line's was set earlier.
    EXPECT_EQ(invoice->Errors()[0].field, "Project Code");
    EXPECT_EQ(invoice->Errors()[1].field, "Warranty Months");

    testing::Answering().refuse = true;
    auto refused = invoices.NewRecord();
    refused->SetValue("CustomerRef/FullName", "Someone");
    EXPECT_EQ(invoices.Commit(*refused), 3100);
    EXPECT_EQ(refused->Errors()[0].description, "The name is already in use.");
}

// The first record of a query whose record has a child element of that name.
std::string FirstWith(const std::shared_ptr<accounting::QBConnection>& company,
                      const std::string& kind, const char* child) {
    accounting::XMLBuilder query(company);
    const std::string request = kind + "QueryRq";
    query.BeginRequest(request, "", "", "");
    // Without this the answer may lack line elements, and the search for a child such as
    // ExpenseLineRet would find none.
    query.AddElement("IncludeLineItems", "true");
    query.EndRequest(request);
    // Kept in a variable because the nodes walked below are mere handles into this document.
    const auto answer = query.Send();
    // The first child is the response element, so its name need not be built from the kind; the
    // loop then visits its records.
    for (pugi::xml_node ret : answer->document_element().child("QBXMLMsgsRs").first_child()) {
        if (ret.child(child)) return ret.child_value("TxnID");
    }
    // Empty when no record has the child, so the caller has to check before relying on the id.
    return "";
}

TEST_F(EntityCollectionTest, AModificationThatEmptiesALineKindClearsItInTheCompany) {
    EntityCollection bills("Bill", connection_);
    // A bill with both kinds of lines, made from one the company holds.
    auto existing = bills.GetByKey(FirstWith(connection_, "Bill", "ExpenseLineRet"));
    ASSERT_TRUE(existing);
    auto made = bills.NewRecord();
    // The vendor and account names are borrowed from an existing bill so that the new one refers
    // to entries the company already holds.
    made->SetValue("VendorRef/FullName", existing->Value("VendorRef/FullName"));
    auto expense = made->AddLine("ExpenseLine");
    expense->SetValue("AccountRef/FullName",
                      existing->Lines("ExpenseLine")[0]->Value("AccountRef/FullName"));
    expense->SetValue("Amount", "10.00");
    auto item = made->AddLine("ItemLine");
    item->SetValue("ItemRef/FullName", "Consulting");
    item->SetValue("Amount", "20.00");
    ASSERT_EQ(bills.Commit(*made), 0) << made->Errors().front().description;
    const std::string billId = made->TxnID();
    // Read back from the company, so the change starts from the stored lines and their count, not
    // from the record built above.
    auto bill = bills.GetByKey(billId);
    ASSERT_TRUE(bill);
    ASSERT_FALSE(bill->Lines("ItemLine").empty());
    const size_t expenses = bill->Lines("ExpenseLine").size();
    bill->ClearLines("ItemLine");
    const std::string text = bills.CommitRequestText(*bill);
    // Leaving the item lines out of the request is not enough to remove them; the emptied kind is
    // named in an explicit clearing element.
    EXPECT_NE(text.find("<ClearItemLines>true</ClearItemLines>"), std::string::npos) << text;
    // Untouched kinds are neither cleared nor sent.
    EXPECT_EQ(text.find("ClearExpenseLines"), std::string::npos);
    EXPECT_EQ(text.find("ExpenseLineMod"), std::string::npos);
    ASSERT_EQ(bills.Commit(*bill), 0) << bill->Errors().front().description;
    auto again = bills.GetByKey(billId);
    EXPECT_TRUE(again->Lines("ItemLine").empty());
    EXPECT_EQ(again->Lines("ExpenseLine").size(), expenses);
    // A new record sends no clearing: it has nothing to clear.
    auto fresh = bills.NewRecord();
    fresh->ClearLines("ItemLine");
    EXPECT_EQ(bills.CommitRequestText(*fresh).find("Clear"), std::string::npos);
}

TEST_F(EntityCollectionTest, JournalLinesAreLinesOfTheirKindBothWays) {
    EntityCollection entries("JournalEntry", connection_);
    const std::string entryId = FirstWith(connection_, "JournalEntry", "JournalCreditLine");
    ASSERT_FALSE(entryId.empty());
    auto entry = entries.GetByKey(entryId);
    ASSERT_TRUE(entry);
    ASSERT_FALSE(entry->Lines("JournalDebitLine").empty());
    ASSERT_FALSE(entry->Lines("JournalCreditLine").empty());
    EXPECT_FALSE(entry->Lines("JournalDebitLine")[0]->TxnLineID().empty());
    // Line contents must be reachable through Lines() alone. A path such as
    // "JournalDebitLine/Amount" among the header values would mean the line was read as an
    // ordinary nested element.
    for (const auto& [path, value] : entry->Values()) {
        EXPECT_NE(path.rfind("JournalDebitLine/", 0), 0u) << path;
    }
    const std::string debitAccount =
        entry->Lines("JournalDebitLine")[0]->Value("AccountRef/FullName");
    const std::string creditAccount =
        entry->Lines("JournalCreditLine")[0]->Value("AccountRef/FullName");

    // An addition sends its lines under their own names; the answer has them by kind.
    auto added = entries.NewRecord();
    added->SetValue("Memo", "journal lines");
    for (const auto& [kind, account] :
         {std::pair{"JournalDebitLine", debitAccount}, {"JournalCreditLine", creditAccount}}) {
        auto line = added->AddLine(kind);
        line->SetValue("AccountRef/FullName", account);
        // Both sides get the same amount, since a journal entry's debits and credits must balance.
        line->SetValue("Amount", "12.34");
    }
    ASSERT_EQ(entries.Commit(*added), 0) << added->Errors().front().description;
    ASSERT_EQ(added->Lines("JournalDebitLine").size(), 1u);
    ASSERT_EQ(added->Lines("JournalCreditLine").size(), 1u);
    // After the commit the lines are those of the answer, which is why an id is available without
    // another fetch.
    const std::string creditLineId = added->Lines("JournalCreditLine")[0]->TxnLineID();
    EXPECT_FALSE(creditLineId.empty());

    // A modification sends JournalLineMod lines, matched by their ids.
    added->ClearLines("JournalDebitLine");
    added->ClearLines("JournalCreditLine");
    for (const auto& [type, id] :
         {std::pair<std::string, std::string>{"Debit", ""}, {"Credit", creditLineId}}) {
        auto line = added->AddLine("JournalLine");
        // The debit has no id and goes out as a new line; the credit keeps its id, so that line
        // changes from 12.34 to 20.00 in place.
        if (!id.empty()) line->SetValue("TxnLineID", id);
        line->SetValue("JournalLineType", type);
        line->SetValue("AccountRef/FullName", type == "Debit" ? debitAccount : creditAccount);
        line->SetValue("Amount", "20.00");
    }
    ASSERT_EQ(entries.Commit(*added), 0) << added->Errors().front().description;
    auto again = entries.GetByKey(added->TxnID());
    ASSERT_EQ(again->Lines("JournalCreditLine").size(), 1u);
    EXPECT_EQ(again->Lines("JournalCreditLine")[0]->TxnLineID(), creditLineId);
    EXPECT_EQ(again->Lines("JournalCreditLine")[0]->Value("Amount"), "20.00");
}

TEST(EditionNamesTest, ACanadianCompanyResolvesTheSalesTaxCodeOfALine) {
    testing::TestMirror mirror(testing::Backend::SQLite, qbxml::Edition::Canada);
    testing::StartUpdater(mirror);
    auto company = testing::OpenAnsweringCompany(qbxml::Edition::Canada);
    // FetchListRef below is given no company, so the shared updater state has to hold the Canadian
    // one before it is called.
    UpdaterState().qbConnection = company;
    EXPECT_EQ(CompanyLists(company).List("SalesTaxCode").Name(), "TaxCode");
    // The Canadian mirror's line columns are TaxCodeRef_...
    mirror.Exec("CREATE TABLE lines (TaxCodeRef_ListID TEXT, TaxCodeRef_FullName TEXT)");
    mirror.Exec("INSERT INTO lines (TaxCodeRef_FullName) VALUES ('G')");
    auto rs = mirror.connection()->OpenRecordset("SELECT * FROM lines");
    std::string list = "SalesTaxCode";
    // The caller asks for SalesTaxCode, yet the value comes from TaxCodeRef_FullName. The row's
    // ListID is Null, which leaves the name "G" as the result.
    const std::string code = FetchListRef(*rs, "SalesTaxCode", list, true);
    EXPECT_EQ(code, "G");

    EntityCollection invoices("Invoice", company);
    auto invoice = invoices.NewRecord();
    invoice->SetValue("CustomerRef/FullName", "Someone");
    auto line = invoice->AddLine("InvoiceLine");
    line->SetValue("ItemRef/FullName", "Consulting");
    line->SetValue("SalesTaxCodeRef/FullName", code);
    const std::string text = invoices.CommitRequestText(*invoice);
    // The opening bracket matters: without it the text would also match inside
    // "<SalesTaxCodeRef>", the name that must not appear.
    EXPECT_NE(text.find("<TaxCodeRef>"), std::string::npos) << text;
    EXPECT_NE(text.find("<FullName>G</FullName>"), std::string::npos) << text;
    EXPECT_EQ(text.find("SalesTaxCodeRef"), std::string::npos);
    // In the US edition the names stay as they are.
    EXPECT_EQ(CompanyLists(testing::OpenSharedCompany()).List("SalesTaxCode").Name(),
              "SalesTaxCode");
    // The shared state outlives this test, so its reference is dropped; the local pointer still
    // keeps the company alive for closing.
    UpdaterState().qbConnection.reset();
    company->Close();
}

TEST_F(EntityCollectionTest, AKindWithoutAModifyRequestSaysSo) {
    // Whether a kind can be modified is decided for each kind, and even two sorts of bill payment
    // differ.
    EXPECT_FALSE(EntityCollection("BillPaymentCreditCard", connection_).CanModify());
    EXPECT_TRUE(EntityCollection("BillPaymentCheck", connection_).CanModify());
}

TEST(CompanyListsTest, CustomFieldNamesByOwner) {
    CompanyLists lists(testing::OpenSharedCompany());
    EXPECT_EQ(lists.CustomFieldNames("Customer"),
              (std::vector<std::string>{"Region", "Account Manager"}));
    // Names are matched without regard to case: "vendor" works here, and "terms" below returns the
    // list under its own spelling. Region belongs to both customers and vendors, while an unknown
    // list throws.
    EXPECT_EQ(lists.CustomFieldNames("vendor"), (std::vector<std::string>{"Region"}));
    EXPECT_EQ(lists.CustomFieldNames("Item"), (std::vector<std::string>{"Warranty Months"}));
    EXPECT_THROW(lists.List("NoSuchList"), com::ComError);
    EXPECT_EQ(lists.List("terms").Name(), "Terms");
}

}  // namespace
}  // namespace corvalin::updater
