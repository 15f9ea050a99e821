#pragma once
// The item writers: inventory, discount, non-inventory, service, other-charge, inventory
// assembly and fixed-asset items. Each is WriterBase on the list cycle (ListID keys) with
// the item checks in front: a modification names an item the company holds (535) of the
// writer's own kind (1310, through the generic item look-up). RegisterItemWriters adds
// them to the writer registry, so that ItemsMaster and DatabaseMaster made afterwards hold
// them.
//
//   RegisterItemWriters();
//   auto master = DatabaseMaster::Create();
//   ... connect ...
//   master->ItemsMaster()->UpdateAllItems();
#include <memory>
#include <string>
#include <vector>

#include "updater/writers/writer_base.h"

namespace corvalin::updater {

class ListReferences;

// What an item writer adds to the settings of the cycle.
struct ItemSettings {
    // The row of a modification whose ListID is blank: 537 "The ListID field cannot be
    // null." (inventory, discount, assembly), 535 (fixed assets), or the cycle's 1315.
    enum class BlankKey { NullKey, NotFound, Empty };
    BlankKey blankKey = BlankKey::NullKey;
};

class ItemWriter : public WriterBase {
  public:
    ItemWriter(WriterSettings settings, ItemSettings items);
    ~ItemWriter() override;
    int32_t Update() override;

  protected:
    bool Prepare(RowContext& row) override;
    bool ValidateDependancies(RowContext& row) override;
    bool AssignValues(RowContext& row) override;
    // In one transaction: the item's own tables (ReplaceOwnKeys), then the mirror's
    // reference columns naming the item by its old key or old name.
    void ReplaceKey(const std::string& oldKey, const std::string& newKey) override;
    virtual void ReplaceOwnKeys(const std::string& oldKey, const std::string& newKey);

    // An amount column and its percentage column of a table (Price / PricePercent,
    // DiscountRate / DiscountRatePercent), as a price and a percentage of the same names
    // (under `aggregate` when given): the percentage goes where it holds a non-zero number,
    // the amount elsewhere (blank: 0).
    static std::vector<FieldTable> AmountOrPercent(const char* table, const char* amount,
                                                   const char* percent, const char* aggregate);
    // Such a pair into the record (both columns read).
    static void ApplyAmountOrPercent(db::Recordset& rs, AccountingRecord& record,
                                     const std::vector<FieldTable>& pair);

    const ItemSettings& Items() const { return items_; }
    // Whether the custom-field columns are sent (fixed assets can turn them off).
    bool sendCustomFields_ = true;

  private:
    ItemSettings items_;
    std::unique_ptr<ListReferences> references_;
    std::shared_ptr<AccountingRecord> current_;  // the row's record and its name before
    std::string nameBefore_;
};

class DoItemInventory : public ItemWriter {
  public:
    DoItemInventory();
    // The header with the income account and sales tax code.
    std::vector<FieldTable> FieldTables() const override;

  protected:
    bool ValidateDependancies(RowContext& row) override;

  private:
    // The income account (from qbXML 7.0) and the sales tax code, after the header's.
    static std::vector<RefRule> LaterRefs();
};

class DoItemDiscount : public ItemWriter {
  public:
    DoItemDiscount();
    // The header with the discount rate and its percentage.
    std::vector<FieldTable> FieldTables() const override;

  protected:
    bool AssignValues(RowContext& row) override;

  private:
    static const std::vector<FieldTable>& RateTables();
};

// Non-inventory, service and other-charge items: one worker over the kind's table, with
// exactly one detail kind per item (a row in salesorpurchasedetail or in
// salesandpurchasedetail).
class ItemAndOrWriter : public ItemWriter {
  public:
    ItemAndOrWriter(const char* table, const char* entity, int32_t schemaId, const char* traceFile,
                    bool sendsPartNumber);
    // The item table and both detail tables.
    std::vector<FieldTable> FieldTables() const override;

  protected:
    bool Prepare(RowContext& row) override;
    bool BuildLines(RowContext& row) override;
    void ReplaceOwnKeys(const std::string& oldKey, const std::string& newKey) override;

  private:
    // The detail tables of a kind (the first names the references), the values under the
    // item's aggregate of that kind.
    static const std::vector<FieldTable>& DetailTables(bool salesAndPurchase);
    bool salesAndPurchase_ = false;  // this row's detail kind
};

class DoItemNonInventory : public ItemAndOrWriter {
  public:
    DoItemNonInventory();
};
class DoItemService : public ItemAndOrWriter {
  public:
    DoItemService();
};
class DoItemOtherCharge : public ItemAndOrWriter {
  public:
    DoItemOtherCharge();
};

// Inventory assembly items with their component lines; a trace folder of its own.
class DoItemAssembly : public ItemWriter {
  public:
    DoItemAssembly();
    std::string DebugPath() const override { return debugPath_; }
    void SetDebugPath(std::string path) override { debugPath_ = std::move(path); }

  protected:
    void LogNoLines(const RowContext& row) override;

  private:
    std::string debugPath_;
};

// Fixed-asset items: additions, modifications and deletions.
class DoItemFixedAsset : public ItemWriter {
  public:
    DoItemFixedAsset();
    // When false the custom-field columns are not sent.
    bool UpdateCustomFields() const { return updateCustomFields_; }
    void SetUpdateCustomFields(bool value) { updateCustomFields_ = value; }

  protected:
    bool AssignValues(RowContext& row) override;

  private:
    bool updateCustomFields_ = true;
};

void RegisterItemWriters();

}  // namespace corvalin::updater
