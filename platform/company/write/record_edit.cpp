// Turning request aggregates into stored records: value checks, references, new ids and
// lines, modifications merged into the stored record.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "platform/com/text.h"
#include "platform/company/kind_catalog.h"
#include "platform/company/request_validator.h"
#include "platform/company/store/record_xml.h"
#include "platform/company/write/write_support.h"
#include "platform/xml/encoding.h"

namespace corvalin::company {

namespace {

using text::Trim;

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool IsIdElement(std::string_view name) {
    // ListID is matched only as a whole name, while the TxnID test takes any name with that
    // ending, such as "LinkToTxnID".
    return name == "ListID" || name == "TxnID" || name == "TxnLineID" || EndsWith(name, "TxnID") ||
           name == "CreditTxnID" || name == "PaymentTxnLineID";
}

std::vector<std::string> Existing(qbxml::Edition edition, std::vector<std::string> kinds) {
    // Keeps the given order and drops the kinds this edition has no stored form for, so a
    // reference is not looked up among kinds that cannot exist in the company.
    std::vector<std::string> out;
    for (auto& k : kinds) {
        if (qbxml::Record(edition, k + "Ret")) out.push_back(std::move(k));
    }
    return out;
}

bool IsItemKind(std::string_view kind) {
    const auto& items = ItemKinds();
    return std::find(items.begin(), items.end(), kind) != items.end();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Numbers

std::optional<int64_t> ToCents(std::string_view text) {
    // The bound keeps the cents within 9e15, just below 2^53, where a double still holds each
    // whole number exactly. Text that is no number, infinity and larger amounts give no value;
    // "12.34" gives 1234.
    auto v = ParseNumber(text);
    if (!v || !std::isfinite(*v) || std::fabs(*v) > 9.0e13) return std::nullopt;
    return int64_t(std::llround(*v * 100.0));
}

std::string FormatCents(int64_t cents) {
    char buf[40];
    // The magnitude as unsigned: the smallest integer has no positive counterpart.
    const uint64_t a = cents < 0 ? 0 - uint64_t(cents) : uint64_t(cents);
    // The sign is printed apart from the magnitude, because whole units alone would lose it: -5
    // has 0 units and 05 cents and must read "-0.05".
    snprintf(buf, sizeof buf, "%s%llu.%02llu", cents < 0 ? "-" : "", (unsigned long long)(a / 100),
             (unsigned long long)(a % 100));
    return buf;
}

int64_t RoundCents(double cents) {
    // Rounding a NaN or a value too large for the integer type has no defined result, so both are
    // caught first. NaN becomes the positive limit, and other values beyond the range the limit of
    // their own sign.
    if (std::isnan(cents)) return kCentsBeyondRange;
    if (std::fabs(cents) >= double(kCentsBeyondRange)) {
        return cents < 0 ? -kCentsBeyondRange : kCentsBeyondRange;
    }
    return int64_t(std::llround(cents));
}

int64_t AddCents(int64_t sum, int64_t amount) {
    // The sum sticks at the limit instead of running past it. The clamp comes after the addition,
    // so both inputs must already be small enough for their plain sum to fit in 64 bits.
    return std::clamp(sum + amount, -kCentsBeyondRange, kCentsBeyondRange);
}

std::string FormatNumber(double value, int minDecimals, int maxDecimals) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.*f", maxDecimals, value);
    std::string s = buf;
    size_t point = s.find('.');
    if (point == std::string::npos) return s;
    // Trailing zeros are cut down to the minimum number of decimals. With 2 and 5, 2.5 prints as
    // "2.50000" and is kept as "2.50"; with 0 and 5, 3 goes from "3.00000" to "3." and then loses
    // its point.
    size_t keep = s.size();
    while (keep > point + 1 + size_t(minDecimals) && s[keep - 1] == '0') --keep;
    if (keep == point + 1) --keep;  // no decimals left: no point either
    s.resize(keep);
    // A tiny negative value rounds to zero but keeps its sign: -0.000001 with 0 and 5 decimals
    // prints "-0.00000" and is trimmed to "-0".
    if (s == "-0") s = "0";
    return s;
}

double NumberOf(std::string_view text) {
    // Unreadable text counts as zero, so a caller that must tell the two apart has to use
    // ParseNumber itself.
    return ParseNumber(text).value_or(0.0);
}

int64_t UnixSeconds(com::OleDate d) {
    // 25569 is the OLE day number of 1970-01-01, so the result counts seconds from there. New ids
    // and edit sequences are built on it.
    return int64_t(std::llround((d.value() - 25569.0) * 86400.0));
}

// ---------------------------------------------------------------------------------------
// References

bool IsReferenceDef(const qbxml::Element& def) {
    // A reference is known by its shape as well as its name: an aggregate ending in "Ref" with no
    // children other than ListID and FullName. One with any further child is treated as an
    // ordinary aggregate, and its fields are copied one by one.
    if (!def.aggregate || def.children.empty() || !EndsWith(def.name, "Ref")) return false;
    for (const auto& c : def.children) {
        if (c.name != "ListID" && c.name != "FullName") return false;
    }
    return true;
}

std::vector<std::string> ReferenceKinds(qbxml::Edition edition, std::string_view refName,
                                        std::string_view ownerKind) {
    std::string name(refName);
    auto has = [&](std::string_view suffix) { return EndsWith(name, suffix); };
    if (name == "ParentRef") {
        // A parent is normally of the owner's own kind, but an item may stand under an item of
        // another kind, so the whole item family is searched.
        if (IsItemKind(ownerKind)) return Existing(edition, ItemKinds());
        return {std::string(ownerKind)};
    }
    // The suffix tests catch the many names for one target, such as "ARAccountRef" and
    // "DepositToAccountRef". The order of these tests matters, since the first match decides.
    if (has("AccountRef")) return {"Account"};
    if (name == "ItemRef") return Existing(edition, ItemKinds());
    if (has("ItemSalesTaxRef") || name == "ItemPurchaseTaxRef") {
        return Existing(edition, {"ItemSalesTax", "ItemSalesTaxGroup"});
    }
    if (has("TaxCodeRef") || has("TaxCodeForSaleRef") || has("TaxCodeForPurchaseRef")) {
        return Existing(edition, {"SalesTaxCode", "TaxCode"});
    }
    if (name == "TermsRef") return Existing(edition, {"StandardTerms", "DateDrivenTerms"});
    if (name == "EntityRef" || name == "PayeeEntityRef" || name == "ShipToEntityRef" ||
        name == "SalesRepEntityRef" || name == "OwnerRef") {
        return Existing(edition, EntityKinds());
    }
    if (name == "SupervisorRef" || name == "EmployeeRef") return {"Employee"};
    if (has("VendorRef") || has("AgencyRef")) return {"Vendor"};
    if (has("ClassRef")) return {"Class"};
    if (has("PaymentMethodRef")) return {"PaymentMethod"};
    if (has("ShipMethodRef")) return {"ShipMethod"};
    if (has("CurrencyRef")) return {"Currency"};
    if (has("UOMSetRef") || name == "UnitOfMeasureSetRef") return {"UnitOfMeasureSet"};
    if (name == "ParentSiteRef" || (has("InventorySiteRef"))) return {"InventorySite"};
    // Otherwise the element names the kind: "CustomerTypeRef" -> CustomerType.
    std::string base = name.substr(0, name.size() - 3);
    // A prefix is taken off only when the rest names a kind of this edition. That is why "Pref"
    // may stand before "Preferred": for a name starting with "Preferred" it leaves a rest starting
    // with "erred", which is no kind, and the loop goes on to the longer prefix.
    for (const char* prefix : {"Default", "Override", "Pref", "Preferred"}) {
        if (StartsWith(base, prefix) &&
            qbxml::Record(edition, base.substr(strlen(prefix)) + "Ret")) {
            base = base.substr(strlen(prefix));
            break;
        }
    }
    if (qbxml::Record(edition, base + "Ret")) return {base};
    // No kinds means the target is unknown. Resolve then accepts a record of any kind by its id,
    // but finds nothing by name.
    return {};
}

const qbxml::Element* RetChildFor(const qbxml::Element& retDef, std::string_view requestName) {
    std::string name(requestName);
    // An exact name wins. Otherwise "InvoiceLineAdd" is cut to "InvoiceLine" and tried first as
    // "InvoiceLineRet", then as it stands; last comes the full request name with "Ret" added. Null
    // tells Build and ApplyMod that the element has no place in the stored record.
    if (const qbxml::Element* d = retDef.Child(name)) return d;
    for (const char* suffix : {"Add", "Mod"}) {
        if (EndsWith(name, suffix)) {
            std::string stem = name.substr(0, name.size() - 3);
            if (const qbxml::Element* d = retDef.Child(stem + "Ret")) return d;
            if (const qbxml::Element* d = retDef.Child(stem)) return d;
        }
    }
    if (const qbxml::Element* d = retDef.Child(name + "Ret")) return d;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// XmlNode helpers

void RemoveChildren(XmlNode& node, std::string_view name) {
    // Takes out direct children only; the same name deeper in the tree stays. Pointers to children
    // of this node must not be used afterwards, since the remaining ones move up.
    node.children.erase(std::remove_if(node.children.begin(), node.children.end(),
                                       [&](const XmlNode& c) { return c.name == name; }),
                        node.children.end());
}

std::vector<XmlNode*> ChildrenNamed(XmlNode& node, std::string_view name) {
    // The pointers lead into the node's own vector and hold only until a child is added or
    // removed.
    std::vector<XmlNode*> out;
    for (auto& c : node.children) {
        if (c.name == name) out.push_back(&c);
    }
    return out;
}

std::string RefId(const XmlNode& node, std::string_view refName) {
    const XmlNode* r = node.Find(std::string(refName));
    return r ? r->Get("ListID") : std::string();
}

std::string RefName(const XmlNode& node, std::string_view refName) {
    const XmlNode* r = node.Find(std::string(refName));
    return r ? r->Get("FullName") : std::string();
}

void SetRef(XmlNode& node, const std::string& refName, const std::string& id,
            const std::string& fullName) {
    // The old reference goes first, so the node does not end up with two of the same name.
    RemoveChildren(node, refName);
    node.Ref(refName, id, fullName);
}

// ---------------------------------------------------------------------------------------
// WriteContext

WriteContext::WriteContext(CompanyStore& store, std::string kind)
    : store_(store), info_(store.info()), kind_(std::move(kind)), now_(store.Now()) {
    // The first element of the stored form tells a transaction from a list entry. The clock was
    // read once, in the initialiser above, so the ids and edit sequences made in this context
    // share one moment.
    retDef_ = qbxml::Record(info_.edition, kind_ + "Ret");
    isTxn_ = retDef_ && !retDef_->children.empty() && retDef_->children.front().name == "TxnID";
}

const qbxml::Element* WriteContext::DefOf(std::string_view kind) const {
    return qbxml::Record(info_.edition, std::string(kind) + "Ret");
}

std::string WriteContext::NewListId() {
    char buf[40];
    // The counter is added to 0x80000000, so the first part has eight hex digits from the start:
    // counter 1 at second 1735689600 gives "80000001-1735689600". The seconds are padded to ten
    // digits.
    snprintf(buf, sizeof buf, "%08llX-%010lld",
             (unsigned long long)(0x80000000ull + uint64_t(store_.NextCounter("ListID"))),
             (long long)UnixSeconds(now_));
    return buf;
}

std::string WriteContext::NewTxnId() {
    char buf[40];
    // Unlike a list id, the counter is neither offset nor padded: counter 26 at second 1735689600
    // gives "1A-1735689600".
    snprintf(buf, sizeof buf, "%llX-%010lld", (unsigned long long)store_.NextCounter("TxnID"),
             (long long)UnixSeconds(now_));
    return buf;
}

std::string WriteContext::NewLineId() {
    // Lines draw on the same counter as transactions, so a line and a transaction do not get the
    // same number.
    return NewTxnId();
}

std::string WriteContext::NewTxnNumber() {
    return std::to_string(store_.NextCounter("TxnNumber"));
}

std::string WriteContext::NewEditSequence(std::string_view previous) {
    // The clock's second is used unless the old sequence has already reached it; then it is the
    // old one plus one, so two changes in the same second still differ. A previous value that is
    // no number is ignored.
    int64_t seq = UnixSeconds(now_);
    if (auto old = ParseInt(previous)) seq = std::max<int64_t>(seq, int64_t(*old) + 1);
    return std::to_string(seq);
}

RecordRow* WriteContext::Row(const std::string& id) {
    // Records are loaded once per context and then shared, so edits by one step are seen by the
    // next. Each entry is held by a unique_ptr, so the pointers handed out stay good while the map
    // grows. An id that is not found is not remembered and is looked up again next time.
    auto it = byId_.find(id);
    if (it == byId_.end()) {
        auto row = store_.FindById(id);
        if (!row) return nullptr;
        auto c = std::make_unique<Cached>();
        // Parsed before the row is moved from.
        c->node = ParseRecordXml(row->xml);
        c->row = std::move(*row);
        it = byId_.emplace(id, std::move(c)).first;
    }
    return &it->second->row;
}

XmlNode* WriteContext::Node(const std::string& id) {
    // Row loads the entry, so the lookup below finds it. Edits to the returned tree stay in memory
    // until MarkChanged names the id and SaveChanged runs.
    if (!Row(id)) return nullptr;
    return &byId_[id]->node;
}

void WriteContext::MarkChanged(const std::string& id) {
    // An id that was never loaded is ignored, and one already marked is not added again, so a
    // record is saved once, in the order of first marking.
    auto it = byId_.find(id);
    if (it == byId_.end() || it->second->changed) return;
    it->second->changed = true;
    changedOrder_.push_back(id);
}

std::optional<Status> WriteContext::SaveChanged() {
    // A status returned midway leaves the records before it already updated in the store and the
    // list of changes as it was; the list is emptied only when the whole loop succeeds.
    for (const auto& id : changedOrder_) {
        Cached& c = *byId_[id];
        RecordRow& row = c.row;
        row.editSequence = NewEditSequence(row.editSequence);
        row.timeModified = NowStored();
        // The tree gets the new time and sequence as well as the row, because RenderRow makes the
        // XML from the tree.
        c.node.Set("TimeModified", NowAnswered());
        c.node.Set("EditSequence", row.editSequence);
        // Must run before RenderRow, which takes the XML, the columns and the summary amount from
        // the tree as it stands then.
        if (auto s = ComputeRecord(*this, row.kind, c.node)) return s;
        RenderRow(*this, row.kind, c.node, row);
        store_.UpdateRecord(row);
        c.changed = false;
    }
    changedOrder_.clear();
    return std::nullopt;
}

std::optional<Status> WriteContext::Resolve(std::string_view refName, std::string_view listId,
                                            std::string_view fullName, XmlNode& out,
                                            std::string_view ownerKind) {
    // The owner matters for ParentRef, whose kind is that of the record it stands in. When no
    // owner is named, the context's own kind is used.
    std::vector<std::string> kinds =
        ReferenceKinds(info_.edition, refName, ownerKind.empty() ? kind_ : ownerKind);
    // This name serves only the error messages: the kind itself when there is just one, a family
    // name such as "Item" or "Terms" when there are several, and otherwise the reference's name
    // without "Ref".
    std::string objectType = kinds.size() == 1 ? kinds.front() : "";
    if (objectType.empty()) {
        if (refName == "ItemRef" || IsItemKind(kinds.empty() ? "" : kinds.front()))
            objectType = "Item";
        else if (refName == "TermsRef")
            objectType = "Terms";
        else if (refName == "EntityRef" || EndsWith(refName, "EntityRef"))
            objectType = "Entity";
        else
            objectType = std::string(refName.substr(0, refName.size() - 3));
    }
    std::string owner = kind_;
    const RecordRow* found = nullptr;
    if (!listId.empty()) {
        // An id decides alone: a full name sent with it is neither used nor compared.
        if (!ValidObjectId(listId)) return status::InvalidId(listId, "ListID");
        const RecordRow* row = Row(std::string(listId));
        // A record that exists but is of a kind this reference cannot point to is answered like
        // one that does not exist.
        if (row &&
            (kinds.empty() || std::find(kinds.begin(), kinds.end(), row->kind) != kinds.end())) {
            found = row;
        }
        if (!found) return status::InvalidReference(objectType, listId, owner);
    } else if (!fullName.empty()) {
        // The kinds are part of the key, because entries of different kinds may share a name:
        // "Account,|Freight" and "Vendor,|Freight" are cached apart. Only the id is kept here; the
        // record itself comes from Row.
        std::string key;
        for (const auto& k : kinds) key += k + ",";
        key += "|" + std::string(fullName);
        auto cached = nameCache_.find(key);
        if (cached != nameCache_.end()) {
            found = Row(cached->second);
        } else {
            std::optional<RecordRow> row;
            if (!kinds.empty()) row = store_.FindByName(kinds, fullName);
            if (row) {
                nameCache_[key] = row->id;
                found = Row(row->id);
            }
        }
        if (!found) return status::InvalidReference(objectType, fullName, owner);
    } else {
        return status::MissingElement(std::string(refName) + "/FullName");
    }
    // The stored id and name go into the result, not the text of the request, so a reference sent
    // with only one of them is saved with both.
    out = XmlNode(std::string(refName));
    out.Add("ListID", found->id);
    out.Add("FullName", found->name);
    return std::nullopt;
}

std::optional<Status> WriteContext::CheckValues(const qbxml::Element& def,
                                                const pugi::xml_node& node) {
    for (pugi::xml_node c : node.children()) {
        // Text and comments are nodes too in pugixml; only elements carry fields.
        if (c.type() != pugi::node_element) continue;
        const qbxml::Element* cdef = def.Child(c.name());
        if (!cdef) continue;  // the validator has refused unknown elements already
        if (cdef->aggregate) {
            if (auto s = CheckValues(*cdef, c)) return s;
            continue;
        }
        std::string_view value = c.child_value();
        // The limit counts characters, not bytes: "é" takes two bytes in UTF-8 but counts as one.
        if (cdef->maxLength > 0 && xml::Utf8CharacterCount(value) > size_t(cdef->maxLength)) {
            return status::StringTooLong(value, cdef->name);
        }
        if (cdef->type == "DATETYPE" || cdef->type == "DATETIMETYPE") {
            if (!com::OleDate::ParseIso(Trim(value))) return status::BadDate(value, cdef->name);
        } else if (cdef->type == "IDTYPE" && IsIdElement(cdef->name)) {
            std::string_view id = Trim(value);
            // An empty id and "-1" pass, because NumberLines later treats both as a request for a
            // new id.
            if (!id.empty() && id != "-1" && !ValidObjectId(id)) {
                return status::InvalidId(id, cdef->name);
            }
        }
    }
    return std::nullopt;
}

std::optional<Status> WriteContext::Leaf(const qbxml::Element& reqDef, const pugi::xml_node& node,
                                         std::string& value) {
    std::string_view raw = node.child_value();
    // Each type is brought to one written form, so equal values are stored as equal text and
    // ApplyMod can compare a sent value with the stored one as strings.
    const std::string& t = reqDef.type;
    if (t == "BOOLTYPE") {
        value = ParseBool(raw).value_or(false) ? "true" : "false";
    } else if (t == "AMTTYPE") {
        // "5" becomes "5.00". Text that ToCents cannot turn into cents is kept as sent, without
        // its outer spaces.
        auto cents = ToCents(raw);
        value = cents ? FormatCents(*cents) : std::string(Trim(raw));
    } else if (t == "PRICETYPE" || t == "PERCENTTYPE") {
        // Prices and percentages keep two to five decimals, so "1.5" becomes "1.50", while
        // quantities below drop all needless ones, so "3.0" becomes "3".
        value = FormatNumber(NumberOf(raw), 2, 5);
    } else if (t == "QUANTYPE" || t == "FLOATTYPE") {
        value = FormatNumber(NumberOf(raw), 0, 5);
    } else if (t == "INTTYPE") {
        value = std::to_string(ParseInt(raw).value_or(0));
    } else if (t == "DATETYPE") {
        auto d = com::OleDate::ParseIso(Trim(raw));
        if (!d) return status::BadDate(raw, reqDef.name);
        value = d->ToIsoDate();
    } else if (t == "DATETIMETYPE") {
        auto d = com::OleDate::ParseIso(Trim(raw));
        if (!d) return status::BadDate(raw, reqDef.name);
        // The stored form carries the company's offset at its end, as the record's own times do.
        value = d->ToIsoDateTime() + info_.utcOffset;
    } else if (t == "ENUMTYPE" || t == "IDTYPE" || t == "GUIDTYPE") {
        value = std::string(Trim(raw));
    } else {
        // Free text keeps its spaces, unlike ids and enumerated values, which are trimmed.
        value = std::string(raw);
    }
    return std::nullopt;
}

std::optional<Status> WriteContext::BuildRef(const qbxml::Element& reqDef,
                                             const pugi::xml_node& node, XmlNode& out) {
    std::string listId(Trim(node.child_value("ListID")));
    std::string fullName(Trim(node.child_value("FullName")));
    return Resolve(reqDef.name, listId, fullName, out);
}

void WriteContext::NumberLines(const qbxml::Element& retDef, XmlNode& node) {
    // A line record has its TxnLineID; a new one gets the company's next id.
    if (retDef.Child("TxnLineID")) {
        // Runs after the line has been filled, so an id taken over from the request or the stored
        // record is seen here and kept. Only an empty one or "-1" is replaced.
        std::string id = node.Get("TxnLineID");
        if (id.empty() || id == "-1") {
            RemoveChildren(node, "TxnLineID");
            node.Add("TxnLineID", NewLineId());
        }
        return;
    }
    // A record kept inside another (a customer's contacts) has an id and times of its own.
    if (!retDef.children.empty() && retDef.children.front().name == "ListID" &&
        retDef.Child("EditSequence")) {
        // An entry that already has its id keeps its times and sequence too. A new one gets all
        // four values together, after any that the request sent have been removed.
        std::string id = node.Get("ListID");
        if (id.empty() || id == "-1") {
            for (const char* n : {"ListID", "TimeCreated", "TimeModified", "EditSequence"}) {
                RemoveChildren(node, n);
            }
            node.Add("ListID", NewListId());
            node.Add("TimeCreated", NowAnswered());
            node.Add("TimeModified", NowAnswered());
            node.Add("EditSequence", NewEditSequence());
        }
    }
}

std::optional<Status> WriteContext::Build(const qbxml::Element& reqDef, const pugi::xml_node& node,
                                          const qbxml::Element& retDef, XmlNode& out) {
    for (pugi::xml_node c : node.children()) {
        if (c.type() != pugi::node_element) continue;
        const qbxml::Element* cdef = reqDef.Child(c.name());
        if (!cdef) continue;
        const qbxml::Element* rdef = RetChildFor(retDef, cdef->name);
        if (!rdef) continue;  // an instruction, not a stored value (the kind reads it)
        if (!cdef->aggregate) {
            std::string value;
            if (auto s = Leaf(*cdef, c, value)) return s;
            // A line marked as new gets no id here; NumberLines adds one when the caller has
            // finished building it.
            if (cdef->name == "TxnLineID" && (value.empty() || value == "-1")) continue;
            XmlNode leaf;
            leaf.name = rdef->name;
            leaf.value = value;
            out.children.push_back(std::move(leaf));
        } else if (IsReferenceDef(*cdef)) {
            // A reference with neither id nor name is left out; passing it on would make Resolve
            // answer that an element is missing.
            if (Trim(c.child_value("ListID")).empty() && Trim(c.child_value("FullName")).empty())
                continue;
            XmlNode ref;
            if (auto s = BuildRef(*cdef, c, ref)) return s;
            // Resolve names the node after the request's element; the stored form may call it
            // something else.
            ref.name = rdef->name;
            out.children.push_back(std::move(ref));
        } else {
            XmlNode child(rdef->name);
            // Aggregates nest, so a line inside a line group is built by the same code one level
            // down, and NumberLines numbers it before the group itself.
            if (auto s = Build(*cdef, c, *rdef, child)) return s;
            NumberLines(*rdef, child);
            out.children.push_back(std::move(child));
        }
    }
    // Since Build runs once per aggregate, this looks at the amount sent with this very line. It
    // comes after the loop because all the line's values must be in place.
    if (node.child("Amount")) WorkOutRate(*this, out);
    return std::nullopt;
}

namespace {

// The id element of a repeated record aggregate ("TxnLineID" of a line), or empty.
std::string LineIdElement(const qbxml::Element& retDef) {
    return retDef.Child("TxnLineID") ? "TxnLineID" : "";
}

XmlNode* FindLine(XmlNode& rec, std::string_view name, const std::string& id) {
    for (auto& c : rec.children) {
        // The name and the id must both match. The pointer leads into the tree passed in and holds
        // only while that tree is unchanged.
        if (c.name == name && c.Get("TxnLineID") == id) return &c;
        // Lines inside a line group are lines of the record too.
        if (!c.leaf && EndsWith(c.name, "GroupRet")) {
            if (XmlNode* inner = FindLine(c, name, id)) return inner;
        }
    }
    return nullptr;
}

}  // namespace

namespace {

// Values that stand in one choice exclude each other (a price or a percentage): the one
// given replaces what the record held of the others. A flag set to false chooses nothing.
void ClearOtherChoices(const qbxml::Element& reqDef, const qbxml::Element& given,
                       const qbxml::Element& retDef, const std::string& value, XmlNode& rec) {
    // Group 0 means the element stands in no choice. Only leaves of the same group and the same
    // outer choices but of another branch are removed; values of the given one's own branch belong
    // with it and stay.
    if (given.orGroup == 0 || (given.type == "BOOLTYPE" && value == "false")) return;
    for (const qbxml::Element& other : reqDef.children) {
        if (other.aggregate || other.orGroup != given.orGroup || other.orBranch == given.orBranch ||
            other.outerChoices != given.outerChoices) {
            continue;
        }
        if (const qbxml::Element* stored = RetChildFor(retDef, other.name)) {
            // A flag the record held is now false (a check given its number is no longer to
            // be printed), not gone.
            const bool heldFlag = other.type == "BOOLTYPE" && rec.Find(stored->name);
            RemoveChildren(rec, stored->name);
            if (heldFlag) rec.Add(stored->name, "false");
        }
    }
}

}  // namespace

namespace {

// The repeated lines of `retDef` a "Clear..." flag of a modification names ("ClearEarnings":
// "Earnings"), or none.
const qbxml::Element* ClearedLines(const qbxml::Element& retDef, const std::string& flag) {
    // What follows the five letters must name a repeated aggregate of the record. "ClearedStatus"
    // leaves "edStatus", which names none, so such an element is handled as an ordinary value.
    if (!flag.starts_with("Clear")) return nullptr;
    const qbxml::Element* lines = retDef.Child(flag.substr(5));
    return lines && lines->aggregate && lines->repeats ? lines : nullptr;
}

}  // namespace

std::optional<Status> WriteContext::ApplyMod(const qbxml::Element& reqDef,
                                             const pugi::xml_node& node,
                                             const qbxml::Element& retDef, XmlNode& rec) {
    // Repeated aggregates are collected first: the request's set replaces the stored one.
    std::map<std::string, std::vector<XmlNode>> replaced;
    std::vector<std::string> replacedOrder;
    std::vector<std::string> requestOrder;  // the name of each repeated aggregate, as sent
    std::set<std::string> cleared;  // repeated values: the request's set replaces the stored one
    auto clearOnce = [&](const std::string& name) {
        // The stored values go when the name first comes up. A second value of the same name in
        // the request is then added beside the first instead of wiping it out.
        if (cleared.insert(name).second) RemoveChildren(rec, name);
    };
    // The record loses children while the request is read, so stored lines and old values are
    // looked up in this untouched copy.
    const XmlNode original = rec;
    for (pugi::xml_node c : node.children()) {
        if (c.type() != pugi::node_element) continue;
        const qbxml::Element* cdef = reqDef.Child(c.name());
        if (!cdef) continue;
        if (cdef->name == "EditSequence" || cdef->name == "ListID" || cdef->name == "TxnID") {
            // Only at the top level, where the definition is the context's own. A ListID inside a
            // nested aggregate is data and goes on below.
            if (&retDef == retDef_) continue;  // the keys of the record itself
        }
        const qbxml::Element* rdef = RetChildFor(retDef, cdef->name);
        if (!rdef) continue;
        if (!cdef->aggregate) {
            std::string value;
            if (auto s = Leaf(*cdef, c, value)) return s;
            // The id has already served to find the stored line, which keeps its own.
            if (cdef->name == "TxnLineID") continue;
            // "ClearEarnings" is an instruction, not a value the record keeps: the stored
            // lines it names go (the request's own, if any, take their place).
            if (const qbxml::Element* lines = ClearedLines(retDef, cdef->name)) {
                if (value == "true") clearOnce(lines->name);
                continue;
            }
            clearOnce(rdef->name);
            // An empty element clears the field: the old value is gone by now and nothing is put
            // in its place, nor are the others of its choice touched.
            if (!std::string_view(c.child_value()).empty()) {
                rec.Add(rdef->name, value);
                // A value sent again as the record holds it chooses nothing new: the others
                // of its choice (a check's flag to print beside its number) are kept.
                if (original.Get(rdef->name) != value) {
                    ClearOtherChoices(reqDef, *cdef, retDef, value, rec);
                }
            }
            continue;
        }
        if (IsReferenceDef(*cdef)) {
            std::string listId(Trim(c.child_value("ListID")));
            std::string fullName(Trim(c.child_value("FullName")));
            clearOnce(rdef->name);
            if (listId.empty() && fullName.empty()) continue;  // cleared
            XmlNode ref;
            if (auto s = Resolve(cdef->name, listId, fullName, ref)) return s;
            ref.name = rdef->name;
            rec.children.push_back(std::move(ref));
            continue;
        }
        if (rdef->repeats) {
            // Stored lines that the request does not mention are dropped, since only the collected
            // ones go back into the record.
            if (!replaced.count(rdef->name)) replacedOrder.push_back(rdef->name);
            std::vector<XmlNode>& list = replaced[rdef->name];
            std::string idName = LineIdElement(*rdef);
            std::string id = idName.empty() ? "" : std::string(Trim(c.child_value("TxnLineID")));
            XmlNode line(rdef->name);
            if (!id.empty() && id != "-1") {
                // FindLine hands out a pointer for changing, so it searches a copy. The stored
                // line is the starting point and only the fields sent are merged into it; an id
                // the record does not hold is refused.
                XmlNode copy = original;
                XmlNode* old = FindLine(copy, rdef->name, id);
                if (!old) return status::ObjectNotFound(id);
                line = *old;
                MarkKept(id);
                if (auto s = ApplyMod(*cdef, c, *rdef, line)) return s;
            } else {
                // Without an id, or with "-1", the line is new: it takes nothing from the stored
                // lines and gets an id of its own.
                if (auto s = Build(*cdef, c, *rdef, line)) return s;
                NumberLines(*rdef, line);
            }
            list.push_back(std::move(line));
            requestOrder.push_back(rdef->name);
            continue;
        }
        // A single aggregate (an address): merged into what is stored.
        XmlNode* existing = rec.Find(rdef->name);
        // A leaf cannot take children, so it is replaced by an empty aggregate. The pointer is
        // taken after the insertion, which may move the children.
        if (!existing || existing->leaf) {
            RemoveChildren(rec, rdef->name);
            rec.children.emplace_back(rdef->name);
            existing = &rec.children.back();
        }
        if (auto s = ApplyMod(*cdef, c, *rdef, *existing)) return s;
        // When the request has cleared the last field of an address, the empty aggregate is not
        // kept.
        if (existing->children.empty()) RemoveChildren(rec, rdef->name);
    }
    // The request's set takes the place of the stored one among the record's children, so
    // lines keep their place beside the line groups a request leaves as they are (a subtotal
    // adds up only what stands above it).
    // Kinds that alternate in one repeated choice (lines and line groups) sent together go
    // in the request's order, at the place of the first of them the record held.
    std::set<std::string> placed;
    // Say the record holds line A, group G and line B, and the request sends B, then A. The first
    // line stood at index 0; removing both leaves G, and the new lines go in at 0 and 1, giving B,
    // A, G. A name the record did not hold is added at the end.
    for (const auto& name : replacedOrder) {
        if (placed.count(name)) continue;
        std::set<std::string> together{name};
        const qbxml::Element* def = retDef.Child(name);
        // Only names the request really sent are joined. If it sent lines but no groups, the
        // stored groups are left out of the set and keep their place.
        if (def && def->orGroup != 0 && def->repeats) {
            for (const qbxml::Element& other : retDef.children) {
                if (other.orGroup == def->orGroup && other.repeats && replaced.count(other.name)) {
                    together.insert(other.name);
                }
            }
        }
        auto at = std::find_if(rec.children.begin(), rec.children.end(),
                               [&](const XmlNode& child) { return together.count(child.name); });
        size_t place = static_cast<size_t>(at - rec.children.begin());
        for (const std::string& each : together) RemoveChildren(rec, each);
        place = std::min(place, rec.children.size());
        if (together.size() == 1) {
            for (auto& line : replaced[name]) {
                rec.children.insert(rec.children.begin() + static_cast<std::ptrdiff_t>(place++),
                                    std::move(line));
            }
        } else {
            std::map<std::string, size_t> next;
            for (const std::string& each : requestOrder) {
                if (!together.count(each)) continue;
                rec.children.insert(rec.children.begin() + static_cast<std::ptrdiff_t>(place++),
                                    std::move(replaced[each][next[each]++]));
            }
        }
        // The joined names are marked as done, because their collected lines have been moved out
        // and a second turn would insert empty ones.
        placed.insert(together.begin(), together.end());
    }
    // A new quantity or rate without an amount: the amount is worked out again. A new amount
    // stands, and the rate follows it. A percentage line without an amount is worked out
    // again whatever it was sent with, since the lines above it may have changed.
    const bool percentageLine = rec.Find("TxnLineID") && rec.Find("RatePercent");
    if (!node.child("Amount") &&
        (node.child("Quantity") || node.child("Rate") || node.child("Cost") ||
         node.child("RatePercent") || percentageLine)) {
        RemoveChildren(rec, "Amount");
    } else if (node.child("Amount")) {
        // When a quantity and an amount are sent together, this branch is taken and the amount
        // stays as given.
        WorkOutRate(*this, rec);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Stored rows

namespace {

// The order decides: the first of these with an id at the top level of the transaction becomes its
// entity. References inside lines are not looked at.
const char* const kEntityRefs[] = {"CustomerRef", "VendorRef", "PayeeEntityRef", "EntityRef"};
// Here too the first one present wins: a transaction with both a receivables account and a deposit
// account is filed under the receivables account.
const char* const kAccountRefs[] = {
    "ARAccountRef",         "APAccountRef", "DepositToAccountRef",    "BankAccountRef",
    "CreditCardAccountRef", "AccountRef",   "TransferFromAccountRef", "RefundFromAccountRef"};

// The summary's amount of a transaction.
int64_t SummaryAmount(const std::string& kind, const XmlNode& n) {
    // A missing or unreadable amount counts as zero.
    auto cents = [&](const char* name) { return ToCents(n.Get(name)).value_or(0); };
    if (kind == "Invoice") return cents("Subtotal") + cents("SalesTaxTotal");
    // The first field with any text wins, even when it says "0.00", so the order of the names
    // matters for a kind that has several of them.
    for (const char* f :
         {"TotalAmount", "AmountDue", "CreditAmount", "DepositTotal", "Amount", "BillableAmount"}) {
        if (!n.Get(f).empty()) return cents(f);
    }
    // Only the debit side is added up, as the credits would cancel it: debits of 60.00 and 40.00
    // give 10000 cents.
    if (kind == "JournalEntry") {
        int64_t sum = 0;
        for (const auto& c : n.children) {
            if (c.name == "JournalDebitLine") sum += ToCents(c.Get("Amount")).value_or(0);
        }
        return sum;
    }
    // The differences keep their signs, so a line up by 50.00 and one down by 20.00 give 3000
    // cents.
    if (kind == "InventoryAdjustment") {
        int64_t sum = 0;
        for (const auto& c : n.children) {
            if (c.name == "InventoryAdjustmentLineRet") {
                sum += ToCents(c.Get("ValueDifference")).value_or(0);
            }
        }
        return sum;
    }
    return 0;
}

// The non-posting account that estimates, sales orders and purchase orders are kept in.
std::string NonPostingAccount(WriteContext& ctx, const std::string& kind) {
    std::string special = kind == "Estimate"        ? "Estimates"
                          : kind == "SalesOrder"    ? "SalesOrders"
                          : kind == "PurchaseOrder" ? "PurchaseOrders"
                                                    : "";
    // Other kinds get no account from here, and FillRowColumns leaves theirs empty.
    if (special.empty()) return {};
    return FindAccount(ctx, "NonPosting", special);
}

}  // namespace

std::string FindAccount(WriteContext& ctx, std::string_view accountType,
                        std::string_view specialType) {
    CompanyStore& store = ctx.store();
    // The special account is found by its element in the stored XML, and an inactive one is
    // accepted. When there is none, the search below falls back to the first active account of the
    // type.
    if (!specialType.empty()) {
        std::string needle =
            "<SpecialAccountType>" + std::string(specialType) + "</SpecialAccountType>";
        StoreStatement st(store.handle(),
                          "SELECT id FROM records WHERE kind='Account' AND subtype=? AND "
                          "instr(xml, ?) > 0 ORDER BY seq LIMIT 1");
        st.Bind(1, accountType);
        st.Bind(2, needle);
        if (st.Step()) return std::string(st.Text(0));
    }
    StoreStatement st(store.handle(),
                      "SELECT id, xml FROM records WHERE kind='Account' AND subtype=? AND "
                      "is_active=1 ORDER BY seq");
    st.Bind(1, accountType);
    std::string first;
    while (st.Step()) {
        std::string id(st.Text(0));
        // Kept in reserve: when each active current asset account is a special one, the loop ends
        // without a choice and this one is returned.
        if (first.empty()) first = id;
        // The undeposited-funds account is a current asset of its own.
        if (specialType.empty() && accountType == "OtherCurrentAsset" &&
            st.Text(1).find("<SpecialAccountType>") != std::string_view::npos) {
            continue;
        }
        return id;
    }
    return specialType.empty() ? first : std::string();
}

void FillRowColumns(WriteContext& ctx, const std::string& kind, const XmlNode& node,
                    RecordRow& row) {
    row.kind = kind;
    const qbxml::Element* def = ctx.DefOf(kind);
    // The first element of the definition decides which columns are filled: transactions get date,
    // number, entity and account, list entries get name and parent.
    bool txn = def && !def->children.empty() && def->children.front().name == "TxnID";
    row.id = node.Get(txn ? "TxnID" : "ListID");
    if (kind == "DataExtDef") {
        row.name = node.Get("DataExtName");
        row.subtype = node.Get("OwnerID");
    } else if (!txn) {
        // The full name comes first because it includes the parents, as in "Parent:Child". Kinds
        // without it use Name, and those with neither use Initial.
        row.name = node.Get("FullName");
        if (row.name.empty()) row.name = node.Get("Name");
        if (row.name.empty()) row.name = node.Get("Initial");
        row.parentId = RefId(node, "ParentRef");
        if (kind == "Account") row.subtype = node.Get("AccountType");
        row.isActive = node.Get("IsActive") != "false";
    } else {
        row.refNumber = node.Get("RefNumber");
        row.txnDate = node.Get("TxnDate");
        if (row.txnDate.empty()) row.txnDate = node.Get("TripEndDate");
        // The last resort is the day of creation: "2024-03-05T10:20:30" gives "2024-03-05". The
        // row's timeCreated must therefore be set before this is called.
        if (row.txnDate.empty()) row.txnDate = row.timeCreated.substr(0, 10);
        row.entityId.clear();
        for (const char* r : kEntityRefs) {
            row.entityId = RefId(node, r);
            if (!row.entityId.empty()) break;
        }
        row.accountId.clear();
        for (const char* r : kAccountRefs) {
            row.accountId = RefId(node, r);
            if (!row.accountId.empty()) break;
        }
        // The accounts of a journal entry stand in its lines, so the first debit line supplies the
        // account, whatever the loop above found.
        if (kind == "JournalEntry") {
            for (const auto& c : node.children) {
                if (c.name == "JournalDebitLine") {
                    row.accountId = RefId(c, "AccountRef");
                    break;
                }
            }
        }
        // Comes last, so an account named by the transaction itself is preferred.
        if (row.accountId.empty()) row.accountId = NonPostingAccount(ctx, kind);
        // Estimates are the only transactions with an active flag.
        row.isActive = node.Get("IsActive") != "false";
    }
}

void RenderRow(WriteContext& ctx, const std::string& kind, XmlNode& node, RecordRow& row) {
    // The columns come first, because the summary below is made from the row's entity, account,
    // date and number.
    FillRowColumns(ctx, kind, node, row);
    const qbxml::Element* def = ctx.DefOf(kind);
    row.xml = def ? RenderRecord(node, *def) : RenderPlain(node);
    // Emptied before the early returns, so a list entry or a kind outside the summary kinds keeps
    // no old summary.
    row.summaryXml.clear();
    if (!def || def->children.empty() || def->children.front().name != "TxnID") return;
    const auto& summaryKinds = SummaryTxnKinds();
    if (std::find(summaryKinds.begin(), summaryKinds.end(), kind) == summaryKinds.end()) return;
    const qbxml::Element* sdef = ctx.DefOf("Transaction");
    if (!sdef) return;
    XmlNode s("TransactionRet");
    // Names are taken from the context's own copy of the record. An id that leads to no record is
    // kept, with an empty name.
    auto refOf = [&](const std::string& id) -> std::pair<std::string, std::string> {
        if (id.empty()) return {};
        if (RecordRow* r = ctx.Row(id)) return {r->id, r->name};
        return {id, ""};
    };
    auto entity = refOf(row.entityId);
    auto account = refOf(row.accountId);
    s.Ref("EntityRef", entity.first, entity.second);
    s.Ref("AccountRef", account.first, account.second);
    s.Add("TxnDate", row.txnDate);
    s.Add("RefNumber", row.refNumber);
    s.Add("Amount", FormatCents(SummaryAmount(kind, node)));
    // The rate is written only together with a currency.
    if (const XmlNode* cur = node.Find("CurrencyRef")) {
        s.Append(*cur);
        s.Add("ExchangeRate", node.Get("ExchangeRate"));
    }
    s.Add("Memo", node.Get("Memo"));
    std::string text = RenderRecord(s, *sdef);
    const std::string open = "<TransactionRet>", close = "</TransactionRet>";
    // Stored without its root element, so a reader has to put one around it before parsing, as
    // StoreTestChanger::ModifyRecord does.
    row.summaryXml = text.substr(open.size(), text.size() - open.size() - close.size());
}

}  // namespace corvalin::company
