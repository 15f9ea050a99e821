#pragma once
// The item and expense lines of the purchase transactions (bills, item receipts, vendor
// credits, checks, card charges and card credits): both line kinds of a header row in one
// pass, the rules in which the writers differ, and the purchase-order links of bills and
// item receipts.
//
//   class DoBill : public PurchaseWriter {          // a writer of the family
//       DoBill() : PurchaseWriter(BillSettings(), {.salesTaxCode = true, ...}) {}
//   };
//
// Line rows are the rows of txnitemlinedetail and txnexpenselinedetail whose IDKEY is the
// header's TxnID, whatever their Status; item lines go first, each kind in table order. A
// modification empties both kinds of the fetched record first, so the company keeps exactly
// the mirror's lines (a kind without rows is cleared). After an add the company's key goes
// into the header and both line tables; linkedtxndetail keeps the temporary key.
//
// The line steps are also free functions (SetItemLineReferences, ...) for writers with
// item lines of their own tables.
#include <string>
#include <vector>

#include "updater/writers/writer_base.h"

namespace corvalin::updater {

inline constexpr const char* kItemLineKind = "ItemLine";
inline constexpr const char* kExpenseLineKind = "ExpenseLine";

// What a writer's lines carry.
struct PurchaseLineRules {
    // Item and expense lines carry a sales tax code when the company is not a US one.
    bool salesTaxCode = false;
    // Item lines carry an inventory site from qbXML 10.0 (when one is given).
    bool inventorySite = false;
    // Item lines read LinkedTxnID/LinkedTxnLineID in the reference step (on every row): an
    // ID without a line ID fails the line.
    bool linkCheck = false;
    // Item lines carry UnitOfMeasure, and no amount for an item of the library's type 5.
    bool fullValues = false;
    // Item lines of an add that links no purchase order carry the line link columns.
    bool lineLinks = false;
    // The list the expense line's customer is looked up in.
    const char* expenseCustomerList = "Customer";
    // An add links the purchase orders of its linkedtxndetail rows; any other row fails it.
    bool purchaseOrderLinks = false;
};

// --- The line steps; each raises what its look-ups raise (the caller's step logs it). ---
// Class, customer, item (required), then sales tax code, inventory site and link check as
// the rules say (the checked link is set on adds only).
void SetItemLineReferences(db::Recordset& lines, AccountingRecord& line,
                           const PurchaseLineRules& rules, bool adding, std::string* currentPrefix);
// The references and value fields of the lines, as the company's country and version
// have them.
std::vector<RefRule> ItemLineRefs(const PurchaseLineRules& rules);
std::vector<RefRule> ExpenseLineRefs(const PurchaseLineRules& rules);
std::vector<FieldRule> ItemLineValueFields(const PurchaseLineRules& rules);
// The item line's amount, with the rows it is sent for.
FieldTable ItemLineAmounts(const PurchaseLineRules& rules);
const std::vector<FieldRule>& ExpenseLineValueFields();

// Amount, BillableStatus, Cost, Desc, Quantity (and UnitOfMeasure with full values); zero
// numbers are not sent. With `linksAllowed` the line link columns; false (after its row
// "Field cannot be empty" under `table`) when only one of them is given.
bool SetItemLineValues(db::Recordset& lines, AccountingRecord& line, const PurchaseLineRules& rules,
                       bool linksAllowed, const std::string& table);
// Account (required), class, customer, then the sales tax code as the rules say.
void SetExpenseLineReferences(db::Recordset& lines, AccountingRecord& line,
                              const PurchaseLineRules& rules, std::string* currentPrefix);
// Amount (a Null amount sends none, a blank one 0), BillableStatus, Memo.
void SetExpenseLineValues(db::Recordset& lines, AccountingRecord& line);

// The version check of the company's published minimum for the record's add or modify
// request (entity "ItemReceipt"), made when that minimum is above `ownVersion` (null: none):
// false after the 305 or 306 row when the company's version is below it, or after the 305
// row when the edition has no such add request (one without a modify request is the
// preparation's to tell).
// The rows carry `key`, the row's key.
bool CheckPublishedVersion(const std::string& entity, bool modify, const std::string& table,
                           const char* ownVersion, const std::string& key);

// The transaction writers with item and expense lines.
class PurchaseWriter : public WriterBase {
  public:
    PurchaseWriter(WriterSettings settings, PurchaseLineRules rules);

    const PurchaseLineRules& Rules() const { return rules_; }
    // The header and both line tables.
    std::vector<FieldTable> FieldTables() const override;

  protected:
    // The published version check, the base preparation (a modification without a TxnID
    // fails with 302); a modification then empties both line kinds.
    bool Prepare(RowContext& row) override;
    // The header fields, then on an add the purchase-order links.
    bool AssignValues(RowContext& row) override;
    bool ReadsLinkRows() const override { return rules_.purchaseOrderLinks; }
    // Both line kinds; 1309 when the row has no line at all.
    bool BuildLines(RowContext& row) override;
    // Header and both line tables.
    void ReplaceKey(const std::string& oldKey, const std::string& newKey) override;
    void LogNoLines(const RowContext& row) override;

  private:
    PurchaseLineRules rules_;
    bool hasHeaderPOLinks_ = false;
};

}  // namespace corvalin::updater
