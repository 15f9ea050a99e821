/*
 * Turns records into QuickBooks add, modify, query and delete messages, sends them over the
 * connection and reads the answers back into records or the mirror database. RequestWriter walks
 * the edition's definition of a request, picks the record's values in that order and remembers
 * which it took, so that a leftover value stops the commit. Commit and Delete take the pending
 * message set and go through Exchange, which sends the message or hands back a kept answer.
 * SetNextMessageSet therefore has to come before the write it is meant for, and it covers that one
 * write.
 */
#include "updater/common/entity_collection.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <pugixml.hpp>

#include "mirror/engine/list_renames.h"
#include "platform/accounting/database_writer.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/clock.h"
#include "platform/com/com_error.h"
#include "platform/company/sdk_errors.h"
#include "platform/db/transaction_scope.h"
#include "platform/qbxml/qbxml_data.h"
#include "platform/xml/dom.h"
#include "updater/common/company_requests.h"
#include "updater/common/edition_names.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {

namespace {

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

qbxml::Edition EditionOf(const accounting::QBConnection& connection) {
    return connection.IsUSVersion() ? qbxml::Edition::US : qbxml::Edition::Canada;
}

// Writes the values of `record` under `path` in the order of `definition`'s children,
// and the record's lines where the definition has their aggregates.
class RequestWriter {
  public:
    RequestWriter(bool modify, bool usEdition) : modify_(modify), usEdition_(usEdition) {}

    // `prefix` is the path walked so far inside one record, such as "EmployeePayrollInfo/". It
    // starts empty again for a line, because a line is a record of its own with its own paths.
    void Write(pugi::xml_node out, const qbxml::Element& definition, const AccountingRecord& record,
               const std::string& prefix) {
        // A record read from the company sends its keys and what was changed since; a new
        // one sends every value.
        const bool everything = record.IsNew();
        // `everything` is decided per record: inside a modify, a line added since the read is new
        // and sends all its values, while the lines beside it send their keys and what changed.
        for (const qbxml::Element& child : definition.children) {
            std::string path = prefix + child.name;
            if (child.aggregate && !record.HasValuesUnder(path)) {
                // The record may name an element as the US edition does.
                const std::string usName = UsNameOf(child.name, usEdition_);
                // In a Canadian company the child TaxCodeRef, with nothing under "TaxCodeRef", is
                // read from "SalesTaxCodeRef". Only the path changes; the element written keeps
                // the definition's name.
                if (!usName.empty()) path = prefix + usName;
            }
            if (!child.aggregate) {
                // These names are keys only at the top of a record or line, where they go out even
                // if unchanged so that the company can find what is being modified. A ListID
                // inside a reference has a prefix and is sent on a modify only when it changed.
                const bool key =
                    prefix.empty() && (child.name == "TxnID" || child.name == "ListID" ||
                                       child.name == "EditSequence" || child.name == "TxnLineID");
                if (!everything && !key && child.type == "STRTYPE" && record.IsChanged(path) &&
                    record.HasValue(path) && record.Value(path).empty()) {
                    // A text emptied since the record was read: the empty element clears it.
                    xml::AppendElement(out, child.name, "");
                    used_.insert({&record, path});
                } else if (record.HasValue(path) && !record.Value(path).empty() &&
                           (everything || key || record.IsChanged(path))) {
                    // A repeated element goes out once for each value that is not empty, and the
                    // path then counts as used as a whole.
                    if (child.repeats) {
                        for (const std::string& value : record.ValuesAt(path)) {
                            if (!value.empty()) xml::AppendElement(out, child.name, value);
                        }
                    } else {
                        xml::AppendElement(out, child.name, record.Value(path));
                    }
                    used_.insert({&record, path});
                } else if (modify_ && prefix.empty() && child.name == "TxnLineID" &&
                           record.IsNew()) {
                    // A line without an id of the company's goes as a new line.
                    xml::AppendElement(out, child.name, "-1");
                } else if (modify_ && EmptiedKind(record, prefix, child.name)) {
                    // Sending no line of a kind keeps the company's lines of that kind: an
                    // emptied kind has to be cleared in so many words.
                    xml::AppendElement(out, child.name, "true");
                }
                continue;
            }
            // On a modify "InvoiceLineMod" gives the kind "InvoiceLine". A name without the suffix
            // gives an empty kind and is matched by its own name or its path further down.
            std::string kind = LineKind(child.name);
            // An aggregate the request names with its suffix ("EmployeePayrollInfoMod")
            // holds the record's values of the plain name.
            if (!kind.empty() && !HasLineKind(record, kind) && !record.HasValuesUnder(path) &&
                (record.HasValuesUnder(prefix + kind) ||
                 HasLinesUnder(record, prefix + kind, true))) {
                path = prefix + kind;
            }
            // Lines whose aggregate has no Add/Mod form (JournalDebitLine of an add).
            if (kind.empty() && HasLineKind(record, child.name)) kind = child.name;
            // Lines inside an aggregate (an employee's earnings) are a kind named by
            // their path ("EmployeePayrollInfo/Earnings").
            if (!prefix.empty() && HasLineKind(record, path)) kind = path;
            // Below the top level only a kind named by the full path is taken for lines. Otherwise
            // a nested aggregate that shares its name with one of the record's own kinds would be
            // filled with those lines.
            if ((prefix.empty() || kind == path) && !kind.empty() && HasLineKind(record, kind)) {
                if (prefix.empty() && AlternatingLines(definition, child)) {
                    // Called for each aggregate of the choice, but only the first call for a
                    // record writes anything.
                    WriteChoiceLines(out, definition, child, record, everything);
                } else if (everything || record.LinesChanged(kind)) {
                    // One change sends all lines of the kind, unchanged ones included, because a
                    // modify that lists some lines of a kind removes the ones it leaves out.
                    for (const auto& line : record.Lines(kind)) {
                        Write(xml::AppendElement(out, child.name), child, *line, "");
                    }
                }
                // Reached for unchanged kinds as well: a kind of lines must not go on to be
                // written as a plain aggregate below.
                continue;
            }
            // The aggregate is opened only when something will go into it. Lines count too: a
            // changed "EmployeePayrollInfo/Earnings" line opens EmployeePayrollInfo although no
            // plain value in it changed.
            if (everything ? record.HasValuesUnder(path) || HasLinesUnder(record, path, true)
                           : record.HasChangesUnder(path) || HasLinesUnder(record, path, false)) {
                Write(xml::AppendElement(out, child.name), child, record, path + "/");
            }
        }
    }

    // The first value that no element took (empty values aside), or empty.
    std::string Unused(const AccountingRecord& record) const {
        // Goes by the same condition as Write: on a modify an unchanged value is left out on
        // purpose and is no loss. `used_` holds the path a value was read from, so a reference
        // found under its US name is not reported here.
        for (const auto& [path, value] : record.Values()) {
            if (!value.empty() && (record.IsNew() || record.IsChanged(path)) &&
                !used_.count({&record, path})) {
                return path;
            }
        }
        for (const std::string& kind : record.LineKinds()) {
            for (const auto& line : record.Lines(kind)) {
                std::string unused = Unused(*line);
                // The kind goes in front so that the message tells where the value sits: an
                // unplaced "Amount" of an InvoiceLine comes back as "InvoiceLine/Amount".
                if (!unused.empty()) return kind + "/" + unused;
            }
        }
        return std::string();
    }

  private:
    // Lines of kinds that alternate in one repeated choice (a document's own lines and its
    // line groups) go as one list, all at the first of the choice: the own lines in the order
    // the rows gave them, each group beside the line it followed in the company (a subtotal
    // adds up what stands above it).
    void WriteChoiceLines(pugi::xml_node out, const qbxml::Element& definition,
                          const qbxml::Element& first, const AccountingRecord& record,
                          bool everything) {
        // The insert fails when the choice was already written for this record, so the later
        // aggregates of the choice do not repeat the list.
        if (!choicesWritten_.insert({&record, first.orGroup}).second) return;
        std::vector<std::string> kinds;
        std::map<std::string, const qbxml::Element*> elements;
        for (const qbxml::Element& other : definition.children) {
            if (other.orGroup != first.orGroup || !other.repeats || !other.aggregate) continue;
            std::string kind = LineKind(other.name);
            if (kind.empty()) kind = other.name;  // lines whose aggregate keeps its name
            if (!HasLineKind(record, kind)) continue;
            // An unchanged kind stays out of a modify even when another kind of the same choice is
            // sent; the company then keeps its lines of that kind.
            if (!everything && !record.LinesChanged(kind)) continue;
            kinds.push_back(kind);
            // Points into the definition's children, which stay in place while the lines are
            // written.
            elements[kind] = &other;
        }
        // The kinds are merged into one sequence here, and each line looks its element up by its
        // kind, so two kinds can take turns in the output.
        for (const auto& [kind, line] : record.LinesInRecordOrder(kinds)) {
            const qbxml::Element& element = *elements[kind];
            Write(xml::AppendElement(out, element.name), element, *line, "");
        }
    }

    // Whether `child` is one of several repeated aggregates of one choice.
    static bool AlternatingLines(const qbxml::Element& definition, const qbxml::Element& child) {
        // Group 0 is treated as standing outside a choice. Without this test the repeated
        // aggregates that carry 0 would be counted together as one choice.
        if (child.orGroup == 0 || !child.repeats) return false;
        // The count takes in `child` itself, hence more than one.
        return std::count_if(definition.children.begin(), definition.children.end(),
                             [&](const qbxml::Element& other) {
                                 return other.orGroup == child.orGroup && other.repeats &&
                                        other.aggregate;
                             }) > 1;
    }

    std::string LineKind(const std::string& aggregate) const {
        const char* suffix = modify_ ? "Mod" : "Add";
        if (!EndsWith(aggregate, suffix)) return std::string();
        // Both suffixes are three characters long, so one fixed length serves for either.
        return aggregate.substr(0, aggregate.size() - 3);
    }
    // "ClearItemLines" of a record whose ItemLine kind was emptied since it was read.
    // "ClearEarnings" of a record whose "EmployeePayrollInfo/Earnings" lines were emptied.
    static bool EmptiedKind(const AccountingRecord& record, const std::string& prefix,
                            const std::string& element) {
        // An element of another name is no clearing request, and Write then sends nothing for it.
        if (!element.starts_with("Clear")) return false;
        std::string kind;
        if (prefix.empty() && EndsWith(element, "Lines")) {
            // Drops "Clear" in front and the "s" at the end: "ClearItemLines" has 14 characters,
            // so 8 are taken from position 5, which gives "ItemLine".
            kind = element.substr(5, element.size() - 6);
        } else if (!prefix.empty()) {
            // Inside an aggregate the kind is named by its path: "EmployeePayrollInfo/" and
            // "ClearEarnings" give "EmployeePayrollInfo/Earnings".
            kind = prefix + element.substr(5);
        } else {
            return false;
        }
        // The company's ClearItemLines takes the item groups too: a record that keeps its
        // groups is never sent it.
        if (kind == "ItemLine" && !record.Lines("ItemGroupLine").empty()) return false;
        // All three conditions are needed: a record that never had the kind, or whose empty kind
        // did not change, must not clear the company's lines. This relies on LineKinds still
        // naming a kind after its last line was removed.
        return HasLineKind(record, kind) && record.LinesChanged(kind) && record.Lines(kind).empty();
    }
    // Whether a kind of lines lies under `path` (sent: changed ones unless `all`).
    static bool HasLinesUnder(const AccountingRecord& record, const std::string& path, bool all) {
        // The slash keeps a longer name with the same beginning from matching:
        // "EmployeePayrollInfo" must not find lines under "EmployeePayrollInfoMod/".
        const std::string prefix = path + "/";
        for (const std::string& k : record.LineKinds()) {
            if (k.compare(0, prefix.size(), prefix) == 0 && (all || record.LinesChanged(k))) {
                return true;
            }
        }
        return false;
    }
    static bool HasLineKind(const AccountingRecord& record, const std::string& kind) {
        for (const std::string& k : record.LineKinds()) {
            if (k == kind) return true;
        }
        return false;
    }

    bool modify_;
    bool usEdition_;
    // The record is part of the key because lines of one kind hold the same paths. Records are
    // told apart by address, so Unused has to be given the same objects that Write was given.
    std::set<std::pair<const AccountingRecord*, std::string>> used_;
    // Keyed by the record too, so that a choice written for one record does not count as written
    // for another.
    std::set<std::pair<const AccountingRecord*, int>> choicesWritten_;
};

// Builds the envelope and lets `fill` append the requests inside QBXMLMsgsRq. A `fill` that adds
// nothing gives a message without requests, which is what AskMessageSet sends.
std::string MessageText(const accounting::QBConnection& connection,
                        const std::function<void(pugi::xml_node)>& fill) {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    std::string version = connection.RequestVersionText();
    // A connection that names no version gets the one of the edition's definitions, the same
    // definitions the commit requests are written from.
    if (version.empty()) version = std::string(qbxml::DefinitionVersion(EditionOf(connection)));
    pugi::xml_node pi = doc.append_child(pugi::node_pi);
    pi.set_name("qbxml");
    pi.set_value(("version=\"" + version + "\"").c_str());
    pugi::xml_node msgs = doc.append_child("QBXML").append_child("QBXMLMsgsRq");
    msgs.append_attribute("onError") = "stopOnError";
    fill(msgs);
    xml::WriteOptions options;
    options.indent = true;
    return xml::ToXmlString(doc, options);
}

// A message with its QBXMLMsgsRq naming a message set: attribute "newMessageSetID" or
// "oldMessageSetID".
std::string NamingMessageSet(std::string message, const char* attribute, std::string_view id) {
    const size_t at = message.find("<QBXMLMsgsRq");
    // A write without a pending message set has an empty id and goes out as it was built.
    if (at == std::string::npos || id.empty()) return message;
    // "<QBXMLMsgsRq" is 12 characters long, so the attribute lands directly behind the element's
    // name.
    message.insert(at + 12, " " + std::string(attribute) + "=\"" + std::string(id) + "\"");
    return message;
}

// Finds the record by the end of its name, so it serves InvoiceRet and CustomerRet alike. Without
// a match, or for a null response, it gives a null node, which callers test as false.
pugi::xml_node FirstRet(pugi::xml_node response) {
    for (pugi::xml_node child : response.children()) {
        if (child.type() == pugi::node_element && EndsWith(child.name(), "Ret")) return child;
    }
    return {};
}

}  // namespace

EntityCollection::EntityCollection(std::string entity,
                                   std::shared_ptr<accounting::QBConnection> connection)
    : entity_(std::move(entity)), connection_(std::move(connection)) {
    // The other methods use connection_ without testing it, so a caller that passes none gets the
    // thread's shared connection here.
    if (!connection_) connection_ = accounting::LibraryRoot::ForThread()->SharedConnection();
}

// Tells the two families apart by the first element of the edition's record definition: a
// transaction starts with TxnID. An entity without a definition in this edition counts as a list
// entry and is then asked for by ListID.
bool EntityCollection::IsTxn() const {
    const qbxml::Element* record = qbxml::Record(EditionOf(*connection_), entity_ + "Ret");
    return record && !record->children.empty() && record->children.front().name == "TxnID";
}

bool EntityCollection::CanModify() const {
    // The answer depends on the edition, since the request is looked up in the definitions of the
    // connected company.
    return qbxml::Request(EditionOf(*connection_), entity_ + "ModRq") != nullptr;
}

std::shared_ptr<AccountingRecord> EntityCollection::NewRecord() const {
    auto record = std::make_shared<AccountingRecord>(entity_);
    // The flag decides twice: Commit chooses Add over Mod by it, and RequestWriter sends all
    // values instead of only the changed ones.
    record->SetNew(true);
    return record;
}

// Builds the query for one object. The options are added only where the entity's query definition
// has the element, because QuickBooks refuses a message with an element its request does not know.
std::string EntityCollection::QueryText(const char* keyElement, std::string_view value,
                                        bool includeLines, bool includeLinks) const {
    const std::string request = entity_ + "QueryRq";
    const qbxml::Element* definition = qbxml::Request(EditionOf(*connection_), request);
    if (!definition) {
        com::RaiseError(com::err::kInvalidProcedureCall, kCollectionSource,
                        "No query for " + entity_);
    }
    accounting::XMLBuilder builder(connection_);
    builder.BeginRequest(request, "", "", "");
    builder.AddElement(keyElement, value);
    if (includeLines && definition->Child("IncludeLineItems")) {
        builder.AddElement("IncludeLineItems", "true");
    }
    if (includeLinks && definition->Child("IncludeLinkedTxns")) {
        builder.AddElement("IncludeLinkedTxns", "true");
    }
    // Owner 0 holds the custom fields of the company file; StoreCustomFields writes under the same
    // owner.
    if (includeDataExtensions_ && definition->Child("OwnerID")) builder.AddElement("OwnerID", "0");
    builder.EndRequest(request);
    return builder.RequestText();
}

// Reads the object with its lines, by the kind of key its family uses. An answer that passes
// CheckedResponse but holds no record gives null.
std::shared_ptr<AccountingRecord> EntityCollection::GetByKey(std::string_view key) const {
    auto response = accounting::ParseResponse(
        connection_->ProcessRequest(QueryText(IsTxn() ? "TxnID" : "ListID", key, true)));
    pugi::xml_node ret = FirstRet(CheckedResponse(*response));
    return ret ? AccountingRecord::FromResponse(entity_, ret) : nullptr;
}

// Asks by TxnID without consulting IsTxn, so it is meant for transactions. Lines are left out of
// the query, and no record found gives an empty list.
std::vector<std::string> EntityCollection::LinkedTxnIds(std::string_view key) const {
    auto response = accounting::ParseResponse(
        connection_->ProcessRequest(QueryText("TxnID", key, false, true)));
    std::vector<std::string> ids;
    pugi::xml_node ret = FirstRet(CheckedResponse(*response));
    // Takes only the links directly under the record; the loop runs zero times when `ret` is null.
    for (pugi::xml_node link : ret.children("LinkedTxn")) {
        ids.emplace_back(link.child("TxnID").text().get());
    }
    return ids;
}

// For a nested list entry the full name includes its parents, joined by colons, as in
// "Parent:Child". No match gives null, as with GetByKey.
std::shared_ptr<AccountingRecord> EntityCollection::GetByFullName(std::string_view fullName) const {
    auto response = accounting::ParseResponse(
        connection_->ProcessRequest(QueryText("FullName", fullName, true)));
    pugi::xml_node ret = FirstRet(CheckedResponse(*response));
    return ret ? AccountingRecord::FromResponse(entity_, ret) : nullptr;
}

// Only builds the text and sends nothing. Its own errors carry kCollectionSource, by which Commit
// recognises a request that was never sent.
std::string EntityCollection::CommitRequestText(const AccountingRecord& record) const {
    const bool modify = !record.IsNew();
    const std::string aggregate = entity_ + (modify ? "Mod" : "Add");
    const std::string request = aggregate + "Rq";
    const qbxml::Element* definition =
        qbxml::RequestAggregate(EditionOf(*connection_), request, aggregate);
    if (!definition) {
        com::RaiseError(com::err::kInvalidProcedureCall, kCollectionSource,
                        "The company has no request " + request);
    }
    RequestWriter writer(modify, connection_->IsUSVersion());
    std::string text = MessageText(*connection_, [&](pugi::xml_node msgs) {
        writer.Write(xml::AppendElement(xml::AppendElement(msgs, request), aggregate), *definition,
                     record, "");
    });
    // Has to come after MessageText, which runs the writer: before that nothing is marked as used,
    // and the first filled value would be reported as having no element.
    const std::string unused = writer.Unused(record);
    if (!unused.empty()) {
        // Sending without the value would lose it silently.
        com::RaiseError(com::err::kInvalidProcedureCall, kCollectionSource,
                        request + " has no element " + unused);
    }
    return text;
}

// Holds the id until the next Commit or Delete takes it. With a kept answer that write sends
// nothing and works from the answer, so a write the company already took is finished here without
// being done twice.
void EntityCollection::SetNextMessageSet(std::string id, std::optional<std::string> keptAnswer) {
    // The id is inserted into the message text as it stands, where a quote or an angle bracket
    // would break the XML. An empty id is refused too, since it would leave the message without a
    // set.
    const bool plain = !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-';
    });
    if (!plain) {
        com::RaiseError(com::err::kInvalidProcedureCall, kCollectionSource,
                        "Not a message set id: \"" + id + "\"");
    }
    next_ = NextWrite{std::move(id), std::move(keptAnswer)};
}

EntityCollection::NextWrite EntityCollection::TakeNextWrite() const {
    NextWrite next = std::move(next_);
    // A moved-from optional still counts as holding a value, so without this reset the following
    // write would take the kept answer for its own.
    next_ = NextWrite{};
    // Turns true again only when Exchange has an answer in hand; if the connection throws, it
    // stays false.
    answered_ = false;
    return next;
}

// With a kept answer `request` is not looked at, so callers pass an empty string then and need not
// build one.
std::string EntityCollection::Exchange(const std::string& request, const NextWrite& next) const {
    if (next.keptAnswer) {
        answered_ = true;
        return *next.keptAnswer;
    }
    std::string answer =
        connection_->ProcessRequest(NamingMessageSet(request, "newMessageSetID", next.id));
    answered_ = true;
#ifdef CORVALIN_TEST_HOOKS
    // The company has answered but the caller does not have the answer yet, which is the gap a
    // kill test has to hit. Writes without a message set do not pause.
    if (!next.id.empty()) PauseForKillTests("CORVALIN_TEST_PAUSE_AFTER_COMMIT");
#endif
    return answer;
}

// Sends a message without requests that names an earlier set. The state returned tells whether the
// company took that set, and if it still has the answer, the whole text comes back in a form that
// SetNextMessageSet accepts as a kept answer.
EntityCollection::KeptSet EntityCollection::AskMessageSet(std::string_view id) const {
    const std::string message =
        NamingMessageSet(MessageText(*connection_, [](pugi::xml_node) {}), "oldMessageSetID", id);
    std::string text = connection_->ProcessRequest(message);
    auto response = accounting::ParseResponse(text);
    const pugi::xml_node msgs = response->document_element().child("QBXMLMsgsRs");
    const std::string code = msgs.attribute("messageSetStatusCode").as_string();
    KeptSet kept;
    // The status alone does not settle it: the answer also has to name the set asked about before
    // it is accepted as that set's answer.
    if (code == "0" && std::string_view(msgs.attribute("newMessageSetID").as_string()) == id) {
        kept.state = KeptSet::Committed;
        kept.answer = std::move(text);
    } else if (code == "9002") {
        kept.state = KeptSet::NotCommitted;
    } else if (code == "9003") {
        // The set was taken but its answer is gone, so kept.answer stays empty.
        kept.state = KeptSet::CommittedNotKept;
    } else {
        // An unclear status raises instead of choosing a state, because a wrong "not committed"
        // could lead to the same write being done twice and a wrong "committed" to one being lost.
        com::RaiseError(com::err::kInvalidProcedureCall, kCollectionSource,
                        "The company's answer on the message set " + std::string(id) +
                            " says neither that it took it nor that it did not (status \"" + code +
                            "\")");
    }
    return kept;
}

// Returns 0 once the company took the record, even if a custom field was refused afterwards; such
// refusals stand in Errors(). Otherwise it returns the error's number and leaves the record's
// values as they were. On success the record is replaced by the one in the company's answer.
int32_t EntityCollection::Commit(AccountingRecord& record) const {
    record.Errors().clear();
    const std::string request = entity_ + (record.IsNew() ? "AddRq" : "ModRq");
    // Taken before the request is built, so that a record whose request cannot be written does not
    // leave its message set to the next one.
    const NextWrite next = TakeNextWrite();
    std::string answer;
    try {
        answer = Exchange(next.keptAnswer ? std::string() : CommitRequestText(record), next);
    } catch (const com::ComError& error) {
        // A request that cannot be written, or that the company refuses as malformed, is
        // this record's failure: nothing of it reached the company, and the records after it
        // are still sent. Any other failure of the exchange leaves the outcome unknown.
        const bool unwritten = error.source == kCollectionSource;
        // On a rethrow answered_ is still false, since TakeNextWrite cleared it and no answer
        // arrived.
        if (!unwritten && error.number != company::sdk::kParseError) throw;
        // Cutting the last two characters turns "InvoiceAddRq" into "InvoiceAdd" for the error.
        record.Errors().push_back(
            RecordError{error.number, request.substr(0, request.size() - 2), error.description});
        return error.number;
    }
    auto response = accounting::ParseResponse(answer);
    pugi::xml_node rs = FirstResponse(*response);
    const ResponseStatus status = StatusOf(rs);
    pugi::xml_node ret = FirstRet(rs);
    // An answer without a record is a failure whatever its severity, since the new keys and edit
    // sequence would be missing.
    if (status.severity == "Error" || !ret) {
        // A missing record can come with status 0, which as a return value would mean success;
        // 1000 takes its place.
        const int32_t code = status.code != 0 ? status.code : 1000;
        record.Errors().push_back(RecordError{
            com::ObjectError(code), request.substr(0, request.size() - 2), status.message});
        // The caller gets the bare status code, while the error on the record holds it as
        // converted by ObjectError.
        return code;
    }
    // The custom fields set on the record and its lines go out after the record, by the
    // keys the company gave it; lines are matched by their position within their kind.
    using Fields = std::vector<std::pair<std::string, std::string>>;
    auto changedFields = [](const AccountingRecord& r) {
        Fields fields;
        for (const std::string& name : r.ChangedCustomFields()) {
            fields.emplace_back(name, r.CustomField(name));
        }
        return fields;
    };
    // Names and values are copied out now because the answer overwrites `record` further down.
    const Fields headerFields = changedFields(record);
    std::vector<std::pair<std::string, std::vector<Fields>>> lineFields;
    for (const std::string& kind : record.LineKinds()) {
        std::vector<Fields> perLine;
        for (const auto& line : record.Lines(kind)) perLine.push_back(changedFields(*line));
        lineFields.emplace_back(kind, std::move(perLine));
    }
    std::shared_ptr<AccountingRecord> answered = AccountingRecord::FromResponse(entity_, ret);
    // Setting the fields on the answered record makes them count as changed there, and the changed
    // fields are what StoreCustomFields sends.
    for (const auto& [name, value] : headerFields) answered->SetCustomField(name, value);
    for (const auto& [kind, perLine] : lineFields) {
        const auto& lines = answered->Lines(kind);
        // Line i as sent is paired with line i of the same kind in the answer; the second bound
        // keeps the index inside an answer with fewer lines.
        for (size_t i = 0; i < perLine.size() && i < lines.size(); ++i) {
            for (const auto& [name, value] : perLine[i]) lines[i]->SetCustomField(name, value);
        }
    }
    // Must come before StoreCustomFields, which addresses the fields by the TxnID or ListID that a
    // new record has only from the answer.
    record = *answered;
    // For the header the record is its own owner and has no line id. A line passes itself as the
    // owner, while errors are still gathered on the record.
    StoreCustomFields(record, record, "");
    for (const std::string& kind : record.LineKinds()) {
        for (const auto& line : record.Lines(kind)) {
            StoreCustomFields(record, *line, line->TxnLineID());
        }
    }
    return 0;
}

// Sends one message per changed field of `owner`, addressed by the keys of `record`. A refusal
// becomes an entry in the record's errors and does not keep the remaining fields from being sent.
void EntityCollection::StoreCustomFields(AccountingRecord& record, AccountingRecord& owner,
                                         const std::string& txnLineId) const {
    const bool txn = IsTxn();
    for (const std::string& name : owner.ChangedCustomFields()) {
        const std::string value = owner.CustomField(name);
        // An emptied field is removed with a delete, which carries no DataExtValue; that is why
        // the value is added only when there is one.
        const std::string request = value.empty() ? "DataExtDelRq" : "DataExtModRq";
        const std::string aggregate = value.empty() ? "DataExtDel" : "DataExtMod";
        accounting::XMLBuilder builder(connection_);
        builder.BeginRequest(request, "", "", "");
        builder.AddElement(aggregate + "/OwnerID", "0");
        builder.AddElement(aggregate + "/DataExtName", name);
        if (txn) {
            builder.AddElement(aggregate + "/TxnDataExtType", entity_);
            builder.AddElement(aggregate + "/TxnID", record.TxnID());
            // Without a line id the field belongs to the transaction as a whole.
            if (!txnLineId.empty()) builder.AddElement(aggregate + "/TxnLineID", txnLineId);
        } else {
            // The requests name every item kind "Item".
            builder.AddElement(aggregate + "/ListDataExtType",
                               entity_.starts_with("Item") ? std::string("Item") : entity_);
            builder.AddElement(aggregate + "/ListObjRef/ListID", record.ListID());
        }
        if (!value.empty()) builder.AddElement(aggregate + "/DataExtValue", value);
        builder.EndRequest(request);
        try {
            builder.Send();
        } catch (const com::ComError& e) {
            // The record stands; the refusal is reported with it.
            record.Errors().push_back(RecordError{e.number, name, e.description});
        }
    }
    // Covers refused fields as well, so a later Commit sends them again only if they are set anew.
    owner.ForgetCustomFieldChanges();
}

// Unlike Commit it has no record to note errors on, so a refusal by the company is raised to the
// caller.
void EntityCollection::Delete(std::string_view key) const {
    const bool txn = IsTxn();
    const std::string request = txn ? "TxnDelRq" : "ListDelRq";
    accounting::XMLBuilder builder(connection_);
    builder.BeginRequest(request, "", "", "");
    builder.AddElement(txn ? "TxnDelType" : "ListDelType", entity_);
    builder.AddElement(txn ? "TxnID" : "ListID", key);
    builder.EndRequest(request);
    const NextWrite next = TakeNextWrite();
    // With a kept answer the request built above goes unused, and the answer is checked for errors
    // just as a fresh one would be.
    auto response = accounting::ParseOwnedResponse(
        Exchange(next.keptAnswer ? std::string() : builder.RequestText(), next));
    if (pugi::xml_node failed = accounting::FirstErrorResponse(*response)) {
        const ResponseStatus status = StatusOf(failed);
        com::RaiseError(com::ObjectError(status.code), "QuickBooks", status.message);
    }
}

// Reads one object from the company and writes it to the mirror through the run's shared writer.
// NoRecord is returned before the mirror is touched; Cancelled means the writer reported that it
// was stopped.
EntityCollection::ReadOutcome EntityCollection::ReadIntoDatabase(std::string_view key,
                                                                 bool includeLines) const {
    // includeLines is passed twice on purpose: linked transactions are asked for exactly when
    // lines are.
    auto response = accounting::ParseResponse(connection_->ProcessRequest(
        QueryText(IsTxn() ? "TxnID" : "ListID", key, includeLines, includeLines)));
    if (!FirstRet(CheckedResponse(*response))) return ReadOutcome::NoRecord;
    // A list entry read back under another name than the mirror held (a recovery's, or the
    // company's rename since) is carried into the rows that name it, as a load carries it.
    // The entry's row and the rows naming it change together.
    std::optional<mirror::RenameCarry> carry;
    std::optional<db::TransactionScope> scope;
    const std::shared_ptr<db::Connection> mirrorDb = connection_->DBConnection();
    if (!IsTxn() && mirrorDb) {
        carry.emplace(/*wholeLoad=*/false);
        // Has to run before the write, while the mirror still holds the old name to compare with
        // the answer.
        carry->Note(*mirrorDb, *response, "");
        // Without a rename there are no other rows to keep in step, so no transaction is opened
        // here.
        if (!carry->Empty()) scope.emplace(*mirrorDb, "cv_read_back_names");
    }
    // One writer for the run's read-backs: a new one would read the mirror's catalogue again.
    UpdaterThreadState& state = UpdaterState();
    // The cached writer serves only while the company, the mirror and the version of the mirror's
    // tables are those it was made for; a changed table version means that the catalogue it read
    // is out of date.
    if (!state.readBackWriter || state.readBackCompany.lock() != connection_ ||
        state.readBackMirror.lock() != mirrorDb ||
        (mirrorDb && state.readBackTablesVersion != mirrorDb->TablesVersion())) {
        state.readBackWriter = std::make_shared<accounting::DatabaseWriter>(connection_);
        state.readBackCompany = connection_;
        state.readBackMirror = mirrorDb;
        state.readBackTablesVersion = mirrorDb ? mirrorDb->TablesVersion() : 0;
    }
    // A pointer of its own keeps the writer alive through the call even if the thread's state is
    // given another one meanwhile.
    const std::shared_ptr<accounting::DatabaseWriter> writer = state.readBackWriter;
    bool cancelled = false;
    writer->Write(*response, accounting::kHandedConnectionSource, "", 0, 0, cancelled,
                  com::DefaultClock().Now());
    if (scope) {
        // A cancelled write is rolled back before any name is carried, so the entry and the rows
        // naming it do not end up with different names.
        if (cancelled) {
            scope->Rollback();
        } else {
            carry->Carry(*mirrorDb, mirror::ReferenceColumns(*mirrorDb), false);
            scope->Commit();
        }
    }
    return cancelled ? ReadOutcome::Cancelled : ReadOutcome::Stored;
}

// The variable holds a count and a file name joined by a colon. With "3:paused.txt" the third call
// for that variable writes paused.txt and then sleeps ten minutes, which gives a test time to kill
// the process. Without the test hooks the function does nothing.
void PauseForKillTests(const char* variable) {
#ifdef CORVALIN_TEST_HOOKS
    const char* const setting = std::getenv(variable);
    if (setting == nullptr) return;
    static std::mutex mutex;
    static std::map<std::string, int> counts;
    const char* file = std::strchr(setting, ':');
    {
        // The lock covers only the counting and is released before the sleep, so other threads are
        // not held up by it.
        std::lock_guard lock(mutex);
        // atoi stops at the colon, so "3:paused.txt" reads as 3. Testing for equality pauses at
        // that one call and lets later ones through.
        if (file == nullptr || ++counts[variable] != std::atoi(setting)) return;
    }
    // The temporary stream is closed at the end of this statement, so the file is written out
    // before the sleep begins.
    std::ofstream(file + 1) << "paused\n";
    std::this_thread::sleep_for(std::chrono::minutes(10));
#else
    (void)variable;
#endif
}

}  // namespace corvalin::updater
