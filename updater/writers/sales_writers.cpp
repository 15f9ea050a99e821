/*
 * Turns rows of the mirror tables for credit memos, statement charges, estimates, sales orders and
 * sales receipts into company records, mostly by configuration. A settings function per document
 * names its tables, versions, references and fields; the constructor hands the result to
 * WriterBase, whose hooks are overridden only where a document departs from the common path. Sales
 * orders and receipts share the inventory site helpers, which ask the thread's current connection
 * for its version on every call, so the answer follows the connection and not the time the writer
 * was made. The registration at the end makes the writers available by name.
 */
#include "updater/writers/sales_writers.h"

#include <cctype>

#include "platform/accounting/qb_connection.h"
#include "platform/com/text.h"
#include "platform/db/recordset.h"
#include "updater/common/accounting_record.h"
#include "updater/common/error_log.h"
#include "updater/common/record_keys.h"
#include "updater/common/reference_lookup.h"
#include "updater/common/row_fields.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"
#include "updater/common/writer_registry.h"
#include "updater/writers/do_receive_payment.h"
#include "updater/writers/field_maps.h"
#include "updater/writers/reference_fields.h"

namespace corvalin::updater {

namespace {

using namespace ref_maps;
using namespace field_maps;

// Designated initializers must keep the order in which WriterSettings declares its members, and a
// member left out keeps the default given there. Here that applies to the line label, the line
// reference step and the row selection, among others.
WriterSettings CreditMemoSettings() {
    return {
        .table = "creditmemo",
        .entity = "CreditMemo",
        .lineTable = "CreditMemoLineDetail",
        .lineKind = "CreditMemoLine",
        .modVersion = "3.0",
        .schemaId = 6,
        .traceFile = "UpdateCreditMemo.xml",
        .headerRefs = {Customer(), Found("Terms", "Terms", "TermsRef"),
                       Found("SalesRep", "SalesRep", "SalesRepRef"),
                       Found("CustomerSalesTaxCode", "SalesTaxCode", "CustomerSalesTaxCodeRef"),
                       Found("ItemSalesTax", "Item", "ItemSalesTaxRef"),
                       Found("ShipMethod", "ShipMethod", "ShipMethodRef"),
                       Always("Class", "Class", "ClassRef"), ARAccount(), Template(),
                       Always("CustomerMsg", "CustomerMsg", "CustomerMsgRef")},
        // The address parts are set one by one, each only when given.
        .headerFields = SalesHeaderFields({.addressParts = true, .customFields = false}),
        .lineRefs = {Item(), Always("Class", "Class", "ClassRef"),
                     Always("SalesTaxCode", "SalesTaxCode", "SalesTaxCodeRef")},
        .lineFields = ItemLineFields({}),
    };
}

// A charge has no line table, so the item, quantity and rate that other sales documents carry on
// their lines are header references and header fields here. Amount, Quantity and Rate all use
// Gate::Always; AssignValues relies on that and takes a blank Amount out again for additions.
WriterSettings StatementChargeSettings() {
    return {
        .table = "charge",
        .entity = "Charge",
        .lineRefStep = "",
        .modVersion = "3.0",
        .schemaId = 25,
        .traceFile = "StatementCharge.xml",
        .refreshKind = RefreshTxnWithoutCustomFields,
        .headerRefs = {Item(), Customer(), Always("Class", "Class", "ClassRef"), ARAccount()},
        .headerFields =
            {
                Amount("Amount", Gate::Always),
                Date("BilledDate"),
                Description(),
                Date("DueDate"),
                Quantity("Quantity", Gate::Always),
                Price("Rate", Gate::Always),
                Group(Conv::RefNumber),
                Date("TxnDate"),
            },
    };
}

// Unlike the credit memo, the line's custom fields and markup are switched on here and its service
// date is switched off.
WriterSettings EstimateSettings() {
    return {
        .table = "estimate",
        .entity = "Estimate",
        .lineTable = "estimateLineDetail",
        .lineKind = "EstimateLine",
        .lineLabel = "EstimateLineDetail",
        .lineRefStep = "ValidateChildDependencies",
        .modVersion = "3.0",
        // Estimates are sent without the edit-sequence comparison.
        .checkEditSequence = false,
        .schemaId = 11,
        .traceFile = "UpdateEstimate.xml",
        .headerRefs = {Customer(), Found("Terms", "Terms", "TermsRef"),
                       Found("SalesRep", "SalesRep", "SalesRepRef"),
                       Found("CustomerSalesTaxCode", "SalesTaxCode", "CustomerSalesTaxCodeRef"),
                       Found("ItemSalesTax", "Item", "ItemSalesTaxRef"),
                       Always("Class", "Class", "ClassRef"), Template(),
                       Always("CustomerMsg", "CustomerMsg", "CustomerMsgRef")},
        // The optional columns are read only where the table has them, so an older mirror
        // table does not fail every row.
        .headerFields = SalesHeaderFields({.shipAddress = Gate::Above6,
                                           .isPending = false,
                                           .isToBePrinted = false,
                                           .shipDate = false,
                                           .isActive = true}),
        .lineRefs = {Found("Item", "Item", "ItemRef"), Always("Class", "Class", "ClassRef"),
                     Always("SalesTaxCode", "SalesTaxCode", "SalesTaxCodeRef")},
        .lineFields = ItemLineFields({.serviceDate = false, .markup = true, .customFields = true}),
    };
}

// The only settings here that select deletions along with updates and additions, and that allow
// them; selection and deletesAllowed belong together. Additions and modifications also name
// different versions, 2.1 and 3.0. Custom fields are switched off in SalesHeaderFields because
// Join appends their group itself, after IsManuallyClosed; switching them on as well would list
// them twice.
WriterSettings SalesOrderSettings() {
    return {
        .table = "salesorder",
        .entity = "SalesOrder",
        .lineTable = "salesorderLineDetail",
        .lineKind = "SalesOrderLine",
        .lineLabel = "SalesOrderLineDetail",
        .lineRefStep = "ValidateChildDependencies",
        .selection = QueryUpdatesAddsAndDeletes,
        .deletesAllowed = true,
        .addVersion = "2.1",
        .modVersion = "3.0",
        .schemaId = 23,
        .traceFile = "UpdateSalesOrder.xml",
        .headerRefs = {Customer(), Found("Terms", "Terms", "TermsRef"),
                       Found("CustomerSalesTaxCode", "SalesTaxCode", "CustomerSalesTaxCodeRef"),
                       Found("ItemSalesTax", "Item", "ItemSalesTaxRef"),
                       Found("ShipMethod", "ShipMethod", "ShipMethodRef"),
                       Found("SalesRep", "SalesRep", "SalesRepRef"),
                       Always("Class", "Class", "ClassRef"),
                       Always("CustomerMsg", "CustomerMsg", "CustomerMsgRef"), Template()},
        .headerFields =
            Join({SalesHeaderFields(
                      {.dueDate = Gate::Always, .isPending = false, .customFields = false}),
                  // False is never sent, so an order closed in the company is
                  // never opened again; a false over the company's true fails the row.
                  {{"IsManuallyClosed", "IsManuallyClosed", Conv::TrueOnly, Gate::Always},
                   Group(Conv::TxnCustomFields)}}),
        .lineRefs = {Always("Class", "Class", "ClassRef"), Found("Item", "Item", "ItemRef"),
                     Found("SalesTaxCode", "SalesTaxCode", "SalesTaxCodeRef")},
        .lineFields =
            ItemLineFields({.serviceDate = false, .isManuallyClosed = true, .customFields = true}),
    };
}

// The customer rule takes false here, where the other documents use its default. The payment
// method, deposit account and check number are particular to receipts among these settings, and
// the check number is joined on after the common header fields.
WriterSettings SalesReceiptSettings() {
    return {
        .table = "salesreceipt",
        .entity = "SalesReceipt",
        .lineTable = "salesreceiptlinedetail",
        .lineKind = "SalesReceiptLine",
        .lineLabel = "SalesReceiptLineDetail",
        .modVersion = "2.1",
        .schemaId = 24,
        .traceFile = "UpdateSalesReceipt.xml",
        .headerRefs = {Customer(false),
                       Found("CustomerSalesTaxCode", "SalesTaxCode", "CustomerSalesTaxCodeRef"),
                       Found("ItemSalesTax", "Item", "ItemSalesTaxRef"),
                       Found("ShipMethod", "ShipMethod", "ShipMethodRef"),
                       Found("SalesRep", "SalesRep", "SalesRepRef"),
                       Found("PaymentMethod", "PaymentMethod", "PaymentMethodRef"),
                       Always("Class", "Class", "ClassRef"),
                       Always("CustomerMsg", "CustomerMsg", "CustomerMsgRef"), Template(),
                       Account("DepositToAccount", "DepositToAccountRef")},
        .headerFields = Join(
            {SalesHeaderFields({.dueDate = Gate::Always, .poNumber = false, .customFields = false}),
             {Text("CheckNumber")}}),
        .lineRefs = {Always("Class", "Class", "ClassRef"), Always("Item", "Item", "ItemRef"),
                     Found("SalesTaxCode", "SalesTaxCode", "SalesTaxCodeRef")},
        .lineFields = ItemLineFields({}),
    };
}

}  // namespace

// The whole company path must equal QBOE, in any letter case; a path that merely contains it does
// not count. Without a connection the answer is false, so lines keep their sales tax code.
bool UsesTaxableFlag() {
    const auto& connection = UpdaterState().qbConnection;
    if (!connection) return false;
    return text::EqualsNoCase(connection->CompanyPath(), "QBOE");
}

// With no connection the version counts as 0.0, so a minimum of 10.0 is not met in either form.
// The two forms differ only at the minimum itself: for version 10.0 and minimum 10.0, inclusive
// answers true and exclusive answers false.
bool SendsInventorySite(double minimumVersion, bool inclusive) {
    const auto& connection = UpdaterState().qbConnection;
    const double version = connection ? connection->QBXMLVersion() : 0.0;
    return inclusive ? !(version < minimumVersion) : version > minimumVersion;
}

namespace {

// A site or location the row names where the company's version takes none: what the record
// holds is no change; anything else fails the row, never dropped in silence.
void RefuseSiteNotSent(db::Recordset& rs, const AccountingRecord& line, bool withLocation) {
    for (const char* element : {"InventorySiteRef", "InventorySiteLocationRef"}) {
        // The location is the last element of the list, so leaving the loop here skips just its
        // two columns; a caller that handles no locations has only the site checked.
        if (!withLocation && std::string_view(element) == "InventorySiteLocationRef") break;
        for (const char* part : {"ListID", "FullName"}) {
            const std::string column = std::string(element) + "_" + part;
            // The column and the record path differ only in their separator:
            // InventorySiteRef_FullName in the row is compared with InventorySiteRef/FullName in
            // the record. A table without the column has nothing to refuse.
            if (!HasField(rs, column)) continue;
            const std::string wanted(text::Trim(FieldTextByName(rs, column)));
            const std::string held = line.Value(std::string(element) + "/" + part);
            // A blank asks for nothing and passes. Otherwise the trimmed text is compared without
            // regard to case, so " main " in the row matches a held "Main", while "East" fails the
            // row.
            if (wanted.empty() || LowerText(wanted) == LowerText(held)) continue;
            com::RaiseError(UpdaterErrorNumber(code::kInvalidValue), column,
                            column +
                                " cannot be sent: the company file's version takes no "
                                "inventory site here. Nothing was sent.");
        }
    }
}

}  // namespace

// Works in two steps, since a location has meaning only within a site: first the site reference is
// applied to the line, then the location is looked up under whatever site the line now carries.
// ApplyRefs gets no prefix pointer here, so a calling hook sets its own currentPrefix_ beforehand.
void SetInventorySite(db::Recordset& lines, AccountingRecord& line, double minimumVersion,
                      bool inclusive, bool withLocation) {
    if (!SendsInventorySite(minimumVersion, inclusive)) {
        RefuseSiteNotSent(lines, line, withLocation);
        return;
    }
    // An existing line's site that the row empties is emptied.
    WriterBase::ApplyRefs(lines, line, {InventorySite()}, nullptr);
    if (!withLocation) return;
    // Read after ApplyRefs, so this is the site the line will have, whether the row named it or
    // the line already held it. With no site there is no list to search for a location.
    const std::string site = line.Value("InventorySiteRef/FullName");
    if (site.empty()) return;
    // Taken before the new location is set below, because both the text check and the lookup need
    // the location the company holds.
    const HeldRef heldLocation = WriterBase::HeldReference(line, "InventorySiteLocationRef");
    CheckChangedRefText(lines, "InventorySiteLocation", RefList{RefList::Kind::SiteLocation, site},
                        heldLocation);
    const std::string location =
        FetchListRefOptional(lines, site, "InventorySiteLocation", heldLocation);
    // The company's placeholder location is never named on a line.
    if (location.empty() || location == "Unassigned") return;
    // A location changed under the same site goes too; the one the company holds is not sent
    // again unless the site moved.
    if (!line.IsNew() && !line.IsChanged("InventorySiteRef/FullName") &&
        LowerText(location) == LowerText(line.Value("InventorySiteLocationRef/FullName"))) {
        // For example, a line at site "Main" holding "Bin 4" with "bin 4" in the row stops here.
        // If the row also moves the line to site "East", the same location name is set again,
        // since it now refers to a place in another site.
        return;
    }
    line.SetValue("InventorySiteLocationRef/FullName", location);
}

// One rule serves both FieldTables and SetInventorySite, so the columns a writer lists and the
// reference it applies stay the same.
RefRule InventorySite() {
    return ref_maps::Found("InventorySite", "InventorySite", "InventorySiteRef");
}

std::vector<FieldTable> WithLineRefs(std::vector<FieldTable> tables, std::vector<RefRule> refs) {
    // Index 1 is the line table and is not checked, so the caller must pass at least two tables.
    // The tables were taken by value, which leaves the caller's own copy unchanged.
    for (RefRule& ref : refs) tables[1].refs.push_back(ref);
    return tables;
}

DoCreditMemo::DoCreditMemo() : WriterBase(CreditMemoSettings()) {}

DoStatementCharge::DoStatementCharge() : WriterBase(StatementChargeSettings()) {}

// The check covers additions and modifications alike; row.modify only selects the wording of the
// error. Returning false after logging stops the row before its references are resolved.
bool DoStatementCharge::BeforePrepare(RowContext& row) {
    if (!IsBlankField(row.rows->Fields("TxnID"))) return true;
    LogError(Settings().table, UpdaterErrorText(code::kTxnIdRequired), "TxnID",
             TxnIdRequiredText(row.modify), "");
    return false;
}

// Replaces the base step without calling it: the header references are all there is to resolve for
// a charge. currentPrefix_ is passed by address so that ApplyRefs can keep it current as it goes
// through the rules.
bool DoStatementCharge::ValidateDependancies(RowContext& row) {
    ApplyRefs(*row.rows, *row.record, Settings().headerRefs, &currentPrefix_);
    return true;
}

bool DoStatementCharge::AssignValues(RowContext& row) {
    // Has to come first, because the removal below acts on the Amount this call puts into the
    // record.
    WriterBase::AssignValues(row);
    // Sent as 0, a blank amount would have the company work the rate out from it and lose
    // the row's rate; left out, the company takes quantity x rate. On a modification a blank
    // beside a changed quantity or rate is left out the same way (ApplyFields); alone, it
    // goes as 0 and empties the amount the company holds.
    if (row.record->IsNew() && IsBlankField(row.rows->Fields("Amount"))) {
        // An addition with quantity 3, rate 20 and a blank amount goes out without Amount, and the
        // company arrives at 60 itself.
        row.record->RemoveValue("Amount");
    }
    return true;
}

void DoStatementCharge::ReplaceKey(const std::string& oldKey, const std::string& newKey) {
    ReplaceRecordKey(oldKey, newKey, Settings().table, KeyTxnID);
}

DoEstimate::DoEstimate() : WriterBase(EstimateSettings()) {}

DoSalesOrder::DoSalesOrder() : WriterBase(SalesOrderSettings()) {}

std::vector<FieldTable> DoSalesOrder::FieldTables() const {
    // The version test must use the same 10.0 and exclusive comparison as ValidateLineDependencies
    // below. If they drift apart, the site columns are listed for a version that refuses them, or
    // missing for one that takes them.
    if (!SendsInventorySite(10.0, false)) return WriterBase::FieldTables();
    return WithLineRefs(WriterBase::FieldTables(), {InventorySite()});
}

bool DoSalesOrder::ValidateLineDependencies(RowContext& row, db::Recordset& lines,
                                            AccountingRecord& line) {
    WriterBase::ValidateLineDependencies(row, lines, line);
    currentPrefix_ = "InventorySite";
    // Exclusive, so a company at exactly 10.0 gets no site on its sales order lines. The final
    // false leaves locations out altogether.
    SetInventorySite(lines, line, 10.0, false, false);
    return true;
}

DoSalesReceipt::DoSalesReceipt() : WriterBase(SalesReceiptSettings()) {}

std::vector<FieldTable> DoSalesReceipt::FieldTables() const {
    // Inclusive, unlike sales orders: a company at exactly 10.0 already takes the site on a
    // receipt line. Keep this in step with the call in ValidateLineDependencies.
    if (!SendsInventorySite(10.0, true)) return WriterBase::FieldTables();
    return WithLineRefs(WriterBase::FieldTables(), {InventorySite()});
}

bool DoSalesReceipt::ValidateLineDependencies(RowContext& row, db::Recordset& lines,
                                              AccountingRecord& line) {
    // The ordinary line references are applied before the site, and currentPrefix_ is set only
    // afterwards, so that it names the site while SetInventorySite runs.
    WriterBase::ValidateLineDependencies(row, lines, line);
    currentPrefix_ = "InventorySite";
    SetInventorySite(lines, line, 10.0, true, true);
    return true;
}

void DoSalesReceipt::LogNotFound(const RowContext& row) {
    LogNotFoundNamingKey(row);
}

// Each name is registered with a factory, so no writer is built here; its constructor, and with it
// the settings function, runs when the factory is called. The strings are lookup keys and must
// match the names callers ask for.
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
