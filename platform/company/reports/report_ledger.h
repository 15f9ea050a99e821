#pragma once
// The company's records as the report queries read them: the chart of accounts, names,
// items and classes, and every transaction with its postings (double entry), its sales or
// purchase lines, its open balance and its time.
//
// Postings follow the usual bookkeeping of each transaction kind; every transaction's
// postings balance (debits equal credits), the header account taking the sum of the
// lines, so the balance sheet always balances:
//   Invoice, SalesReceipt, Charge: Dr AR (deposit account) / Cr each line's income account
//     and the sales tax liability; CreditMemo the reverse.
//   ReceivePayment: Dr deposit account / Cr AR.   ARRefundCreditCard: Dr AR / Cr refund account.
//   Bill, ItemReceipt: Dr each line's expense (or, for inventory, asset) account / Cr AP;
//     VendorCredit the reverse.   BillPayment*: Dr AP / Cr bank or card.
//   Check, CreditCardCharge: Dr lines / Cr the account; CreditCardCredit the reverse.
//   JournalEntry: its debit and credit lines.   Deposit: Dr deposit account / Cr lines.
//   Transfer, SalesTaxPaymentCheck, InventoryAdjustment: their two sides.
//   Estimates, sales orders, purchase orders, time, mileage, builds and inventory transfers
//   post nothing.
// A line whose item names no account posts to a synthetic "Uncategorized Income" or
// "Uncategorized Expenses" account; a missing header account falls back to the company's
// account of that special kind (receivables, payables, sales tax, undeposited funds).
//
// Amounts are whole cents. A Ledger is built for one report and read-only afterwards.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/company/store/company_store.h"

namespace corvalin::company {

struct LedgerAccount {
    std::string id;
    std::string name;  // full name
    std::string type;  // AccountType
    std::string special;
    std::string number;
    std::string parentId;
    bool active = true;
};

struct LedgerEntity {
    std::string id;
    std::string name;  // full name
    std::string kind;  // "Customer", "Vendor", "Employee", "OtherName"
    std::string parentId;
    std::string salesRepId;
    bool active = true;
};

struct LedgerItem {
    std::string id;
    std::string name;  // full name
    std::string kind;  // "ItemService", ...
    std::string parentId;
    std::string saleAccount;
    std::string purchaseAccount;
    bool active = true;
};

struct LedgerClass {
    std::string id;
    std::string name;
    std::string parentId;
};

struct Posting {
    std::string account;
    int64_t cents = 0;  // debit positive
    std::string entity;
    std::string item;
    std::string klass;
    std::string memo;
};

// A sales or purchase line with an item: amount signed as it counts (credit memo and
// vendor credit lines negative).
struct ItemLine {
    std::string item;
    double quantity = 0;
    int64_t cents = 0;
    std::string klass;
    std::string desc;
};

// A payment or credit that reduced an open document, with its date.
struct LinkedAmount {
    std::string date;
    int64_t cents = 0;  // the reduction, positive
};

enum class OpenSide { None, Receivable, Payable };

struct LedgerTxn {
    std::string kind;
    std::string id;
    std::string date;
    std::string refNumber;
    int64_t txnNumber = 0;
    std::string entity;
    std::string memo;
    std::string mainAccount;
    std::string dueDate;
    std::string salesRep;
    std::string klass;
    std::string timeModified;
    int64_t amount = 0;  // the transaction's amount as the company lists it
    bool posting = true;
    std::vector<Posting> postings;
    std::vector<ItemLine> salesLines;
    std::vector<ItemLine> purchaseLines;
    // Open documents: the amount first owed and what reduced it.
    OpenSide side = OpenSide::None;
    int64_t original = 0;  // positive; a credit document counts against the balance
    bool credit = false;
    std::vector<LinkedAmount> linked;
    // A fixed remaining amount when the document names no payments (charges).
    std::optional<int64_t> fixedOpen;
    // Time tracking.
    double hours = 0;
    std::string customer;
    std::string serviceItem;
    std::string billableStatus;

    // The open balance on `asOf` (ISO date), signed: credits negative.
    int64_t OpenOn(std::string_view asOf) const;
};

class Ledger {
  public:
    // Reads every list and every transaction dated on or before `lastDate` (ISO; empty for
    // all).
    Ledger(CompanyStore& store, std::string_view lastDate = {});

    const std::vector<LedgerTxn>& Txns() const { return txns_; }

    const LedgerAccount* Account(std::string_view id) const;
    const LedgerEntity* Entity(std::string_view id) const;
    const LedgerItem* Item(std::string_view id) const;
    const LedgerClass* Class(std::string_view id) const;
    // Accounts, names, items and classes in name order.
    const std::vector<const LedgerAccount*>& AccountsByName() const { return accountsByName_; }
    std::vector<const LedgerEntity*> EntitiesByName() const;
    std::vector<const LedgerItem*> ItemsByName() const;

    // Names for display ("" when unknown).
    std::string AccountName(std::string_view id) const;
    std::string EntityName(std::string_view id) const;
    std::string ItemName(std::string_view id) const;
    std::string ClassName(std::string_view id) const;
    std::string SalesRepName(std::string_view id) const;  // the rep's initials

    // Lookup by full name (exact) in a list: "Account", "Entity", "Item", "Class".
    std::string FindByName(std::string_view list, std::string_view fullName) const;
    // `id` itself and, when `withChildren`, everything below it in its list.
    bool IsSelfOrBelow(std::string_view list, std::string_view id, std::string_view top) const;

    // The id of the first account of that special kind ("AccountsReceivable").
    std::string SpecialAccount(std::string_view special) const;

    // Ids of the synthetic accounts.
    static constexpr std::string_view kUncategorizedIncome = "~UncategorizedIncome";
    static constexpr std::string_view kUncategorizedExpense = "~UncategorizedExpenses";

    // The earliest transaction date read ("" when none).
    const std::string& FirstDate() const { return firstDate_; }
    const std::string& LastDate() const { return lastDateSeen_; }

  private:
    void LoadLists(CompanyStore& store);
    void LoadTxns(CompanyStore& store, std::string_view lastDate);
    void AddAccount(LedgerAccount a);
    std::string AccountOr(std::string_view id, std::string_view special,
                          std::string_view fallbackType);

    std::map<std::string, LedgerAccount, std::less<>> accounts_;
    std::map<std::string, LedgerEntity, std::less<>> entities_;
    std::map<std::string, LedgerItem, std::less<>> items_;
    std::map<std::string, LedgerClass, std::less<>> classes_;
    std::map<std::string, std::string, std::less<>> salesReps_;
    std::vector<const LedgerAccount*> accountsByName_;
    std::vector<LedgerTxn> txns_;
    std::string firstDate_;
    std::string lastDateSeen_;
};

// "12.50" -> 1250; nothing for a text that is not an amount, or one of qbxml::kLargestNumber
// or more.
std::optional<int64_t> ParseCents(std::string_view text);
// 1250 -> "12.50", -5 -> "-0.05".
std::string CentsText(int64_t cents);

// Account types on each side of the books.
bool IsIncomeType(std::string_view type);         // Income, OtherIncome
bool IsExpenseType(std::string_view type);        // CostOfGoodsSold, Expense, OtherExpense
bool IsProfitAndLossType(std::string_view type);  // either of the two
bool IsAssetType(std::string_view type);
bool IsLiabilityType(std::string_view type);

}  // namespace corvalin::company
