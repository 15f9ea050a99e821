/*
 * Answers a write request (an add, a modification or a deletion) by changing records in the
 * company store and appending a response element. WriteProcessor::Answer checks the request
 * against the edition's definitions, opens a store transaction and hands over to an Answerer,
 * which picks a handler by the request's name. Handlers edit the record as an XmlNode tree and
 * reach other transactions through the WriteContext, marking those they change for a later
 * SaveChanged. Links and request instructions go in before ComputeRecord, because balances follow
 * from them, and rendering and storing come last. An error status leaves the transaction
 * uncommitted, so a handler may return halfway through its changes.
 */
#include "platform/company/write/write_processor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <set>

#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/company/kind_catalog.h"
#include "platform/company/request_validator.h"
#include "platform/company/sdk_errors.h"
#include "platform/company/store/record_xml.h"
#include "platform/company/write/write_support.h"

namespace corvalin::company {

namespace {

using text::EqualsNoCase;
using text::Trim;

// The size test comes first because the subtraction would wrap round for a string shorter than the
// suffix. Comparison is case sensitive.
bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A missing node reads as an empty string, so callers can pass the result of child() without
// testing it first. Trimming lets ids and names be compared with stored ones even when the request
// puts white space around them.
std::string Value(const pugi::xml_node& n) {
    return std::string(Trim(n.child_value()));
}

bool In(std::string_view kind, std::initializer_list<std::string_view> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// The response element: its start tag with the status, the body, its end tag.
void WriteResponse(std::string& out, const std::string& rsName, const pugi::xml_node& request,
                   const Status& status, const std::string& body) {
    out += '<';
    out += rsName;
    std::string_view requestId = request.attribute("requestID").value();
    // The request's id is echoed only when it has one; a missing attribute reads as empty and
    // leaves the response without it.
    if (!requestId.empty()) AppendAttr(out, "requestID", requestId);
    AppendAttr(out, "statusCode", std::to_string(status.code));
    AppendAttr(out, "statusSeverity", status.severity);
    AppendAttr(out, "statusMessage", status.message);
    // Failures are answered with an empty body and so end here as a self-closing element that
    // carries the status attributes alone.
    if (body.empty()) {
        out += " />\n";
        return;
    }
    out += ">\n";
    out += body;
    out += "</";
    out += rsName;
    out += ">\n";
}

// The record as answered: private data extensions stay with their owner, and a request
// that names return elements gets those only.
std::string AnsweredRecord(const std::string& xml, const pugi::xml_node& request) {
    // An empty set means that the request names no elements and everything may be answered.
    std::set<std::string> wanted;
    for (pugi::xml_node n : request.children("IncludeRetElement")) wanted.insert(Value(n));
    // With no choice made and no private data extension in the record, the stored text is answered
    // as it is and need not be taken apart.
    if (wanted.empty() && (ComputeParts(xml) & kPartPrivateDataExt) == 0) return xml + "\n";
    std::string_view name = ElementName(xml);
    std::string out = "<" + std::string(name) + ">";
    // Child elements are copied as stored text, so those that stay keep their stored order,
    // whatever order the request names them in.
    ForEachChild(xml, [&](const ChildElement& c) {
        if (!wanted.empty() && !wanted.count(std::string(c.name))) return;
        // This test comes after the one on the wanted names, so a private data extension is left
        // out even when the request names DataExtRet. A missing owner counts as "0", the public
        // one.
        if (c.name == "DataExtRet") {
            std::string owner = ChildText(c.text, "OwnerID");
            if (!owner.empty() && owner != "0") return;
        }
        out.append(c.text);
    });
    out += "</" + std::string(name) + ">\n";
    return out;
}

// A record definition that starts with ListID belongs to a list kind. A null definition gives
// false, which Run relies on when it tests a kind the edition does not have.
bool IsListKindOfDef(const qbxml::Element* def) {
    return def && !def->children.empty() && def->children.front().name == "ListID";
}

// The counterpart for transactions: their definition starts with TxnID. A kind that passes neither
// test can be neither added nor modified through Run.
bool IsTxnKindOfDef(const qbxml::Element* def) {
    return def && !def->children.empty() && def->children.front().name == "TxnID";
}

// Kinds that share one name list: a name may be used once among them.
std::vector<std::string> NameListOf(const std::string& kind) {
    // CheckName searches the kinds returned here, so the result decides which records compete for
    // a name. A kind in neither group competes with its own records alone.
    const auto& entities = EntityKinds();
    const auto& items = ItemKinds();
    if (std::find(entities.begin(), entities.end(), kind) != entities.end()) return entities;
    if (std::find(items.begin(), items.end(), kind) != items.end()) return items;
    // The two kinds of terms form one list: StandardTerms called "Net 30" keep DateDrivenTerms
    // from taking "Net 30".
    if (kind == "StandardTerms" || kind == "DateDrivenTerms") {
        return {"StandardTerms", "DateDrivenTerms"};
    }
    return {kind};
}

// --- Undeposited payments ---------------------------------------------------------------

bool IsUndepositedFunds(WriteContext& ctx, const std::string& accountId) {
    // No account, or one that cannot be found, counts as not being undeposited funds, so callers
    // can pass a payment's reference unchecked.
    XmlNode* acct = accountId.empty() ? nullptr : ctx.Node(accountId);
    if (!acct) return false;
    // The special type decides whenever the account has one, so renaming the account makes no
    // difference. The name is a fallback for accounts that carry no such type.
    std::string special = acct->Get("SpecialAccountType");
    if (!special.empty()) return special == "UndepositedFunds";
    return EqualsNoCase(acct->Get("FullName"), "undeposited funds");
}

// The waiting row is stored under the payment's own TxnID, which is why that id finds it. Without
// such a row nothing happens, so callers need not ask first.
void RemoveUndeposited(WriteContext& ctx, const std::string& paymentId) {
    auto row = ctx.store().FindRecord("ReceivePaymentToDeposit", paymentId);
    if (row) ctx.store().DeleteRecord(row->seq);
}

// Offers a payment to the next deposit when it went to undeposited funds.
void AddUndeposited(WriteContext& ctx, const std::string& kind, const XmlNode& payment,
                    const std::string& createdStored) {
    // Nothing is recorded when the kind has no definition, since the row could not be rendered, or
    // when the payment went to another account. Callers can therefore offer any payment and leave
    // the decision to this line.
    const qbxml::Element* def = ctx.DefOf("ReceivePaymentToDeposit");
    if (!def || !IsUndepositedFunds(ctx, RefId(payment, "DepositToAccountRef"))) return;
    std::string id = payment.Get("TxnID");
    // Taking away an earlier row first keeps a payment from waiting twice.
    RemoveUndeposited(ctx, id);
    XmlNode n("ReceivePaymentToDepositRet");
    n.Add("TxnID", id);
    n.Add("TxnType", kind);
    if (const XmlNode* c = payment.Find("CustomerRef")) n.Append(*c);
    n.Add("TxnDate", payment.Get("TxnDate"));
    n.Add("RefNumber", payment.Get("RefNumber"));
    n.Add("Amount", payment.Get("TotalAmount"));
    RecordRow row;
    // The row's columns repeat what the XML says, so the payment can be found by id, entity or
    // account without parsing. Its creation time is the payment's, while its modification time is
    // now.
    row.kind = "ReceivePaymentToDeposit";
    row.id = id;
    row.txnDate = payment.Get("TxnDate");
    row.entityId = RefId(payment, "CustomerRef");
    row.accountId = RefId(payment, "DepositToAccountRef");
    row.refNumber = payment.Get("RefNumber");
    row.timeCreated = createdStored;
    row.timeModified = ctx.NowStored();
    row.editSequence = ctx.NewEditSequence();
    row.xml = RenderRecord(n, *def);
    ctx.store().InsertRecord(row);
}

// Looks for the payment's id in the text of the stored deposits, because the payment record itself
// gets no mark when a deposit takes it.
bool IsDeposited(WriteContext& ctx, const std::string& paymentId) {
    return !ctx.store().FindContaining("<TxnID>" + paymentId + "</TxnID>", "Deposit").empty();
}

// The transactions that may keep something of transaction `id`: links are kept on both
// sides, so they are the ones `txn` names, and a deposit that took a payment.
std::vector<std::string> LinkedIds(WriteContext& ctx, const std::string& id, const XmlNode& txn) {
    // The set drops duplicates, as when a transaction is named by both a LinkedTxn and an
    // application, so callers handle each transaction once.
    std::set<std::string> ids;
    std::function<void(const XmlNode&)> walk = [&](const XmlNode& n) {
        for (const auto& c : n.children) {
            if (c.leaf) continue;
            // The suffix test covers both AppliedToTxnRet and RefundAppliedToTxnRet. The walk then
            // goes deeper, because an application can hold LinkedTxn elements for the credits used
            // with it.
            if (c.name == "LinkedTxn" || EndsWith(c.name, "AppliedToTxnRet") ||
                c.name == "DepositLineRet") {
                std::string other = c.Get("TxnID");
                if (!other.empty() && other != id) ids.insert(other);
            }
            walk(c);
        }
    };
    walk(txn);
    // DepositLines writes nothing into the payment, so the payment's own tree cannot name its
    // deposit. The search by text finds it from the other side.
    for (const auto& r : ctx.store().FindContaining("<TxnID>" + id + "</TxnID>", "Deposit")) {
        if (r.id != id) ids.insert(r.id);
    }
    return {ids.begin(), ids.end()};
}

// --- Links between transactions ---------------------------------------------------------

// Removes what `other` holds of the transaction `id`: its links, applications and deposit
// lines. Returns true when something was removed.
bool RemoveLinksTo(XmlNode& other, const std::string& id) {
    // Works in two passes: first whole elements that stand for `id`, then links to `id` nested in
    // the applications that stay.
    size_t before = other.children.size();
    bool changed = false;
    other.children.erase(std::remove_if(other.children.begin(), other.children.end(),
                                        [&](const XmlNode& c) {
                                            bool link = c.name == "LinkedTxn" ||
                                                        EndsWith(c.name, "AppliedToTxnRet") ||
                                                        c.name == "DepositLineRet";
                                            return link && c.Get("TxnID") == id;
                                        }),
                         other.children.end());
    changed = other.children.size() != before;
    // An application to another transaction may carry a link to `id`, for example a credit used
    // along with the payment. Only that nested link goes; the application itself is kept.
    for (auto& c : other.children) {
        if (EndsWith(c.name, "AppliedToTxnRet")) {
            size_t n = c.children.size();
            c.children.erase(std::remove_if(c.children.begin(), c.children.end(),
                                            [&](const XmlNode& l) {
                                                return l.name == "LinkedTxn" &&
                                                       l.Get("TxnID") == id;
                                            }),
                             c.children.end());
            changed = changed || c.children.size() != n;
        }
    }
    // Callers use the result to mark just the records that really changed, so the others are not
    // stored again.
    return changed;
}

// An order that no transaction fills any more is open again: a sales order no invoice links
// is not fully invoiced, a purchase order no bill or receipt links is not fully received.
void ReopenUnfilledOrder(const std::string& kind, XmlNode& order) {
    // Looks at the links still on the order, so the link being dropped must already be gone when
    // this runs, as it is in UnlinkEverywhere.
    const auto linked = [&](std::initializer_list<const char*> kinds) {
        for (const auto& c : order.children) {
            if (c.name != "LinkedTxn") continue;
            for (const char* k : kinds)
                if (c.Get("TxnType") == k) return true;
        }
        return false;
    };
    // What its lines count as filled goes with the last transaction that filled them.
    const auto unfill = [&](const char* line, const char* group, const char* filled) {
        // Order lines stand either directly under the order or inside a group, and both places are
        // visited. The count is removed rather than set to zero.
        for (auto& c : order.children) {
            if (c.name == line) RemoveChildren(c, filled);
            if (c.name != group) continue;
            for (auto& g : c.children)
                if (g.name == line) RemoveChildren(g, filled);
        }
    };
    // Counts are kept per line and not per document. While another invoice is still linked there
    // is no telling which part was the deleted one's, so flag and counts stay as they are.
    if (kind == "SalesOrder" && !linked({"Invoice"})) {
        // The flag is reset only where the order has one; it is not added to an order that never
        // carried it.
        if (order.Find("IsFullyInvoiced")) order.Set("IsFullyInvoiced", "false");
        unfill("SalesOrderLineRet", "SalesOrderLineGroupRet", "Invoiced");
    }
    if (kind == "PurchaseOrder" && !linked({"Bill", "ItemReceipt"})) {
        if (order.Find("IsFullyReceived")) order.Set("IsFullyReceived", "false");
        unfill("PurchaseOrderLineRet", "PurchaseOrderLineGroupRet", "ReceivedQuantity");
    }
}

// Every other record's links to `id` removed (the record is going away).
void UnlinkEverywhere(WriteContext& ctx, const std::string& id, const XmlNode& txn) {
    // Must run while the record's tree is still at hand, since `txn` is what names most of the
    // linked transactions. The changes stay in the context's nodes until SaveChanged.
    for (const auto& other : LinkedIds(ctx, id, txn)) {
        XmlNode* n = ctx.Node(other);
        if (!n || !RemoveLinksTo(*n, id)) continue;
        // Comes after RemoveLinksTo, because ReopenUnfilledOrder judges by the links that remain.
        // Records that are no orders pass through it unchanged.
        if (const RecordRow* row = ctx.Row(other)) ReopenUnfilledOrder(row->kind, *n);
        ctx.MarkChanged(other);
    }
}

// Builds one side of a link; the caller puts a matching element on the other side. Date and number
// are copies, which RefreshLinkCopies has to renew when the transaction changes.
XmlNode LinkOf(const std::string& id, const std::string& kind, const XmlNode& txn,
               const std::string& linkType, std::optional<int64_t> amount) {
    XmlNode l("LinkedTxn");
    l.Add("TxnID", id);
    l.Add("TxnType", kind);
    l.Add("TxnDate", txn.Get("TxnDate"));
    l.Add("RefNumber", txn.Get("RefNumber"));
    l.Add("LinkType", linkType);
    // Money links carry an amount, which the callers pass as a negative number: 40.00 applied is
    // stored as -40.00. Links by quantity pass none and get no element.
    if (amount) l.Add("Amount", FormatCents(*amount));
    return l;
}

// --- Orders filled by invoices, bills and item receipts ----------------------------------

// How a document takes the lines of an order it links whole: the order's line elements, the
// document's, and what the order counts as filled on each line. A sales order counts what
// invoices billed (Invoiced), a purchase order what bills and receipts received
// (ReceivedQuantity); an estimate counts nothing, so each invoice of it takes it whole.
struct OrderLines {
    // The names are those of stored records, not of requests, since they are compared with the
    // children of record trees.
    const char* orderLine;
    const char* orderGroup;
    const char* filled;    // nullptr: nothing counted
    const char* fullFlag;  // the order's "fully filled" element; nullptr for an estimate
    const char* docLine;
    const char* docGroup;
    const char* docRate;  // the document line's element for the order line's Rate
};

// Gives the element names for a pair of order and document, or nothing for a pair that has no such
// mapping. Callers that have not already limited the pair must test the result.
std::optional<OrderLines> OrderLinesOf(const std::string& orderKind, const std::string& docKind) {
    if (docKind == "Invoice" && orderKind == "SalesOrder") {
        return OrderLines{
            "SalesOrderLineRet", "SalesOrderLineGroupRet", "Invoiced", "IsFullyInvoiced",
            "InvoiceLineRet",    "InvoiceLineGroupRet",    "Rate"};
    }
    if (docKind == "Invoice" && orderKind == "Estimate") {
        return OrderLines{"EstimateLineRet", "EstimateLineGroupRet", nullptr, nullptr,
                          "InvoiceLineRet",  "InvoiceLineGroupRet",  "Rate"};
    }
    // The document's kind is not looked at here, because the names are the same for each document
    // that may take a purchase order. Add has checked that kind before asking.
    if (orderKind == "PurchaseOrder") {
        return OrderLines{"PurchaseOrderLineRet",
                          "PurchaseOrderLineGroupRet",
                          "ReceivedQuantity",
                          "IsFullyReceived",
                          "ItemLineRet",
                          "ItemGroupLineRet",
                          "Cost"};
    }
    return std::nullopt;
}

// A line's quantity; a line without one counts one, as its amount does.
double LineQuantity(const XmlNode& line) {
    const std::string q = line.Get("Quantity");
    return q.empty() ? 1.0 : NumberOf(q);
}

// Five decimals is also the precision in which quantities are stored. Rounding removes what binary
// fractions leave behind: 0.3 less 0.1 comes out slightly below 0.2 and is brought back to 0.2, so
// comparisons with zero hold.
double RoundQuantity(double q) {
    return std::round(q * 100000.0) / 100000.0;
}

// What is still open of an order line: nothing of a closed line or of an order marked
// closed or filled as a whole, else its quantity less what was filled.
double OpenQuantity(const XmlNode& order, const XmlNode& line, const OrderLines& o) {
    // A manual close on the order or on the line outweighs whatever quantity is left.
    if (order.Get("IsManuallyClosed") == "true" || line.Get("IsManuallyClosed") == "true") return 0;
    if (o.fullFlag && order.Get(o.fullFlag) == "true") return 0;
    const double filled = o.filled ? NumberOf(line.Get(o.filled)) : 0.0;
    // A line of 10 with 4 filled has 6 open. One filled beyond its quantity, say 12 of 10, has 0
    // open and not -2. For an estimate `filled` is 0, so its full quantity is open each time.
    return std::max(0.0, RoundQuantity(LineQuantity(line) - filled));
}

// The order lines, those inside groups included, in their order.
std::vector<XmlNode*> OrderLineNodes(XmlNode& order, const OrderLines& o) {
    // The pointers lead into the order's own child vectors. Adding or removing children of the
    // order can move the lines, so fetch the pointers again after such a change.
    std::vector<XmlNode*> lines;
    for (auto& c : order.children) {
        if (c.name == o.orderLine) lines.push_back(&c);
        if (c.name == o.orderGroup) {
            for (auto& g : c.children)
                if (g.name == o.orderLine) lines.push_back(&g);
        }
    }
    return lines;
}

// Counts `quantity` more of the order line as filled, and marks the order filled when every
// line is (an order without lines is).
void FillOrderLine(XmlNode& order, XmlNode& line, double quantity, const OrderLines& o) {
    // An estimate has no count to raise. Returning here also keeps its null fullFlag from reaching
    // the Set at the end.
    if (!o.filled) return;
    // The quantity is added to what earlier documents filled: 4 already counted and 6 more are
    // stored as 10.
    line.Set(o.filled, FormatNumber(RoundQuantity(NumberOf(line.Get(o.filled)) + quantity), 0, 5));
    bool all = true;
    // Every line is looked at again, not just the one raised. With lines of 10 and 5 filled to 10
    // and 3, the second still lacks 2 and the flag becomes "false".
    for (XmlNode* l : OrderLineNodes(order, o)) {
        // A line closed by hand will not be filled any more, so it must not keep the order open.
        if (l->Get("IsManuallyClosed") == "true") continue;
        if (RoundQuantity(LineQuantity(*l) - NumberOf(l->Get(o.filled))) > 0) all = false;
    }
    order.Set(o.fullFlag, all ? "true" : "false");
}

// A document line taken from an order line: what the document's line holds of it (item,
// description, rate, class, tax code, site, other fields), the open quantity, and the order's
// amount when the whole line is taken (else the amount follows from quantity and rate).
XmlNode LineFromOrder(WriteContext& ctx, const XmlNode& from, const char* name,
                      const qbxml::Element& lineDef, const OrderLines& o, double open) {
    XmlNode line(name);
    // The document's line gets an id of its own. The order line's id is left out below, since the
    // two lines are addressed separately later on.
    line.Add("TxnLineID", ctx.NewLineId());
    for (const auto& c : from.children) {
        // Quantity and amount are worked out again further down. The close mark, the data
        // extensions and the filled count belong to the order's line and do not travel.
        if (In(c.name, {"TxnLineID", "Quantity", "Amount", "IsManuallyClosed", "DataExtRet"}) ||
            (o.filled && c.name == o.filled)) {
            continue;
        }
        XmlNode copy = c;
        // A purchase order's Rate becomes the Cost of the document's line, while invoices keep the
        // name Rate. The renaming comes before the test below, which asks for the document's name.
        if (c.name == "Rate") copy.name = o.docRate;
        // Fields that the document's line definition does not know are dropped, so the new line
        // holds nothing its kind has no place for.
        if (lineDef.Child(copy.name)) line.Append(std::move(copy));
    }
    // An order line without a quantity gives a document line without one, although LineQuantity
    // counts it as one in the calculations.
    if (!from.Get("Quantity").empty()) line.Add("Quantity", FormatNumber(open, 0, 5));
    // A line of 10 at 95.00 with nothing filled is open in full and keeps 95.00 exactly. With 4
    // filled, 6 is less than 10 and no amount is copied, since 95.00 would be wrong for the rest.
    if (open >= LineQuantity(from) && from.Find("Amount")) line.Add("Amount", from.Get("Amount"));
    return line;
}

// Takes the open lines of `order` into the new document `rec`, counting them filled. False
// when the order has nothing open.
bool TakeOpenLines(WriteContext& ctx, XmlNode& order, XmlNode& rec, const qbxml::Element& retDef,
                   const OrderLines& o) {
    const qbxml::Element* lineDef = retDef.Child(o.docLine);
    const qbxml::Element* groupDef = retDef.Child(o.docGroup);
    if (!lineDef) return false;
    // Remembers each order line taken and how much of it, so the counting can wait until the
    // copying is done.
    std::vector<std::pair<XmlNode*, double>> taken;
    for (auto& c : order.children) {
        if (c.name == o.orderLine) {
            const double open = OpenQuantity(order, c, o);
            if (open <= 0) continue;
            rec.Append(LineFromOrder(ctx, c, o.docLine, *lineDef, o, open));
            taken.push_back({&c, open});
        } else if (c.name == o.orderGroup && groupDef) {
            const qbxml::Element* innerDef = groupDef->Child(o.docLine);
            XmlNode group(o.docGroup);
            group.Add("TxnLineID", ctx.NewLineId());
            // The group's header is copied first: plain fields, then references and other nested
            // elements, where the document's group has a place for them. The order's TotalAmount
            // covers all the group's lines, which may be taken only in part, so it stays behind.
            for (const auto& g : c.children) {
                if (g.leaf && g.name != "TxnLineID" && g.name != "TotalAmount" &&
                    groupDef->Child(g.name)) {
                    group.Append(g);
                } else if (!g.leaf && g.name != o.orderLine && groupDef->Child(g.name)) {
                    group.Append(g);
                }
            }
            // A group is added to the document only if at least one of its lines is open;
            // otherwise the header built above is dropped.
            bool any = false;
            for (auto& g : c.children) {
                if (g.name != o.orderLine || !innerDef) continue;
                const double open = OpenQuantity(order, g, o);
                if (open <= 0) continue;
                group.Append(LineFromOrder(ctx, g, o.docLine, *innerDef, o, open));
                taken.push_back({&g, open});
                any = true;
            }
            if (any) rec.Append(std::move(group));
        }
    }
    // Counting follows the copying, so the open quantities used above are those of the order as it
    // stood before this document.
    for (auto& [line, open] : taken) FillOrderLine(order, *line, open, o);
    return !taken.empty();
}

// The order line of that TxnLineID, inside a group or not; nullptr when the order has none.
XmlNode* FindOrderLine(XmlNode& order, const OrderLines& o, const std::string& lineId) {
    for (XmlNode* l : OrderLineNodes(order, o))
        if (l->Get("TxnLineID") == lineId) return l;
    return nullptr;
}

// The element holding what is still open of a transaction that payments and credits apply to.
const char* OpenField(const std::string& kind) {
    // Apply reads this element right after ComputeRecord, so it must name what the calculation
    // fills for the kind. BalanceRemaining stands for all the kinds not listed, invoices among
    // them.
    if (kind == "Bill" || kind == "VendorCredit") return "OpenAmount";
    if (kind == "CreditMemo") return "CreditRemaining";
    if (kind == "ReceivePayment") return "UnusedPayment";
    return "BalanceRemaining";
}

// The entity a transaction belongs to.
std::string EntityOf(const XmlNode& txn) {
    // The first reference that has an id wins, in the order given. An empty result means that no
    // entity is named, and Apply then skips its comparison.
    for (const char* r : {"CustomerRef", "VendorRef", "PayeeEntityRef", "EntityRef"}) {
        std::string id = RefId(txn, r);
        if (!id.empty()) return id;
    }
    return {};
}

// The copies of a transaction's date and number that the transactions linked to it keep.
// They are kept as references are: the other records are not modified by it.
void RefreshLinkCopies(WriteContext& ctx, const std::string& id, const XmlNode& txn) {
    for (const auto& other : LinkedIds(ctx, id, txn)) {
        // Reads the rows from the store and not from the context. Mod calls this after SaveChanged
        // for that reason: the rows then already hold the links changed by the same request.
        auto found = ctx.store().FindById(other);
        if (!found) continue;
        RecordRow& r = *found;
        XmlNode n = ParseRecordXml(r.xml);
        bool changed = false;
        std::function<void(XmlNode&)> walk = [&](XmlNode& node) {
            for (auto& c : node.children) {
                if (c.leaf) continue;
                bool copy = c.name == "LinkedTxn" || EndsWith(c.name, "AppliedToTxnRet");
                // Both plain links and applications hold copies, at the top of the record or
                // nested within an application, hence the recursion below.
                if (copy && c.Get("TxnID") == id) {
                    c.Set("TxnDate", txn.Get("TxnDate"));
                    // The old number is removed before the new one is added, so that a transaction
                    // whose number was cleared leaves no stale copy behind.
                    RemoveChildren(c, "RefNumber");
                    if (!txn.Get("RefNumber").empty()) c.Add("RefNumber", txn.Get("RefNumber"));
                    changed = true;
                }
                walk(c);
            }
        };
        walk(n);
        if (!changed) continue;
        // Both stamps are put back after rendering. A new edit sequence here would make clients
        // that hold the linked record fail their next modification over a change they did not
        // make.
        std::string timeModified = r.timeModified, editSequence = r.editSequence;
        RenderRow(ctx, r.kind, n, r);
        r.timeModified = timeModified;
        r.editSequence = editSequence;
        ctx.store().UpdateRecord(r);
    }
}

// Carries out one request inside the store transaction that Answer has opened. Run picks the
// handler, and the private helpers return an empty optional to go on or a status to stop. No
// helper undoes its changes; that is left to the uncommitted transaction.
class Answerer {
  public:
    Answerer(CompanyStore& store, const pugi::xml_node& request, const qbxml::Element& def)
        : store_(store), request_(request), def_(def), name_(request.name()) {}

    Status Run(std::string& body);

  private:
    Status Add(const std::string& kind, std::string& body);
    Status Mod(const std::string& kind, std::string& body);
    Status ListDel(std::string& body);
    Status TxnDel(std::string& body);
    Status DataExt(const std::string& mode, std::string& body);

    // Request elements that are instructions, not stored values.
    std::optional<Status> Specials(WriteContext& ctx, const qbxml::Element& aggDef,
                                   const pugi::xml_node& agg, XmlNode& rec, bool isAdd,
                                   const XmlNode* before);
    std::optional<Status> DepositLines(WriteContext& ctx, const pugi::xml_node& agg, XmlNode& rec,
                                       const XmlNode* before);
    std::optional<Status> Applications(WriteContext& ctx, const pugi::xml_node& agg, XmlNode& rec,
                                       bool isAdd, const XmlNode* before);
    std::optional<Status> Apply(WriteContext& ctx, XmlNode& rec, XmlNode& applied,
                                const std::string& targetId, int64_t amount);
    std::optional<Status> LinkCredit(WriteContext& ctx, XmlNode& invoice, XmlNode* holder,
                                     const std::string& creditId, int64_t amount);
    std::optional<Status> JournalLines(WriteContext& ctx, const pugi::xml_node& agg, XmlNode& rec);
    std::optional<Status> FillDataExtTypes(WriteContext& ctx, XmlNode& rec);
    std::optional<Status> CheckName(WriteContext& ctx, const RecordRow& row);
    void Rename(WriteContext& ctx, const RecordRow& before, const RecordRow& after);

    CompanyStore& store_;
    // A handle into the parsed request, not a copy of it, so the document must outlive this
    // object.
    pugi::xml_node request_;
    const qbxml::Element& def_;
    std::string name_;
};

// The five fixed names are tested first, because the data extension requests would otherwise pass
// for additions and modifications of an ordinary kind. The rest are taken apart by their name.
Status Answerer::Run(std::string& body) {
    if (name_ == "ListDelRq") return ListDel(body);
    if (name_ == "TxnDelRq") return TxnDel(body);
    if (name_ == "DataExtAddRq") return DataExt("Add", body);
    if (name_ == "DataExtModRq") return DataExt("Mod", body);
    if (name_ == "DataExtDelRq") return DataExt("Del", body);
    // Cutting works from the end: "InvoiceAddRq" loses two characters to give "InvoiceAdd" and
    // three more to give "Invoice". It counts on the "AddRq" or "ModRq" ending that Handles asks
    // for.
    std::string stem = name_.substr(0, name_.size() - 2);  // "InvoiceAdd"
    std::string kind = stem.substr(0, stem.size() - 3);
    const qbxml::Element* ret = qbxml::Record(store_.info().edition, kind + "Ret");
    // The edition decides what exists: a kind whose record it does not define gives a null
    // definition, and the answer is that the request is not available.
    if (!IsListKindOfDef(ret) && !IsTxnKindOfDef(ret)) return status::NotAvailable(name_);
    return EndsWith(stem, "Add") ? Add(kind, body) : Mod(kind, body);
}

// Must run before the row is stored. Records without a name cannot clash, and data extension
// definitions are left out because they are looked up by owner and name together.
std::optional<Status> Answerer::CheckName(WriteContext& ctx, const RecordRow& row) {
    if (row.name.empty() || row.kind == "DataExtDef") return std::nullopt;
    auto other = store_.FindByName(NameListOf(row.kind), row.name);
    // A modified record finds itself under its unchanged name, so only a hit with another id is a
    // clash.
    if (other && other->id != row.id) return status::NameInUse(row.name);
    (void)ctx;
    return std::nullopt;
}

// Gives data extension values the type from their definition, since the request names just owner
// and field. It calls itself for nested elements, so values on lines and on lines in groups are
// reached too.
std::optional<Status> Answerer::FillDataExtTypes(WriteContext& ctx, XmlNode& rec) {
    for (auto& c : rec.children) {
        if (c.leaf) continue;
        // Values that already have a type, such as those a modified record held before, need no
        // lookup.
        if (c.name == "DataExtRet" && c.Get("DataExtType").empty()) {
            std::string owner = c.Get("OwnerID");
            if (owner.empty()) owner = "0";
            // The definition's owner is kept in the subtype column. Owner and name are matched
            // without regard to case, as the DataExt handler matches them.
            StoreStatement st(store_.handle(),
                              "SELECT xml FROM records WHERE kind='DataExtDef' AND "
                              "subtype = ? COLLATE NOCASE AND name = ? COLLATE NOCASE LIMIT 1");
            st.Bind(1, owner);
            st.Bind(2, c.Get("DataExtName"));
            // A value for a field that nobody defined stops the whole write.
            if (!st.Step()) return status::ObjectNotFound(c.Get("DataExtName"));
            c.Set("DataExtType", ChildText(st.Text(0), "DataExtType"));
        } else if (auto s = FillDataExtTypes(ctx, c)) {
            return s;
        }
    }
    return std::nullopt;
}

// Applies `amount` cents of the record being written to one transaction. The target gets a link
// and new balances, and `applied` becomes the record's view of it. The record must already have
// its TxnID, date and number, because the link copies them.
std::optional<Status> Answerer::Apply(WriteContext& ctx, XmlNode& rec, XmlNode& applied,
                                      const std::string& targetId, int64_t amount) {
    const std::string& kind = ctx.kind();
    RecordRow* targetRow = ctx.Row(targetId);
    // The list stays empty for a kind not named here, so such a record finds no target at all. A
    // wrong kind of target is answered like a missing one.
    std::vector<std::string_view> allowed;
    if (kind == "ReceivePayment") allowed = {"Invoice", "Charge", "JournalEntry"};
    if (kind == "BillPaymentCheck" || kind == "BillPaymentCreditCard") allowed = {"Bill"};
    if (kind == "ARRefundCreditCard") allowed = {"CreditMemo", "ReceivePayment"};
    if (!targetRow || std::find(allowed.begin(), allowed.end(), targetRow->kind) == allowed.end()) {
        return status::ObjectNotFound(targetId);
    }
    XmlNode& target = *ctx.Node(targetId);
    std::string entity = EntityOf(rec);
    // The check needs both sides: a record that names no entity is not compared, and a journal
    // entry is not held to one customer or vendor.
    if (!entity.empty() && targetRow->kind != "JournalEntry" && EntityOf(target) != entity) {
        return status::SaveFailed(
            kind, "", "Transaction \"" + targetId + "\" belongs to another customer or vendor.");
    }
    const std::string id = rec.Get("TxnID");
    // An earlier link of the same record goes first, so applying again replaces the old amount and
    // does not add to it.
    RemoveLinksTo(target, id);
    target.Append(LinkOf(id, kind, rec, "AMTTYPE", -amount));
    // Computing with the new link in place is what makes the open amount below current.
    if (auto s = ComputeRecord(ctx, targetRow->kind, target)) return s;
    int64_t open = ToCents(target.Get(OpenField(targetRow->kind))).value_or(0);
    // Too large an application shows as a negative rest: 120.00 against 100.00 open leaves -20.00
    // and is refused. Journal entries may go below zero.
    if (open < 0 && targetRow->kind != "JournalEntry") {
        return status::SaveFailed(kind, "",
                                  "The amount applied to transaction \"" + targetId +
                                      "\" is more than its open balance.");
    }
    ctx.MarkChanged(targetId);
    applied.Set("TxnID", targetId);
    applied.Set("TxnType", targetRow->kind);
    applied.Set("TxnDate", target.Get("TxnDate"));
    if (!target.Get("RefNumber").empty()) applied.Set("RefNumber", target.Get("RefNumber"));
    // A refund is applied to credits and payments, so its element reports the credit left and the
    // refunded amount under names of their own. Either way the rest is the one after this
    // application.
    applied.Set(applied.name == "RefundAppliedToTxnRet" ? "CreditRemaining" : "BalanceRemaining",
                FormatCents(open));
    applied.Set(applied.name == "RefundAppliedToTxnRet" ? "RefundAmount" : "Amount",
                FormatCents(amount));
    return std::nullopt;
}

// Uses part of a credit memo on an invoice. `holder` is the payment's application element, or null
// when the invoice itself is being added. The invoice is not recomputed here; both callers do that
// afterwards, since they may add more links first.
std::optional<Status> Answerer::LinkCredit(WriteContext& ctx, XmlNode& invoice, XmlNode* holder,
                                           const std::string& creditId, int64_t amount) {
    RecordRow* creditRow = ctx.Row(creditId);
    if (!creditRow || creditRow->kind != "CreditMemo") return status::ObjectNotFound(creditId);
    XmlNode& credit = *ctx.Node(creditId);
    const std::string invoiceId = invoice.Get("TxnID");
    // As in Apply, an older link between the pair is replaced, and the credit is computed again so
    // that overuse shows as a negative remainder.
    RemoveLinksTo(credit, invoiceId);
    credit.Append(LinkOf(invoiceId, "Invoice", invoice, "AMTTYPE", -amount));
    if (auto s = ComputeRecord(ctx, "CreditMemo", credit)) return s;
    // Using 60.00 of a credit with 50.00 remaining gives -10.00 and ends the write.
    if (ToCents(credit.Get("CreditRemaining")).value_or(0) < 0) {
        return status::SaveFailed(
            ctx.kind(), "",
            "The credit applied is more than what remains of credit \"" + creditId + "\".");
    }
    ctx.MarkChanged(creditId);
    XmlNode link = LinkOf(creditId, "CreditMemo", credit, "AMTTYPE", -amount);
    (holder ? *holder : invoice).Append(std::move(link));
    // With a holder the invoice needs a link of its own too, so that the credit can be found from
    // either side. Without one the link just added is already the invoice's, and a second would
    // count the credit twice.
    if (holder && holder != &invoice)
        invoice.Append(LinkOf(creditId, "CreditMemo", credit, "AMTTYPE", -amount));
    return std::nullopt;
}

// Settles what a payment, bill payment or refund is applied to. Build or ApplyMod has already made
// one result element for each request element; this fills them in and changes the transactions
// behind them.
std::optional<Status> Answerer::Applications(WriteContext& ctx, const pugi::xml_node& agg,
                                             XmlNode& rec, bool isAdd, const XmlNode* before) {
    const std::string& kind = ctx.kind();
    const bool refund = kind == "ARRefundCreditCard";
    // Refunds use element names of their own, and the request's name ends in Add or Mod while the
    // record's ends in Ret.
    const std::string reqName =
        std::string(refund ? "RefundAppliedToTxn" : "AppliedToTxn") + (isAdd ? "Add" : "Mod");
    const std::string retName = refund ? "RefundAppliedToTxnRet" : "AppliedToTxnRet";
    std::vector<pugi::xml_node> raw;
    for (pugi::xml_node n : agg.children(reqName.c_str())) raw.push_back(n);
    const std::string id = rec.Get("TxnID");

    // Automatic application is for new customer payments that list no applications; a listed
    // application switches it off.
    bool autoApply = kind == "ReceivePayment" && raw.empty() && isAdd &&
                     ParseBool(agg.child_value("IsAutoApply")).value_or(false);
    // A modification that sends no applications leaves the existing ones, and the balances behind
    // them, as they were.
    if (raw.empty() && !autoApply) return std::nullopt;

    // What the record applied before is given back first.
    if (before) {
        // Taken from the record as it was before the request, because `rec` already holds the new
        // applications.
        std::set<std::string> targets;
        for (const auto& c : before->children) {
            if (c.name == retName) targets.insert(c.Get("TxnID"));
            if (c.name == retName) {
                for (const auto& l : c.children) {
                    if (l.name == "LinkedTxn") targets.insert(l.Get("TxnID"));
                }
            }
        }
        // A transaction that the new request no longer names loses its link here. One named again
        // has its balance freed first, so Apply measures the new amount against the full open
        // balance.
        for (const auto& t : targets) {
            XmlNode* n = ctx.Node(t);
            if (n && RemoveLinksTo(*n, id)) ctx.MarkChanged(t);
        }
    }
    // These pointers lead into the children of `rec`. The automatic branch appends to `rec` and
    // returns without using them, and the loop further down changes the elements themselves but
    // adds none.
    std::vector<XmlNode*> built = ChildrenNamed(rec, retName);

    if (autoApply) {
        // Oldest open invoices of the customer first, up to the payment's total.
        int64_t left = ToCents(rec.Get("TotalAmount")).value_or(0);
        // Invoices of the same date are taken in the order they were entered, which makes the
        // outcome repeatable.
        StoreStatement st(store_.handle(),
                          "SELECT id FROM records WHERE kind='Invoice' AND entity_id=? "
                          "ORDER BY txn_date, seq");
        st.Bind(1, EntityOf(rec));
        std::vector<std::string> invoices;
        while (st.Step()) invoices.emplace_back(st.Text(0));
        for (const auto& inv : invoices) {
            if (left <= 0) break;
            XmlNode* n = ctx.Node(inv);
            int64_t open = n ? ToCents(n->Get("BalanceRemaining")).value_or(0) : 0;
            if (open <= 0) continue;
            // A payment of 150.00 against invoices with 100.00 and 80.00 open gives 100.00 to the
            // first and 50.00 to the second, which keeps 30.00 open. Whatever is left once the
            // invoices run out stays unapplied.
            int64_t amount = std::min(open, left);
            XmlNode applied(retName);
            if (auto s = Apply(ctx, rec, applied, inv, amount)) return s;
            rec.Append(std::move(applied));
            left -= amount;
        }
        return std::nullopt;
    }
    // Elements are paired by position, so a differing count would put amounts on the wrong
    // transactions. It is reported as an internal error because the request itself may be fine.
    if (built.size() != raw.size()) {
        return status::InternalError("The applications of the request could not be read.");
    }
    for (size_t i = 0; i < raw.size(); ++i) {
        XmlNode& applied = *built[i];
        std::string target = Value(raw[i].child("TxnID"));
        const char* amountName = refund ? "RefundAmount" : "PaymentAmount";
        // Apply must take payment and discount together off the target. A payment of 95.00 with a
        // discount of 5.00 settles an invoice of 100.00 in full.
        int64_t amount = ToCents(raw[i].child_value(amountName)).value_or(0);
        amount += ToCents(raw[i].child_value("DiscountAmount")).value_or(0);
        if (auto s = Apply(ctx, rec, applied, target, amount)) return s;
        // Discounts are part of what settles the invoice, not of the payment.
        int64_t discount = ToCents(raw[i].child_value("DiscountAmount")).value_or(0);
        // Apply has written the sum into Amount. With a discount it is set back to the payment's
        // share, 95.00 in that case, so the payment's own use is not overstated.
        if (discount) applied.Set("Amount", FormatCents(amount - discount));
        // Credits follow the payment's own application, which has already linked the invoice and
        // marked it changed.
        for (pugi::xml_node credit : raw[i].children("SetCredit")) {
            std::string creditId = Value(credit.child("CreditTxnID"));
            int64_t creditAmount = ToCents(credit.child_value("AppliedAmount")).value_or(0);
            XmlNode* invoice = ctx.Node(target);
            if (!invoice) return status::ObjectNotFound(target);
            if (auto s = LinkCredit(ctx, *invoice, &applied, creditId, creditAmount)) return s;
            // LinkCredit leaves the invoice's balance stale. It is computed after each credit so
            // that the balance shown in the application includes it: 100.00 less 60.00 paid and
            // 40.00 credited shows 0.00.
            if (auto s = ComputeRecord(ctx, ctx.Row(target)->kind, *invoice)) return s;
            applied.Set("BalanceRemaining", invoice->Get(OpenField(ctx.Row(target)->kind)));
        }
    }
    return std::nullopt;
}

// Turns deposit lines that name a payment into lines holding the payment's details, and keeps the
// list of waiting payments in step. Lines that name no payment are left as Build or ApplyMod made
// them.
std::optional<Status> Answerer::DepositLines(WriteContext& ctx, const pugi::xml_node& agg,
                                             XmlNode& rec, const XmlNode* before) {
    std::vector<pugi::xml_node> raw;
    for (pugi::xml_node n : agg.children()) {
        std::string_view name = n.name();
        if (name == "DepositLineAdd" || name == "DepositLineMod") raw.push_back(n);
    }
    // Payments that this deposit already held are allowed again further down, although they no
    // longer wait among the undeposited ones.
    std::set<std::string> previous;
    if (before) {
        for (const auto& c : before->children) {
            if (c.name == "DepositLineRet" && !c.Get("TxnID").empty()) {
                previous.insert(c.Get("TxnID"));
            }
        }
    }
    // Without line elements the deposit keeps its lines, so no payment changes place.
    if (raw.empty()) return std::nullopt;
    std::vector<XmlNode*> built = ChildrenNamed(rec, "DepositLineRet");
    if (built.size() != raw.size()) {
        return status::InternalError("The deposit lines of the request could not be read.");
    }
    std::set<std::string> now;
    for (size_t i = 0; i < raw.size(); ++i) {
        XmlNode& line = *built[i];
        std::string paymentId = Value(raw[i].child("PaymentTxnID"));
        // A modified line may leave out PaymentTxnID and keep the payment it already names. If
        // neither gives an id, the line is no payment and is skipped.
        if (paymentId.empty()) paymentId = line.Get("TxnID");
        if (paymentId.empty()) continue;
        RecordRow* row = ctx.Row(paymentId);
        if (!row || !In(row->kind, {"ReceivePayment", "SalesReceipt"})) {
            return status::ObjectNotFound(paymentId);
        }
        XmlNode& payment = *ctx.Node(paymentId);
        // Refuses a payment named twice in the request, and one that is neither waiting to be
        // deposited nor held by this deposit before. The insert also records the payment for the
        // update of the waiting list at the end.
        if (!now.insert(paymentId).second ||
            (!previous.count(paymentId) &&
             !store_.FindRecord("ReceivePaymentToDeposit", paymentId))) {
            // Affects just the wording: a payment that went to undeposited funds but does not wait
            // there any more must have been deposited.
            bool undeposited = IsUndepositedFunds(ctx, RefId(payment, "DepositToAccountRef"));
            return status::SaveFailed("Deposit", "",
                                      "Payment \"" + paymentId +
                                          (undeposited ? "\" has already been deposited."
                                                       : "\" was not received into undeposited "
                                                         "funds."));
        }
        line.Set("TxnType", row->kind);
        line.Set("TxnID", paymentId);
        // Fills a reference from the payment when the line has none, under the name the line uses
        // for it. What the request gave explicitly is kept.
        auto copyRef = [&](const char* from, const char* to) {
            if (line.Find(to)) return;
            if (const XmlNode* r = payment.Find(from)) {
                XmlNode copy = *r;
                copy.name = to;
                line.Append(std::move(copy));
            }
        };
        copyRef("CustomerRef", "EntityRef");
        copyRef("DepositToAccountRef", "AccountRef");
        copyRef("PaymentMethodRef", "PaymentMethodRef");
        // A line without an amount deposits the payment's whole total.
        if (!line.Find("Amount")) line.Add("Amount", payment.Get("TotalAmount"));
        if (pugi::xml_node memo = raw[i].child("OverrideMemo"))
            line.Set("Memo", memo.child_value());
        if (pugi::xml_node check = raw[i].child("OverrideCheckNumber")) {
            line.Set("CheckNumber", check.child_value());
        }
        // The override replaces the class only after it has been resolved; one that cannot be
        // found ends the write.
        if (pugi::xml_node cls = raw[i].child("OverrideClassRef")) {
            XmlNode ref;
            if (auto s = ctx.Resolve("ClassRef", Value(cls.child("ListID")),
                                     Value(cls.child("FullName")), ref)) {
                return s;
            }
            RemoveChildren(line, "ClassRef");
            line.Append(std::move(ref));
        }
    }
    // Payments taken into the deposit leave undeposited funds; dropped ones come back.
    for (const auto& p : now) RemoveUndeposited(ctx, p);
    for (const auto& p : previous) {
        // Payments still in the deposit must not return to the waiting list. For the dropped ones
        // AddUndeposited checks the account itself.
        if (now.count(p)) continue;
        if (RecordRow* row = ctx.Row(p))
            AddUndeposited(ctx, row->kind, *ctx.Node(p), row->timeCreated);
    }
    return std::nullopt;
}

// Rebuilds the lines of a modified journal entry. The request has one kind of line, while the
// record keeps debits and credits under different element names, so the ordinary modification
// cannot match them.
std::optional<Status> Answerer::JournalLines(WriteContext& ctx, const pugi::xml_node& agg,
                                             XmlNode& rec) {
    // A request without line elements keeps the entry's lines.
    if (!agg.child("JournalLineMod")) return std::nullopt;
    const qbxml::Element* lineDef = def_.Find("JournalLineMod");
    const qbxml::Element* debitDef = ctx.retDef()->Child("JournalDebitLine");
    const qbxml::Element* creditDef = ctx.retDef()->Child("JournalCreditLine");
    if (!lineDef || !debitDef || !creditDef) return std::nullopt;
    const XmlNode original = rec;
    std::vector<XmlNode> lines;
    for (pugi::xml_node n : agg.children("JournalLineMod")) {
        std::string id = Value(n.child("TxnLineID"));
        std::string type = Value(n.child("JournalLineType"));
        XmlNode line;
        // No id, or "-1", asks for a new line; any other id must belong to a line of this entry.
        if (!id.empty() && id != "-1") {
            const XmlNode* old = nullptr;
            for (const auto& c : original.children) {
                if ((c.name == "JournalDebitLine" || c.name == "JournalCreditLine") &&
                    c.Get("TxnLineID") == id) {
                    old = &c;
                }
            }
            if (!old) return status::ObjectNotFound(id);
            line = *old;
            // A line can change sides: the type "Credit" makes the name "JournalCreditLine". The
            // rename has to precede ApplyMod, which is given the definition of the new side.
            if (!type.empty()) line.name = "Journal" + type + "Line";
            if (auto s = ctx.ApplyMod(
                    *lineDef, n, line.name == "JournalDebitLine" ? *debitDef : *creditDef, line)) {
                return s;
            }
        } else {
            // Anything but "Credit", a missing type included, makes a debit line.
            line = XmlNode(type == "Credit" ? "JournalCreditLine" : "JournalDebitLine");
            line.Add("TxnLineID", ctx.NewLineId());
            if (auto s = ctx.Build(
                    *lineDef, n, line.name == "JournalDebitLine" ? *debitDef : *creditDef, line)) {
                return s;
            }
        }
        // The element's name already tells debit from credit, so the type is not stored as well.
        RemoveChildren(line, "JournalLineType");
        lines.push_back(std::move(line));
    }
    // The request's list replaces the old one as a whole: lines that it does not name are gone,
    // and the new order is the request's. Doing this last keeps the old lines available for the
    // lookups above.
    RemoveChildren(rec, "JournalDebitLine");
    RemoveChildren(rec, "JournalCreditLine");
    for (auto& l : lines) rec.Append(std::move(l));
    return std::nullopt;
}

// Handles request elements that Build and ApplyMod cannot simply copy into the record. It runs
// right after them and before the amounts are computed. `before` is the record as stored, and null
// for an addition.
std::optional<Status> Answerer::Specials(WriteContext& ctx, const qbxml::Element& aggDef,
                                         const pugi::xml_node& agg, XmlNode& rec, bool isAdd,
                                         const XmlNode* before) {
    const std::string& kind = ctx.kind();
    (void)aggDef;
    if (auto s = FillDataExtTypes(ctx, rec)) return s;
    // Notes are numbered within their record and dated when they are written.
    int64_t lastNote = 0;
    // Finds the highest number in use, so a new note goes above it: with notes 1 and 3 stored, the
    // next one becomes 4 and the gap stays.
    for (const auto& c : rec.children) {
        if (c.name == "AdditionalNotesRet") {
            lastNote = std::max<int64_t>(lastNote, ParseInt(c.Get("NoteID")).value_or(0));
        }
    }
    for (auto& c : rec.children) {
        if (c.name != "AdditionalNotesRet") continue;
        // A note without a number, or with zero or a negative one, is new. Notes already numbered
        // keep their number, and likewise the date they have.
        if (ParseInt(c.Get("NoteID")).value_or(-1) <= 0)
            c.Set("NoteID", std::to_string(++lastNote));
        if (c.Get("Date").empty()) c.Set("Date", ctx.Today());
    }
    // An opening balance is accepted with an addition only and becomes the first balance. Vendors
    // get no TotalBalance beside it.
    if (isAdd && In(kind, {"Customer", "Vendor", "Account"}) && agg.child("OpenBalance")) {
        std::string balance = FormatCents(ToCents(agg.child_value("OpenBalance")).value_or(0));
        rec.Set("Balance", balance);
        if (kind != "Vendor") rec.Set("TotalBalance", balance);
    }
    // An employee's name is made from its parts (the desktop editions' modification takes
    // no name): a modification that changes a part makes it again.
    if (kind == "Employee" && !isAdd && before && !agg.child("Name")) {
        for (const char* part : {"FirstName", "MiddleName", "LastName"}) {
            // Compared with the stored record, so a request that repeats the same parts leaves the
            // name alone.
            if (rec.Get(part) == before->Get(part)) continue;
            RemoveChildren(rec, "Name");
            break;
        }
    }
    if (kind == "JournalEntry" && !isAdd) {
        if (auto s = JournalLines(ctx, agg, rec)) return s;
    }
    // An item's bar code comes inside BarCode and is kept as the item's BarCodeValue; an
    // empty one takes it off. A bar code the item holds is replaced only where the request
    // allows it.
    if (pugi::xml_node barCode = agg.child("BarCode");
        barCode && barCode.child("BarCodeValue") && ctx.retDef()->Child("BarCodeValue")) {
        const std::string value = barCode.child_value("BarCodeValue");
        const std::string held = before ? before->Get("BarCodeValue") : std::string();
        // Sending the held bar code again is no change and needs no permission. On an addition
        // nothing is held, so the test passes.
        if (!held.empty() && held != value &&
            !ParseBool(barCode.child_value("AllowOverride")).value_or(false)) {
            return status::ModifyFailed(kind, "", false,
                                        "The item already has a bar code; allow it to be "
                                        "overridden to change it.");
        }
        RemoveChildren(rec, "BarCodeValue");
        if (!value.empty()) rec.Add("BarCodeValue", value);
    }
    if (kind == "InventoryAdjustment") {
        std::vector<pugi::xml_node> raw;
        for (pugi::xml_node n : agg.children()) {
            std::string_view name = n.name();
            if (name == "InventoryAdjustmentLineAdd" || name == "InventoryAdjustmentLineMod") {
                raw.push_back(n);
            }
        }
        std::vector<XmlNode*> built = ChildrenNamed(rec, "InventoryAdjustmentLineRet");
        // Request lines and built lines are paired by position, and the loop ends with the shorter
        // list.
        for (size_t i = 0; i < raw.size() && i < built.size(); ++i) {
            XmlNode& line = *built[i];
            XmlNode* item = ctx.Node(RefId(line, "ItemRef"));
            // Quantity on hand and average cost come from the item as it is now. An item that
            // cannot be found counts as zero for both.
            double onHand = item ? NumberOf(item->Get("QuantityOnHand")) : 0;
            double cost = item ? NumberOf(item->Get("AverageCost")) : 0;
            pugi::xml_node q = raw[i].child("QuantityAdjustment");
            pugi::xml_node v = raw[i].child("ValueAdjustment");
            std::optional<double> diff;
            std::optional<int64_t> value;
            // Quantity and value may come in separate elements. Both are read into the same two
            // variables, so the rest need not know which form the request used.
            for (pugi::xml_node a : {q, v}) {
                if (!a) continue;
                if (a.child("QuantityDifference"))
                    diff = NumberOf(a.child_value("QuantityDifference"));
                // A new quantity is turned into a difference: 7 counted with 10 on hand gives -3.
                if (a.child("NewQuantity")) diff = NumberOf(a.child_value("NewQuantity")) - onHand;
                if (a.child("ValueDifference")) value = ToCents(a.child_value("ValueDifference"));
                // A new value is compared with what the stock is worth: 30.00 against 10 pieces at
                // 2.50, or 25.00, gives a difference of 5.00.
                if (a.child("NewValue")) {
                    value = AddCents(ToCents(a.child_value("NewValue")).value_or(0),
                                     -RoundCents(onHand * cost * 100.0));
                }
            }
            if (!diff && !value) continue;  // a modified line that keeps its adjustment
            if (!diff) diff = 0.0;
            // Without a value of its own, a change in quantity is valued at average cost: -3
            // pieces at 2.50 come to -7.50. A change in value alone has just had its quantity
            // difference set to zero.
            if (!value) value = RoundCents(*diff * cost * 100.0);
            line.Set("QuantityDifference", FormatNumber(*diff, 0, 5));
            line.Set("ValueDifference", FormatCents(*value));
            // A quantity adjustment keeps the serial or lot number it names, and where in
            // the site the stock went: a serial number is added by a rise, removed by a fall.
            if (!q) continue;
            // Old entries go first, so a modified line does not keep a serial number next to a new
            // lot number.
            for (const char* name : {"SerialNumber", "SerialNumberAddedOrRemoved", "LotNumber",
                                     "InventorySiteLocationRef"}) {
                RemoveChildren(line, name);
            }
            if (const std::string serial = q.child_value("SerialNumber"); !serial.empty()) {
                line.Add("SerialNumber", serial);
                // The sign of the difference decides, and a difference of zero counts as added. A
                // lot number is looked at only when there is no serial number.
                line.Add("SerialNumberAddedOrRemoved", *diff < 0 ? "Removed" : "Added");
            } else if (const std::string lot = q.child_value("LotNumber"); !lot.empty()) {
                line.Add("LotNumber", lot);
            }
            if (pugi::xml_node location = q.child("InventorySiteLocationRef")) {
                const std::string id(Trim(location.child_value("ListID")));
                const std::string fullName(Trim(location.child_value("FullName")));
                // An empty location reference leaves the line without a location, as the old one
                // was removed above.
                if (id.empty() && fullName.empty()) continue;
                XmlNode ref;
                if (auto s = ctx.Resolve("InventorySiteLocationRef", id, fullName, ref)) return s;
                line.Append(std::move(ref));
            }
        }
    }
    if (kind == "TransferInventory") {
        std::vector<pugi::xml_node> raw;
        for (pugi::xml_node n : agg.children()) {
            // The endings catch both the Add and the Mod form of the transfer's lines.
            if (EndsWith(n.name(), "LineAdd") || EndsWith(n.name(), "LineMod")) raw.push_back(n);
        }
        std::vector<XmlNode*> built = ChildrenNamed(rec, "TransferInventoryLineRet");
        for (size_t i = 0; i < raw.size() && i < built.size(); ++i) {
            // The request and the record use different names for this quantity, so it has to be
            // moved by hand. A modified line that does not send it keeps the quantity it has.
            if (raw[i].child("QuantityToTransfer")) {
                built[i]->Set(
                    "QuantityTransferred",
                    FormatNumber(NumberOf(raw[i].child_value("QuantityToTransfer")), 0, 5));
            }
        }
    }
    if (kind == "BuildAssembly") {
        XmlNode* assembly = ctx.Node(RefId(rec, "ItemInventoryAssemblyRef"));
        if (assembly) {
            double build = NumberOf(rec.Get("QuantityToBuild"));
            // The component list is made anew from the assembly at each write, modifications
            // included, so it follows the assembly's present make-up and stock.
            RemoveChildren(rec, "ComponentItemLineRet");
            // Minus one stands for "no component seen yet", so that the first component sets the
            // figure and later ones can only lower it.
            double canBuild = -1;
            for (const auto& c : assembly->children) {
                if (c.name != "ItemInventoryAssemblyLine") continue;
                std::string itemId = RefId(c, "ItemInventoryRef");
                XmlNode* item = ctx.Node(itemId);
                // A component without a quantity counts as one piece per assembly.
                double per = c.Get("Quantity").empty() ? 1.0 : NumberOf(c.Get("Quantity"));
                double onHand = item ? NumberOf(item->Get("QuantityOnHand")) : 0;
                XmlNode line("ComponentItemLineRet");
                line.Ref("ItemRef", itemId, RefName(c, "ItemInventoryRef"));
                if (item) line.Add("Desc", item->Get("PurchaseDesc"));
                line.Add("QuantityOnHand", FormatNumber(onHand, 0, 5));
                line.Add("QuantityNeeded", FormatNumber(per * build, 0, 5));
                rec.Append(std::move(line));
                // The scarcest component sets the limit. With 2 and 3 pieces needed, and 9 and 8
                // on hand, they allow 4 and 2 builds, so 2 can be built. A component with no
                // positive need gives 0.
                double possible = per > 0 ? std::floor(onHand / per) : 0;
                canBuild = canBuild < 0 ? possible : std::min(canBuild, possible);
            }
            // An assembly without components can build none, so asking for even one counts as a
            // shortage below.
            if (canBuild < 0) canBuild = 0;
            rec.Set("QuantityCanBuild", FormatNumber(canBuild, 0, 5));
            rec.Set("QuantityOnHand",
                    FormatNumber(NumberOf(assembly->Get("QuantityOnHand")), 0, 5));
            bool pending = rec.Get("IsPending") == "true";
            if (build > canBuild) {
                // A shortage makes the build pending if the request allows it and otherwise stops
                // an addition. A modification without that permission is stored with the pending
                // mark it had.
                if (ParseBool(agg.child_value("MarkPendingIfRequired")).value_or(false)) {
                    pending = true;
                } else if (isAdd) {
                    return status::SaveFailed(kind, "",
                                              "There are not enough components on hand to build "
                                              "the assembly.");
                }
            }
            // Tested last, so RemovePending wins when the request sends both instructions.
            if (ParseBool(agg.child_value("RemovePending")).value_or(false)) pending = false;
            rec.Set("IsPending", pending ? "true" : "false");
        }
    }
    if (kind == "Deposit") {
        if (auto s = DepositLines(ctx, agg, rec, before)) return s;
    }
    return std::nullopt;
}

// Carries a changed name into the stored text of other records. Mod calls it after the entry
// itself is stored. It works through a queue, because each sub-entry that gets a new full name can
// have sub-entries and references of its own.
void Answerer::Rename(WriteContext& ctx, const RecordRow& before, const RecordRow& after) {
    // References elsewhere carry the entry's full name; sub-entries carry it in theirs.
    std::deque<std::pair<std::string, std::pair<std::string, std::string>>> renames;
    renames.push_back({after.id, {before.name, after.name}});
    while (!renames.empty()) {
        // Taken as a copy, since removing the front element would leave a reference to nothing.
        auto [id, names] = renames.front();
        renames.pop_front();
        const auto& [oldName, newName] = names;
        // Searching for id and name together leaves entries alone that merely have the same name.
        // The names are escaped because the stored text is, which matters for names with an
        // ampersand.
        std::string from =
            "<ListID>" + id + "</ListID><FullName>" + Escape(oldName) + "</FullName>";
        std::string to = "<ListID>" + id + "</ListID><FullName>" + Escape(newName) + "</FullName>";
        for (auto& r : store_.FindContaining(from)) {
            // Mod has already written the renamed entry, so it is not written again here.
            if (r.id == after.id && r.kind == after.kind) continue;
            auto replace = [&](std::string& text) {
                size_t pos = 0;
                while ((pos = text.find(from, pos)) != std::string::npos) {
                    text.replace(pos, from.size(), to);
                    pos += to.size();
                }
            };
            replace(r.xml);
            replace(r.summaryXml);
            // A record that merely refers to the entry gets the new text and keeps its stamps. A
            // sub-entry is itself changed by the rename and therefore gets new ones.
            if (r.parentId == id) {
                // A sub-entry: its own full name follows.
                XmlNode n = ParseRecordXml(r.xml);
                ComputeRecord(ctx, r.kind, n);
                // Saved now, because RenderRow puts the new full name into the row, and both are
                // needed for the queue.
                std::string oldChild = r.name;
                RenderRow(ctx, r.kind, n, r);
                r.editSequence = ctx.NewEditSequence(r.editSequence);
                r.timeModified = ctx.NowStored();
                n.Set("TimeModified", ctx.NowAnswered());
                n.Set("EditSequence", r.editSequence);
                // Rendered a second time because the stamps are part of the record's text and were
                // set after the first rendering.
                RenderRow(ctx, r.kind, n, r);
                // Queued only if the name really changed, which also lets the loop come to an end.
                if (oldChild != r.name) renames.push_back({r.id, {oldChild, r.name}});
            }
            store_.UpdateRecord(r);
        }
    }
}

// Creates a record: build it from the request, settle special elements and defaults, link it to
// other transactions, compute, then store. Other transactions are changed in the context along the
// way and written by SaveChanged near the end.
Status Answerer::Add(const std::string& kind, std::string& body) {
    WriteContext ctx(store_, kind);
    const qbxml::Element* aggDef = def_.Child(kind + "Add");
    pugi::xml_node agg = request_.child((kind + "Add").c_str());
    if (!aggDef || !agg) return status::MissingElement(kind + "Add");
    // Comes before the first change, so malformed values are refused with nothing to undo.
    if (auto s = ctx.CheckValues(*aggDef, agg)) return *s;

    const qbxml::Element& retDef = *ctx.retDef();
    XmlNode rec(kind + "Ret");
    // The id is made at the start because links written into other transactions have to name this
    // record before it is stored.
    const std::string id = ctx.isTxn() ? ctx.NewTxnId() : ctx.NewListId();
    // Kept in a variable because the tree and the row must carry the same sequence; Mod later
    // compares a client's copy with the row's.
    const std::string editSequence = ctx.NewEditSequence();
    rec.Add(ctx.isTxn() ? "TxnID" : "ListID", id);
    rec.Add("TimeCreated", ctx.NowAnswered());
    rec.Add("TimeModified", ctx.NowAnswered());
    rec.Add("EditSequence", editSequence);
    if (auto s = ctx.Build(*aggDef, agg, retDef, rec)) return *s;
    if (auto s = Specials(ctx, *aggDef, agg, rec, true, nullptr)) return *s;
    if (auto s = ApplyAddDefaults(ctx, rec)) return *s;

    // Links to other transactions, once the record's number and date are known.
    if (In(kind,
           {"ReceivePayment", "BillPaymentCheck", "BillPaymentCreditCard", "ARRefundCreditCard"})) {
        if (auto s = Applications(ctx, agg, rec, true, nullptr)) return *s;
    }
    // A document that links whole orders and gives no lines of its own takes their open
    // lines, each counted filled on its order; one that gives lines bills those and fills
    // the order.
    bool ownLines = false;
    // Groups count as lines too. Only direct children of the request are looked at, which is where
    // header links and lines stand side by side.
    for (pugi::xml_node c : agg.children()) {
        if (EndsWith(c.name(), "LineAdd") || EndsWith(c.name(), "LineGroupAdd")) ownLines = true;
    }
    for (pugi::xml_node link : agg.children("LinkToTxnID")) {
        std::string target = Value(link);
        RecordRow* row = ctx.Row(target);
        // An invoice can take estimates and sales orders, a bill or an item receipt purchase
        // orders. Other pairs are answered as if the order did not exist.
        bool ok = row && ((kind == "Invoice" && In(row->kind, {"Estimate", "SalesOrder"})) ||
                          (In(kind, {"Bill", "ItemReceipt"}) && row->kind == "PurchaseOrder"));
        if (!ok) return status::ObjectNotFound(target);
        XmlNode& other = *ctx.Node(target);
        const std::string orderKind = row->kind;
        if (ownLines) {
            if (orderKind == "SalesOrder") other.Set("IsFullyInvoiced", "true");
            if (orderKind == "PurchaseOrder") other.Set("IsFullyReceived", "true");
        } else if (!TakeOpenLines(ctx, other, rec, retDef, *OrderLinesOf(orderKind, kind))) {
            return status::SaveFailed(kind, "",
                                      "The " + orderKind + " " + target +
                                          " has no open line left to take: every line is "
                                          "filled or closed.");
        }
        // The link is written on both sides, so deleting either transaction later finds the other.
        // Quantity links carry no amount.
        other.Append(LinkOf(id, kind, rec, "QUANTYPE", std::nullopt));
        ctx.MarkChanged(target);
        rec.Append(LinkOf(target, orderKind, other, "QUANTYPE", std::nullopt));
    }
    // Lines taken from an estimate, a sales order or a purchase order link the two
    // transactions as the header's LinkToTxnID does.
    std::set<std::string> linked;
    // Orders already linked through the header are noted, so a line that names the same order does
    // not link it a second time.
    for (const auto& l : rec.children) {
        if (l.name == "LinkedTxn") linked.insert(l.Get("TxnID"));
    }
    std::map<std::string, size_t> lineIndex;  // a line's place among the lines of its kind
    for (pugi::xml_node line : agg.children()) {
        if (!EndsWith(line.name(), "LineAdd")) continue;
        const std::string lineName = line.name();
        // The place is counted before the test for a link, so lines without one count as well. The
        // third ItemLineAdd has place 2 and so matches the third ItemLineRet.
        const size_t place = lineIndex[lineName]++;
        pugi::xml_node link = line.child("LinkToTxn");
        if (!link) continue;
        std::string target = Value(link.child("TxnID"));
        std::string targetLine = Value(link.child("TxnLineID"));
        // Single lines may come from a purchase order in more kinds of document than the header's
        // link allows, such as checks and card charges.
        RecordRow* row = ctx.Row(target);
        bool ok = row && ((kind == "Invoice" && In(row->kind, {"Estimate", "SalesOrder"})) ||
                          (In(kind, {"Bill", "ItemReceipt", "Check", "CreditCardCharge",
                                     "CreditCardCredit", "VendorCredit"}) &&
                           row->kind == "PurchaseOrder"));
        if (!ok) return status::ObjectNotFound(target);
        // The line is looked for in the order's stored text, so an unknown line id is refused
        // before this line changes the order.
        if (row->xml.find("<TxnLineID>" + targetLine + "</TxnLineID>") == std::string::npos) {
            return status::ObjectNotFound(targetLine);
        }
        XmlNode& other = *ctx.Node(target);
        // The order line counts the document line's quantity filled.
        if (auto o = OrderLinesOf(row->kind, kind)) {
            // "InvoiceLineAdd" becomes "InvoiceLineRet" here. Header links take order lines only
            // when the request has none, so the built lines still stand in the request's order.
            std::vector<XmlNode*> built =
                ChildrenNamed(rec, lineName.substr(0, lineName.size() - 3) + "Ret");
            XmlNode* orderLine = FindOrderLine(other, *o, targetLine);
            if (orderLine && place < built.size()) {
                // The quantity is that of the built document line, so billing 4 of 10 counts 4.
                // For an estimate the call returns at once.
                FillOrderLine(other, *orderLine, LineQuantity(*built[place]), *o);
                ctx.MarkChanged(target);
            }
        }
        // Several lines may draw on one order. Each is counted above, but the pair of links is
        // made just once, so this test has to stay below the counting.
        if (!linked.insert(target).second) continue;
        RemoveLinksTo(other, id);
        other.Append(LinkOf(id, kind, rec, "QUANTYPE", std::nullopt));
        ctx.MarkChanged(target);
        rec.Append(LinkOf(target, row->kind, other, "QUANTYPE", std::nullopt));
    }
    if (kind == "Invoice") {
        // A new invoice may use credits directly. They are linked before ComputeRecord, so that
        // the balance below already allows for them.
        for (pugi::xml_node credit : agg.children("SetCredit")) {
            std::string creditId = Value(credit.child("CreditTxnID"));
            int64_t amount = ToCents(credit.child_value("AppliedAmount")).value_or(0);
            if (auto s = LinkCredit(ctx, rec, nullptr, creditId, amount)) return *s;
        }
    }
    if (auto s = ComputeRecord(ctx, kind, rec)) return *s;
    // LinkCredit has checked each credit against its own remainder; this checks their sum against
    // the invoice. Credits of 70.00 and 50.00 on an invoice of 100.00 leave -20.00 and are
    // refused.
    if (kind == "Invoice" && ToCents(rec.Get("BalanceRemaining")).value_or(0) < 0) {
        return status::SaveFailed(kind, "",
                                  "The credits applied are more than the invoice's total.");
    }

    RecordRow row;
    row.timeCreated = ctx.NowStored();
    row.timeModified = ctx.NowStored();
    row.editSequence = editSequence;
    RenderRow(ctx, kind, rec, row);
    // Transactions may share numbers, so only list entries are checked for a name already in use,
    // and that before the insert.
    if (!ctx.isTxn()) {
        if (auto s = CheckName(ctx, row)) return *s;
    }
    store_.InsertRecord(row);
    if (In(kind, {"ReceivePayment", "SalesReceipt"}))
        AddUndeposited(ctx, kind, rec, row.timeCreated);
    if (auto s = ctx.SaveChanged()) return *s;
    body = AnsweredRecord(row.xml, request_);
    return status::Ok();
}

// Changes a stored record: check the client's sequence, merge the request into a copy, settle
// specials and applications, compute, then store. Only after that are names and copies in other
// records brought into line.
Status Answerer::Mod(const std::string& kind, std::string& body) {
    WriteContext ctx(store_, kind);
    const qbxml::Element* aggDef = def_.Child(kind + "Mod");
    pugi::xml_node agg = request_.child((kind + "Mod").c_str());
    if (!aggDef || !agg) return status::MissingElement(kind + "Mod");
    if (auto s = ctx.CheckValues(*aggDef, agg)) return *s;
    const char* keyName = ctx.isTxn() ? "TxnID" : "ListID";
    const std::string id = Value(agg.child(keyName));
    RecordRow* stored = ctx.Row(id);
    if (!stored || stored->kind != kind) return status::ObjectNotFound(id);
    const std::string given = Value(agg.child("EditSequence"));
    // The client must send the sequence it last read. If the record has changed since, the
    // sequences differ and the request is refused instead of overwriting the other change.
    if (given != stored->editSequence) return status::EditSequenceOutOfDate(given);

    // Real copies are needed: the context's row and node are overwritten further down, while the
    // old name, date and applications are still compared afterwards.
    const RecordRow before = *stored;
    const XmlNode original = *ctx.Node(id);
    XmlNode rec = original;
    // Clearing comes before ApplyMod, so it removes the old lines and not those the same request
    // brings.
    for (const char* clear : {"ClearExpenseLines", "ClearItemLines", "ClearItemsInGroup"}) {
        if (!ParseBool(agg.child_value(clear)).value_or(false)) continue;
        if (std::string(clear) == "ClearExpenseLines") RemoveChildren(rec, "ExpenseLineRet");
        // Item lines stand both alone and in groups, and clearing them takes both.
        if (std::string(clear) == "ClearItemLines") {
            RemoveChildren(rec, "ItemLineRet");
            RemoveChildren(rec, "ItemGroupLineRet");
        }
        if (std::string(clear) == "ClearItemsInGroup") RemoveChildren(rec, "ItemGroupLine");
    }
    ctx.MarkKept(id);
    if (auto s = ctx.ApplyMod(*aggDef, agg, *ctx.retDef(), rec)) return *s;
    if (auto s = Specials(ctx, *aggDef, agg, rec, false, &original)) return *s;
    if (In(kind,
           {"ReceivePayment", "BillPaymentCheck", "BillPaymentCreditCard", "ARRefundCreditCard"})) {
        if (auto s = Applications(ctx, agg, rec, false, &original)) return *s;
    }
    if (auto s = ComputeRecord(ctx, kind, rec)) return *s;

    // Starting from the old row keeps what a modification does not touch, such as the creation
    // time.
    RecordRow row = before;
    row.editSequence = ctx.NewEditSequence(before.editSequence);
    row.timeModified = ctx.NowStored();
    // The stamps are set in the tree before rendering, so that the stored text and the row's
    // columns agree.
    rec.Set("TimeModified", ctx.NowAnswered());
    rec.Set("EditSequence", row.editSequence);
    RenderRow(ctx, kind, rec, row);
    if (!ctx.isTxn()) {
        if (auto s = CheckName(ctx, row)) return *s;
        if (row.parentId == row.id) {
            return status::ModifyFailed(kind, row.name, false,
                                        "An entry cannot be its own parent.");
        }
        // A parent below the entry itself would make a loop.
        for (std::string p = row.parentId; !p.empty();) {
            RecordRow* parent = ctx.Row(p);
            if (!parent) break;
            if (parent->id == row.id) {
                return status::ModifyFailed(kind, row.name, false,
                                            "An entry cannot be moved below its own sub-entry.");
            }
            p = parent->parentId;
        }
    }
    // The context's copies are replaced along with the stored row, so that the steps below see the
    // new state whichever way they read it.
    store_.UpdateRecord(row);
    *ctx.Row(id) = row;
    *ctx.Node(id) = rec;
    // An unchanged name spares the search through all records, and an empty old name has no
    // references to replace.
    if (!ctx.isTxn() && before.name != row.name && !before.name.empty()) {
        Rename(ctx, before, row);
    }
    if (In(kind, {"ReceivePayment", "SalesReceipt"})) {
        bool waiting = store_.FindRecord("ReceivePaymentToDeposit", id).has_value();
        // A payment still waiting, or in no deposit, has its waiting row made again, since amount,
        // date or account may have changed. If it no longer goes to undeposited funds, it is
        // merely removed. A deposited payment must not return to the list.
        if (waiting || !IsDeposited(ctx, id)) {
            RemoveUndeposited(ctx, id);
            AddUndeposited(ctx, kind, rec, row.timeCreated);
        }
    }
    if (auto s = ctx.SaveChanged()) return *s;
    // Linked transactions copy date and number alone, so other changes need no refresh. This
    // follows SaveChanged because RefreshLinkCopies reads from the store.
    if (ctx.isTxn() && (original.Get("TxnDate") != rec.Get("TxnDate") ||
                        original.Get("RefNumber") != rec.Get("RefNumber"))) {
        RefreshLinkCopies(ctx, id, rec);
    }
    body = AnsweredRecord(row.xml, request_);
    return status::Ok();
}

// Deletes a list entry, but only one that nothing depends on. Unlike a transaction, an entry is
// not unlinked from other records; its use there is a reason to refuse.
Status Answerer::ListDel(std::string& body) {
    const std::string kind = Value(request_.child("ListDelType"));
    const std::string id = Value(request_.child("ListID"));
    WriteContext ctx(store_, kind);
    if (auto s = ctx.CheckValues(def_, request_)) return *s;
    auto row = store_.FindRecord(kind, id);
    if (!row) return status::ObjectNotFound(id);
    if (!store_.FindChildren(id).empty()) {
        return status::ModifyFailed(kind, row->name, true,
                                    "It has sub-entries; delete or move them first.");
    }
    // Searches the stored text of all records for the id, which finds references at any depth. The
    // entry's own text contains it too and is skipped by its row number.
    for (const auto& r : store_.FindContaining("<ListID>" + id + "</ListID>")) {
        if (r.seq == row->seq) continue;
        return status::ModifyFailed(
            kind, row->name, true,
            "It is used by " + r.kind + " \"" +
                (r.name.empty() ? (r.refNumber.empty() ? r.id : r.refNumber) : r.name) +
                "\" and cannot be deleted.");
    }
    // A note of the deletion is kept apart from the records. The row found above is a copy, so its
    // name and times can still be read after the delete.
    DeletedRow d;
    d.kind = kind;
    d.isTxn = false;
    d.id = id;
    d.name = row->name;
    d.timeCreated = row->timeCreated;
    d.timeDeleted = ctx.NowStored();
    store_.DeleteRecord(row->seq);
    store_.InsertDeleted(d);
    // The element is a mere container for building the answer; its children are rendered one by
    // one, as WriteResponse writes the enclosing element.
    XmlNode n("ListDelRs");
    n.Add("ListDelType", kind);
    n.Add("ListID", id);
    n.Add("TimeDeleted", ctx.NowAnswered());
    n.Add("FullName", row->name);
    for (const auto& c : n.children) body += RenderPlain(c);
    body += "\n";
    return status::Ok();
}

// Deletes a transaction after taking its traces out of others. Links, applications and deposit
// lines elsewhere go first, then the record, and payments held by a deleted deposit go back to
// waiting.
Status Answerer::TxnDel(std::string& body) {
    const std::string kind = Value(request_.child("TxnDelType"));
    const std::string id = Value(request_.child("TxnID"));
    WriteContext ctx(store_, kind);
    if (auto s = ctx.CheckValues(def_, request_)) return *s;
    auto row = store_.FindRecord(kind, id);
    if (!row) return status::ObjectNotFound(id);
    // A separate tree is parsed for this record. It keeps naming the linked transactions and
    // deposited payments while the others are being changed.
    XmlNode rec = ParseRecordXml(row->xml);
    UnlinkEverywhere(ctx, id, rec);
    if (In(kind, {"ReceivePayment", "SalesReceipt"})) RemoveUndeposited(ctx, id);
    store_.DeleteRecord(row->seq);
    // The payments themselves still exist and can be deposited again. Lines without a TxnID were
    // no payments and have nothing to return.
    if (kind == "Deposit") {
        for (const auto& c : rec.children) {
            if (c.name != "DepositLineRet" || c.Get("TxnID").empty()) continue;
            RecordRow* payment = ctx.Row(c.Get("TxnID"));
            if (payment)
                AddUndeposited(ctx, payment->kind, *ctx.Node(payment->id), payment->timeCreated);
        }
    }
    if (auto s = ctx.SaveChanged()) return *s;
    DeletedRow d;
    d.kind = kind;
    d.isTxn = true;
    d.id = id;
    // Transactions have no name, so the number takes its place in the note of the deletion.
    d.name = row->refNumber;
    d.timeCreated = row->timeCreated;
    d.timeDeleted = ctx.NowStored();
    store_.InsertDeleted(d);
    XmlNode n("TxnDelRs");
    n.Add("TxnDelType", kind);
    n.Add("TxnID", id);
    n.Add("TimeDeleted", ctx.NowAnswered());
    n.Add("RefNumber", row->refNumber);
    for (const auto& c : n.children) body += RenderPlain(c);
    body += "\n";
    return status::Ok();
}

// Sets or removes one data extension value on a list entry, a transaction or a transaction's line.
// It finds the definition, then the holder, checks the value against the defined type and stores
// the record without the usual new stamps.
Status Answerer::DataExt(const std::string& mode, std::string& body) {
    const std::string aggName = "DataExt" + mode;
    pugi::xml_node agg = request_.child(aggName.c_str());
    const qbxml::Element* aggDef = def_.Child(aggName);
    if (!agg || !aggDef) return status::MissingElement(aggName);
    WriteContext ctx(store_, "DataExt");
    if (auto s = ctx.CheckValues(*aggDef, agg)) return *s;
    std::string owner = Value(agg.child("OwnerID"));
    // A request without an owner means the public fields, whose owner is "0".
    if (owner.empty()) owner = "0";
    const std::string name = Value(agg.child("DataExtName"));
    if (agg.child("OtherDataExtType")) return status::NotAvailable(name_);

    // The definition of the field.
    StoreStatement st(store_.handle(),
                      "SELECT xml FROM records WHERE kind='DataExtDef' AND subtype = ? COLLATE "
                      "NOCASE AND name = ? COLLATE NOCASE LIMIT 1");
    st.Bind(1, owner);
    st.Bind(2, name);
    if (!st.Step()) return status::ObjectNotFound(name);
    const std::string defXml(st.Text(0));
    const std::string type = ChildText(defXml, "DataExtType");
    // Name and owner are matched without regard to case, but stored as the definition spells them,
    // so a value sent for "color" is kept under "Color" if that is the defined name.
    const std::string definedName = ChildText(defXml, "DataExtName");
    const std::string definedOwner = ChildText(defXml, "OwnerID");

    // The record (or line) that holds the value.
    std::string targetId;
    if (pugi::xml_node ref = agg.child("ListObjRef")) {
        std::string listType = Value(agg.child("ListDataExtType"));
        XmlNode resolved;
        std::string refName = listType == "Item" ? "ItemRef" : listType + "Ref";
        if (auto s = ctx.Resolve(refName, Value(ref.child("ListID")), Value(ref.child("FullName")),
                                 resolved, listType)) {
            return *s;
        }
        targetId = resolved.Get("ListID");
    } else {
        targetId = Value(agg.child("TxnID"));
        RecordRow* row = ctx.Row(targetId);
        // The id alone is not enough: the transaction must also be of the kind that the request
        // names.
        if (!row || row->kind != Value(agg.child("TxnDataExtType"))) {
            return status::ObjectNotFound(targetId);
        }
    }
    RecordRow* row = ctx.Row(targetId);
    if (!row) return status::ObjectNotFound(targetId);
    // Works on a copy of the record. `holder` points either at the whole copy or at the one line
    // the value belongs to.
    XmlNode rec = *ctx.Node(targetId);
    XmlNode* holder = &rec;
    std::string lineId = Value(agg.child("TxnLineID"));
    if (!lineId.empty()) {
        holder = nullptr;
        // Searches depth first, so lines inside groups are found as well. Elements without
        // children cannot be lines and are passed over.
        std::function<XmlNode*(XmlNode&)> find = [&](XmlNode& n) -> XmlNode* {
            for (auto& c : n.children) {
                if (c.leaf) continue;
                if (c.Get("TxnLineID") == lineId) return &c;
                if (XmlNode* inner = find(c)) return inner;
            }
            return nullptr;
        };
        holder = find(rec);
        if (!holder) return status::ObjectNotFound(lineId);
    }
    XmlNode* existing = nullptr;
    for (auto& c : holder->children) {
        if (c.name == "DataExtRet" && EqualsNoCase(c.Get("DataExtName"), name) &&
            EqualsNoCase(c.Get("OwnerID").empty() ? "0" : c.Get("OwnerID"), owner)) {
            existing = &c;
        }
    }
    XmlNode answer("DataExtRet");
    if (mode == "Del") {
        if (!existing) return status::ObjectNotFound(name);
        // The erase needs an iterator, so the pointer is turned into an index by its distance from
        // the start of the child vector.
        holder->children.erase(holder->children.begin() + (existing - holder->children.data()));
    } else {
        std::string value = agg.child_value("DataExtValue");
        // The length is counted in bytes of the string, not in characters; exactly 255 or 1024
        // still fits.
        if ((type == "STR255TYPE" && value.size() > 255) ||
            (type == "STR1024TYPE" && value.size() > 1024)) {
            return status::StringTooLong(value, "DataExtValue");
        }
        if (type == "DATETYPE") {
            // The date is stored in the form ToIsoDate gives, whatever accepted spelling the
            // request used.
            auto d = com::OleDate::ParseIso(Trim(value));
            if (!d) return status::BadDate(value, "DataExtValue");
            value = d->ToIsoDate();
        } else if (type == "INTTYPE" || type == "AMTTYPE" || type == "PRICETYPE" ||
                   type == "QUANTYPE" || type == "PERCENTTYPE") {
            auto number = ParseNumber(value);
            // An integer field needs more than a readable number: 12.5 is refused there but
            // accepted for a quantity.
            if (!number || (type == "INTTYPE" && !ParseInt(value))) {
                return status::SaveFailed("DataExt", "",
                                          "\"" + value +
                                              "\" is not a number of the data "
                                              "extension \"" +
                                              definedName + "\".");
            }
            // Numbers are stored in one form for their type: 12.5 becomes 12.50 as an amount and
            // stays 12.5 as a quantity. The tests above make sure that there is a number to read.
            value = type == "INTTYPE"   ? std::to_string(*ParseInt(value))
                    : type == "AMTTYPE" ? FormatCents(*ToCents(value))
                                        : FormatNumber(*number, 0, 5);
        }
        // Only an addition minds an existing value. A modification replaces it, or creates it if
        // there is none.
        if (existing && mode == "Add") {
            return status::SaveFailed("DataExt", "",
                                      "The object already has a value for the data extension "
                                      "\"" +
                                          definedName + "\".");
        }
        if (!existing) {
            holder->children.emplace_back("DataExtRet");
            // The pointer is taken after the insertion, since growing the vector can move its
            // elements.
            existing = &holder->children.back();
        }
        // All four parts are written again, so an existing value also takes over the definition's
        // present spelling and type.
        existing->children.clear();
        existing->Add("OwnerID", definedOwner);
        existing->Add("DataExtName", definedName);
        existing->Add("DataExtType", type);
        existing->Add("DataExtValue", value);
        answer = *existing;
        // An empty value is still answered with its element, which is put in directly for that
        // purpose.
        if (value.empty()) {
            XmlNode v;
            v.name = "DataExtValue";
            answer.children.push_back(v);
        }
    }
    // The value belongs to the record but is no change of it: TimeModified and
    // EditSequence stay, so writers that just stored the record keep a valid sequence.
    RecordRow updated = *row;
    RenderRow(ctx, row->kind, rec, updated);
    updated.timeModified = row->timeModified;
    updated.editSequence = row->editSequence;
    store_.UpdateRecord(updated);
    if (mode == "Del") {
        // A deletion is answered with a description of what was removed, naming the object the way
        // the request did: by list reference, or by transaction and line.
        XmlNode del("DataExtDelRet");
        del.Add("OwnerID", definedOwner);
        del.Add("DataExtName", definedName);
        for (const char* f : {"ListDataExtType", "TxnDataExtType"}) {
            if (agg.child(f)) del.Add(f, Value(agg.child(f)));
        }
        if (agg.child("ListObjRef")) del.Ref("ListObjRef", row->id, row->name);
        if (agg.child("TxnID")) del.Add("TxnID", targetId);
        if (!lineId.empty()) del.Add("TxnLineID", lineId);
        del.Add("TimeDeleted", ctx.NowAnswered());
        const qbxml::Element* rs = qbxml::Response(ctx.edition(), "DataExtDelRs");
        // With a definition the answer is rendered by it; if the edition has none, the elements
        // are written in the order they were added.
        const qbxml::Element* ddef = rs ? rs->Child("DataExtDelRet") : nullptr;
        body = (ddef ? RenderRecord(del, *ddef) : RenderPlain(del)) + "\n";
    } else {
        body = RenderPlain(answer) + "\n";
    }
    return status::Ok();
}

}  // namespace

WriteProcessor::WriteProcessor(CompanyStore& store) : store_(store) {}

// The data extension's Add and Mod requests fall under the two endings, so only the three
// deletions have to be named.
bool WriteProcessor::Handles(std::string_view requestName) {
    return EndsWith(requestName, "AddRq") || EndsWith(requestName, "ModRq") ||
           requestName == "ListDelRq" || requestName == "TxnDelRq" || requestName == "DataExtDelRq";
}

// Writes one response element for a request it can answer and returns the same status. A name that
// neither edition knows is raised as an error instead, with nothing written to `out`.
Status WriteProcessor::Answer(const pugi::xml_node& request, std::string& out) {
    const std::string name = request.name();
    // "InvoiceAddRq" is answered as "InvoiceAddRs": the last two characters are exchanged.
    const std::string rsName = name.substr(0, name.size() - 2) + "Rs";
    const qbxml::Edition edition = store_.info().edition;
    const qbxml::Edition other =
        edition == qbxml::Edition::US ? qbxml::Edition::Canada : qbxml::Edition::US;
    const qbxml::Element* def = qbxml::Request(edition, name);
    if (!def) {
        // A request known to the other edition is valid in itself, so it gets an ordinary answer
        // saying that it is not available here.
        if (qbxml::Request(other, name)) {
            Status s = status::NotAvailable(name);
            WriteResponse(out, rsName, request, s, "");
            return s;
        }
        RaiseSdkError(sdk::kParseError,
                      "QuickBooks found an error when parsing the provided XML text stream: \"" +
                          name + "\" is not a request.");
    }
    // Checked before the transaction begins, so an invalid request never opens one.
    if (auto missing = ValidateRequest(*def, request)) {
        WriteResponse(out, rsName, request, *missing, "");
        return *missing;
    }
    // Every write runs alone: a failure undoes all it had changed.
    CompanyStore::Transaction tx(store_, true);
    std::string body;
    Answerer answerer(store_, request, *def);
    Status st = answerer.Run(body);
    // Returning without Commit is what undoes the handler's changes. The body is dropped too,
    // since it may have been filled in part.
    if (st.IsError()) {
        WriteResponse(out, rsName, request, st, "");
        return st;
    }
    // Success is written only after the commit, so a client is not told of a change that was not
    // stored.
    tx.Commit();
    WriteResponse(out, rsName, request, st, body);
    return st;
}

}  // namespace corvalin::company
