// What the user changed in the mirror reaches the company whole and unaltered: records of
// the shared test company read into the mirror as a download does, changed there, written
// back by their writer with the read-back on (as an update task runs it), and the company
// read again.
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "tests/updater_writers/writers_fixture.h"
#include "updater/common/company_lists.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_collection.h"
#include "updater/common/entity_writer.h"
#include "updater/common/items_master.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {
namespace {

// Reads the company's records of a query.
std::vector<pugi::xml_document> Records(
    const std::shared_ptr<accounting::QBConnection>& company, const std::string& request,
    const std::vector<std::pair<std::string, std::string>>& filters = {}) {
    // Each record comes as a document of its own with the record as its first child. A pugixml
    // node is only a handle into its document, so a caller copies keys out as strings or keeps the
    // vector alive while it uses nodes.
    return corvalin::testing::CompanyRecords(company, request, filters);
}

// Deriving from the shared fixture gives this suite its own name to instantiate below, while
// company_, mirror(), Load, Run, Read and ErrorRows are inherited. A body runs once per backend,
// and GetParam() tells it which column names and values to use.
class WriteBackTest : public testing::WriteBackTest {};

// Every populated invoice names a template; the template look-up must be one the company's
// template query can answer.
TEST_P(WriteBackTest, APopulatedInvoiceNamingATemplateIsModified) {
    std::string key;
    // The search covers at most twenty invoices and stops at the first with a TemplateRef. The
    // temporary vector lives until the loop ends, and the key is copied into a string, so nothing
    // dangles afterwards.
    for (const auto& invoice : Records(company_, "InvoiceQueryRq", {{"MaxReturned", "20"}})) {
        if (invoice.first_child().child("TemplateRef")) {
            key = invoice.first_child().child_value("TxnID");
            break;
        }
    }
    ASSERT_FALSE(key.empty());
    Load("Invoice", key);
    // Proves that the load brought the template's ListID into the row. Without it the writer would
    // have no template to look up and the test could pass without trying the look-up.
    ASSERT_FALSE(
        mirror().Value("SELECT TemplateRef_ListID FROM invoice WHERE TxnID = ?", {key}).empty());
    // The backend's name is part of the text, so a memo written during the run on one mirror
    // cannot satisfy the check made on the other.
    const std::string memo = "rt template " + BackendName(GetParam());
    mirror().Exec("UPDATE invoice SET Status = 'UPDATE', Memo = ? WHERE TxnID = ?", {memo, key});

    EXPECT_EQ(Run("DoInvoice"), 0) << Errors();
    // The company is checked first and the mirror second: the first shows that the change was
    // sent, the second that the read-back after it left the user's text in the row.
    EXPECT_EQ(std::string(Read("Invoice", key).child_value("Memo")), memo);
    EXPECT_EQ(mirror().Value("SELECT Memo FROM invoice WHERE TxnID = ?", {key}), memo);
}

// The description column is "Desc" on a desktop mirror and "Description" on a server one;
// whichever it is, a changed description reaches the company.
TEST_P(WriteBackTest, ChangedDescriptionsReachTheCompanyOnEveryMirror) {
    struct Case {
        const char* entity;
        const char* writer;
        const char* table;        // the header table, keyed by keyColumn
        const char* detailTable;  // the table holding the description, keyed by IDKEY
        const char* path;         // the description in the company's record
    };
    const Case cases[] = {
        {"Invoice", "DoInvoice", "invoice", "invoicelinedetail", "InvoiceLineRet/Desc"},
        {"ItemService", "DoItemService", "itemservice", "salesorpurchasedetail",
         "SalesOrPurchase/Desc"},
    };
    // DESC is an SQL keyword, so the desktop name is quoted in the square brackets SQLite accepts.
    // The string is pasted into both the UPDATE statements and the account INSERT below.
    const std::string column = GetParam() == testing::Backend::MariaDB ? "Description" : "[Desc]";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entity);
        const auto first =
            Records(company_, std::string(c.entity) + "QueryRq", {{"MaxReturned", "1"}});
        ASSERT_EQ(first.size(), 1u);
        // A transaction is keyed by TxnID and a list entry by ListID, in the company's record and
        // in the mirror's header table alike, so one name serves for both.
        const bool txn = EntityCollection(c.entity, company_).IsTxn();
        const std::string keyColumn = txn ? "TxnID" : "ListID";
        const std::string key = first.front().first_child().child_value(keyColumn.c_str());
        Load(c.entity, key);
        const std::string text = std::string("rt description ") + BackendName(GetParam());
        // With a null detailTable the description would be a column of the header table, found by
        // the header's own key. Otherwise it lies in the detail table, whose IDKEY holds the key
        // of the header it belongs to.
        const std::string detail = c.detailTable ? c.detailTable : c.table;
        const std::string where = c.detailTable ? "IDKEY" : keyColumn;
        // At least one row must have changed. A service item without a row in
        // salesorpurchasedetail would otherwise go on with nothing edited. For an invoice this
        // sets the text on every line under the key, so checking the first line later is enough.
        ASSERT_EQ(mirror().Exec("UPDATE " + mirror().Table(detail) + " SET " + column +
                                    " = ? WHERE " + where + " = ?",
                                {text, key}) > 0,
                  true);
        // The edit above touched only the detail table. The header's Status is what marks the
        // record for its writer, so it has to be set as well, and before the writer runs.
        mirror().Exec("UPDATE " + mirror().Table(c.table) + " SET Status = 'UPDATE' WHERE " +
                          keyColumn + " = ?",
                      {key});

        EXPECT_EQ(Run(c.writer), 0) << Errors();
        pugi::xml_node record = Read(c.entity, key);
        const std::string path = c.path;
        // For "InvoiceLineRet/Desc" the slash is at 14: the holder is the child "InvoiceLineRet"
        // and the element is what follows from 15, "Desc". Without a slash, npos + 1 wraps to 0,
        // so the whole path is the element and the record itself is the holder.
        const auto slash = path.find('/');
        const pugi::xml_node holder =
            slash == std::string::npos ? record : record.child(path.substr(0, slash).c_str());
        EXPECT_EQ(std::string(holder.child_value(path.substr(slash + 1).c_str())), text);
        // Error rows stay in the table until deleted, so they are removed here to keep one
        // entity's messages out of the next one's Errors().
        mirror().Exec("DELETE FROM error_table");
    }
    // Accounts are only added.
    const std::string name = std::string("rt described ") + BackendName(GetParam());
    // 'T-ACC' is only a placeholder key for the new row. The company assigns the real ListID,
    // which is why the row is found again by its name below.
    mirror().Exec("INSERT INTO account (ListID, Status, Name, AccountType, IsActive, " + column +
                      ") VALUES ('T-ACC', 'ADD', ?, 'Expense', '1', 'rt account')",
                  {name});
    EXPECT_EQ(Run("DoAccount"), 0) << Errors();
    const std::string key = mirror().Value("SELECT ListID FROM account WHERE Name = ?", {name});
    // The conversion to std::string matters here: two plain character pointers would be compared
    // by address instead of by text.
    EXPECT_EQ(std::string(Read("Account", key).child_value("Desc")), "rt account");
}

// On a modification, a text, an address or an optional reference that the mirror holds
// empty (NULL or the empty text) is emptied in the company, and the read-back keeps it so.
TEST_P(WriteBackTest, FieldsTheUserEmptiedAreEmptiedInTheCompany) {
    struct Case {
        const char* entity;
        const char* writer;
        const char* table;
        std::vector<const char*> held;     // what the company's record holds before
        std::vector<const char*> emptied;  // mirror columns emptied (half NULL, half '')
    };
    // An address and a reference are spread over several columns, and one column left filled could
    // keep the element alive. The cases therefore empty the listed address columns together, and
    // both the ListID and the FullName of TermsRef.
    const Case cases[] = {
        {"Customer",
         "DoCustomer",
         "customer",
         {"Phone", "Notes", "BillAddress", "TermsRef"},
         {"Phone", "Notes", "BillAddress_Addr1", "BillAddress_Addr2", "BillAddress_Addr3",
          "BillAddress_Addr4", "BillAddress_City", "BillAddress_State", "BillAddress_PostalCode",
          "BillAddress_Country", "BillAddress_Note", "TermsRef_ListID", "TermsRef_FullName"}},
        {"Invoice",
         "DoInvoice",
         "invoice",
         {"Memo", "TermsRef", "PONumber"},
         {"Memo", "PONumber", "TermsRef_ListID", "TermsRef_FullName"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entity);
        const bool txn = EntityCollection(c.entity, company_).IsTxn();
        const char* keyColumn = txn ? "TxnID" : "ListID";
        std::string key;
        for (const auto& record :
             Records(company_, std::string(c.entity) + "QueryRq", {{"MaxReturned", "60"}})) {
            // A record qualifies only if it holds every element of the case; one that lacks an
            // element would pass the later absence check without anything having been emptied.
            // Only the first sixty records are searched.
            bool all = true;
            for (const char* element : c.held) all = all && record.first_child().child(element);
            if (all) {
                key = record.first_child().child_value(keyColumn);
                break;
            }
        }
        ASSERT_FALSE(key.empty());
        Load(c.entity, key);
        // Starting with the Status assignment lets each column be appended with a leading comma,
        // and marks the row for the writer in the same statement.
        std::string set = "Status = 'UPDATE'";
        for (size_t i = 0; i < c.emptied.size(); ++i) {
            // Even positions become NULL and odd ones the empty text. For the customer, Phone (0)
            // is NULL and Notes (1) is ''; TermsRef_ListID (11) is '' and TermsRef_FullName (12)
            // is NULL, so one reference is emptied in both ways at once.
            set += std::string(", ") + c.emptied[i] + (i % 2 ? " = ''" : " = NULL");
        }
        mirror().Exec(
            "UPDATE " + mirror().Table(c.table) + " SET " + set + " WHERE " + keyColumn + " = ?",
            {key});

        EXPECT_EQ(Run(c.writer), 0) << Errors();
        const pugi::xml_node record = Read(c.entity, key);
        // A null pugixml node has no children, so if the record could not be read, the absence
        // checks below would all pass. This stops the test before that.
        ASSERT_TRUE(record);
        for (const char* element : c.held) {
            EXPECT_FALSE(record.child(element)) << element;
        }
        for (const char* column : c.emptied) {
            // COALESCE makes NULL and the empty text equal, because the read-back may leave either
            // one; only a value that came back is a failure.
            EXPECT_EQ(mirror().Value("SELECT COALESCE(" + std::string(column) + ", '') FROM " +
                                         mirror().Table(c.table) + " WHERE " + keyColumn + " = ?",
                                     {key}),
                      "")
                << column;
        }
    }
}

// A value that cannot be sent as the mirror holds it fails its row with an error row naming
// the column, and nothing reaches the company: no leading-number guess, no infinite or
// overflowing quantity, no date made up, no text cut or changed.
TEST_P(WriteBackTest, AValueThatCannotBeSentExactlyFailsItsRowNamingTheColumn) {
    struct Case {
        const char* entity;
        const char* writer;
        const char* table;  // where the bad value goes: the header or a line table
        const char* column;
        std::string value;
    };
    // Values with an embedded NUL are built with an explicit length, or the string would end at
    // it: "12\0" is 3 bytes and "cut\0here" is 8. The "Tab\x01" literal is split before "City"
    // because C is a hexadecimal digit and would be taken into the escape.
    const Case cases[] = {
        {"Bill", "DoBill", "txnexpenselinedetail", "Amount", "1,234.56"},
        {"Bill", "DoBill", "txnexpenselinedetail", "Amount", "nan"},
        {"Bill", "DoBill", "txnexpenselinedetail", "Amount", std::string("12\0", 3)},
        {"Invoice", "DoInvoice", "invoicelinedetail", "Amount", "12abc"},
        {"Invoice", "DoInvoice", "invoicelinedetail", "Quantity", "1e40"},
        {"Invoice", "DoInvoice", "invoicelinedetail", "Quantity", "1,5"},
        {"Invoice", "DoInvoice", "invoicelinedetail", "Rate", "inf"},
        {"Invoice", "DoInvoice", "invoice", "TxnDate", "0000-00-00"},
        {"Invoice", "DoInvoice", "invoice", "Memo", "line\rbreak"},
        {"Invoice", "DoInvoice", "invoice", "Memo", std::string("cut\0here", 8)},
        {"Invoice", "DoInvoice", "invoice", "BillAddress_City",
         "Tab\x01"
         "City"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column);
        std::string key;
        // IncludeLineItems is needed because the record is chosen by whether it has a line of the
        // right kind; the bad value is later written to the rows of that line table.
        for (const auto& record : Records(company_, std::string(c.entity) + "QueryRq",
                                          {{"MaxReturned", "20"}, {"IncludeLineItems", "true"}})) {
            const char* line = std::string(c.table).find("expense") != std::string::npos
                                   ? "ExpenseLineRet"
                                   : "InvoiceLineRet";
            if (record.first_child().child(line)) {
                key = record.first_child().child_value("TxnID");
                break;
            }
        }
        ASSERT_FALSE(key.empty());
        Load(c.entity, key);
        const std::string header = std::string(c.entity) == "Bill" ? "bill" : "invoice";
        // The company gives a record a new EditSequence when it is modified, so the same value
        // after the run shows that nothing was written, whichever field was at stake.
        const std::string before = Read(c.entity, key).child_value("EditSequence");
        // The header is a std::string, so this compares text and not pointers. A bad value for the
        // header table is placed by TxnID, one for a line table by the IDKEY that links the lines
        // to it.
        const std::string where = c.table == header ? "TxnID = ?" : "IDKEY = ?";
        bool held = false;
        try {
            mirror().Exec(
                "UPDATE " + mirror().Table(c.table) + " SET " + c.column + " = ? WHERE " + where,
                {c.value, key});
            // The value is read back because a typed column may accept the statement and still
            // store something else, such as a shortened number. Case is ignored, so a different
            // spelling of "nan" or "inf" still counts as held.
            held = text::Lower(mirror().Value("SELECT " + std::string(c.column) + " FROM " +
                                                  mirror().Table(c.table) + " WHERE " + where,
                                              {key})) == text::Lower(c.value);
        } catch (const com::ComError&) {
        }
        // A refused statement leaves held false through the catch, and a converted value does so
        // through the comparison. Only MariaDB may end up here: SQLite must hold each value, or
        // the case would be skipped unnoticed. No status was set yet, so there is nothing to clean
        // up.
        if (!held) {
            // A server's typed column refuses or converts such a value itself: it never
            // reaches a writer.
            EXPECT_EQ(GetParam(), testing::Backend::MariaDB) << "the mirror does not hold it";
            continue;
        }
        // The row is marked only once the mirror is known to hold the bad value, so the single
        // failure expected next can come from that value alone.
        mirror().Exec("UPDATE " + mirror().Table(header) + " SET Status = 'UPDATE' WHERE TxnID = ?",
                      {key});

        EXPECT_EQ(Run(c.writer), 1);
        const auto errors = ErrorRows();
        // The count is asserted, not just expected, because the next line indexes the first row.
        // In an error row, position 2 holds the column's name and position 3 the message.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(text::Lower(errors[0][2]), text::Lower(c.column)) << errors[0][3];
        EXPECT_EQ(std::string(Read(c.entity, key).child_value("EditSequence")), before);
        EXPECT_EQ(mirror().Value("SELECT Status FROM " + header + " WHERE TxnID = ?", {key}),
                  "ERROR");
        mirror().Exec("DELETE FROM error_table");
        // Later cases pick their record by the same search and can meet this one again. Clearing
        // the ERROR status and the error rows lets each case start with a count of its own.
        mirror().Exec("UPDATE " + header + " SET Status = NULL WHERE TxnID = ?", {key});
    }
}

// An item's custom field is stored whatever the item's kind: the data-extension requests
// name every item kind "Item".
TEST_P(WriteBackTest, AnItemsCustomFieldIsStoredForEveryItemKind) {
    // The explicit std::tuple gives both entries one type, three character pointers, which a
    // braced list in a range-for needs. A further item kind is added as one more entry.
    for (const auto& [entity, writer, table] :
         {std::tuple{"ItemService", "DoItemService", "itemservice"},
          std::tuple{"ItemInventory", "DoItemInventory", "iteminventory"}}) {
        SCOPED_TRACE(entity);
        const auto first =
            Records(company_, std::string(entity) + "QueryRq", {{"MaxReturned", "1"}});
        ASSERT_EQ(first.size(), 1u);
        const std::string key = first.front().first_child().child_value("ListID");
        Load(entity, key);
        // The two mirrors write different numbers, so a value stored by one run cannot pass for
        // the other's.
        const std::string months = GetParam() == testing::Backend::MariaDB ? "31" : "13";
        // CustomField1 holds the company's first custom field of items ("Warranty Months").
        mirror().Exec("UPDATE " + std::string(table) +
                          " SET Status = 'UPDATE', CustomField1 = ? WHERE ListID = ?",
                      {months, key});

        EXPECT_EQ(Run(writer), 0) << Errors();
        // A query returns custom fields only when asked for with an OwnerID, where 0 stands for
        // the fields users define themselves. Without that filter no DataExtRet would come back.
        const auto stored =
            Records(company_, std::string(entity) + "QueryRq", {{"ListID", key}, {"OwnerID", "0"}});
        ASSERT_EQ(stored.size(), 1u);
        // Stays empty when the item carries no such field, so a field that was never stored fails
        // the comparison below just as a wrong value does.
        std::string value;
        for (pugi::xml_node ext : stored.front().first_child().children("DataExtRet")) {
            if (std::string(ext.child_value("DataExtName")) == "Warranty Months") {
                value = ext.child_value("DataExtValue");
            }
        }
        EXPECT_EQ(value, months);
    }
}

// An earnings line paid by percentage is sent with its percentage, from its own column.
TEST_P(WriteBackTest, AnEmployeePaidByPercentageKeepsItsPercentage) {
    std::string key;
    for (const auto& employee : Records(company_, "EmployeeQueryRq")) {
        // A missing child yields a null node, and asking that for a child yields another, so the
        // chain needs no check for employees without payroll information.
        if (employee.first_child().child("EmployeePayrollInfo").child("Earnings")) {
            key = employee.first_child().child_value("ListID");
            break;
        }
    }
    ASSERT_FALSE(key.empty());
    Load("Employee", key);
    // Without a row in earningsdetail the update below would change nothing, and the test would
    // fail later for a reason that is hard to see.
    ASSERT_GT(mirror().Count("earningsdetail", "IDKEY = ?", {key}), 0);
    // Rate is emptied along with setting RatePercent, so that the row gives one kind of pay. The
    // update covers every earnings row of the employee, so the first Earnings element read back is
    // a changed one.
    mirror().Exec("UPDATE earningsdetail SET Rate = NULL, RatePercent = '12.5' WHERE IDKEY = ?",
                  {key});
    mirror().Exec("UPDATE employee SET Status = 'UPDATE' WHERE ListID = ?", {key});

    EXPECT_EQ(Run("DoEmployee"), 0) << Errors();
    const pugi::xml_node earnings =
        Read("Employee", key).child("EmployeePayrollInfo").child("Earnings");
    ASSERT_TRUE(earnings);
    // Compared as a number, because the company may write the percentage with other trailing
    // digits, such as 12.50 for 12.5.
    EXPECT_DOUBLE_EQ(std::stod(earnings.child_value("RatePercent")), 12.5);
    EXPECT_FALSE(earnings.child("Rate"));
}

// A name of blanks is no name: the row fails with 1299 where a name is required, the
// company refuses it elsewhere, and no nameless record is made.
TEST_P(WriteBackTest, ANameOfBlanksMakesNoRecord) {
    // The two rows may share the key 'T-BLANK' because they are in different tables. The account's
    // name below has a real tab between its spaces, so a check that strips only spaces would not
    // catch it.
    mirror().Exec(
        "INSERT INTO customer (ListID, Status, Name, IsActive) VALUES ('T-BLANK', 'ADD', '   ', "
        "'1')");
    mirror().Exec(
        "INSERT INTO account (ListID, Status, Name, AccountType, IsActive) "
        "VALUES ('T-BLANK', 'ADD', ' \t ', 'Expense', '1')");
    // The order of these runs fixes the order of the error rows: the customer's is checked at
    // index 0 and the account's at index 1.
    EXPECT_EQ(Run("DoCustomer"), 1);
    EXPECT_EQ(Run("DoAccount"), 1);
    const auto errors = ErrorRows();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0][0], "customer");
    EXPECT_EQ(errors[0][1], UpdaterErrorText(code::kNameBlank));
    EXPECT_EQ(text::Lower(errors[0][2]), "name");
    EXPECT_EQ(errors[1][0], "account");
    EXPECT_EQ(errors[1][1], UpdaterErrorText(code::kNameBlank));
    // Both lists are read whole, since a record made by mistake would have a ListID the test does
    // not know. Trimming catches a name stored with its blanks as well as an empty one.
    for (const char* request : {"CustomerQueryRq", "AccountQueryRq"}) {
        for (const auto& record : Records(company_, request)) {
            EXPECT_FALSE(text::Trim(record.first_child().child_value("Name")).empty()) << request;
        }
    }
}

// A new record whose active flag is empty is made active, the company's default.
TEST_P(WriteBackTest, ANewRecordWithoutAnActiveFlagIsActive) {
    const std::string suffix = BackendName(GetParam());
    const std::string income =
        testing::FirstField(company_, "AccountQueryRq", "FullName", "Income");
    mirror().Exec("INSERT INTO customer (ListID, Status, Name) VALUES ('T-C', 'ADD', ?)",
                  {"rt active customer " + suffix});
    mirror().Exec("INSERT INTO vendor (ListID, Status, Name) VALUES ('T-V', 'ADD', ?)",
                  {"rt active vendor " + suffix});
    mirror().Exec(
        "INSERT INTO account (ListID, Status, Name, AccountType) VALUES ('T-A', 'ADD', ?, "
        "'Expense')",
        {"rt active account " + suffix});
    // The employee's Name is written as the first name and last name joined, "Ada" and "Active"
    // with the suffix, so that it agrees with its parts.
    mirror().Exec(
        "INSERT INTO employee (ListID, Status, Name, FirstName, LastName) VALUES ('T-E', 'ADD', "
        "?, 'Ada', ?)",
        {"Ada Active " + suffix, "Active " + suffix});
    mirror().Exec("INSERT INTO itemservice (ListID, Status, Name) VALUES ('T-S', 'ADD', ?)",
                  {"rt active service " + suffix});
    // The service item's price and account are in a detail row tied to it by IDKEY, which must
    // repeat the placeholder ListID 'T-S' of the item row.
    mirror().Exec(
        "INSERT INTO salesorpurchasedetail (IDKEY, Price, AccountRef_FullName) "
        "VALUES ('T-S', '10', ?)",
        {income});
    struct Case {
        const char* writer;
        const char* table;
        const char* entity;
        std::string where;
    };
    // Rows are found again by name, not by placeholder key, since the key is replaced when the
    // company adds the record. The employee is found by last name.
    const Case cases[] = {
        {"DoCustomer", "customer", "Customer", "Name = 'rt active customer " + suffix + "'"},
        {"DoVendor", "vendor", "Vendor", "Name = 'rt active vendor " + suffix + "'"},
        {"DoAccount", "account", "Account", "Name = 'rt active account " + suffix + "'"},
        {"DoEmployee", "employee", "Employee", "LastName = 'Active " + suffix + "'"},
        {"DoItemService", "itemservice", "ItemService",
         "Name = 'rt active service " + suffix + "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        EXPECT_EQ(Run(c.writer), 0) << Errors();
        const std::string key =
            mirror().Value("SELECT ListID FROM " + std::string(c.table) + " WHERE " + c.where);
        EXPECT_EQ(std::string(Read(c.entity, key).child_value("IsActive")), "true") << key;
    }
}

// Every kind the writers modify: the company's first record of the kind, read into the
// mirror, one text changed there, written back: the company and the read-back hold it.
TEST_P(WriteBackTest, EveryKindTheWritersModifyTakesAChangedText) {
    // The charge is the one case that uses this: its text column differs between mirrors, while
    // the element in the company's record is "Desc" for both.
    const std::string desc = GetParam() == testing::Backend::MariaDB ? "Description" : "Desc";
    struct Case {
        const char* writer;
        const char* entity;
        const char* table;
        std::string column;
        const char* element;
    };
    const Case cases[] = {
        {"DoInvoice", "Invoice", "invoice", "Memo", "Memo"},
        {"DoCreditMemo", "CreditMemo", "creditmemo", "Memo", "Memo"},
        {"DoEstimate", "Estimate", "estimate", "Memo", "Memo"},
        {"DoSalesOrder", "SalesOrder", "salesorder", "Memo", "Memo"},
        {"DoSalesReceipt", "SalesReceipt", "salesreceipt", "Memo", "Memo"},
        {"DoStatementCharge", "Charge", "charge", desc, "Desc"},
        {"DoReceivePayment", "ReceivePayment", "receivepayment", "Memo", "Memo"},
        {"DoBill", "Bill", "bill", "Memo", "Memo"},
        {"DoCheck", "Check", "check", "Memo", "Memo"},
        {"DoCreditCardCharge", "CreditCardCharge", "creditcardcharge", "Memo", "Memo"},
        {"DoVendorCredit", "VendorCredit", "vendorcredit", "Memo", "Memo"},
        {"DoItemReceipt", "ItemReceipt", "itemreceipt", "Memo", "Memo"},
        {"DoPurchaseOrder", "PurchaseOrder", "purchaseorder", "Memo", "Memo"},
        {"DoBillPayment", "BillPaymentCheck", "billpaymentcheck", "Memo", "Memo"},
        {"DoDeposit", "Deposit", "deposit", "Memo", "Memo"},
        {"DoInventoryAdjustment", "InventoryAdjustment", "inventoryadjustment", "Memo", "Memo"},
        {"DoBuildAssembly", "BuildAssembly", "buildassembly", "Memo", "Memo"},
        {"DoTimeTracking", "TimeTracking", "timetracking", "Notes", "Notes"},
        {"DoCustomer", "Customer", "customer", "Phone", "Phone"},
        {"DoVendor", "Vendor", "vendor", "Phone", "Phone"},
        {"DoEmployee", "Employee", "employee", "Phone", "Phone"},
        {"DoOtherName", "OtherName", "othername", "Phone", "Phone"},
        {"DoItemInventory", "ItemInventory", "iteminventory", "SalesDesc", "SalesDesc"},
        {"DoItemAssembly", "ItemInventoryAssembly", "iteminventoryassembly", "SalesDesc",
         "SalesDesc"},
        {"DoItemDiscount", "ItemDiscount", "itemdiscount", "ItemDesc", "ItemDesc"},
        {"DoItemFixedAsset", "ItemFixedAsset", "itemfixedasset", "AssetDesc", "AssetDesc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        // The writer is made here instead of through Run because the same object is first asked
        // whether it may modify its kind at all, and then does the update.
        auto writer = MakeWriter(c.writer);
        ASSERT_TRUE(writer);
        if (!writer->UpdateAllowed()) continue;  // a kind that is only added
        const auto first =
            Records(company_, std::string(c.entity) + "QueryRq", {{"MaxReturned", "1"}});
        // Kinds without a record are passed over silently, so a green run shows only that the
        // kinds present in the test company take the change.
        if (first.empty()) continue;  // the test company has none of the kind
        const bool txn = EntityCollection(c.entity, company_).IsTxn();
        const std::string keyColumn = txn ? "TxnID" : "ListID";
        const std::string key = first.front().first_child().child_value(keyColumn.c_str());
        Load(c.entity, key);
        // The text carries both the entity and the backend, so neither another case nor the other
        // mirror's run can have left the same value behind.
        const std::string text = std::string("rt ") + c.entity + " " + BackendName(GetParam());
        const std::string table = mirror().Table(c.table);
        mirror().Exec("DELETE FROM error_table");
        // A count above zero shows that Load put the row under this key. Otherwise the writer
        // would find nothing marked and return 0 as if it had succeeded.
        ASSERT_GT(mirror().Exec("UPDATE " + table + " SET Status = 'UPDATE', " + c.column +
                                    " = ? WHERE " + keyColumn + " = ?",
                                {text, key}),
                  0);

        EXPECT_EQ(writer->Update(), 0) << Errors();
        EXPECT_EQ(std::string(Read(c.entity, key).child_value(c.element)), text);
        EXPECT_EQ(
            mirror().Value("SELECT " + c.column + " FROM " + table + " WHERE " + keyColumn + " = ?",
                           {key}),
            text);
    }
}

// The leading :: is needed for Values, because inside this namespace plain testing means
// corvalin::testing, where Backend and ParamName come from.
INSTANTIATE_TEST_SUITE_P(Mirrors, WriteBackTest,
                         ::testing::Values(testing::Backend::SQLite, testing::Backend::MariaDB),
                         testing::ParamName);

// Every list the writers look references up in answers a look-up by ListID and by full name
// as the company's query of that list allows it, in both editions.
TEST(WriterLookUps, EveryListTheWritersReferToAnswersByIdAndByName) {
    const char* lists[] = {"Template",      "Class",           "Customer",   "CustomerMsg",
                           "CustomerType",  "Entity",          "Item",       "JobType",
                           "PaymentMethod", "PayrollItemWage", "PriceLevel", "SalesRep",
                           "SalesTaxCode",  "ShipMethod",      "Terms",      "Vendor",
                           "VendorType",    "InventorySite",   "Account"};
    for (const qbxml::Edition edition : {qbxml::Edition::US, qbxml::Edition::Canada}) {
        auto company = testing::OpenAnsweringCompany(edition);
        // This state lives outside the company object and would survive into the second edition.
        // It is cleared so that lists kept from the previous company cannot answer for the new
        // one.
        UpdaterState().wholeLists.clear();
        CompanyLists companyLists(company);
        for (const char* name : lists) {
            // A list whose query the edition does not define is skipped, as there is nothing a
            // look-up could ask.
            if (!qbxml::Request(edition, std::string(name) + "QueryRq")) continue;
            SCOPED_TRACE(name);
            const QBList list = companyLists.List(name);
            const auto records = Records(company, std::string(name) + "QueryRq");
            try {
                // An unknown ListID must give an empty result, not an error. This comes before the
                // check for an empty list, so even a list without records has its look-up tried
                // once.
                EXPECT_FALSE(list.FindByListID("80000000-0000000000"));
                if (records.empty()) continue;
                const pugi::xml_node first = records.front().first_child();
                const auto byId = list.FindByListID(first.child_value("ListID"));
                ASSERT_TRUE(byId);
                // The name is taken from the entry just found by ListID, and must lead back to
                // that same entry. This checks both look-ups against each other without relying on
                // which element of the record holds the full name.
                const auto byName = list.FindByFullName(byId->fullName);
                ASSERT_TRUE(byName);
                EXPECT_EQ(byName->listID, byId->listID);
            } catch (const com::ComError& error) {
                // Turning the exception into a recorded failure lets the loop go on to the
                // remaining lists, and the trace above names the list that raised it.
                ADD_FAILURE() << error.description;
            }
        }
        company->Close();
    }
}

}  // namespace
}  // namespace corvalin::updater
