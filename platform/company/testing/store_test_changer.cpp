/*
 * Changes stored records by parsing a row's XML into a node tree, setting leaves by path,
 * rendering the tree again and updating the row with the columns derived from it. Touching a
 * record and switching its active flag run through the same modification code, so they get a new
 * time and edit sequence in the same way. Deletion writes an entry to the deleted list before it
 * removes the row. Changes to records and clock open a transaction first and commit last, so an
 * error raised in between leaves before the commit. The times stamped on records come from the
 * store's own clock, which the clock methods move.
 */
#include "platform/company/testing/store_test_changer.h"

#include <cmath>

#include "platform/company/kind_catalog.h"
#include "platform/company/sdk_errors.h"
#include "platform/company/store/company_store.h"
#include "platform/company/store/record_builder.h"
#include "platform/company/store/record_xml.h"

namespace corvalin::company {

namespace {

// Sets the leaf at `path` ("A/B/C"), creating aggregates on the way.
void SetPath(XmlNode& node, const std::string& path, const std::string& value) {
    // Works one segment at a time: "BillAddress/City" finds or adds BillAddress here, then calls
    // itself with "City", which has no slash and becomes the leaf.
    size_t slash = path.find('/');
    if (slash == std::string::npos) {
        XmlNode* leaf = node.Find(path);
        if (leaf) {
            // A path that ends at an aggregate turns it into a leaf and drops its children.
            leaf->leaf = true;
            leaf->children.clear();
            leaf->value = value;
        } else {
            XmlNode n;
            n.name = path;
            n.value = value;
            node.children.push_back(n);
        }
        return;
    }
    std::string head = path.substr(0, slash);
    XmlNode* child = node.Find(head);
    if (!child || child->leaf) {
        node.children.emplace_back(head);
        // Taken after the insertion, since growing the vector may move its elements.
        child = &node.children.back();
    }
    SetPath(*child, path.substr(slash + 1), value);
}

int64_t UnixSeconds(com::OleDate d) {
    // 25569 is the OLE day number of 1970-01-01. A value of 25570.5 gives 1.5 days, or 129600
    // seconds; rounding absorbs the error of the fractional day.
    return int64_t(std::llround((d.value() - 25569.0) * 86400.0));
}

}  // namespace

StoreTestChanger::StoreTestChanger(const std::string& companyPath)
    : store_(CompanyStore::Open(companyPath)) {}

StoreTestChanger::~StoreTestChanger() = default;

std::string StoreTestChanger::ModifyRecord(const std::string& kind, const std::string& id,
                                           const std::string& fieldPath, const std::string& value) {
    CompanyStore::Transaction tx(*store_, true);
    auto row = store_->FindRecord(kind, id);
    if (!row) {
        RaiseSdkError(sdk::kUnexpectedError, "No " + kind + " record has the id \"" + id + "\".");
    }
    const CompanyInfo& info = store_->info();
    // Read once, so the sequence and the modified time share one moment. With a stored sequence of
    // 1000 and a clock still at second 1000, the new sequence is 1001.
    com::OleDate now = store_->Now();
    // EditSequence must change with every modification, even two within one second.
    int64_t seq = std::max<int64_t>(UnixSeconds(now), std::atoll(row->editSequence.c_str()) + 1);
    std::string modified = now.ToIsoDateTime();

    XmlNode node = ParseRecordXml(row->xml);
    // An empty path is how TouchRecord asks for a new time and sequence alone.
    if (!fieldPath.empty()) SetPath(node, fieldPath, value);
    // The XML carries the company's UTC offset after the time; the column and the returned value
    // do not.
    SetPath(node, "TimeModified", modified + info.utcOffset);
    SetPath(node, "EditSequence", std::to_string(seq));
    const qbxml::Element* def = qbxml::Record(info.edition, kind + "Ret");
    std::string xml = def ? RenderRecord(node, *def) : RenderPlain(node);

    std::string name = row->name;
    if (fieldPath == "Name" || fieldPath == "FullName") {
        std::string full = node.Get("FullName");
        name = full.empty() ? node.Get("Name") : full;
        if (fieldPath == "Name" && !full.empty()) {
            // A renamed entry keeps its parent part.
            size_t colon = full.rfind(':');
            name = colon == std::string::npos ? value : full.substr(0, colon + 1) + value;
            // FullName changes after the XML was rendered, so it is rendered again. Setting Name
            // to "New" on "Parent:Old" gives "Parent:New".
            SetPath(node, "FullName", name);
            xml = def ? RenderRecord(node, *def) : RenderPlain(node);
        }
    }
    std::string summary = row->summaryXml;
    if (!summary.empty() &&
        (fieldPath == "Memo" || fieldPath == "RefNumber" || fieldPath == "TxnDate")) {
        // The summary is stored without a root element, so one is put around it for parsing and
        // cut off again below: 16 characters in front, 17 behind.
        XmlNode s = ParseRecordXml("<TransactionRet>" + summary + "</TransactionRet>");
        SetPath(s, fieldPath, value);
        const qbxml::Element* sdef = qbxml::Record(info.edition, "TransactionRet");
        std::string text = sdef ? RenderRecord(s, *sdef) : RenderPlain(s);
        summary = text.substr(16, text.size() - 16 - 17);
    }

    StoreStatement st(store_->handle(),
                      "UPDATE records SET xml=?, parts=?, name=?, ref_number=?, txn_date=?, "
                      "is_active=?, edit_sequence=?, time_modified=?, summary_xml=? "
                      "WHERE kind=? AND id=?");
    st.Bind(1, xml);
    st.Bind(2, int64_t(ComputeParts(xml)));
    st.Bind(3, name);
    // The columns are read back from the edited tree, so they follow whichever field was changed;
    // an empty value is stored as NULL.
    std::string ref = node.Get("RefNumber");
    if (ref.empty())
        st.BindNull(4);
    else
        st.Bind(4, ref);
    std::string date = node.Get("TxnDate");
    if (date.empty())
        st.BindNull(5);
    else
        st.Bind(5, date);
    std::string active = node.Get("IsActive");
    // A record without IsActive, as most transactions are, counts as active.
    st.Bind(6, int64_t(active == "false" ? 0 : 1));
    st.Bind(7, std::to_string(seq));
    st.Bind(8, modified);
    if (summary.empty())
        st.BindNull(9);
    else
        st.Bind(9, summary);
    st.Bind(10, kind);
    st.Bind(11, id);
    st.Step();
    tx.Commit();
    return modified;
}

std::string StoreTestChanger::TouchRecord(const std::string& kind, const std::string& id) {
    return ModifyRecord(kind, id, "", "");
}

std::string StoreTestChanger::SetActive(const std::string& kind, const std::string& id,
                                        bool active) {
    return ModifyRecord(kind, id, "IsActive", active ? "true" : "false");
}

void StoreTestChanger::DeleteRecord(const std::string& kind, const std::string& id) {
    CompanyStore::Transaction tx(*store_, true);
    auto row = store_->FindRecord(kind, id);
    if (!row) {
        RaiseSdkError(sdk::kUnexpectedError, "No " + kind + " record has the id \"" + id + "\".");
    }
    DeletedRow d;
    d.kind = kind;
    d.isTxn = IsTxnKind(store_->info().edition, kind);
    d.id = id;
    // A deleted transaction is listed under its reference number, a list entry under its name.
    d.name = d.isTxn ? row->refNumber : row->name;
    d.timeCreated = row->timeCreated;
    d.timeDeleted = store_->Now().ToIsoDateTime();
    store_->InsertDeleted(d);
    StoreStatement st(store_->handle(), "DELETE FROM records WHERE kind=? AND id=?");
    st.Bind(1, kind);
    st.Bind(2, id);
    st.Step();
    tx.Commit();
}

void StoreTestChanger::MoveClock(double seconds) {
    CompanyStore::Transaction tx(*store_, true);
    // Adds to the present offset, so two moves of 60 seconds make 120.
    store_->SetClockOffsetSeconds(store_->ClockOffsetSeconds() + seconds);
    tx.Commit();
}

void StoreTestChanger::SetClock(com::OleDate now) {
    CompanyStore::Transaction tx(*store_, true);
    store_->SetClockOffsetSeconds(0);
    store_->SetFixedNow(now);
    tx.Commit();
}

void StoreTestChanger::ResetClock() {
    CompanyStore::Transaction tx(*store_, true);
    store_->SetClockOffsetSeconds(0);
    store_->SetFixedNow(std::nullopt);
    tx.Commit();
}

com::OleDate StoreTestChanger::Now() {
    return store_->Now();
}

}  // namespace corvalin::company
