#pragma once
// The purchase writers: bills, item receipts, vendor credits, checks, credit card charges
// and credits (item and expense lines, purchase_lines.h), and bill payments by check and by
// card (do_bill_payment.h). RegisterPurchaseWriters adds them to the writer registry under
// their class names, so that a DatabaseMaster made afterwards holds one of each.
//
//   RegisterPurchaseWriters();
//   auto master = DatabaseMaster::Create();
//   ... connect ...
//   master->Writer("DoBill")->Update();   // error rows written
#include <string>

#include "updater/writers/purchase_lines.h"

namespace corvalin::updater {

// Bills: adds link purchase orders. The due date goes as the row holds it, except on a
// modification that changes the terms and keeps the due date the company worked out from
// the old ones: the company works it out again from the new terms.
class DoBill : public PurchaseWriter {
  public:
    DoBill();

  protected:
    bool ValidateDependancies(RowContext& row) override;
    bool AssignValues(RowContext& row) override;
    void LogNotFound(const RowContext& row) override;

  private:
    // The company's terms and due date of the record being modified, as it was read.
    std::string termsBefore_;
    std::string dueBefore_;
};

class DoItemReceipt : public PurchaseWriter {
  public:
    DoItemReceipt();

  protected:
    void LogNotFound(const RowContext& row) override;
};

class DoVendorCredit : public PurchaseWriter {
  public:
    DoVendorCredit();

  protected:
    void LogNotFound(const RowContext& row) override;
};

class DoCheck : public PurchaseWriter {
  public:
    DoCheck();

  protected:
    void LogNotFound(const RowContext& row) override;
};

// Card charges; the run's result leaves out the rows of the read-back.
class DoCreditCardCharge : public PurchaseWriter {
  public:
    DoCreditCardCharge();

  protected:
    void LogNotFound(const RowContext& row) override;
};

// Card credits are only added.
class DoCreditCardCredit : public PurchaseWriter {
  public:
    DoCreditCardCredit();

  protected:
    bool IsModification(const std::string& status) const override;
};

// Registers every purchase writer class with the writer registry. Safe to call again.
void RegisterPurchaseWriters();

}  // namespace corvalin::updater
