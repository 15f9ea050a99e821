#pragma once
// The parts shared by the company's write side (write_processor.h): the context of one
// add, modification or deletion, the checks and conversions that turn a request aggregate
// into a stored record, and the computations that keep a record's derived values right.
//
// Records are edited as XmlNode trees (record_builder.h) and stored in the published order
// of their definition. One WriteContext serves one request; it caches what it looked up,
// so it must not outlive the request's store transaction.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "platform/com/ole_date.h"
#include "platform/company/status_codes.h"
#include "platform/company/store/company_store.h"
#include "platform/company/store/record_builder.h"
#include "platform/qbxml/qbxml_data.h"

namespace corvalin::company {

// Amounts are kept in cents; texts with more decimals are rounded half away from zero.
std::optional<int64_t> ToCents(std::string_view text);
std::string FormatCents(int64_t cents);
// Computed amounts in cents. A value no record may hold (qbxml::kLargestNumber and above,
// or not a number) is held at kCentsBeyondRange, past that limit, so that arithmetic on it
// never overflows and ComputeRecord refuses the record that would hold it.
inline constexpr int64_t kCentsBeyondRange = int64_t(qbxml::kLargestNumber) * 1000;
// `cents` rounded half away from zero.
int64_t RoundCents(double cents);
// A sum of computed amounts (each within kCentsBeyondRange), held the same way.
int64_t AddCents(int64_t sum, int64_t amount);
// A number with at least `minDecimals` and at most `maxDecimals` decimals.
std::string FormatNumber(double value, int minDecimals, int maxDecimals);
// The value of a number text, 0 when it is not one.
double NumberOf(std::string_view text);

// Seconds since 1970 of a company time (the EditSequence values).
int64_t UnixSeconds(com::OleDate d);

// True for an aggregate that refers to a list entry (children ListID and/or FullName only).
bool IsReferenceDef(const qbxml::Element& def);
// The record kinds a reference element may name ("CustomerRef" -> Customer; "ItemRef" ->
// every item kind; "ParentRef" -> the owner's own kind, or every item kind for items).
std::vector<std::string> ReferenceKinds(qbxml::Edition edition, std::string_view refName,
                                        std::string_view ownerKind);

// The element of `retDef` that a request element fills: the same name, or the request's
// "...Add"/"...Mod" aggregate renamed to its "...Ret" record ("InvoiceLineAdd" ->
// "InvoiceLineRet", "Contacts" -> "ContactsRet", "EmployeePayrollInfoMod" ->
// "EmployeePayrollInfo"). nullptr when the record has no such element.
const qbxml::Element* RetChildFor(const qbxml::Element& retDef, std::string_view requestName);

class WriteContext {
  public:
    WriteContext(CompanyStore& store, std::string kind);

    CompanyStore& store() { return store_; }
    const CompanyInfo& info() const { return info_; }
    qbxml::Edition edition() const { return info_.edition; }
    const std::string& kind() const { return kind_; }
    bool isTxn() const { return isTxn_; }
    // The record definition of the kind ("InvoiceRet"); nullptr when the edition has none.
    const qbxml::Element* retDef() const { return retDef_; }
    const qbxml::Element* DefOf(std::string_view kind) const;

    // The request's time: every record it writes gets the same TimeModified.
    com::OleDate now() const { return now_; }
    std::string NowStored() const { return now_.ToIsoDateTime(); }
    std::string NowAnswered() const { return now_.ToIsoDateTime() + info_.utcOffset; }
    std::string Today() const { return now_.ToIsoDate(); }

    std::string NewListId();
    std::string NewTxnId();
    std::string NewLineId();
    std::string NewTxnNumber();
    // A new EditSequence, always above the previous one (two changes within a second).
    std::string NewEditSequence(std::string_view previous = {});

    // A stored record by id, as a row and as a node; nullptr when the company has none. The
    // node is the working copy that SaveChanged writes back.
    RecordRow* Row(const std::string& id);
    XmlNode* Node(const std::string& id);
    // Marks a looked-up record as changed by this request (TimeModified and EditSequence
    // move on, its row is rewritten by SaveChanged).
    void MarkChanged(const std::string& id);
    // Writes the changed records back; a record whose recomputation is refused (a number
    // out of range) is not written and its status is answered.
    std::optional<Status> SaveChanged();

    // Resolves a reference element of the request into `out` (ListID and FullName as
    // stored). `refName` is the element's name; a ListID wins over a FullName. 3000 for a
    // malformed ListID, 3140 for an entry the company does not hold.
    std::optional<Status> Resolve(std::string_view refName, std::string_view listId,
                                  std::string_view fullName, XmlNode& out,
                                  std::string_view ownerKind = {});

    // Checks the values of a request aggregate against its definition: texts within their
    // length (3070), dates that read as dates (3020), ids of the id form (3000).
    std::optional<Status> CheckValues(const qbxml::Element& def, const pugi::xml_node& node);

    // Builds the record elements that a request aggregate gives (references resolved,
    // values in their stored form, new lines numbered) into `out`, following `retDef`.
    // Request elements without a counterpart in the record are left to the caller.
    std::optional<Status> Build(const qbxml::Element& reqDef, const pugi::xml_node& node,
                                const qbxml::Element& retDef, XmlNode& out);
    // Whether the line of that TxnLineID (or the record of that TxnID, a statement charge
    // being its own line) is a stored one that a modification kept: it is as the request
    // left it, and gets no default (a description the request emptied stays empty).
    bool IsKept(const std::string& id) const { return kept_.count(id) > 0; }
    void MarkKept(const std::string& id) { kept_.insert(id); }
    // Applies a modification aggregate to the stored record `rec`: values replaced (an empty
    // value clears the element), aggregates merged, and a kind of lines that the request
    // names replaced by exactly the lines it gives (existing ones by TxnLineID, new ones
    // with "-1").
    std::optional<Status> ApplyMod(const qbxml::Element& reqDef, const pugi::xml_node& node,
                                   const qbxml::Element& retDef, XmlNode& rec);

    // The text of the object type for messages ("Invoice", "Customer").
    std::string ObjectText() const { return kind_; }

  private:
    std::optional<Status> Leaf(const qbxml::Element& reqDef, const pugi::xml_node& node,
                               std::string& value);
    std::optional<Status> BuildRef(const qbxml::Element& reqDef, const pugi::xml_node& node,
                                   XmlNode& out);
    void NumberLines(const qbxml::Element& retDef, XmlNode& node);

    CompanyStore& store_;
    const CompanyInfo& info_;
    std::string kind_;
    bool isTxn_ = false;
    const qbxml::Element* retDef_ = nullptr;
    com::OleDate now_;
    struct Cached {
        RecordRow row;
        XmlNode node;
        bool changed = false;
    };
    std::map<std::string, std::unique_ptr<Cached>> byId_;
    std::vector<std::string> changedOrder_;
    std::map<std::string, std::string> nameCache_;  // "kinds|name" -> id
    std::set<std::string> kept_;                    // ids of the lines and records kept
};

// Stored-row columns of a record node of `kind` (name, parent, type, entity, account,
// date, number, active flag); the TransactionRet summary of a transaction.
void FillRowColumns(WriteContext& ctx, const std::string& kind, const XmlNode& node,
                    RecordRow& row);
// Renders `node` into row.xml (and the summary) in published order.
void RenderRow(WriteContext& ctx, const std::string& kind, XmlNode& node, RecordRow& row);

// Defaults an add takes from the records it names (a customer's terms and addresses, the
// company's receivable account, today's date, the next number).
std::optional<Status> ApplyAddDefaults(WriteContext& ctx, XmlNode& rec);
// A line (or a statement charge) whose request gave its amount: the amount stands, and a rate
// (a purchase line's cost) that with the line's quantity does not make it is worked out from
// it, amount / quantity to five decimals; a line without a quantity counts one, a quantity of
// 0 works nothing out. A line whose rate is a percentage, a discount and a subtotal keep
// theirs.
void WorkOutRate(WriteContext& ctx, XmlNode& line);
// Recomputes what a record derives from its own values and links: full names and levels,
// line amounts, subtotals, tax, totals, balances and open amounts. A record that would then
// hold a number the company does not take (qbxml::kLargestNumber and above, as a request's
// numbers are held) is refused (3180, naming the element); nothing of it may be stored.
std::optional<Status> ComputeRecord(WriteContext& ctx, const std::string& kind, XmlNode& rec);

// Helpers over XmlNode.
void RemoveChildren(XmlNode& node, std::string_view name);
std::vector<XmlNode*> ChildrenNamed(XmlNode& node, std::string_view name);
std::string RefId(const XmlNode& node, std::string_view refName);
std::string RefName(const XmlNode& node, std::string_view refName);
void SetRef(XmlNode& node, const std::string& refName, const std::string& id,
            const std::string& fullName);

// Well-known accounts of the company: the first of the type, or of the special type.
std::string FindAccount(WriteContext& ctx, std::string_view accountType,
                        std::string_view specialType = {});

}  // namespace corvalin::company
