/*
 * Answers look-ups by sending one qbXML query and turning each record in the answer into a
 * ListEntry. CompanyLists chooses the list and passes its connection on to a QBList, whose two
 * finders meet in Find. Find sends a filtered query when the edition's definition of that query
 * allows the filter, and otherwise searches a whole list kept in the thread's UpdaterState.
 * Custom-field definitions are fetched by the same build, send and check steps, then narrowed to
 * an owner object. CheckedResponse decides what counts as an empty answer and what is raised.
 */
#include "updater/common/company_lists.h"

#include <pugixml.hpp>

#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/qbxml/qbxml_data.h"
#include "updater/common/company_requests.h"
#include "updater/common/edition_names.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {

namespace {

constexpr const char* kListsSource = "QBLists";

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The kind decides the enumeration: an account is looked up by the text of its AccountType child,
// an item by what follows "Item" in its kind, so "ItemService" is looked up as "Service".
int32_t TypeCodeOf(const std::string& kind, pugi::xml_node ret) {
    const auto root = accounting::LibraryRoot::ForThread();
    if (kind == "Account") {
        return root->GetEnumValue(ret.child_value("AccountType"), accounting::qbEnumIdAccountType);
    }
    // A bare "Item" is kept out because it would leave an empty word to look up.
    if (kind.size() > 4 && kind.compare(0, 4, "Item") == 0) {
        return root->GetEnumValue(kind.substr(4), accounting::qbEnumIdItemType);
    }
    return 0;
}

// A null connection is replaced once, at construction, so a list or CompanyLists object keeps that
// connection for its whole life.
std::shared_ptr<accounting::QBConnection> OrShared(std::shared_ptr<accounting::QBConnection> c) {
    return c ? std::move(c) : accounting::LibraryRoot::ForThread()->SharedConnection();
}

}  // namespace

QBList::QBList(std::string name, std::shared_ptr<accounting::QBConnection> connection)
    : name_(std::move(name)), connection_(OrShared(std::move(connection))) {}

std::optional<ListEntry> QBList::FindByListID(std::string_view listID) const {
    return Find("ListID", listID);
}

std::optional<ListEntry> QBList::FindByFullName(std::string_view fullName) const {
    return Find("FullName", fullName);
}

std::vector<ListEntry> QBList::Query(const char* element, std::string_view value) const {
    accounting::XMLBuilder builder(connection_);
    const std::string request = name_ + "QueryRq";
    builder.BeginRequest(request, "", "", "");
    if (element != nullptr) builder.AddElement(element, value);
    builder.EndRequest(request);
    // The response node is only a handle into this document, so the document must outlive the loop
    // below.
    const auto document = builder.SendUnchecked();
    pugi::xml_node response = CheckedResponse(*document);
    std::vector<ListEntry> entries;
    for (pugi::xml_node ret : response.children()) {
        const std::string name = ret.name();
        // One query can answer with differently named records (an item query gives ItemServiceRet
        // among others), so a record is known by its ending alone.
        if (ret.type() != pugi::node_element || !EndsWith(name, "Ret")) continue;
        ListEntry entry;
        // Cutting the three letters of "Ret" turns "ItemServiceRet" into "ItemService", the form
        // TypeCodeOf expects.
        entry.kind = name.substr(0, name.size() - 3);
        entry.listID = ret.child_value("ListID");
        entry.fullName = ret.child_value("FullName");
        // A missing child reads as empty text in pugixml, which is what lets these fallbacks work
        // one after the other.
        if (entry.fullName.empty()) entry.fullName = ret.child_value("Name");
        // A sales rep is named by its initials.
        if (entry.fullName.empty()) entry.fullName = ret.child_value("Initial");
        entry.typeCode = TypeCodeOf(entry.kind, ret);
        entries.push_back(std::move(entry));
        if (element != nullptr) break;
    }
    return entries;
}

// The reference points into the thread's vector, so adding another list or clearing the cache can
// invalidate it; Find copies its match out at once.
const std::vector<ListEntry>& QBList::WholeEntries() const {
    std::vector<WholeList>& lists = UpdaterState().wholeLists;
    for (const WholeList& list : lists) {
        // The weak pointer keeps no connection alive, and an expired one locks to null, so a list
        // read through a connection that is gone does not match a live one.
        if (list.name == name_ && list.connection.lock() == connection_) return list.entries;
    }
    // The query runs before the list is added, so a failed read leaves nothing in the cache.
    lists.push_back(WholeList{connection_, name_, Query(nullptr, "")});
    return lists.back().entries;
}

std::optional<ListEntry> QBList::Find(const char* element, std::string_view value) const {
    const qbxml::Element* definition =
        qbxml::Request(connection_->IsUSVersion() ? qbxml::Edition::US : qbxml::Edition::Canada,
                       name_ + "QueryRq");
    // An unknown definition does not lead to the whole list: the filtered query is sent all the
    // same and the company's answer decides.
    if (definition == nullptr || definition->Child(element) != nullptr) {
        std::vector<ListEntry> entries = Query(element, value);
        if (entries.empty()) return std::nullopt;
        return std::move(entries.front());
    }
    // IDs are compared exactly, letter case included; only names are lowered.
    const bool byId = std::string_view(element) == "ListID";
    const std::string wanted = LowerText(value);
    for (const ListEntry& entry : WholeEntries()) {
        if (byId ? entry.listID == value : LowerText(entry.fullName) == wanted) return entry;
    }
    return std::nullopt;
}

CompanyLists::CompanyLists(std::shared_ptr<accounting::QBConnection> connection)
    : connection_(OrShared(std::move(connection))) {}

QBList CompanyLists::Accounts() const {
    return QBList("Account", connection_);
}

QBList CompanyLists::Items() const {
    return QBList("Item", connection_);
}

QBList CompanyLists::InventorySites() const {
    return QBList("InventorySite", connection_);
}

QBList CompanyLists::List(std::string_view name) const {
    const qbxml::Edition edition =
        connection_->IsUSVersion() ? qbxml::Edition::US : qbxml::Edition::Canada;
    const std::string wanted =
        LowerText(EditionName(name, edition == qbxml::Edition::US)) + "queryrq";
    for (const std::string& request : qbxml::RequestNames(edition)) {
        if (LowerText(request) == wanted) {
            // The name is cut from the edition's own spelling, so "terms" can find "TermsQueryRq"
            // and yield "Terms", from which Query rebuilds the request name.
            return QBList(request.substr(0, request.size() - 7), connection_);
        }
    }
    com::RaiseError(com::err::kInvalidProcedureCall, kListsSource,
                    "List not found: " + std::string(name));
}

std::vector<accounting::CustomFieldDefinition> CompanyLists::CustomFieldDefinitions() const {
    accounting::XMLBuilder builder(connection_);
    builder.BeginRequest("DataExtDefQueryRq", "", "", "");
    builder.AddElement("OwnerID", "0");
    builder.EndRequest("DataExtDefQueryRq");
    auto response = builder.SendUnchecked();
    // Called for its check alone: a failure it does not tolerate is raised before the answer is
    // parsed.
    CheckedResponse(*response);
    return accounting::ParseCustomFieldDefinitions(*response);
}

std::vector<std::string> CompanyLists::CustomFieldNames(std::string_view ownerObject) const {
    return CustomFieldNamesOf(CustomFieldDefinitions(), ownerObject);
}

std::vector<std::string> CustomFieldNamesOf(
    const std::vector<accounting::CustomFieldDefinition>& definitions,
    std::string_view ownerObject) {
    std::vector<std::string> names;
    const std::string wanted = LowerText(ownerObject);
    for (const accounting::CustomFieldDefinition& definition : definitions) {
        // An empty owner is accepted as public, just like "0".
        if (definition.ownerID != "0" && !definition.ownerID.empty()) continue;
        for (const std::string& object : definition.assignTo) {
            if (LowerText(object) == wanted) {
                names.push_back(definition.name);
                // Stopping at the first match lists a definition once even if it repeats the
                // object; a second entry would shift the later CustomField<n> positions.
                break;
            }
        }
    }
    return names;
}

std::vector<int32_t> OwnerTypeCodes(const accounting::CustomFieldDefinition& definition) {
    std::vector<int32_t> codes;
    const auto root = accounting::LibraryRoot::ForThread();
    for (const std::string& object : definition.assignTo) {
        // One code is added per word, so code i belongs to assignTo[i].
        codes.push_back(root->GetEnumValue(object, accounting::qbEnumIdObjectType));
    }
    return codes;
}

}  // namespace corvalin::updater
