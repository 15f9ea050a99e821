/*
 * Gathers qbXML requests as trees of named nodes, writes them out as one message and turns the
 * answer into a DOM document. Calls run BeginRequest, the Add methods, EndRequest, then a Send
 * method; open_ tells whether the last entry of requests_ still takes elements, and sending is
 * refused while it does. Nodes stay in the order they were added and are sorted by the qbXML
 * definitions only when the text is written. Sending does not clear the requests, so a second Send
 * repeats them unless Reset comes between.
 */
#include "platform/accounting/xml_builder.h"

#include <algorithm>
#include <limits>

#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/qb_enums.h"
#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/qbxml/qbxml_data.h"
#include "platform/xml/dom.h"

namespace corvalin::accounting {

namespace {

constexpr const char* kSource = "XMLBuilder";

// There are two editions to choose from here: US gives Canada, and anything else gives US.
qbxml::Edition Other(qbxml::Edition edition) {
    return edition == qbxml::Edition::US ? qbxml::Edition::Canada : qbxml::Edition::US;
}

// The request's definition in the connection's edition, else in the other one.
const qbxml::Element* RequestDefinition(qbxml::Edition edition, std::string_view name) {
    // A request known only to the other edition still gets its published element order. When
    // neither edition knows it the result is null, and the elements stay in the order added.
    if (const qbxml::Element* def = qbxml::Request(edition, name)) return def;
    return qbxml::Request(Other(edition), name);
}

void CheckName(std::string_view name) {
    // The DOM helper refuses names that are not XML names; checking here makes the error
    // come from the call that brought the bad name in, not from the later write.
    pugi::xml_document scratch;
    xml::AppendElement(scratch, name);
}

// Being a template lets this free function work on XMLBuilder's private Node type without naming
// it. With a definition listing A, B, C, the nodes C, X, A get the ranks 2, maximum, 0 and come
// out as A, C, X.
template <class NodeT>
void SortByDefinition(std::vector<NodeT>& nodes, const qbxml::Element* def) {
    if (!def) return;
    auto rank = [def](const std::string& name) {
        for (size_t i = 0; i < def->children.size(); ++i) {
            if (def->children[i].name == name) return i;
        }
        return std::numeric_limits<size_t>::max();
    };
    // The sort must be stable: repeated elements have equal ranks, and so do all unknown names,
    // and both have to keep the order in which they were added.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [&](const NodeT& a, const NodeT& b) { return rank(a.name) < rank(b.name); });
    for (NodeT& node : nodes) {
        // Each aggregate is ordered by its own entry in the definition; a null definition ends the
        // descent and leaves that level as it is.
        if (node.aggregate) SortByDefinition(node.children, def->Child(node.name));
    }
}

template <class NodeT>
void WriteNodes(pugi::xml_node parent, const std::vector<NodeT>& nodes) {
    for (const NodeT& node : nodes) {
        // An aggregate is written without text of its own, since its content is its children; a
        // leaf carries its value.
        pugi::xml_node element =
            xml::AppendElement(parent, node.name, node.aggregate ? std::string() : node.value);
        if (node.aggregate) WriteNodes(element, node.children);
    }
}

// The element names to use inside one date range filter, and for each end whether its value is
// written with a time.
struct FilterFields {
    std::string from, to, macro;
    bool fromIsDateTime = false, toIsDateTime = false;
};

// The children of a date range filter as the definitions name and type them. Without a
// definition (a request the edition lacks), the names follow the published pattern.
FilterFields DateFilterFields(qbxml::Edition edition, const std::string& requestName,
                              const std::string& aggregate, std::string_view prefix) {
    FilterFields fields;
    // The lookup goes from exact to loose: this request in the connection's edition, the same
    // request in the other edition, then the aggregate by its name alone.
    const qbxml::Element* def = qbxml::RequestAggregate(edition, requestName, aggregate);
    if (!def) def = qbxml::RequestAggregate(Other(edition), requestName, aggregate);
    if (!def) def = qbxml::RequestAggregate(edition, aggregate);
    if (def) {
        for (const qbxml::Element& child : def->children) {
            // rfind with position 0 is a starts-with test. The first child that matches wins, so a
            // later "From" or "To" child does not replace it.
            if (fields.from.empty() && child.name.rfind("From", 0) == 0) {
                fields.from = child.name;
                fields.fromIsDateTime = child.type == "DATETIMETYPE";
            } else if (fields.to.empty() && child.name.rfind("To", 0) == 0) {
                fields.to = child.name;
                fields.toIsDateTime = child.type == "DATETIMETYPE";
            } else if (child.name == "DateMacro") {
                fields.macro = child.name;
            }
        }
    }
    // If either end is missing, all the names are rebuilt from the prefix, so the two ends stay a
    // matching pair. "TransactionModified" loses its first 11 letters and gives "FromModifiedDate"
    // with a time; "Transaction" alone becomes "Txn" and gives "FromTxnDate" without one.
    if (fields.from.empty() || fields.to.empty()) {
        std::string core(prefix);
        if (core.rfind("Transaction", 0) == 0 && core.size() > 11) core = core.substr(11);
        if (core == "Transaction") core = "Txn";
        const bool modified = core == "Modified";
        fields.from = "From" + core + "Date";
        fields.to = "To" + core + "Date";
        fields.fromIsDateTime = fields.toIsDateTime = modified;
        fields.macro = "DateMacro";
    }
    // A definition may supply both dates but no macro child; the caller still needs a name to
    // write a macro under.
    if (fields.macro.empty()) fields.macro = "DateMacro";
    return fields;
}

// A missing attribute reads as empty text rather than failing.
std::string StatusAttribute(pugi::xml_node node, const char* name) {
    return node.attribute(name).as_string();
}

}  // namespace

XMLBuilder::XMLBuilder() : connection_(LibraryRoot::ForThread()->SharedConnection()) {}

XMLBuilder::XMLBuilder(std::shared_ptr<QBConnection> connection)
    : connection_(std::move(connection)) {
    // Passing a null connection is the same as using the default constructor.
    if (!connection_) connection_ = LibraryRoot::ForThread()->SharedConnection();
}

void XMLBuilder::Reset() {
    requests_.clear();
    open_ = false;
}

// Guards every call that needs an open request; the operation name only leads the error text. The
// reference points into requests_, so it must not be kept past the next BeginRequest, which may
// move the entries.
XMLBuilder::Request& XMLBuilder::OpenRequest(const char* operation) {
    if (!open_ || requests_.empty()) {
        com::RaiseError(com::err::kInvalidProcedureCall, kSource,
                        std::string(operation) + ": no request has been begun");
    }
    return requests_.back();
}

void XMLBuilder::BeginRequest(const std::string& name, const std::string& metaData,
                              const std::string& iterator, const std::string& iteratorID) {
    // Checked before anything changes: a bad name raises while the previous request is still open
    // and intact.
    CheckName(name);
    Request request;
    request.name = name;
    request.metaData = metaData;
    request.iterator = iterator;
    request.iteratorID = iteratorID;
    requests_.push_back(std::move(request));
    // A request left open is ended simply by no longer being the last entry, because OpenRequest
    // hands out the last one.
    open_ = true;
}

void XMLBuilder::AddElement(std::string_view name, std::string_view value) {
    Request& request = OpenRequest("AddElement");
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t slash = name.find('/', start);
        // Splits the path at its slashes: "EntityFilter/FullName" has its slash at 12, giving
        // "EntityFilter" and then, from 13, "FullName". With no slash left, the count is npos and
        // takes the rest.
        parts.push_back(
            name.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // Every part is checked before the tree is touched, so a bad name does not leave half a path
    // of empty aggregates behind.
    for (std::string_view part : parts) CheckName(part);

    std::vector<Node>* level = &request.children;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        // Reuse the last aggregate of that name, so "A/B" then "A/C" fill one A.
        Node* aggregate = nullptr;
        for (auto it = level->rbegin(); it != level->rend(); ++it) {
            if (it->aggregate && it->name == parts[i]) {
                aggregate = &*it;
                break;
            }
        }
        if (!aggregate) {
            level->push_back(Node{std::string(parts[i]), {}, {}, true});
            // The pointer is taken after push_back, which may move the nodes of this level. Later
            // steps add only to deeper levels, so it stays valid.
            aggregate = &level->back();
        }
        level = &aggregate->children;
    }
    // The leaf is added even when one of that name exists: adding "A/B" twice gives one A holding
    // two B elements.
    level->push_back(Node{std::string(parts.back()), std::string(value), {}, false});
}

void XMLBuilder::AddElementVersioned(std::string_view name, std::string_view value, int32_t flag,
                                     std::string_view version) {
    // Versions are compared as numbers, since as text "9.0" would rank above "13.0". When the
    // version is too low nothing happens at all, not even the check for an open request.
    if (com::Val(Version()) >= com::Val(version)) AddElement(name, value);
}

void XMLBuilder::AddDateRangeFilter(std::string_view prefix, com::OleDate fromDate,
                                    com::OleDate toDate, int32_t dateMacro, int32_t* reserved) {
    Request& request = OpenRequest("AddDateRangeFilter");
    const std::string aggregate = std::string(prefix) + "DateRangeFilter";
    CheckName(aggregate);
    const qbxml::Edition edition =
        connection_->IsUSVersion() ? qbxml::Edition::US : qbxml::Edition::Canada;
    const FilterFields fields = DateFilterFields(edition, request.name, aggregate, prefix);

    Node filter{aggregate, {}, {}, true};
    // The dates count only in this branch; with a real macro they are ignored, set or not.
    if (dateMacro == qbDateMacroNone || dateMacro == qbDateMacroCustom) {
        if (fromDate.IsSet()) {
            filter.children.push_back(
                Node{fields.from,
                     fields.fromIsDateTime ? fromDate.ToIsoDateTime() : fromDate.ToIsoDate(),
                     {},
                     false});
        }
        if (toDate.IsSet()) {
            filter.children.push_back(
                Node{fields.to,
                     fields.toIsDateTime ? toDate.ToIsoDateTime() : toDate.ToIsoDate(),
                     {},
                     false});
        }
        if (filter.children.empty()) return;
    } else {
        auto value = FindEnumeration(qbEnumIdDateMacro)->FindCode(dateMacro);
        // A macro code that exists but has no qbXML word is refused as well, since there would be
        // nothing to write.
        if (!value || value->XMLTagRef().empty()) {
            com::RaiseError(com::err::kInvalidProcedureCall, kSource,
                            "Invalid date macro: " + std::to_string(dateMacro));
        }
        filter.children.push_back(Node{fields.macro, value->XMLTagRef(), {}, false});
    }
    // The filter is appended as a new aggregate, not merged: two calls with the same prefix give
    // two filters, unlike the paths of AddElement.
    request.children.push_back(std::move(filter));
}

void XMLBuilder::EndRequest(std::string_view name) {
    Request& request = OpenRequest("EndRequest");
    // On a mismatch the request stays open, so the caller can still end it under its right name.
    if (request.name != name) {
        com::RaiseError(
            com::err::kInvalidProcedureCall, kSource,
            "EndRequest: the open request is " + request.name + ", not " + std::string(name));
    }
    open_ = false;
}

std::string XMLBuilder::Version() const {
    std::string version = connection_->RequestVersionText();
    // Without a version from the connection, the one of the US definitions is used, whatever the
    // edition.
    if (version.empty()) version = std::string(qbxml::DefinitionVersion(qbxml::Edition::US));
    return version;
}

std::string XMLBuilder::RequestText() const {
    const qbxml::Edition edition =
        connection_->IsUSVersion() ? qbxml::Edition::US : qbxml::Edition::Canada;

    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    pugi::xml_node pi = doc.append_child(pugi::node_pi);
    pi.set_name("qbxml");
    // pugixml keeps a processing instruction's content as one string, not as attributes, so the
    // version pair is put together by hand.
    pi.set_value(("version=\"" + Version() + "\"").c_str());
    pugi::xml_node msgs = doc.append_child("QBXML").append_child("QBXMLMsgsRq");
    msgs.append_attribute("onError") = "stopOnError";

    for (const Request& request : requests_) {
        pugi::xml_node element = xml::AppendElement(msgs, request.name);
        if (!request.metaData.empty()) xml::SetAttribute(element, "metaData", request.metaData);
        if (!request.iterator.empty()) xml::SetAttribute(element, "iterator", request.iterator);
        if (!request.iteratorID.empty()) {
            xml::SetAttribute(element, "iteratorID", request.iteratorID);
        }
        // Sorting a copy keeps this method const and leaves the builder's nodes in the order
        // added, so elements can still be added after the text has been read.
        std::vector<Node> children = request.children;
        SortByDefinition(children, RequestDefinition(edition, request.name));
        WriteNodes(element, children);
    }
    xml::WriteOptions options;
    options.indent = true;
    return xml::ToXmlString(doc, options);
}

std::string XMLBuilder::TraceFile() const {
    return connection_->TraceFilePath();
}

void XMLBuilder::SetTraceFile(std::string path) {
    connection_->SetTraceFilePath(std::move(path));
}

std::string XMLBuilder::Exchange() {
    // open_ is set only after a request has been stored, and Reset clears both, so back() is valid
    // here.
    if (open_) {
        com::RaiseError(com::err::kInvalidProcedureCall, kSource,
                        "Send: request " + requests_.back().name + " has not been ended");
    }
    return connection_->ProcessRequest(RequestText());
}

std::shared_ptr<pugi::xml_document> XMLBuilder::Exchange(bool checkStatus) {
    auto document = ParseOwnedResponse(Exchange());
    if (checkStatus) {
        // Only the first error is raised, and the document is lost with it; a caller that needs
        // the other responses of the message uses SendUnchecked.
        if (pugi::xml_node failed = FirstErrorResponse(*document)) {
            const int32_t code =
                static_cast<int32_t>(com::Val(StatusAttribute(failed, "statusCode")));
            com::RaiseError(com::ObjectError(code), "QuickBooks",
                            StatusAttribute(failed, "statusMessage"));
        }
    }
    return document;
}

std::shared_ptr<pugi::xml_document> XMLBuilder::Send() {
    return Exchange(true);
}

std::shared_ptr<pugi::xml_document> XMLBuilder::SendUnchecked() {
    return Exchange(false);
}

namespace {

xml::ParseOptions ResponseParseOptions() {
    xml::ParseOptions options;
    // pugixml drops the declaration unless asked to keep it, and KeepDeclarationAndMessage looks
    // for it afterwards.
    options.keepDeclaration = true;
    options.keepComments = false;
    return options;
}

// Callers read the message by position (declaration, then QBXML): drops anything else at the
// top level, such as the qbxml version line, and supplies a declaration when missing.
void KeepDeclarationAndMessage(pugi::xml_document& document) {
    pugi::xml_node root = document.document_element();
    bool haveDeclaration = false;
    for (pugi::xml_node node = document.first_child(); node;) {
        // The next sibling is read first because remove_child destroys the node.
        pugi::xml_node next = node.next_sibling();
        if (node.type() == pugi::node_declaration && !haveDeclaration) {
            haveDeclaration = true;
        } else if (node != root) {
            document.remove_child(node);
        }
        node = next;
    }
    if (!haveDeclaration) {
        // Put in front, so that the QBXML element is second here too.
        pugi::xml_node decl = document.prepend_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
    }
}

}  // namespace

std::shared_ptr<xml::StreamedDocument> XMLBuilder::SendStreamed(std::string_view streamed) {
    auto document =
        std::make_shared<xml::StreamedDocument>(Exchange(), streamed, ResponseParseOptions());
    KeepDeclarationAndMessage(document->Document());
    return document;
}

std::shared_ptr<pugi::xml_document> ParseResponse(std::string_view text) {
    auto document = std::make_shared<pugi::xml_document>();
    xml::LoadXmlBytes(*document, text, ResponseParseOptions());
    KeepDeclarationAndMessage(*document);
    return document;
}

std::shared_ptr<pugi::xml_document> ParseOwnedResponse(std::string text) {
    // The document points into the text: both live in one block, the document destroyed first.
    struct Parsed {
        std::string text;
        pugi::xml_document document;
    };
    auto parsed = std::make_shared<Parsed>();
    // The text must be in its final place before parsing: the nodes will point into this buffer,
    // and moving the string later could leave them dangling.
    parsed->text = std::move(text);
    if (xml::ParseError e =
            xml::TryLoadXmlBytesInPlace(parsed->document, parsed->text, ResponseParseOptions());
        e.Failed()) {
        com::RaiseError(e.code, xml::kSource, e.Description());
    }
    KeepDeclarationAndMessage(parsed->document);
    // This shared_ptr points at the document but owns the whole Parsed block, so the text lives as
    // long as the last holder of the document.
    return std::shared_ptr<pugi::xml_document>(parsed, &parsed->document);
}

pugi::xml_node FirstErrorResponse(const pugi::xml_document& response) {
    // A null pugixml node has no children, so an answer without this element skips the loop and
    // yields the null node.
    pugi::xml_node msgs = response.document_element().child("QBXMLMsgsRs");
    for (pugi::xml_node rs : msgs.children()) {
        if (rs.type() != pugi::node_element) continue;
        // The match is exact, so a response with any other severity, such as a warning, is passed
        // over.
        if (std::string_view(rs.attribute("statusSeverity").as_string()) == "Error") return rs;
    }
    return {};
}

}  // namespace corvalin::accounting
