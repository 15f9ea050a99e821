// Every add and modification the definitions offer, sent in its smallest valid form to a
// generated company: each is answered with the stored record, which a query then returns
// unchanged, and a modification of it moves its EditSequence on.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "platform/company/kind_catalog.h"
#include "platform/company/store/company_store.h"
#include "platform/company/store/record_xml.h"
#include "platform/company/write/write_support.h"
#include "tests/company/company_test_support.h"
#include "tests/support/temp_dir.h"

namespace corvalin::company {
namespace {

using corvalin::testing::TempDir;

// Adds that need more than their required elements to make sense here (a transaction to
// pay, components on hand): each has its own test.
const std::set<std::string> kOwnTests = {"ReceivePayment", "BillPaymentCheck",
                                         "BillPaymentCreditCard", "ARRefundCreditCard",
                                         "BuildAssembly"};

// Walks a request's definition and writes the least content it allows, taking names for references
// from the store so that they point at real records. The object remembers whether a line has been
// written, so a new one is needed for each request.
class MinimalRequest {
  public:
    MinimalRequest(CompanyStore& store, std::string kind) : store_(store), kind_(std::move(kind)) {}

    // The required elements of `def`, as XML text.
    std::string Children(const qbxml::Element& def) {
        std::string out;
        std::set<int> groupsDone;
        for (const auto& c : def.children) {
            if (c.notInEdition) continue;
            bool needed = !c.optional && c.orGroup == 0;
            // In a group of alternatives, one optional member makes the whole group optional and
            // nothing is sent. If all are required, the first element of branch 0 is sent and
            // groupsDone keeps out the others: with branches 0 and 1 both required, branch 1 is
            // left out.
            if (c.orGroup != 0) {
                // A choice whose alternatives are all required: the first one.
                bool allRequired = true;
                for (const auto& o : def.children) {
                    if (o.orGroup == c.orGroup && o.optional) allRequired = false;
                }
                needed = allRequired && c.orBranch == 0 && !groupsDone.count(c.orGroup);
                if (needed) groupsDone.insert(c.orGroup);
            }
            // A transaction needs a line to be worth keeping; lists need nothing more.
            if (!needed && c.aggregate && c.repeats && !c.children.empty() &&
                (c.name == "InvoiceLineAdd" || c.name == "ExpenseLineAdd" ||
                 c.name == kind_ + "LineAdd")) {
                // One line is enough for the whole request. If the definition offers an expense
                // line and a later line of the kind's own name, the first is written and the
                // second is skipped.
                needed = !lineSent_;
            }
            if (!needed) continue;
            if (c.aggregate) {
                // A reference is sent by name instead of being filled in child by child, since
                // made-up values would point at no record.
                if (IsReferenceDef(c)) {
                    out += "<" + c.name + "><FullName>" + Escape(RefName(c.name)) +
                           "</FullName></" + c.name + ">";
                } else {
                    // Set before going into the children, so that a line nested in this one does
                    // not add another.
                    if (c.repeats) lineSent_ = true;
                    out += "<" + c.name + ">" + Children(c) + "</" + c.name + ">";
                }
                continue;
            }
            // A fixed value goes before the one made from the type, and it applies to this element
            // name at any depth.
            auto fixed = fixed_.find(c.name);
            std::string value = fixed != fixed_.end() ? fixed->second : LeafValue(c);
            out += "<" + c.name + ">" + Escape(value) + "</" + c.name + ">";
        }
        return out;
    }

    // Values of leaves by name (the keys of a modification).
    void Fix(const std::string& name, const std::string& value) { fixed_[name] = value; }

  private:
    std::string RefName(const std::string& refName) {
        // Tries the kinds the reference may point to, in order, and takes the oldest active record
        // with a name, by seq. The same company therefore gives the same choice each time. If no
        // kind has one, the name sent is "none".
        std::vector<std::string> kinds = ReferenceKinds(store_.info().edition, refName, kind_);
        // These two references are narrowed to accounts, whatever kinds the lookup gave.
        if (refName == "AccountRef" || refName == "DepositToAccountRef") kinds = {"Account"};
        for (const auto& k : kinds) {
            StoreStatement st(store_.handle(),
                              "SELECT name FROM records WHERE kind=? AND is_active=1 AND "
                              "name <> '' ORDER BY seq LIMIT 1");
            st.Bind(1, k);
            // The text is copied into a string because the statement that holds it ends with this
            // block.
            if (st.Step()) return std::string(st.Text(0));
        }
        return "none";
    }

    std::string LeafValue(const qbxml::Element& c) {
        const std::string& t = c.type;
        if (t == "ENUMTYPE") {
            // The default if the definition has one, otherwise the first value listed; an
            // enumeration without a default must therefore list at least one.
            return c.enumDefault.empty() ? c.enumValues.front() : c.enumDefault;
        }
        if (t == "DATETYPE") return "2024-06-03";
        if (t == "DATETIMETYPE") return "2024-06-03T10:00:00";
        if (t == "AMTTYPE" || t == "PRICETYPE") return "10.00";
        if (t == "QUANTYPE" || t == "INTTYPE" || t == "FLOATTYPE") return "1";
        if (t == "PERCENTTYPE") return "5";
        if (t == "BOOLTYPE") return "false";
        if (t == "DURATIONTYPE") return "PT1H30M";
        if (t == "GUIDTYPE") return "0";
        if (t == "IDTYPE") return "-1";
        // Any other type gets readable text, such as "Smoke Customer Name". A maximum length of 11
        // cuts that to "Smoke Custo"; a length of 0 means no limit.
        std::string v = "Smoke " + kind_ + " " + c.name;
        if (c.maxLength > 0 && int(v.size()) > c.maxLength) v = v.substr(0, size_t(c.maxLength));
        return v;
    }

    // Held by reference: the store must live longer than the request built from it.
    CompanyStore& store_;
    std::string kind_;
    bool lineSent_ = false;
    std::map<std::string, std::string> fixed_;
};

// A refused add, kept for the report at the end so that one kind that fails does not hide the
// kinds after it.
struct Outcome {
    std::string request;
    int status = -1;
    std::string message;
};

void CheckEveryAdd(qbxml::Edition edition) {
    TempDir dir;
    std::string path = testing::CopyCompany(dir.path(), edition);
    auto store = CompanyStore::Open(path);
    testing::Session s(path);
    const std::string version = edition == qbxml::Edition::US ? "13.0" : "3.0";
    std::vector<Outcome> failures;
    int added = 0;
    std::vector<std::string> kinds;
    for (const std::string& name : qbxml::RequestNames(edition)) {
        // The suffix is five characters, so "CustomerAddRq" gives "Customer". The length test
        // drops a name with nothing before the suffix and keeps substr within range.
        if (name.size() < 6 || name.substr(name.size() - 5) != "AddRq") continue;
        std::string kind = name.substr(0, name.size() - 5);
        const qbxml::Element* ret = qbxml::Record(edition, kind + "Ret");
        // Only records whose definition begins with a ListID or TxnID are tried, because the query
        // and the modification below need that key.
        bool stored =
            ret && !ret->children.empty() &&
            (ret->children.front().name == "ListID" || ret->children.front().name == "TxnID");
        if (kOwnTests.count(kind) || !stored) continue;
        const qbxml::Element* def = qbxml::Request(edition, name);
        MinimalRequest minimal(*store, kind);
        // An employee needs a name part; the definitions leave all of them optional.
        std::string extra = kind == "Employee" ? "<FirstName>Smoke</FirstName>" : "";
        std::string request = "<" + name + "><" + kind + "Add>" +
                              minimal.Children(*def->Child(kind + "Add")) + extra + "</" + kind +
                              "Add></" + name + ">";
        pugi::xml_document doc;
        doc.load_string(s.Send(testing::Envelope(request, "stopOnError", version)).c_str());
        pugi::xml_node rs = doc.child("QBXML").child("QBXMLMsgsRs").first_child();
        // The default of -1 makes an answer without a status count as a failure; the usual default
        // of 0 would read as success.
        int code = rs.attribute("statusCode").as_int(-1);
        if (code != 0) {
            failures.push_back({request, code, rs.attribute("statusMessage").value()});
            continue;
        }
        ++added;
        kinds.push_back(kind);
        pugi::xml_node record = rs.first_child();
        // A wrong record name ends this function at once, so neither the kinds after it nor the
        // report of refused adds is reached.
        ASSERT_EQ(std::string(record.name()), kind + "Ret") << request;
        const bool txn = ret->children.front().name == "TxnID";
        const std::string key = txn ? "TxnID" : "ListID";
        std::string id = record.child_value(key.c_str());
        std::string editSequence = record.child_value("EditSequence");
        // The record is copied into a document of its own and saved without added white space. The
        // queried record gets the same treatment below, so the two strings differ only where the
        // records do.
        pugi::xml_document recordCopy;
        recordCopy.append_copy(record);
        std::ostringstream answered;
        recordCopy.save(answered, "", pugi::format_raw);

        // A query answers the same record.
        std::string query = kind + "QueryRq";
        const qbxml::Element* qdef = qbxml::Request(edition, query);
        // Kinds without a query, or whose query does not take the key, skip the comparison but
        // still go through the modification.
        if (qdef && qdef->Child(key)) {
            std::string q = "<" + query + "><" + key + ">" + id + "</" + key + ">";
            // A query leaves out lines and linked transactions unless asked, while the answer to
            // the add includes them, so they are requested wherever the definition has the switch.
            if (qdef->Child("IncludeLineItems")) q += "<IncludeLineItems>true</IncludeLineItems>";
            if (qdef->Child("IncludeLinkedTxns"))
                q += "<IncludeLinkedTxns>true</IncludeLinkedTxns>";
            if (qdef->Child("OwnerID")) q += "<OwnerID>0</OwnerID>";
            q += "</" + query + ">";
            pugi::xml_document qdoc;
            qdoc.load_string(s.Send(testing::Envelope(q, "stopOnError", version)).c_str());
            pugi::xml_node qrs = qdoc.child("QBXML").child("QBXMLMsgsRs").first_child();
            pugi::xml_document queriedCopy;
            // If the query returned no record, nothing is copied and the string is empty, so the
            // comparison fails as it should.
            queriedCopy.append_copy(qrs.first_child());
            std::ostringstream queried;
            queriedCopy.save(queried, "", pugi::format_raw);
            EXPECT_EQ(queried.str(), answered.str()) << kind;
        }

        // A modification with nothing but the keys is accepted and moves the record on.
        std::string mod = kind + "ModRq";
        if (const qbxml::Element* mdef = qbxml::Request(edition, mod)) {
            MinimalRequest minimalMod(*store, kind);
            // The definition's required elements include the record's key and its EditSequence.
            // Fixing both puts the values from the add's answer in place of the made-up ones
            // LeafValue would give.
            minimalMod.Fix(key, id);
            minimalMod.Fix("EditSequence", editSequence);
            std::string m = "<" + mod + "><" + kind + "Mod>" +
                            minimalMod.Children(*mdef->Child(kind + "Mod")) + "</" + kind +
                            "Mod></" + mod + ">";
            pugi::xml_document mdoc;
            mdoc.load_string(s.Send(testing::Envelope(m, "stopOnError", version)).c_str());
            pugi::xml_node mrs = mdoc.child("QBXML").child("QBXMLMsgsRs").first_child();
            EXPECT_EQ(mrs.attribute("statusCode").as_int(-1), 0)
                << m << "\n"
                << mrs.attribute("statusMessage").value();
            // Compared as numbers, because as text "9" would come after "10". A missing
            // EditSequence reads as 0 and fails the check.
            EXPECT_GT(std::atoll(mrs.first_child().child_value("EditSequence")),
                      std::atoll(editSequence.c_str()))
                << kind;
        }
    }
    std::string report;
    for (const auto& f : failures) {
        report += std::to_string(f.status) + " " + f.message + "\n  " + f.request + "\n";
    }
    EXPECT_TRUE(failures.empty()) << report;
    // Guards against a loop that quietly skips: without a lower bound, an empty list of requests
    // would pass with no failures.
    EXPECT_GE(added, edition == qbxml::Edition::US ? 55 : 40);
    // Setting SHOW_KINDS in the environment, to any value, lists the kinds whose add was accepted,
    // which helps when the bounds above need changing.
    if (getenv("SHOW_KINDS")) {
        for (auto& k : kinds) printf("%s ", k.c_str());
        printf("\n");
    }
}

TEST(WriteAllKinds, EveryUSAddIsStoredAndAnsweredAsAQueryWould) {
    CheckEveryAdd(qbxml::Edition::US);
}

TEST(WriteAllKinds, EveryCanadianAddIsStoredAndAnsweredAsAQueryWould) {
    CheckEveryAdd(qbxml::Edition::Canada);
}

}  // namespace
}  // namespace corvalin::company
