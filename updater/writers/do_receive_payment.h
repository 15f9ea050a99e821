#pragma once
// Received payments: additions and deletions only. A payment is applied to the invoices and
// statement charges of its appliedtotxndetail rows, or, by the word "APPLYALL" or
// "APPLNONE" in its EditSequence column, applied automatically or left unapplied.
#include <string>

#include "updater/writers/writer_base.h"

namespace corvalin::updater {

class DoReceivePayment : public WriterBase {
  public:
    DoReceivePayment();

    // Set from each row's apply word before it is sent; a caller's value does not last.
    bool ApplyAll() const { return applyAll_; }
    void SetApplyAll(bool value) { applyAll_ = value; }

  protected:
    bool IsModification(const std::string& status) const override;
    bool ValidateDependancies(RowContext& row) override;
    bool AssignValues(RowContext& row) override;
    bool BuildLines(RowContext& row) override;
    void ReplaceKey(const std::string& oldKey, const std::string& newKey) override;
    // The invoices and statement charges the payment pays, whose open amounts and edit
    // sequences the company changed with it.
    std::vector<OtherRecord> ChangedBesides(const std::string& key) const override;
    bool ReleasesByCompanysRecord() const override { return true; }

  private:
    // The applied-to row names an open invoice or statement charge and an amount.
    bool ValidateAppliedTo(RowContext& row, db::Recordset& lines, AccountingRecord& line);
    void AssignAppliedTo(db::Recordset& lines, AccountingRecord& line);

    bool applyAll_ = false;
    bool autoApply_ = false;
};

}  // namespace corvalin::updater
