#pragma once
// What the database writer needs to know of the mirror's shape beyond the naming rules:
// which record kinds the response templates hold, under which response each was built into
// tables, which nested records of a record became detail tables, and which records an
// aggregate response (items, entities, terms) gathers.
//
// The schema builder made the mirror's tables from the same built-in templates, so the
// writer reads the same documents: a record's detail tables are exactly those the builder
// made for it, also when a response holds none of them (a whole load must still clear them).
//
// Both editions' templates are read once per process; a record kind found in both is taken
// from the US one (their nested records agree). Immutable afterwards, so it may be shared by
// threads.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvalin::accounting {

// One record kind of the templates.
struct TemplateRecord {
    std::string name;          // "InvoiceRet"
    std::string responseName;  // the response it was built from: "InvoiceQueryRs"
    // The names of its children, as the template writes them ("LinkedTxnRet", not the
    // "LinkedTxn" of a real response).
    std::set<std::string, std::less<>> fields;
    // Its nested records (children whose name ends in "Ret"), in template order.
    std::vector<std::string> nested;
    // The nested records of its nested records that the builder made sub-detail tables of
    // (the payroll details of an employee), by the nested record holding them.
    std::map<std::string, std::vector<std::string>, std::less<>> subNested;

    bool HasField(std::string_view field) const { return fields.count(field) > 0; }
};

class MirrorLayout {
  public:
    // The layout of the built-in templates (built on first use).
    static const MirrorLayout& Get();

    // A record kind by its record name ("CustomerRet"); nullptr when no template has it.
    const TemplateRecord* Record(std::string_view recordName) const;
    // The record kind a response holds ("InvoiceQueryRs" gives InvoiceRet); for an
    // aggregate response its first member. nullptr when unknown.
    const TemplateRecord* RecordOfResponse(std::string_view responseName) const;
    // The record kinds an aggregate response gathers ("ItemQueryRs": ItemServiceRet ...), or
    // nullptr for any other response.
    const std::vector<std::string>* AggregateMembers(std::string_view responseName) const;

    // The system table of an aggregate response ("ItemQueryRs" gives "items"), or empty.
    static std::string_view AggregateTableOfResponse(std::string_view responseName);
    // Whether a mirror table name is one of the aggregate system tables (entity, items,
    // terms), without regard to letter case.
    static bool IsAggregateTable(std::string_view tableName);
    // The aggregate response whose records an aggregate system table lists.
    static std::string_view AggregateResponseOfTable(std::string_view tableName);

    // Builds a layout from template texts (root QBXML, one QBXMLMsgsRs); for tests.
    explicit MirrorLayout(const std::vector<std::string_view>& templateTexts);

  private:
    void Add(std::string_view templateText);

    std::map<std::string, TemplateRecord, std::less<>> records_;
    std::map<std::string, std::string, std::less<>> recordOfResponse_;
    std::map<std::string, std::vector<std::string>, std::less<>> aggregates_;
};

}  // namespace corvalin::accounting
