/*
 * Checks that the mirror database has the tables and columns the writers depend on, and names a
 * column that is missing. Two constant tables drive it: one gives the tables of each group id from
 * 1 to 28, the other the columns expected in a table for certain ids. CheckTableSchema runs one
 * group or all of them, opening the tables through the thread's connection and comparing their
 * column names with the expected list. The thread's dialect flags shape the names used, so
 * DetectDialect must have run for the connection first. A table that cannot be opened ends the
 * check with an exception.
 */
#include "updater/common/table_schema.h"

#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {

namespace {

// One expected table in literal form, which BuildLists turns into an ExpectedColumns entry. The
// pointers refer to string literals, so they stay valid for the whole run and nothing has to free
// them.
struct Row {
    // The group ids this list applies to. Groups that share a table can share a row, as 2, 4, 5
    // and 28 do for txnexpenselinedetail; appliedtotxndetail has one row for 3 and another for 22,
    // because its label is spelled differently in each.
    std::vector<int32_t> ids;
    // Matched without regard to letter case against the names in Groups, so CreditMemoLineDetail
    // and creditmemolinedetail are the same table here.
    const char* table;
    // Put directly before the column name in the result, so it carries its own colon: "Invoice:"
    // and FOB give "Invoice:FOB".
    const char* label;
    // BuildLists splits at the commas and trims nothing, so a blank beside a comma would become
    // part of the name looked for.
    const char* columns;  // comma-separated, in the order compared
};

// The columns the writers read, per table: what the schema builder creates for a US mirror.
const std::vector<Row>& Rows() {
    // Adjacent literals join into one text, so a name may run over a line break ("ParentRef_" then
    // "ListID"). A line that ends a name needs its comma inside the quotes, or two names merge
    // into one that is then reported as missing. Tables of a group without a row here, such as
    // bill or txnitemlinedetail, only have to open; their columns are not compared.
    static const std::vector<Row> rows = {
        {{1},
         "account",
         "Account:",
         "ListID,Status,TimeCreated,TimeModified,EditSequence,Name,FullName,IsActive,ParentRef_"
         "ListID,ParentRef_FullName,Sublevel,AccountType,DetailAccountType,AccountNumber,"
         "BankNumber,LastCheckNumber,Balance,TotalBalance,CashFlowClassification,"
         "SpecialAccountType,TaxLineInfo,CustomField1,CustomField2,CustomField3,CustomField4,"
         "CustomField5,CustomField6,CustomField7,CustomField8"},
        {{3},
         "billpaymentcheck",
         "BillPaymentCheck:",
         "TxnID,Status,TimeCreated,TimeModified,EditSequence,TxnNumber,PayeeEntityRef_ListId,"
         "PayeeEntityRef_FullName,APAccountRef_ListID,APAccountRef_FullName,TxnDate,BankAccountRef_"
         "ListID,BankAccountRef_FullName,Amount,RefNumber,Memo,Address_Addr1,Address_Addr2,Address_"
         "Addr3,Address_Addr4,Address_City,Address_State,Address_PostalCode,Address_Country,"
         "IsToBePrinted,CustomField1,CustomField2,CustomField3,CustomField4,CustomField5,"
         "CustomField6,CustomField7,CustomField8"},
        {{3},
         "billpaymentcreditcard",
         "BillPaymentCreditCard:",
         "TxnID,Status,TimeCreated,TimeModified,EditSequence,TxnNumber,PayeeEntityRef_ListId,"
         "PayeeEntityRef_FullName,APAccountRef_ListID,APAccountRef_FullName,TxnDate,"
         "CreditCardAccountRef_ListID,CreditCardAccountRef_FullName,Amount,RefNumber,Memo,"
         "CustomField1,CustomField2,CustomField3,CustomField4,CustomField5,CustomField6,"
         "CustomField7"},
        {{3},
         "appliedtotxndetail",
         "appliedtotxndetail:",
         "TxnID,TxnType,TxnDate,RefNumber,BalanceRemaining,Amount,DiscountAmount,"
         "DiscountAccountRef_ListID,DiscountAccountRef_FullName,IDKEY,GroupIDKEY,CustomField1,"
         "CustomField2,CustomField3,CustomField4,CustomField5,CustomField6,CustomField7,"
         "CustomField8"},
        {{2, 4, 5, 28},
         "txnexpenselinedetail",
         "TxnExpenseLineDetail:",
         "TxnLineID,AccountRef_ListID,AccountRef_FullName,Amount,Memo,CustomerRef_ListID,"
         "CustomerRef_FullName,ClassRef_ListId,ClassRef_FullName,BillableStatus,IDKEY,GroupIDKEY,"
         "CustomField1,CustomField2,CustomField3,CustomField4,CustomField5,CustomField6,"
         "CustomField7"},
        {{6},
         "creditmemo",
         "CreditMemo:",
         "TxnID,Status,TimeCreated,TimeModified,EditSequence,TxnNumber,CustomerRef_ListID,"
         "CustomerRef_FullName,ClassRef_ListID,ClassRef_FullName,ARAccountRef_ListID,ARAccountRef_"
         "FullName,TxnDate,RefNumber,BillAddress_Addr1,BillAddress_Addr2,BillAddress_Addr3,"
         "BillAddress_Addr4,BillAddress_City,BillAddress_State,BillAddress_PostalCode,BillAddress_"
         "Country,ShipAddress_Addr1,ShipAddress_Addr2,ShipAddress_Addr3,ShipAddress_Addr4,"
         "ShipAddress_City,ShipAddress_State,ShipAddress_PostalCode,ShipAddress_Country,IsPending,"
         "PONumber,TermsRef_ListID,TermsRef_FullName,DueDate,SalesRepRef_ListID,SalesRepRef_"
         "FullName,Subtotal,ItemSalesTaxRef_ListID,ItemSalesTaxRef_FullName,SalesTaxPercentage,"
         "SalesTaxTotal,TotalAmount,CreditRemaining,Memo,CustomerMsgRef_ListID,CustomerMsgRef_"
         "FullName,IsToBePrinted,CustomerSalesTaxCodeRef_ListID,CustomerSalesTaxCodeRef_FullName,"
         "CustomField1,CustomField2,CustomField3,CustomField4,CustomField5,CustomField6,"
         "CustomField7,CustomField8"},
        {{6},
         "CreditMemoLineDetail",
         "CreditMemoLineDetail:",
         "TxnLineID,ItemRef_ListID,ItemRef_FullName,Quantity,Rate,RatePercent,ClassRef_ListID,"
         "ClassRef_FullName,Amount,ServiceDate,SalesTaxCodeRef_ListID,SalesTaxCodeRef_FullName,"
         "IDKEY,GroupIDKEY,CustomField1,CustomField2,CustomField3,CustomField4,CustomField5,"
         "CustomField6,CustomField7"},
        {{7},
         "customer",
         "Customer:",
         "ListID,Status,TimeCreated,TimeModified,EditSequence,Name,FullName,IsActive,ParentRef_"
         "ListID,ParentRef_FullName,Sublevel,CompanyName,Salutation,FirstName,BillAddress_Addr1,"
         "BillAddress_Addr2,BillAddress_Addr3,BillAddress_Addr4,BillAddress_City,BillAddress_State,"
         "BillAddress_PostalCode,BillAddress_Country,ShipAddress_Addr1,ShipAddress_Addr2,"
         "ShipAddress_Addr3,ShipAddress_Addr4,ShipAddress_City,ShipAddress_State,ShipAddress_"
         "PostalCode,ShipAddress_Country,MiddleName,LastName,Suffix,PrintAs,Phone,Mobile,Pager,"
         "AltPhone,Fax,Email,Contact,AltContact,CustomerTypeRef_FullName,CustomerTypeRef_ListID,"
         "Balance,TotalBalance,SalesTaxCodeRef_ListID,SalesTaxCodeRef_FullName,ItemSalesTaxRef_"
         "ListID,ItemSalesTaxRef_FullName,CustomField1,CustomField2,CustomField3,CustomField4,"
         "CustomField5,CustomField6,CustomField7,ResaleNumber,AccountNumber,CreditLimit,"
         "PreferredPaymentMethodRef_ListID,PreferredPaymentMethodRef_FullName,CreditCardNumber,"
         "ExpirationMonth,ExpirationYear,NameOnCard,CreditCardAddress,CreditCardPostalCode,"
         "JobStatus,JobStartDate,JobProjectedEndDate,JobEndDate,JobDesc,JobTypeRef_ListID,"
         "JobTypeRef_FullName,Notes,IsStatementWithParent,PreferredDeliveryMethod"},
        {{8},
         "deposit",
         "Deposit:",
         "TxnID,Status,TimeCreated,TimeModified,EditSequence,TxnNumber,TxnDate,DepositToAccountRef_"
         "ListID,DepositToAccountRef_FullName,Memo,DepositTotal,CustomField2,CustomField3,"
         "CustomField4,CustomField5,CustomField6,CustomField7,CustomField8"},
        {{8},
         "depositlinedetail",
         "DepositLineDetail:",
         "TxnType,TxnID,TxnLineID,EntityRef_ListID,EntityRef_FullName,AccountRef_ListID,AccountRef_"
         "FullName,Memo,CheckNumber,PaymentMethodRef_ListID,PaymentMethodRef_FullName,ClassRef_"
         "ListID,ClassRef_FullName,Amount,IDKEY,GroupIDKEY,CustomField1,CustomField2,CustomField3,"
         "CustomField4,CustomField5,CustomField6,CustomField7"},
        {{9},
         "employee",
         "Employee:",
         "ListID,Status,TimeCreated,TimeModified,EditSequence,Name,SSN,IsActive,EmployeeType,"
         "Gender,HiredDate,ReleasedDate,Salutation,FirstName,EmployeeAddress_Addr1,EmployeeAddress_"
         "Addr2,EmployeeAddress_Addr3,EmployeeAddress_Addr4,EmployeeAddress_City,EmployeeAddress_"
         "State,EmployeeAddress_PostalCode,EmployeeAddress_Country,BirthDate,AccountNumber,"
         "MiddleName,LastName,Suffix,Phone,AltPhone,CustomField1,CustomField2,CustomField3,"
         "CustomField4,CustomField5,CustomField6,CustomField7,PrintAs,Email"},
        {{10},
         "error_table",
         "Error_Table:",
         "Error_Desc,Error_Field,Error_Table,Error_Num,TIME_DATE,IDKEY"},
        {{11},
         "estimate",
         "Estimate:",
         "TxnID,Status,TimeCreated,TimeModified,EditSequence,TxnNumber,CustomerRef_ListID,"
         "CustomerRef_FullName,ClassRef_ListID,ClassRef_FullName,PONumber,DueDate,TxnDate,"
         "RefNumber,BillAddress_Addr1,BillAddress_Addr2,BillAddress_Addr3,BillAddress_Addr4,"
         "BillAddress_City,BillAddress_State,BillAddress_PostalCode,BillAddress_Country,TermsRef_"
         "ListID,TermsRef_FullName,SalesRepRef_ListID,SalesRepRef_FullName,FOB,Subtotal,"
         "ItemSalesTaxRef_ListID,ItemSalesTaxRef_FullName,SalesTaxPercentage,SalesTaxTotal,Memo,"
         "CustomerMsgRef_ListID,CustomerMsgRef_FullName,CustomerSalesTaxCodeRef_ListID,"
         "CustomerSalesTaxCodeRef_FullName,CustomField1,CustomField2,CustomField3,CustomField4,"
         "CustomField5,CustomField6,CustomField7,CustomField8"},
        {{11},
         "estimatelinedetail",
         "EstimateLineDetail:",
         "TxnLineID,ItemRef_ListID,ItemRef_FullName,Quantity,Rate,RatePercent,ClassRef_ListID,"
         "ClassRef_FullName,Amount,SalesTaxCodeRef_ListID,SalesTaxCodeRef_FullName,MarkupRate,"
         "MarkupRatePercent,GroupIDKEY,IDKEY,CustomField2,CustomField3,CustomField4,CustomField5,"
         "CustomField6,CustomField7,CustomField1"},
        {{12},
         "inventoryadjustment",
         "InventoryAdjustment:",
         "TxnID,Status,TimeCreated,TimeModified,EditSequence,TxnNumber,AccountRef_ListID,"
         "AccountRef_FullName,TxnDate,RefNumber,CustomerRef_ListID,CustomerRef_FullName,ClassRef_"
         "ListID,ClassRef_FullName,CustomField1,CustomField2,CustomField3,CustomField4,"
         "CustomField5,CustomField6,CustomField7,CustomField8"},
        {{12},
         "inventoryadjustmentlinedetail",
         "InventoryAdjustmentLineDetail:",
         "TxnLineID,ItemRef_ListID,ItemRef_FullName,QuantityDifference,ValueDifference,IDKEY,"
         "GroupIDKEY,CustomField1,CustomField2,CustomField3,CustomField4,CustomField5,CustomField6,"
         "CustomField7"},
        {{13},
         "invoice",
         "Invoice:",
         "TxnID,Status,TimeCreated,TimeModified,EditSequence,TxnNumber,CustomerRef_ListID,"
         "CustomerRef_FullName,ClassRef_ListID,ClassRef_FullName,ARAccountRef_ListID,ARAccountRef_"
         "FullName,TxnDate,RefNumber,BillAddress_Addr1,BillAddress_Addr2,BillAddress_Addr3,"
         "BillAddress_Addr4,BillAddress_City,BillAddress_State,BillAddress_PostalCode,BillAddress_"
         "Country,ShipAddress_Addr1,ShipAddress_Addr2,ShipAddress_Addr3,ShipAddress_Addr4,"
         "ShipAddress_City,ShipAddress_State,ShipAddress_PostalCode,ShipAddress_Country,IsPending,"
         "PONumber,TermsRef_ListID,TermsRef_FullName,DueDate,SalesRepRef_ListID,SalesRepRef_"
         "FullName,Subtotal,ItemSalesTaxRef_ListID,ItemSalesTaxRef_FullName,SalesTaxPercentage,"
         "SalesTaxTotal,Memo,CustomerMsgRef_ListID,CustomerMsgRef_FullName,IsToBePrinted,"
         "CustomerSalesTaxCodeRef_ListID,CustomerSalesTaxCodeRef_FullName,CustomField1,"
         "CustomField2,CustomField3,CustomField4,CustomField5,CustomField6,CustomField7,"
         "CustomField8,FOB,IsFinanceCharge,TemplateRef_ListID,TemplateRef_FullName,ShipDate,"
         "ShipMethodRef_ListID,ShipMethodRef_FullName,BalanceRemaining,AppliedAmount,IsPaid"},
        {{13},
         "invoicelinedetail",
         "InvoiceLineDetail:",
         "TxnLineID,ItemRef_ListID,ItemRef_FullName,Quantity,Rate,RatePercent,ClassRef_ListID,"
         "ClassRef_FullName,Amount,ServiceDate,SalesTaxCodeRef_ListID,SalesTaxCodeRef_FullName,"
         "IDKEY,GroupIDKEY,CustomField1,CustomField2,CustomField3,CustomField4,CustomField5,"
         "CustomField6,CustomField7"},
        {{14},
         "itemdiscount",
         "ItemDiscount:",
         "ListID,Status,TimeCreated,TimeModified,EditSequence,Name,FullName,IsActive,ParentRef_"
         "ListID,ParentRef_FullName,Sublevel,ItemDesc,SalesTaxCodeRef_ListID,SalesTaxCodeRef_"
         "FullName,DiscountRate,DiscountRatePercent,AccountRef_ListID,AccountRef_FullName,"
         "CustomField1,CustomField2,CustomField3,CustomField4,CustomField5"},
        {{15},
         "iteminventory",
         "ItemInventory:",
         "ListID,Status,TimeCreated,TimeModified,EditSequence,Name,FullName,IsActive,ParentRef_"
         "ListID,ParentRef_FullName,Sublevel,SalesTaxCodeRef_ListID,SalesTaxCodeRef_FullName,"
         "SalesDesc,SalesPrice,IncomeAccountRef_ListID,IncomeAccountRef_FullName,PurchaseDesc,"
         "PurchaseCost,COGSAccountRef_ListID,COGSAccountRef_FullName,PrefVendorRef_ListID,"
         "PrefVendorRef_FullName,AssetAccountRef_ListID,AssetAccountRef_FullName,ReorderPoint,"
         "QuantityOnHand,AverageCost,QuantityOnOrder,QuantityOnSalesOrder,CustomField1,"
         "CustomField2,CustomField3,CustomField4,CustomField5"},
        {{16, 17, 18},
         "salesandpurchasedetail",
         "SalesAndPurchaseDetail:",
         "SalesDesc,SalesPrice,IncomeAccountRef_ListID,IncomeAccountRef_Fullname,PurchaseDesc,"
         "PurchaseCost,ExpenseAccountRef_listID,CustomField1,CustomField2,CustomField3,"
         "CustomField4,CustomField5,CustomField6,CustomField7,CustomField8,ExpenseAccountRef_"
         "FullName,PrefVendorRef_ListID,PrefVendorRef_FullName,IDKEY,GroupIDKEY"},
        {{19},
         "journalentry",
         "JournalEntry:",
         "TxnID,Status,TimeCreated,TimeModified,EditSequence,TxnNumber,TxnDate,RefNumber,Memo,"
         "CustomField1,CustomField2,CustomField3,CustomField4,CustomField5,CustomField6,"
         "CustomField7,CustomField8"},
        {{19},
         "journaldebitlinedetail",
         "JournalDebitLineDetail:",
         "TxnLineID,AccountRef_ListID,AccountRef_FullName,Amount,Memo,ClassRef_ListID,EntityRef_"
         "FullName,EntityRef_ListID,ClassRef_FullName,IDKEY,GroupIDKEY,CustomField1,CustomField2,"
         "CustomField3,CustomField4,CustomField5,CustomField6,CustomField7"},
        {{19},
         "journalcreditlinedetail",
         "JournalCreditLineDetail:",
         "TxnLineID,AccountRef_ListID,AccountRef_FullName,Amount,Memo,IsAdjustment,EntityRef_"
         "FullName,EntityRef_ListID,ClassRef_FullName,IDKEY,GroupIDKEY,CustomField1,CustomField2,"
         "CustomField3,CustomField4,CustomField5,CustomField6,CustomField7,ClassRef_ListID"},
        {{20},
         "othername",
         "OtherName:",
         "ListID,Status,TimeCreated,TimeModified,EditSequence,Name,Contact,IsActive,CompanyName,"
         "AltContact,AccountNumber,Mobile,Salutation,FirstName,OtherNameAddress_Addr1,"
         "OtherNameAddress_Addr2,OtherNameAddress_Addr3,OtherNameAddress_Addr4,OtherNameAddress_"
         "City,OtherNameAddress_State,OtherNameAddress_PostalCode,OtherNameAddress_Country,Pager,"
         "Fax,MiddleName,LastName,Suffix,Phone,AltPhone,CustomField1,CustomField2,CustomField3,"
         "CustomField4,CustomField5,CustomField6,CustomField7,Email"},
        {{21},
         "purchaseorder",
         "PurchaseOrder:",
         "TxnID,Status,TimeCreated,TimeModified,EditSequence,TxnNumber,VendorRef_ListID,VendorRef_"
         "FullName,ClassRef_ListID,ClassRef_FullName,ShipToEntityRef_ListID,ShipToEntityRef_"
         "FullName,TxnDate,RefNumber,VendorAddress_Addr1,VendorAddress_Addr2,VendorAddress_Addr3,"
         "VendorAddress_Addr4,VendorAddress_City,VendorAddress_State,VendorAddress_PostalCode,"
         "VendorAddress_Country,TermsRef_ListID,TermsRef_FullName,DueDate,ExpectedDate,"
         "ShipMethodRef_ListID,FOB,ShipMethodRef_FullName,TotalAmount,VendorMsg,IsToBePrinted,"
         "IsManuallyClosed,Memo,IsFullyReceived,CustomField1,CustomField2,CustomField3,"
         "CustomField4,CustomField5,CustomField6,CustomField7,CustomField8,ShipAddress_Addr1,"
         "ShipAddress_Addr2,ShipAddress_Addr3,ShipAddress_Addr4,ShipAddress_City,ShipAddress_State,"
         "ShipAddress_PostalCode,ShipAddress_Country"},
        {{21},
         "purchaseorderlinedetail",
         "PurchaseOrderLineDetail:",
         "TxnLineID,ItemRef_ListID,ItemRef_FullName,Quantity,Rate,GroupIDKEY,ClassRef_ListID,"
         "ClassRef_FullName,Amount,CustomerRef_ListID,CustomerRef_FullName,ServiceDate,"
         "ReceivedQuantity,IsManuallyClosed,IDKEY,CustomField2,CustomField3,CustomField4,"
         "CustomField5,CustomField6,CustomField7,CustomField1"},
        {{22},
         "receivepayment",
         "ReceivePayment:",
         "TxnID,Status,TimeCreated,TimeModified,EditSequence,TxnNumber,CustomerRef_ListID,"
         "CustomerRef_FullName,ARAccountRef_ListID,ARAccountRef_FullName,TotalAmount,Memo,TxnDate,"
         "RefNumber,PaymentMethodRef_ListId,PaymentMethodRef_FullName,DepositToAccountRef_ListId,"
         "DepositToAccountRef_FullName,UnusedPayment,UnusedCredits,CustomField1,CustomField2,"
         "CustomField3,CustomField4,CustomField5,CustomField6,CustomField7,CustomField8"},
        {{22},
         "appliedtotxndetail",
         "AppliedToTxnDetail:",
         "TxnID,TxnType,TxnDate,RefNumber,BalanceRemaining,Amount,DiscountAmount,"
         "DiscountAccountRef_ListID,DiscountAccountRef_FullName,IDKEY,GroupIDKEY,CustomField1,"
         "CustomField2,CustomField3,CustomField4,CustomField5,CustomField6,CustomField7,"
         "CustomField8"},
        {{23},
         "salesorder",
         "SalesOrder:",
         "TxnID,Status,TimeCreated,TimeModified,EditSequence,TxnNumber,CustomerRef_ListID,"
         "CustomerRef_FullName,ClassRef_ListID,ClassRef_FullName,ShipDate,Subtotal,TxnDate,"
         "RefNumber,BillAddress_Addr1,BillAddress_Addr2,BillAddress_Addr3,BillAddress_Addr4,"
         "BillAddress_City,BillAddress_State,BillAddress_PostalCode,BillAddress_Country,"
         "ShipAddress_Addr1,ShipAddress_Addr2,ShipAddress_Addr3,ShipAddress_Addr4,ShipAddress_City,"
         "ShipAddress_State,ShipAddress_PostalCode,ShipAddress_Country,SalesTaxPercentage,"
         "SalesTaxTotal,TotalAmount,IsManuallyClosed,IsFullyInvoiced,CustomerMsgRef_ListID,"
         "CustomerMsgRef_FullName,IsToBePrinted,CustomerSalesTaxCodeRef_ListID,"
         "CustomerSalesTaxCodeRef_FullName,CustomField1,CustomField2,CustomField3,CustomField4,"
         "CustomField5,CustomField6,CustomField7,CustomField8,Memo,FOB"},
        {{23},
         "salesorderlinedetail",
         "SalesOrderLineDetail:",
         "TxnLineID,ItemRef_ListID,ItemRef_FullName,Quantity,Rate,RatePercent,ClassRef_ListID,"
         "ClassRef_FullName,Amount,Invoiced,SalesTaxCodeRef_ListID,SalesTaxCodeRef_FullName,IDKEY,"
         "GroupIDKEY,CustomField1,CustomField2,CustomField3,CustomField4,CustomField5,CustomField6,"
         "CustomField7,IsManuallyClosed"},
        {{24},
         "salesreceipt",
         "SalesReceipt:",
         "TxnID,Status,TimeCreated,TimeModified,EditSequence,TxnNumber,CustomerRef_ListID,"
         "CustomerRef_FullName,ClassRef_ListID,ClassRef_FullName,TemplateRef_ListID,TemplateRef_"
         "FullName,TxnDate,RefNumber,BillAddress_Addr1,BillAddress_Addr2,BillAddress_Addr3,"
         "BillAddress_Addr4,BillAddress_City,BillAddress_State,BillAddress_PostalCode,BillAddress_"
         "Country,ShipAddress_Addr1,ShipAddress_Addr2,ShipAddress_Addr3,ShipAddress_Addr4,"
         "ShipAddress_City,ShipAddress_State,ShipAddress_PostalCode,ShipAddress_Country,IsPending,"
         "CheckNumber,PaymentMethodRef_ListID,PaymentMethodRef_FullName,DueDate,SalesRepRef_ListId,"
         "SalesRepRef_FullName,FOB,Subtotal,ItemSalesTaxRef_ListID,CustomField1,CustomField2,"
         "CustomField3,CustomField4,CustomField5,CustomField6,CustomField7,CustomField8,"
         "ItemSalesTaxRef_FullName,SalesTaxPercentage,TotalAmount,Memo,CustomerMsgRef_ListID,"
         "CustomerMsgRef_FullName,IsToBePrinted,CustomerSalesTaxCodeRef_ListID,"
         "CustomerSalesTaxCodeRef_FullName,DepositToAccountRef_ListId,DepositToaccountRef_"
         "FullName"},
        {{24},
         "salesreceiptlinedetail",
         "SalesReceiptLineDetail:",
         "TxnLineID,ItemRef_ListID,ItemRef_FullName,Quantity,Rate,RatePercent,ClassRef_ListID,"
         "ClassRef_FullName,Amount,ServiceDate,SalesTaxCodeRef_ListID,SalesTaxCodeRef_FullName,"
         "IDKEY,GroupIDKEY,CustomField1,CustomField2,CustomField3,CustomField4,CustomField5,"
         "CustomField6,CustomField7"},
        {{25},
         "charge",
         "Charge:",
         "TxnID,Status,TimeCreated,TimeModified,EditSequence,TxnNumber,CustomerRef_ListID,"
         "CustomerRef_FullName,TxnDate,RefNumber,ItemRef_ListID,ItemRef_FullName,Quantity,Rate,"
         "Amount,BalanceRemaining,ARAccountRef_ListID,ARAccountRef_FullName,ClassRef_ListID,"
         "ClassRef_FullName,BilledDate,CustomField1,CustomField2,CustomField3,CustomField4,"
         "CustomField5,CustomField6,CustomField7,CustomField8"},
        {{26},
         "timetracking",
         "TimeTracking:",
         "IsBilled,TxnID,Status,TimeCreated,TimeModified,EditSequence,TxnNumber,TxnDate,EntityRef_"
         "FullName,EntityRef_ListID,CustomerRef_listID,CustomerRef_FullName,ItemServiceRef_ListID,"
         "ItemServiceRef_FullName,Rate,Duration,ClassRef_ListId,ClassRef_FullName,"
         "PayrollItemWageRef_ListID,PayrollItemWageRef_FullName,Notes,IsBillable"},
        {{27},
         "vendor",
         "Vendor:",
         "ListID,Status,TimeCreated,TimeModified,EditSequence,Name,Notes,IsActive,CompanyName,"
         "AltContact,AccountNumber,Mobile,Salutation,FirstName,VendorAddress_Addr1,VendorAddress_"
         "Addr2,VendorAddress_Addr3,VendorAddress_Addr4,VendorAddress_City,VendorAddress_State,"
         "VendorAddress_PostalCode,VendorAddress_Country,Pager,Fax,MiddleName,LastName,Suffix,"
         "Phone,AltPhone,CustomField1,CustomField2,CustomField3,CustomField4,CustomField5,"
         "CustomField6,CustomField7,Balance,IsVendorEligibleFor1099,VendorTaxIdent,CreditLimit,"
         "TermsRef_listid,TermsRef_FullName,VendorTypeRef_ListId,VendorTypeRef_FullName,"
         "NameOnCheck,Contact"},
    };
    return rows;
}

// The tables each group opens, in order (ids 1 to 28).
const std::vector<std::vector<std::string>>& Groups() {
    // The position in the vector is the group id, so the empty entry at 0 keeps account at 1 and
    // vendorcredit at 28. An entry inserted in the middle would shift the ids after it away from
    // those in Rows. A table may stand in several groups and is then opened again for each:
    // txnexpenselinedetail is in 2, 4, 5 and 28.
    static const std::vector<std::vector<std::string>> groups = {
        {},
        {"account"},
        {"bill", "txnitemlinedetail", "txnexpenselinedetail"},
        {"billpaymentcheck", "billpaymentcreditcard", "appliedtotxndetail"},
        {"check", "txnitemlinedetail", "txnexpenselinedetail"},
        {"creditcardcredit", "creditcardcharge", "txnitemlinedetail", "txnexpenselinedetail"},
        {"creditmemo", "CreditMemoLineDetail"},
        {"customer"},
        {"deposit", "depositlinedetail"},
        {"employee"},
        {"error_table"},
        {"estimate", "estimatelinedetail"},
        {"inventoryadjustment", "inventoryadjustmentlinedetail"},
        {"invoice", "invoicelinedetail"},
        {"itemdiscount"},
        {"iteminventory"},
        {"itemnoninventory", "salesorpurchasedetail", "salesandpurchasedetail"},
        {"itemothercharge", "salesorpurchasedetail", "salesandpurchasedetail"},
        {"itemservice", "salesorpurchasedetail", "salesandpurchasedetail"},
        {"journalentry", "journaldebitlinedetail", "journalcreditlinedetail"},
        {"othername"},
        {"purchaseorder", "purchaseorderlinedetail"},
        {"receivepayment", "appliedtotxndetail"},
        {"salesorder", "salesorderlinedetail"},
        {"salesreceipt", "salesreceiptlinedetail"},
        {"charge"},
        {"timetracking"},
        {"vendor"},
        {"vendorcredit", "txnitemlinedetail", "txnexpenselinedetail"},
    };
    return groups;
}

// Splits the comma-separated literals into the vectors the check walks, keeping the order of the
// rows and of the columns in them. It runs once, as the initialiser of the static in
// ExpectedColumnLists.
std::vector<ExpectedColumns> BuildLists() {
    std::vector<ExpectedColumns> lists;
    for (const Row& row : Rows()) {
        ExpectedColumns list{row.ids, row.table, row.label, {}};
        std::string_view text = row.columns;
        // Each pass stores the text before the first comma and keeps what follows it. For
        // "TxnLineID,Amount" the first pass finds the comma at 9, stores TxnLineID and leaves
        // Amount; the second finds none, so substr takes the rest and the text becomes empty,
        // which ends the loop. A comma at the very end would add no empty name.
        while (!text.empty()) {
            const size_t comma = text.find(',');
            list.columns.emplace_back(text.substr(0, comma));
            // The case without a comma needs its own branch: npos + 1 wraps to 0, so substr would
            // return the same text again and the loop would not end.
            text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        }
        lists.push_back(std::move(list));
    }
    return lists;
}

// Finds the columns to compare for a table as a member of one group; null means the table is only
// opened. Both name and id must match: for appliedtotxndetail in group 22 the row for group 3
// matches by name but not by id, so the search goes on to the row for 22. The pointer leads into
// the static vector of ExpectedColumnLists, which does not change once built, so it stays valid
// and the caller must not free it.
const ExpectedColumns* ComparedList(int32_t id, const std::string& table) {
    for (const ExpectedColumns& list : ExpectedColumnLists()) {
        if (LowerText(list.table) != LowerText(table)) continue;
        for (int32_t listId : list.ids) {
            if (listId == id) return &list;
        }
    }
    return nullptr;
}

// Tells which expected columns may be absent without being reported. Only names ending in _State,
// in any letter case, qualify: BillAddress_State and ShipAddress_State of customer whatever the
// mirror, and VendorAddress_State and ShipAddress_State of purchaseorder when the thread's state
// says the mirror has province columns. In other tables, invoice for one, a state column is
// compared like the rest.
bool SkippedByCustomerRule(const ExpectedColumns& list, const std::string& column) {
    // The length is tested first because size() - 6 on a shorter name such as Memo would wrap to a
    // huge offset and substr would throw out_of_range.
    if (column.size() < 6 || UpperText(column.substr(column.size() - 6)) != "_STATE") return false;
    const std::string table = LowerText(list.table);
    // A Canadian mirror's purchase orders hold provinces where a US one holds states (the
    // writer reads whichever the mirror has).
    return table == "customer" || (table == "purchaseorder" && UpdaterState().hasProvinceColumns);
}

// The table's columns as the database lists them now. A prepared statement may still show
// the columns of a table another connection has just altered (SQLite reports the schema
// its connection last read until a statement runs), so the catalogue is asked; the
// statement's own fields serve where the catalogue lists none.
std::vector<std::string> ColumnNames(db::Connection& connection, const std::string& table,
                                     db::Recordset& rs) {
    std::vector<std::string> names;
    try {
        // The catalogue is asked for the plain lower-case name, without the quotes, backticks or
        // brackets that FormatTableName adds for statements.
        for (const db::ColumnInfo& info : connection.Columns(LowerText(table))) {
            names.push_back(info.name);
        }
    } catch (...) {
        // A failure part of the way through may leave some names behind. Clearing them makes the
        // fallback below run; a partial list would make existing columns look missing.
        names.clear();
    }
    // An empty list covers both a failed look-up and a catalogue that lists nothing for the table.
    // The recordset must still be open here; it selects no rows, but its fields are described all
    // the same.
    if (names.empty()) {
        for (long i = 0; i < rs.FieldCount(); ++i) names.push_back(rs.Fields(i).Name());
    }
    return names;
}

// Compares in upper case on both sides, because the expected lists mix spellings
// (PayeeEntityRef_ListId beside APAccountRef_ListID) and databases report names in their own
// letter case. The caller passes the name already shortened for the dialect.
bool NameListed(const std::vector<std::string>& names, std::string_view column) {
    const std::string wanted = UpperText(column);
    for (const std::string& name : names) {
        if (UpperText(name) == wanted) return true;
    }
    return false;
}

// Checks the tables of one group in order and returns the label and name of a missing column, or
// the empty text when none is missing. Nothing is caught here: a table that cannot be opened ends
// the check with an exception, so a returned text, empty or not, also means that the tables of the
// group could be opened.
std::string CheckGroup(int32_t id) {
    std::string result;
    // Holding the shared pointer keeps this connection alive until the group is done, even if the
    // thread's state is given another one meanwhile.
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    for (const std::string& table : SchemaGroupTables(id)) {
        // Every table of the group must be readable; no row is fetched.
        auto rs =
            connection->OpenRecordset("Select * from " + FormatTableName(table) + " where 1 = 0",
                                      {}, db::adOpenDynamic, db::adLockOptimistic);
        if (const ExpectedColumns* list = ComparedList(id, table)) {
            const std::vector<std::string> names = ColumnNames(*connection, table, *rs);
            for (const std::string& column : list->columns) {
                if (SkippedByCustomerRule(*list, column)) continue;
                // The expected name goes through the same shortening as table names, which changes
                // it on Oracle only: PreferredPaymentMethodRef_ListID, 32 characters, is looked
                // for there as PrfrrdPymntMthdRf_ListID. The result still carries the full name
                // from the list.
                if (!NameListed(names, ShortenIdentifier(column, 30))) {
                    // The break leaves only the loop over columns, so at most one column of a
                    // table is reported, the first in list order. The loop over tables goes on,
                    // and a column missing from a later table of the group replaces this result.
                    result = list->label + column;
                    break;
                }
            }
        }
        // Closed only after ColumnNames has had its chance to read the fields, and before the next
        // table is opened, so the check holds one recordset open at a time.
        rs->Close();
    }
    return result;
}

}  // namespace

// Looks up the tables of a group by its id; an id outside 1 to 28 gives an empty list. Both
// results are references to statics, so a caller may hold on to them.
const std::vector<std::string>& SchemaGroupTables(int32_t schemaTableId) {
    static const std::vector<std::string> none;
    // These bounds guard the unchecked index below. They must agree with the number of entries in
    // Groups and with the 28 in CheckTableSchema: a 29th group needs its entry there and these
    // limits raised, or it is left out of the check.
    if (schemaTableId < 1 || schemaTableId > 28) return none;
    return Groups()[static_cast<size_t>(schemaTableId)];
}

// Builds the lists ahead of the first check by touching the static; the returned reference is not
// needed. The call is optional, since ExpectedColumnLists builds them on first use, and repeating
// it builds nothing again. The group table is not built here but when a group is first looked up.
void InitTableSchemaData() {
    ExpectedColumnLists();
}

// The static is initialised once, on the first call, and C++ makes other threads wait until that
// is done, so threads can share the lists without a lock. They are const afterwards, which the
// pointers from ComparedList rely on.
const std::vector<ExpectedColumns>& ExpectedColumnLists() {
    static const std::vector<ExpectedColumns> lists = BuildLists();
    return lists;
}

// With an id from 1 to 28 only that group is checked; another value, 0 or -1 for instance, means
// all groups. The empty text says that no missing column was found; otherwise the result is a
// label and a column, such as "Customer:JobStatus".
std::string CheckTableSchema(int32_t schemaTableId) {
    if (schemaTableId >= 1 && schemaTableId <= 28) return CheckGroup(schemaTableId);
    // Groups run in ascending id and the first that reports a column ends the run, so later groups
    // are then not opened. A column missing from txnexpenselinedetail is therefore reported by
    // group 2, before 4, 5 and 28 are reached.
    for (int32_t id = 1; id <= 28; ++id) {
        std::string result = CheckGroup(id);
        if (!result.empty()) return result;
    }
    return std::string();
}

// Asks an open recordset, not the catalogue, whether it has a column of that name in any letter
// case; the current row is not moved. The name is compared as given, without ShortenIdentifier, so
// a column stored under a shortened name is found only when the caller passes that form.
bool FieldExists(std::string_view column, db::Recordset& rs) {
    // Without this test an empty name would match a field that has no name, as some databases
    // return for a computed column.
    if (column.empty()) return false;
    const std::string wanted = UpperText(column);
    for (long i = 0; i < rs.FieldCount(); ++i) {
        if (UpperText(rs.Fields(i).Name()) == wanted) return true;
    }
    return false;
}

}  // namespace corvalin::updater
