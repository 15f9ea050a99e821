#pragma once
// The banking, inventory, journal and time writers: deposits, inventory adjustments and
// transfers, purchase orders, journal entries, assembly builds and time tracking. Each is
// WriterBase with its settings and the hooks in which it differs; RegisterBankingWriters
// adds them to the writer registry under their class names.
//
//   RegisterBankingWriters();
//   auto master = DatabaseMaster::Create();
//   ... connect ...
//   master->Writer("DoDeposit")->Update();   // error rows written
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/common/row_fields.h"
#include "updater/writers/writer_base.h"

namespace corvalin::updater {

// Deposits with their lines in TxnLineID order; a line naming a payment's TxnID deposits
// that payment. Modifications (from qbXML 7.0) send each line's TxnLineID.
class DoDeposit : public WriterBase {
  public:
    DoDeposit();
    // The deposit, its own lines and its lines that deposit a payment.
    std::vector<FieldTable> FieldTables() const override;

  protected:
    bool ValidateDependancies(RowContext& row) override;
    bool BuildLines(RowContext& row) override;
    void LogNotFound(const RowContext& row) override;
    void LogNoLines(const RowContext& row) override;

  private:
    void LineReferences(db::Recordset& lines, AccountingRecord& line);
    void LineValues(db::Recordset& lines, AccountingRecord& line);
};

// What the inventory adjustment and transfer writers share: adds only, every line an
// inventory or inventory assembly item, and a header look-up that fails only its row.
class InventoryWriter : public WriterBase {
  public:
    explicit InventoryWriter(WriterSettings settings);

  protected:
    bool ValidateDependancies(RowContext& row) override;
    bool BuildLines(RowContext& row) override;
    // The header references the row's header sends: by default those of the settings.
    virtual std::vector<RefRule> HeaderRefs() const;

  public:
    std::vector<FieldTable> FieldTables() const override;

  protected:
    // The line's values; false when the row failed (its error row written).
    virtual bool AssignLineQuantities(const RowContext& row, db::Recordset& lines,
                                      AccountingRecord& line) = 0;
    // Table texts of the line error rows: the wrong item type, other errors.
    virtual std::string WrongTypeLabel() const = 0;
    virtual std::string LineErrorLabel() const = 0;
};

class DoInventoryAdjustment : public InventoryWriter {
  public:
    DoInventoryAdjustment();

  protected:
    bool BeforePrepare(RowContext& row) override;
    // With the inventory site above qbXML 10.0.
    std::vector<RefRule> HeaderRefs() const override;
    bool AssignLineQuantities(const RowContext& row, db::Recordset& lines,
                              AccountingRecord& line) override;
    std::string WrongTypeLabel() const override;
    std::string LineErrorLabel() const override;
};

class DoInventoryTransfer : public InventoryWriter {
  public:
    DoInventoryTransfer();

  protected:
    bool AssignLineQuantities(const RowContext& row, db::Recordset& lines,
                              AccountingRecord& line) override;
    std::string WrongTypeLabel() const override;
    std::string LineErrorLabel() const override;
};

// Purchase orders: "UPDATEHO" sends the header alone; lines of sales tax groups and groups
// go as empty lines.
class DoPurchaseOrder : public WriterBase {
  public:
    DoPurchaseOrder();
    // The header with the addresses' state (or province) parts; the lines with their item,
    // sales tax code (outside the US), amount, Other1, Other2.
    std::vector<FieldTable> FieldTables() const override;

  protected:
    bool AssignValues(RowContext& row) override;
    bool BuildLines(RowContext& row) override;
    void LogNotFound(const RowContext& row) override;

  private:
    // The line's references; false when the line takes no values.
    bool LineReferences(db::Recordset& lines, AccountingRecord& line);
    void LineValues(db::Recordset& lines, AccountingRecord& line);
};

// Journal entries: credit and debit lines from their own tables, modified line by line
// by TxnLineID, and deletions.
class DoJournalEntry : public WriterBase {
  public:
    DoJournalEntry();
    // The entry and its debit and credit line tables.
    std::vector<FieldTable> FieldTables() const override;

  protected:
    bool AssignValues(RowContext& row) override;
    bool BuildLines(RowContext& row) override;
    void LogNotFound(const RowContext& row) override;
    void LogNoLines(const RowContext& row) override;
    void ReplaceKey(const std::string& oldKey, const std::string& newKey) override;
    bool HandleDelete(RowContext& row) override;
    void DeleteRecordLineRows(const std::string& key) override;

  private:
    bool SideLines(RowContext& row, bool debit, int32_t count);
};

// Assembly builds, without lines: the assembly item on adds, the inventory site from
// qbXML 10.0.
class DoBuildAssembly : public WriterBase {
  public:
    DoBuildAssembly();

  protected:
    bool BeforePrepare(RowContext& row) override;
    bool ValidateDependancies(RowContext& row) override;
    void ReplaceKey(const std::string& oldKey, const std::string& newKey) override;
};

// Time tracking entries, added only. The desktop editions take no rate: a row's rate is an
// error row naming it, and the entry is added without it.
class DoTimeTracking : public WriterBase {
  public:
    DoTimeTracking();
    // The entry, with its rate where the company's edition takes one.
    std::vector<FieldTable> FieldTables() const override;

  protected:
    bool Prepare(RowContext& row) override;
    bool ValidateDependancies(RowContext& row) override;
    bool AssignValues(RowContext& row) override;
    void ReplaceKey(const std::string& oldKey, const std::string& newKey) override;
};

// Registers every writer of this family with the writer registry. Safe to call again.
void RegisterBankingWriters();

}  // namespace corvalin::updater
