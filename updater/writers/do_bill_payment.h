#pragma once
// Bill payments: one run over billpaymentcheck, then billpaymentcreditcard (one column
// check for both, a cancel ends both). Each payment pays the bills of its
// appliedtotxndetail rows; the bills must be open, of the payment's vendor and AP account.
// Payments are added and modified, never deleted; the AP account and payee of a payment
// stay as the company has them. A card payment cannot be modified (the company has no
// such request): such a row fails with its own error row.
#include <memory>
#include <string>
#include <vector>

#include "updater/writers/writer_base.h"

namespace corvalin::updater {

class DoBillPayment : public EntityWriter {
  public:
    // Both tables, or the card payments alone (the class "DoBillPaymentCreditCard", for a
    // task that lists that table only).
    enum class Tables { Both, CardsOnly };
    explicit DoBillPayment(Tables tables = Tables::Both);
    ~DoBillPayment() override;

    bool UpdateAllowed() const override { return true; }
    bool DeletesAllowed() const override { return false; }
    int32_t Update() override;
    // Pending rows of its tables.
    int32_t QueryNewRecords(int32_t queryType) override;
    EntityWriter* WriterOfTable(std::string_view table) override;
    // The writers of its tables, checks first: their settings and field maps.
    std::vector<const WriterBase*> Writers() const;

  private:
    class Table;
    std::unique_ptr<Table> checks_;
    std::unique_ptr<Table> cards_;
};

}  // namespace corvalin::updater
