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

// Bills: a due date replaces the terms; adds link purchase orders.
class DoBill : public PurchaseWriter {
  public:
    DoBill();

  protected:
    bool AssignValues(RowContext& row) override;
    void LogNotFound(const RowContext& row) override;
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
    bool AssignValues(RowContext& row) override;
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
