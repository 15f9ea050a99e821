#pragma once
// One catalogued accounting table: its display name, mirror table name, numbers in the
// accounting library's enumerations, the request flags of its query, its detail tables and
// the conditions under which the connected accounting program offers it.
//
// Held by std::shared_ptr; a table may be an entry of several QBTables at once (a shared
// detail table, an aggregate's member) and lives while any of them holds it. Belongs to the
// thread that made it. Every property stores what it is given and checks nothing.
#include <cstdint>
#include <memory>
#include <string>

#include "mirror/engine/mirror_enums.h"
#include "platform/accounting/qb_enums.h"
#include "platform/com/variant.h"

namespace corvalin::mirror {

class QBTables;

// What CanSelect asks of the connected accounting program, in the order it asks. Each call
// may fail with the accounting library's error, which ends the test.
class SelectionFacts {
  public:
    virtual ~SelectionFacts() = default;
    // Company path of the shared connection; empty when no company file is open.
    virtual std::string CompanyPath() = 0;
    // The qbXML version the connected program supports, single precision.
    virtual float SupportedVersion() = 0;
    virtual bool IsUSEdition() = 0;
    // The thread's online mark: the last Connect named the online company.
    virtual bool IsOnline() = 0;
    // The supported qbXML version as text ("13.0").
    virtual std::string VersionText() = 0;
    // Company preferences that gate the currency list and inventory sites.
    virtual bool CurrencyEnabled() = 0;
    virtual bool InventorySitesEnabled() = 0;
};

class QBTable : public accounting::rkEnumValue {
  public:
    QBTable();
    ~QBTable() override;
    QBTable(const QBTable&) = delete;
    QBTable& operator=(const QBTable&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(std::string v) { name_ = std::move(v); }
    const std::string& TableName() const { return tableName_; }
    void SetTableName(std::string v) { tableName_ = std::move(v); }
    // qbEnumObjectType; 0 where the catalogue gives none.
    int32_t ObjectType() const { return objectType_; }
    void SetObjectType(int32_t v) { objectType_ = v; }
    // qbEnumTable; 0 for detail tables, which are never requested by number.
    int32_t EnumValue() const { return enumValue_; }
    void SetEnumValue(int32_t v) { enumValue_ = v; }

    // Detail tables, or an aggregate's member tables; an empty collection is made on the
    // first read.
    std::shared_ptr<QBTables> ChildTables();
    void SetChildTables(std::shared_ptr<QBTables> v) { childTables_ = std::move(v); }

    bool IsTxn() const { return isTxn_; }
    void SetIsTxn(bool v) { isTxn_ = v; }
    bool HasLinkedTxns() const { return hasLinkedTxns_; }
    void SetHasLinkedTxns(bool v) { hasLinkedTxns_ = v; }
    bool HasLineItems() const { return hasLineItems_; }
    void SetHasLineItems(bool v) { hasLineItems_ = v; }
    bool HasDataExts() const { return hasDataExts_; }
    void SetHasDataExts(bool v) { hasDataExts_ = v; }
    const std::string& ParentName() const { return parentName_; }
    void SetParentName(std::string v) { parentName_ = std::move(v); }
    bool IsAggregate() const { return isAggregate_; }
    void SetIsAggregate(bool v) { isAggregate_ = v; }
    // Lowest desktop qbXML version that offers the table; 0 or less: never on its own.
    com::Currency SelectableVersion() const { return selectableVersion_; }
    void SetSelectableVersion(com::Currency v) { selectableVersion_ = v; }
    bool CanSelectChildren() const { return canSelectChildren_; }
    void SetCanSelectChildren(bool v) { canSelectChildren_ = v; }
    bool IsShared() const { return isShared_; }
    void SetIsShared(bool v) { isShared_ = v; }
    qbEnumInternationalSupport InternationalSupport() const { return internationalSupport_; }
    void SetInternationalSupport(qbEnumInternationalSupport v) { internationalSupport_ = v; }
    qbProductType ProductRequired() const { return productRequired_; }
    void SetProductRequired(qbProductType v) { productRequired_ = v; }
    // Set by the updater at its start-up; bits of qbDBUpdateSupport.
    int32_t DBUpdateMode() const { return dbUpdateMode_; }
    void SetDBUpdateMode(int32_t v) { dbUpdateMode_ = v; }
    // Working mark of the schema builder: created in the build that is running.
    bool CreatedFlag() const { return createdFlag_; }
    void SetCreatedFlag(bool v) { createdFlag_ = v; }
    bool QueryActiveStatus() const { return queryActiveStatus_; }
    void SetQueryActiveStatus(bool v) { queryActiveStatus_ = v; }
    bool QueryDateRange() const { return queryDateRange_; }
    void SetQueryDateRange(bool v) { queryDateRange_ = v; }

    // Whether the program behind the thread's shared connection offers the table. Fails with
    // number -1 when no company file is open; failures of the accounting library pass on.
    bool CanSelect() const;
    // The same test over facts given by the caller.
    bool CanSelectWith(SelectionFacts& facts) const;

    int32_t Populate() { return 0; }
    int32_t Refresh() { return 0; }
    com::Variant ReSynch() { return com::Variant(); }

    // Lowest online-edition version that offers the table; 0: never online.
    com::Currency QBOEVersion() const { return qboeVersion_; }
    void SetQBOEVersion(com::Currency v) { qboeVersion_ = v; }

    // The accounting library's enumeration-value view of the table: no tag, the table number
    // as code, the mirror table name as description and key.
    std::string XMLTag() const override { return std::string(); }
    int16_t Code() const override { return static_cast<int16_t>(enumValue_); }
    std::string Description() const override { return tableName_; }
    std::string CollectionKey() const override { return tableName_; }

  private:
    std::string name_;
    std::string tableName_;
    int32_t objectType_ = 0;
    int32_t enumValue_ = 0;
    std::shared_ptr<QBTables> childTables_;
    bool isTxn_ = false;
    bool hasLinkedTxns_ = false;
    bool hasLineItems_ = false;
    bool hasDataExts_ = false;
    std::string parentName_;
    bool isAggregate_ = false;
    com::Currency selectableVersion_{0};
    bool canSelectChildren_ = false;
    bool isShared_ = false;
    qbEnumInternationalSupport internationalSupport_ = qbNationalAll;
    qbProductType productRequired_ = qbProductAll;
    int32_t dbUpdateMode_ = qbDBNone;
    bool createdFlag_ = false;
    bool queryActiveStatus_ = false;
    bool queryDateRange_ = false;
    com::Currency qboeVersion_{0};
};

}  // namespace corvalin::mirror
