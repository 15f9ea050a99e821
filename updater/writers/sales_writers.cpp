#include "updater/writers/sales_writers.h"

#include <cctype>

#include "platform/accounting/qb_connection.h"
#include "platform/db/recordset.h"
#include "updater/common/accounting_record.h"
#include "updater/common/error_log.h"
#include "updater/common/record_keys.h"
#include "updater/common/reference_lookup.h"
#include "updater/common/row_fields.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"
#include "updater/common/writer_registry.h"
#include "updater/writers/do_receive_payment.h"
#include "updater/writers/reference_fields.h"

namespace corvalin::updater {

namespace {

using namespace ref_specs;

// The line fields the item lines share, in their order.
std::vector<FieldSpec> ItemLineFields(bool serviceDate, bool customFields) {
    std::vector<FieldSpec> fields = {
        {"Amount", "Amount", Conv::Currency, Gate::NotBlank},
        {"", "", Conv::Rate, Gate::Always},
        {"Quantity", "Quantity", Conv::Single, Gate::NotBlank},
    };
    if (serviceDate) fields.push_back({"ServiceDate", "ServiceDate", Conv::Date, Gate::Always});
    fields.push_back({"", "Desc", Conv::Description, Gate::Always});
    fields.push_back({"Other1", "Other1", Conv::Text, Gate::Above5HasColumn});
    fields.push_back({"Other2", "Other2", Conv::Text, Gate::Above5HasColumn});
    fields.push_back({"UnitOfMeasure", "UnitOfMeasure", Conv::Text, Gate::NotBlank});
    if (customFields) fields.push_back({"", "", Conv::LineCustomFields, Gate::Always});
    return fields;
}

WriterSettings CreditMemoSettings() {
    WriterSettings s{"creditmemo",
                     "CreditMemo",
                     "CreditMemoLineDetail",
                     "CreditMemoLine",
                     QueryUpdatesAndAdds,
                     true,
                     false,
                     nullptr,
                     "3.0",
                     true,
                     6,
                     "UpdateCreditMemo.xml",
                     RefreshTxn,
                     "ValidateItemChildDependencies",
                     "CreditMemoLineDetail",
                     {},
                     {},
                     {},
                     {}};
    s.headerRefs = {Customer(),
                    Found("Terms", "Terms", "TermsRef"),
                    Found("SalesRep", "SalesRep", "SalesRepRef"),
                    Found("CustomerSalesTaxCode", "SalesTaxCode", "CustomerSalesTaxCodeRef"),
                    Found("ItemSalesTax", "Item", "ItemSalesTaxRef"),
                    Found("ShipMethod", "ShipMethod", "ShipMethodRef"),
                    Always("Class", "Class", "ClassRef"),
                    ARAccount(),
                    Template(),
                    Always("CustomerMsg", "CustomerMsg", "CustomerMsgRef")};
    // The address parts are set one by one, each only when given.
    for (const char* prefix : {"BillAddress", "ShipAddress"}) {
        for (const char* part :
             {"Addr1", "Addr2", "Addr3", "Addr4", "City", "Country", "PostalCode", "State"}) {
            s.headerFields.push_back({std::string(prefix) + "_" + part,
                                      std::string(prefix) + "/" + part, Conv::Text,
                                      Gate::NotBlank});
        }
    }
    std::vector<FieldSpec> rest = {
        {"DueDate", "DueDate", Conv::Date, Gate::NotBlank},
        {"FOB", "FOB", Conv::Text, Gate::Always},
        {"IsPending", "IsPending", Conv::Bool, Gate::Always},
        {"IsToBePrinted", "IsToBePrinted", Conv::Bool, Gate::Always},
        {"Memo", "Memo", Conv::Text, Gate::Always},
        {"PONumber", "PONumber", Conv::Text, Gate::Always},
        {"", "", Conv::RefNumber, Gate::Always},
        {"ShipDate", "ShipDate", Conv::Date, Gate::Always},
        {"TxnDate", "TxnDate", Conv::Date, Gate::Always},
        {"IsToBeEmailed", "IsToBeEmailed", Conv::Bool, Gate::Above5HasColumn},
        {"Other", "Other", Conv::Text, Gate::Above5HasColumn},
    };
    s.headerFields.insert(s.headerFields.end(), rest.begin(), rest.end());
    s.lineRefs = {{"Item", "Item", RefKind::List, 0, true, "ItemRef", RefSet::Always},
                  Always("Class", "Class", "ClassRef"),
                  Always("SalesTaxCode", "SalesTaxCode", "SalesTaxCodeRef")};
    s.lineFields = ItemLineFields(true, false);
    return s;
}

WriterSettings StatementChargeSettings() {
    WriterSettings s{"charge",
                     "Charge",
                     nullptr,
                     nullptr,
                     QueryUpdatesAndAdds,
                     true,
                     false,
                     nullptr,
                     "3.0",
                     true,
                     25,
                     "StatementCharge.xml",
                     RefreshTxnWithoutCustomFields,
                     "",
                     "",
                     {},
                     {},
                     {},
                     {}};
    s.headerRefs = {{"Item", "Item", RefKind::List, 0, true, "ItemRef", RefSet::Always},
                    Customer(),
                    Always("Class", "Class", "ClassRef"),
                    ARAccount()};
    s.headerFields = {
        {"Amount", "Amount", Conv::LeadingCurrency, Gate::Always},
        {"BilledDate", "BilledDate", Conv::Date, Gate::Always},
        {"", "Desc", Conv::Description, Gate::Always},
        {"DueDate", "DueDate", Conv::Date, Gate::Always},
        {"Quantity", "Quantity", Conv::Leading, Gate::Always},
        {"Rate", "Rate", Conv::LeadingCurrency, Gate::Always},
        {"", "", Conv::RefNumber, Gate::Always},
        {"TxnDate", "TxnDate", Conv::Date, Gate::Always},
    };
    return s;
}

WriterSettings EstimateSettings() {
    WriterSettings s{"estimate",
                     "Estimate",
                     "estimateLineDetail",
                     "EstimateLine",
                     QueryUpdatesAndAdds,
                     true,
                     false,
                     nullptr,
                     "3.0",
                     // Estimates are sent without the edit-sequence comparison.
                     false,
                     11,
                     "UpdateEstimate.xml",
                     RefreshTxn,
                     "ValidateChildDependencies",
                     "EstimateLineDetail",
                     {},
                     {},
                     {},
                     {}};
    s.headerRefs = {Customer(),
                    Found("Terms", "Terms", "TermsRef"),
                    Found("SalesRep", "SalesRep", "SalesRepRef"),
                    Found("CustomerSalesTaxCode", "SalesTaxCode", "CustomerSalesTaxCodeRef"),
                    Found("ItemSalesTax", "Item", "ItemSalesTaxRef"),
                    Always("Class", "Class", "ClassRef"),
                    Template(),
                    Always("CustomerMsg", "CustomerMsg", "CustomerMsgRef")};
    // The optional columns are read only where the table has them, so an older mirror
    // table does not fail every row.
    s.headerFields = {
        {"BillAddress", "BillAddress", Conv::Address, Gate::Always},
        {"ShipAddress", "ShipAddress", Conv::Address, Gate::Above6},
        {"DueDate", "DueDate", Conv::Date, Gate::NotBlank},
        {"FOB", "FOB", Conv::Text, Gate::Always},
        {"IsActive", "IsActive", Conv::Bool, Gate::Always},
        {"Memo", "Memo", Conv::Text, Gate::Always},
        {"PONumber", "PONumber", Conv::Text, Gate::Always},
        {"", "", Conv::RefNumber, Gate::Always},
        {"TxnDate", "TxnDate", Conv::Date, Gate::Always},
        {"IsToBeEmailed", "IsToBeEmailed", Conv::Bool, Gate::Above5HasColumn},
        {"Other", "Other", Conv::Text, Gate::Above5HasColumn},
        {"", "", Conv::TxnCustomFields, Gate::Always},
    };
    s.lineRefs = {Found("Item", "Item", "ItemRef"), Always("Class", "Class", "ClassRef"),
                  Always("SalesTaxCode", "SalesTaxCode", "SalesTaxCodeRef")};
    s.lineFields = {
        {"Amount", "Amount", Conv::Currency, Gate::NotBlank},
        {"", "", Conv::Rate, Gate::Always},
        {"", "", Conv::Markup, Gate::Always},
        {"Quantity", "Quantity", Conv::Single, Gate::NotBlank},
        {"", "Desc", Conv::Description, Gate::Always},
        {"Other1", "Other1", Conv::Text, Gate::Above5HasColumn},
        {"Other2", "Other2", Conv::Text, Gate::Above5HasColumn},
        {"UnitOfMeasure", "UnitOfMeasure", Conv::Text, Gate::NotBlank},
        {"", "", Conv::LineCustomFields, Gate::Always},
    };
    return s;
}

WriterSettings SalesOrderSettings() {
    WriterSettings s{"salesorder",
                     "SalesOrder",
                     "salesorderLineDetail",
                     "SalesOrderLine",
                     QueryUpdatesAddsAndDeletes,
                     true,
                     true,
                     "2.1",
                     "3.0",
                     true,
                     23,
                     "UpdateSalesOrder.xml",
                     RefreshTxn,
                     "ValidateChildDependencies",
                     "SalesOrderLineDetail",
                     {},
                     {},
                     {},
                     {}};
    s.headerRefs = {Customer(),
                    Found("Terms", "Terms", "TermsRef"),
                    Found("CustomerSalesTaxCode", "SalesTaxCode", "CustomerSalesTaxCodeRef"),
                    Found("ItemSalesTax", "Item", "ItemSalesTaxRef"),
                    Found("ShipMethod", "ShipMethod", "ShipMethodRef"),
                    Found("SalesRep", "SalesRep", "SalesRepRef"),
                    Always("Class", "Class", "ClassRef"),
                    Always("CustomerMsg", "CustomerMsg", "CustomerMsgRef"),
                    Template()};
    s.headerFields = {
        {"BillAddress", "BillAddress", Conv::Address, Gate::Always},
        {"ShipAddress", "ShipAddress", Conv::Address, Gate::Always},
        {"DueDate", "DueDate", Conv::Date, Gate::Always},
        {"FOB", "FOB", Conv::Text, Gate::Always},
        {"IsToBePrinted", "IsToBePrinted", Conv::Bool, Gate::Always},
        {"Memo", "Memo", Conv::Text, Gate::Always},
        {"PONumber", "PONumber", Conv::Text, Gate::Always},
        {"", "", Conv::RefNumber, Gate::Always},
        {"ShipDate", "ShipDate", Conv::Date, Gate::Always},
        {"TxnDate", "TxnDate", Conv::Date, Gate::Always},
        {"IsToBeEmailed", "IsToBeEmailed", Conv::Bool, Gate::Above5HasColumn},
        {"Other", "Other", Conv::Text, Gate::Above5HasColumn},
        // False is never sent, so an order closed in the company is never reopened.
        {"IsManuallyClosed", "IsManuallyClosed", Conv::TrueOnly, Gate::Always},
        {"", "", Conv::TxnCustomFields, Gate::Always},
    };
    s.lineRefs = {Always("Class", "Class", "ClassRef"), Found("Item", "Item", "ItemRef"),
                  Found("SalesTaxCode", "SalesTaxCode", "SalesTaxCodeRef")};
    s.lineFields = {
        {"Amount", "Amount", Conv::Currency, Gate::NotBlank},
        {"", "", Conv::Rate, Gate::Always},
        {"Quantity", "Quantity", Conv::Single, Gate::NotBlank},
        {"", "Desc", Conv::Description, Gate::Always},
        {"Other1", "Other1", Conv::Text, Gate::Above5HasColumn},
        {"Other2", "Other2", Conv::Text, Gate::Above5HasColumn},
        {"IsManuallyClosed", "IsManuallyClosed", Conv::TrueOnly, Gate::Always},
        {"UnitOfMeasure", "UnitOfMeasure", Conv::Text, Gate::NotBlank},
        {"", "", Conv::LineCustomFields, Gate::Always},
    };
    return s;
}

WriterSettings SalesReceiptSettings() {
    WriterSettings s{"salesreceipt",
                     "SalesReceipt",
                     "salesreceiptlinedetail",
                     "SalesReceiptLine",
                     QueryUpdatesAndAdds,
                     true,
                     false,
                     nullptr,
                     "2.1",
                     true,
                     24,
                     "UpdateSalesReceipt.xml",
                     RefreshTxn,
                     "ValidateItemChildDependencies",
                     "SalesReceiptLineDetail",
                     {},
                     {},
                     {},
                     {}};
    s.headerRefs = {Customer(false),
                    Found("CustomerSalesTaxCode", "SalesTaxCode", "CustomerSalesTaxCodeRef"),
                    Found("ItemSalesTax", "Item", "ItemSalesTaxRef"),
                    Found("ShipMethod", "ShipMethod", "ShipMethodRef"),
                    Found("SalesRep", "SalesRep", "SalesRepRef"),
                    Found("PaymentMethod", "PaymentMethod", "PaymentMethodRef"),
                    Always("Class", "Class", "ClassRef"),
                    Always("CustomerMsg", "CustomerMsg", "CustomerMsgRef"),
                    Template(),
                    {"DepositToAccount", "", RefKind::Account, 0, false, "DepositToAccountRef",
                     RefSet::Always}};
    s.headerFields = {
        {"TxnDate", "TxnDate", Conv::Date, Gate::Always},
        {"", "", Conv::RefNumber, Gate::Always},
        {"BillAddress", "BillAddress", Conv::Address, Gate::Always},
        {"ShipAddress", "ShipAddress", Conv::Address, Gate::Always},
        {"IsPending", "IsPending", Conv::Bool, Gate::Always},
        {"CheckNumber", "CheckNumber", Conv::Text, Gate::Always},
        {"DueDate", "DueDate", Conv::Date, Gate::Always},
        {"ShipDate", "ShipDate", Conv::Date, Gate::Always},
        {"FOB", "FOB", Conv::Text, Gate::Always},
        {"Memo", "Memo", Conv::Text, Gate::Always},
        {"IsToBePrinted", "IsToBePrinted", Conv::Bool, Gate::Always},
        {"IsToBeEmailed", "IsToBeEmailed", Conv::Bool, Gate::Above5HasColumn},
        {"Other", "Other", Conv::Text, Gate::Above5HasColumn},
    };
    s.lineRefs = {Always("Class", "Class", "ClassRef"), Always("Item", "Item", "ItemRef"),
                  Found("SalesTaxCode", "SalesTaxCode", "SalesTaxCodeRef")};
    s.lineFields = ItemLineFields(true, false);
    return s;
}

}  // namespace

bool UsesTaxableFlag() {
    const auto& connection = UpdaterState().qbConnection;
    if (!connection) return false;
    std::string path = connection->CompanyPath();
    for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return path == "QBOE";
}

void SetInventorySite(db::Recordset& lines, AccountingRecord& line, float minimumVersion,
                      bool inclusive, bool withLocation) {
    const auto& connection = UpdaterState().qbConnection;
    const float version = connection ? connection->QBXMLVersion() : 0.0f;
    if (inclusive ? version < minimumVersion : !(version > minimumVersion)) return;
    std::string listName = "InventorySite";
    const std::string site = FetchListRef(lines, "InventorySite", listName, false);
    if (site.empty()) return;
    line.SetValue("InventorySiteRef/FullName", site);
    if (!withLocation) return;
    const std::string location = FetchListRefOptional(lines, site, "InventorySiteLocation");
    // The company's placeholder location is never named on a line.
    if (location.empty() || location == "Unassigned") return;
    line.SetValue("InventorySiteLocationRef/FullName", location);
}

DoCreditMemo::DoCreditMemo() : WriterBase(CreditMemoSettings()) {}

DoStatementCharge::DoStatementCharge() : WriterBase(StatementChargeSettings()) {}

bool DoStatementCharge::BeforePrepare(RowContext& row) {
    if (!IsBlankField(row.rows->Fields("TxnID"))) return true;
    LogError(Settings().table, UpdaterErrorText(code::kTxnIdRequired), "TxnID",
             "You must provide a TxnID.  Please insert a random value for identification "
             "purposes.",
             "");
    return false;
}

bool DoStatementCharge::ValidateDependancies(RowContext& row) {
    ApplyRefs(*row.rows, *row.record, Settings().headerRefs, &currentPrefix_);
    return true;
}

void DoStatementCharge::ReplaceKey(const std::string& oldKey, const std::string& newKey) {
    ReplaceRecordKey(oldKey, newKey, Settings().table, KeyTxnID);
}

DoEstimate::DoEstimate() : WriterBase(EstimateSettings()) {}

DoSalesOrder::DoSalesOrder() : WriterBase(SalesOrderSettings()) {}

bool DoSalesOrder::ValidateLineDependencies(RowContext& row, db::Recordset& lines,
                                            AccountingRecord& line) {
    WriterBase::ValidateLineDependencies(row, lines, line);
    currentPrefix_ = "InventorySite";
    SetInventorySite(lines, line, 10.0f, false, false);
    return true;
}

DoSalesReceipt::DoSalesReceipt() : WriterBase(SalesReceiptSettings()) {}

bool DoSalesReceipt::ValidateLineDependencies(RowContext& row, db::Recordset& lines,
                                              AccountingRecord& line) {
    WriterBase::ValidateLineDependencies(row, lines, line);
    currentPrefix_ = "InventorySite";
    SetInventorySite(lines, line, 10.0f, true, true);
    return true;
}

void DoSalesReceipt::LogNotFound(const RowContext& row) {
    LogError(Settings().table, UpdaterErrorText(code::kTxnNotFound), "TxnID",
             "The transaction selected to update was not found in QuickBooks. (" + row.txnId + ")",
             "");
}

void RegisterSalesWriters() {
    WriterRegistry& registry = WriterRegistry::Instance();
    registry.Register("DoInvoice", [] { return std::make_shared<DoInvoice>(); });
    registry.Register("DoCreditMemo", [] { return std::make_shared<DoCreditMemo>(); });
    registry.Register("DoStatementCharge", [] { return std::make_shared<DoStatementCharge>(); });
    registry.Register("DoEstimate", [] { return std::make_shared<DoEstimate>(); });
    registry.Register("DoSalesOrder", [] { return std::make_shared<DoSalesOrder>(); });
    registry.Register("DoReceivePayment", [] { return std::make_shared<DoReceivePayment>(); });
    registry.Register("DoSalesReceipt", [] { return std::make_shared<DoSalesReceipt>(); });
}

}  // namespace corvalin::updater
