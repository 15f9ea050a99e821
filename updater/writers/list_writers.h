#pragma once
// The list writers: accounts, customers and jobs, vendors, employees with their payroll
// details, classes, other names and price levels. Each is a WriterBase on the list cycle
// (ListID keys) with its settings and the hooks in which it differs; RegisterListWriters
// adds them to the writer registry under their class names ("DoCustomer", ...).
//
//   RegisterListWriters();
//   auto customers = WriterRegistry::Instance().Create("DoCustomer");
//   customers->Update();
//
// An added entry's temporary ListID is replaced by the company's in its own row, in its
// detail rows and in every reference column of the mirror that holds it, in one database
// transaction, so the transactions that name the new entry still point at it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "updater/writers/writer_base.h"

namespace corvalin::updater {

// What the list writers share: the not-found row of their kind and the re-key of the
// references to an added or renamed entry.
class ListWriter : public WriterBase {
  public:
    // `notFoundCode`, `noun`: the row of a modification the company does not know
    // (537 "The customer selected to update was not found in QuickBooks.").
    ListWriter(WriterSettings settings, int32_t notFoundCode, const char* noun);
    ~ListWriter() override;

    int32_t Update() override;

  protected:
    void LogNotFound(const RowContext& row) override;
    bool AssignValues(RowContext& row) override;
    // The row's own key (and its detail tables') first, then every reference to it, in
    // one transaction; a rename also renames the references that name the entry by key.
    void ReplaceKey(const std::string& oldKey, const std::string& newKey) override;
    // The detail tables re-keyed with the row (IDKEY), besides the settings' line table.
    virtual std::vector<std::string> DetailTables() const { return {}; }

  private:
    struct State;
    std::unique_ptr<State> state_;
    int32_t notFoundCode_;
    const char* noun_;
    std::shared_ptr<AccountingRecord> current_;
    std::string nameBefore_;
};

class DoAccount : public ListWriter {
  public:
    DoAccount();

  protected:
    bool Prepare(RowContext& row) override;
};

class DoCustomer : public ListWriter {
  public:
    DoCustomer();
    // Whether the CustomField columns are sent; on by default.
    bool updateCustomFields = true;
    // The header with the price level, currency, card and job fields.
    std::vector<FieldTable> FieldTables() const override;

  protected:
    bool ValidateDependancies(RowContext& row) override;
    bool AssignValues(RowContext& row) override;

  private:
    // The price level and currency, where the mirror has their columns.
    static std::vector<RefRule> OptionalColumnRefs(db::Recordset& rs);
    // The card (not sent for the company's masked copy of it).
    static const FieldTable& CardTable();
    // The active flag, job dates and, on an addition, the opening balance.
    static const std::vector<FieldRule>& LaterFields();
};

class DoVendor : public ListWriter {
  public:
    DoVendor();
    // The header with the currency.
    std::vector<FieldTable> FieldTables() const override;

  protected:
    bool ValidateDependancies(RowContext& row) override;

  private:
    // The currency, where the mirror has its columns (`rs` null: as though it has).
    static std::vector<RefRule> CurrencyRefs(db::Recordset* rs);
};

class DoClass : public ListWriter {
  public:
    DoClass();
};

class DoOtherName : public ListWriter {
  public:
    DoOtherName();
};

// Employees with their payroll details: the payroll information, earnings lines and the
// sick and vacation accruals of the detail tables (IDKEY = the employee's ListID), re-keyed
// with the employee. A detail step that fails fails the employee, with an error row that
// names the step.
class DoEmployee : public ListWriter {
  public:
    DoEmployee();
    // The employee and its detail tables.
    std::vector<FieldTable> FieldTables() const override;

  protected:
    bool ValidateDependancies(RowContext& row) override;
    bool AssignValues(RowContext& row) override;
    bool BuildLines(RowContext& row) override;
    std::vector<std::string> DetailTables() const override;

  private:
    // The payroll information, earnings (by percentage, then by rate), sick hours and
    // vacation hours, in that order.
    static const std::vector<FieldTable>& DetailFieldTables();
    bool SetAccrual(RowContext& row, const FieldTable& detail, const char* element,
                    const char* step);
};

// Price levels: a fixed percentage, or prices per item from the rows of
// pricelevelperitemdetail (IDKEY = the level's ListID), each a custom price or, when that is
// blank, a custom percentage. Never deletes; a modification needs qbXML 4.0.
class DoPriceLevel : public ListWriter {
  public:
    DoPriceLevel();
    // The header with the fixed percentage.
    std::vector<FieldTable> FieldTables() const override;

  protected:
    bool AssignValues(RowContext& row) override;
    bool BuildLines(RowContext& row) override;
    bool AssignLineValues(RowContext& row, db::Recordset& lines, AccountingRecord& line) override;
};

// The accepted AccountType texts (upper-cased, untrimmed) mapped to the company's account
// type; empty when the text is none of them.
std::string AccountTypeOf(const std::string& text);

void RegisterListWriters();

}  // namespace corvalin::updater
