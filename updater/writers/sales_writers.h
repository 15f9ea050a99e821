#pragma once
// The sales document writers: invoices, credit memos, statement charges, estimates, sales
// orders and sales receipts. Each is WriterBase with its field maps and the few hooks in
// which it differs; RegisterSalesWriters adds them to the writer registry under their class
// names, so that a DatabaseMaster made afterwards holds one of each.
//
//   RegisterSalesWriters();
//   auto master = DatabaseMaster::Create();
//   ... connect ...
//   master->DoInvoice()->Update();   // error rows written
#include <string>
#include <vector>

#include "updater/writers/writer_base.h"

namespace corvalin::updater {

// Invoices: deletions, sales-order and estimate links on additions, line inventory sites, the
// taxable flag of online companies, and the first error of a refused invoice logged again with
// its line's detail.
class DoInvoice : public WriterBase {
  public:
    DoInvoice();
    // The lines with their amounts, sales tax code and inventory site.
    std::vector<FieldTable> FieldTables() const override;

  protected:
    bool Prepare(RowContext& row) override;
    bool ValidateDependancies(RowContext& row) override;
    bool AssignValues(RowContext& row) override;
    bool ReadsLinkRows() const override { return true; }
    bool ValidateLineDependencies(RowContext& row, db::Recordset& lines,
                                  AccountingRecord& line) override;
    bool AssignLineValues(RowContext& row, db::Recordset& lines, AccountingRecord& line) override;
    void OnRowFailed(RowContext& row) override;
    void LogNotFound(const RowContext& row) override;
    void LogNoLines(const RowContext& row) override;

  private:
    bool linked_ = false;  // this row's addition links a sales order
};

class DoCreditMemo : public WriterBase {
  public:
    DoCreditMemo();
};

// Statement charges: one row, one charge; no lines; a TxnID of the caller's choosing is
// required (308) before anything else.
class DoStatementCharge : public WriterBase {
  public:
    DoStatementCharge();

  protected:
    bool BeforePrepare(RowContext& row) override;
    bool ValidateDependancies(RowContext& row) override;
    // An add's blank amount is left to the company, which works it out from the quantity
    // and rate.
    bool AssignValues(RowContext& row) override;
    void ReplaceKey(const std::string& oldKey, const std::string& newKey) override;
};

class DoEstimate : public WriterBase {
  public:
    DoEstimate();
};

class DoSalesOrder : public WriterBase {
  public:
    DoSalesOrder();
    // The lines with their inventory site.
    std::vector<FieldTable> FieldTables() const override;

  protected:
    bool ValidateLineDependencies(RowContext& row, db::Recordset& lines,
                                  AccountingRecord& line) override;
};

class DoSalesReceipt : public WriterBase {
  public:
    DoSalesReceipt();
    // The lines with their inventory site.
    std::vector<FieldTable> FieldTables() const override;

  protected:
    bool ValidateLineDependencies(RowContext& row, db::Recordset& lines,
                                  AccountingRecord& line) override;
    void LogNotFound(const RowContext& row) override;
};

// The inventory site of a line (when the company's version passes `minimumVersion`,
// inclusive or not), and its location within that site.
void SetInventorySite(db::Recordset& lines, AccountingRecord& line, double minimumVersion,
                      bool inclusive, bool withLocation);
// Whether the company's version sends the inventory site (SetInventorySite's test).
bool SendsInventorySite(double minimumVersion, bool inclusive);
// The inventory site reference, sent when the list holds the name.
RefRule InventorySite();
// The tables with more references of the line table (the second).
std::vector<FieldTable> WithLineRefs(std::vector<FieldTable> tables, std::vector<RefRule> refs);

// True when the company connection sends line sales tax as a taxable flag ("TAX"/"NON")
// instead of a sales tax code: the online company.
bool UsesTaxableFlag();

// Registers every sales writer class with the writer registry. Safe to call again.
void RegisterSalesWriters();

}  // namespace corvalin::updater
