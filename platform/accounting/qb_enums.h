#pragma once
// The library's enumerations: every enumeration is a numbered list of values, each with a
// numeric code, a display text (Description) and the qbXML word it stands for (XMLTag).
// Callers name an enumeration by its id (qbEnumEnumerationId) and convert in both
// directions through LibraryRoot::GetEnumText / GetEnumValue, or walk one through the
// catalogue QBEnums.
//
// The tables are built once per process on first use and never change afterwards, so the
// objects handed out are shared, immutable and safe to read from any thread.
//
// Texts fixed by the callers: enumeration 53 gives a table's catalogue name without spaces
// ("BillPaymentCheck"), its XMLTag is the table's request name ("DataExtDef" for 64);
// enumeration 2 gives the qbXML object name of an object type, spaced ("Item Inventory"),
// 45 "Item" and 57 "Entity"; enumeration 14 describes 9 as "All" and 999 as "Custom";
// enumeration 32 describes 6 as "This Month To Date" and 25 as "Custom".
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvalin::accounting {

// Enumeration ids.
enum qbEnumEnumerationId : int32_t {
    qbEnumIdConnectMode = 1,
    qbEnumIdObjectType = 2,  // qbEnumObjectType
    qbEnumIdListId = 3,      // qbEnumListId
    qbEnumIdJobStatus = 4,
    qbEnumIdItemType = 6,
    qbEnumIdAccountType = 7,  // qbEnumAccountType
    qbEnumIdDateMacro = 14,   // qbEnumDateMacro
    qbEnumIdReportGroup = 29,
    qbEnumIdReportType = 30,
    qbEnumIdReportColumn = 31,
    qbEnumIdReportDateMacro = 32,
    qbEnumIdTxnType = 33,
    qbEnumIdNameType = 34,
    qbEnumIdBillableStatus = 35,
    qbEnumIdSummarizeBy = 36,
    qbEnumIdReportCalendar = 37,
    qbEnumIdAccrualPeriod = 42,
    qbEnumIdPayPeriod = 43,
    qbEnumIdReportAccountType = 44,
    qbEnumIdBudgetCriterion = 45,
    qbEnumIdBudgetColumns = 46,
    qbEnumIdBudgetRows = 47,
    qbEnumIdDetailLevel = 48,
    qbEnumIdPostingStatus = 49,
    qbEnumIdTable = 53,  // qbEnumTable
};

// Connect modes of QBConnection::Open.
enum qbEnumConnectMode : int32_t {
    qbConnectSingleUser = 0,
    qbConnectMultiUser = 1,
    qbConnectDoNotCare = 2,
};

// Date macros that callers name by number (the rest of enumeration 14 is looked up).
enum qbEnumDateMacro : int32_t {
    qbDateMacroNone = 0,  // no date filter
    qbDateMacroAll = 9,
    qbDateMacroCustom = 999,  // the caller's own from and to dates
};

// The enumeration-value interface: one value of an enumeration, or anything that presents
// itself as one (the mirror engine's catalogue tables do).
class rkEnumValue {
  public:
    virtual ~rkEnumValue() = default;
    virtual std::string XMLTag() const = 0;
    virtual int16_t Code() const = 0;
    virtual std::string Description() const = 0;
    virtual std::string CollectionKey() const = 0;
};

// One value of one of the library's enumerations.
class QBEnumValue final : public rkEnumValue {
  public:
    QBEnumValue(int32_t code, std::string description, std::string xmlTag)
        : code_(code), description_(std::move(description)), xmlTag_(std::move(xmlTag)) {}

    std::string XMLTag() const override { return xmlTag_; }
    int16_t Code() const override { return static_cast<int16_t>(code_); }
    std::string Description() const override { return description_; }
    // The code as decimal text.
    std::string CollectionKey() const override { return std::to_string(code_); }

    // The full 32-bit code and views without copies, for the conversions.
    int32_t LongCode() const { return code_; }
    const std::string& DescriptionRef() const { return description_; }
    const std::string& XMLTagRef() const { return xmlTag_; }

  private:
    int32_t code_;
    std::string description_;
    std::string xmlTag_;
};

// One enumeration: its values in the enumeration's own order.
class QBEnumeration {
  public:
    QBEnumeration(int32_t id, std::vector<std::shared_ptr<const QBEnumValue>> values);

    int32_t Id() const { return id_; }
    int32_t Count() const { return static_cast<int32_t>(values_.size()); }
    // By position from 1; ComError 9 (subscript out of range) outside 1..Count.
    std::shared_ptr<const QBEnumValue> Item(int32_t index) const;
    // The value with that code, or nullptr.
    std::shared_ptr<const QBEnumValue> FindCode(int32_t code) const;
    // The value whose description (or, failing that, XMLTag) matches `text`, compared
    // without letter case and without spaces; nullptr when none does.
    std::shared_ptr<const QBEnumValue> FindText(std::string_view text) const;
    // The value whose XMLTag equals `tag` exactly, or nullptr.
    std::shared_ptr<const QBEnumValue> FindTag(std::string_view tag) const;

    auto begin() const { return values_.begin(); }
    auto end() const { return values_.end(); }

  private:
    int32_t id_;
    std::vector<std::shared_ptr<const QBEnumValue>> values_;
};

// The enumeration catalogue.
class QBEnums {
  public:
    // Non-zero: the enumerations can be read (always, here).
    int32_t Available() const { return 1; }
    // The enumeration with that id; ComError 5 for an id the library does not have.
    std::shared_ptr<const QBEnumeration> Item(int32_t enumerationId) const;
    bool ItemExists(int32_t enumerationId) const;
    // Every id, ascending.
    std::vector<int32_t> Ids() const;
};

// The process-wide enumeration of that id, or nullptr.
std::shared_ptr<const QBEnumeration> FindEnumeration(int32_t enumerationId);

// "ThisWeekToDate" -> "This Week To Date", "ARRefundCreditCard" -> "AR Refund Credit Card",
// "1099Detail" -> "1099 Detail": the display text of a qbXML word.
std::string SpacedWords(std::string_view word);

}  // namespace corvalin::accounting
