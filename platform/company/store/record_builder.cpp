/*
 * Builds record XML as a tree of named nodes and turns it into text and back. Callers fill a tree
 * through the adders, or get one from stored text with ParseRecordXml, change it, and render it.
 * RenderRecord puts the children in the order of a qbXML definition and leaves out what the
 * definition lacks; RenderPlain keeps the tree's own order. A node is either a leaf with a value
 * or a parent with children, and the renderers write only the one that its leaf flag selects.
 */
#include "platform/company/store/record_builder.h"

#include <pugixml.hpp>

#include "platform/company/sdk_errors.h"
#include "platform/company/store/record_xml.h"

namespace corvalin::company {

// An empty value adds nothing, so optional fields can be passed unchecked and no empty element
// appears.
XmlNode& XmlNode::Add(const std::string& childName, const std::string& childValue) {
    if (childValue.empty()) return *this;
    XmlNode leafNode;
    leafNode.name = childName;
    leafNode.value = childValue;
    leafNode.leaf = true;
    children.push_back(std::move(leafNode));
    return *this;
}

// The reference points into children: finish with it before adding a sibling, which may move the
// nodes.
XmlNode& XmlNode::Child(const std::string& childName) {
    children.emplace_back(childName);
    return children.back();
}

XmlNode& XmlNode::Append(XmlNode node) {
    children.push_back(std::move(node));
    return *this;
}

// With only one of the two values given, Add skips the other; with neither, no reference element
// is made.
XmlNode& XmlNode::Ref(const std::string& refName, const std::string& listId,
                      const std::string& fullName) {
    if (listId.empty() && fullName.empty()) return *this;
    XmlNode& r = Child(refName);
    r.Add("ListID", listId);
    r.Add("FullName", fullName);
    return *this;
}

const XmlNode* XmlNode::Find(const std::string& childName) const {
    for (const auto& c : children) {
        if (c.name == childName) return &c;
    }
    return nullptr;
}

XmlNode* XmlNode::Find(const std::string& childName) {
    for (auto& c : children) {
        if (c.name == childName) return &c;
    }
    return nullptr;
}

// An absent child, an empty one and one with children of its own all give an empty string.
std::string XmlNode::Get(const std::string& childName) const {
    const XmlNode* c = Find(childName);
    return c && c->leaf ? c->value : std::string();
}

// An empty value blanks an existing leaf but does not remove it; when the child is absent, Add
// ignores it.
void XmlNode::Set(const std::string& childName, const std::string& childValue) {
    XmlNode* c = Find(childName);
    if (c && c->leaf)
        c->value = childValue;
    else
        Add(childName, childValue);
}

namespace {

void Plain(const XmlNode& n, std::string& out) {
    out += '<';
    out += n.name;
    out += '>';
    if (n.leaf) {
        AppendEscaped(out, n.value);
    } else {
        for (const auto& c : n.children) Plain(c, out);
    }
    out += "</";
    out += n.name;
    out += '>';
}

// Walks the definition and, at each entry, writes the unused children that match it. If A is
// followed by the repeated alternatives L and G, children G, L, A come out as A, G, L.
void Ordered(const XmlNode& n, const qbxml::Element& def, std::string& out,
             std::vector<std::string>* dropped) {
    out += '<';
    out += n.name;
    out += '>';
    if (n.leaf) {
        AppendEscaped(out, n.value);
    } else {
        // Keeps a child taken early through its choice group from being written again at its own
        // entry.
        std::vector<bool> used(n.children.size(), false);
        // Alternatives of one repeated choice (a document's lines and line groups) keep the
        // order they were given in: a subtotal adds up what stands above it.
        auto definitionOf = [&](const qbxml::Element& d,
                                const XmlNode& c) -> const qbxml::Element* {
            if (c.name == d.name) return &d;
            if (d.orGroup == 0 || !d.repeats) return nullptr;
            for (const auto& other : def.children) {
                if (other.name == c.name && other.orGroup == d.orGroup && other.repeats &&
                    !other.notInEdition && other.outerChoices == d.outerChoices) {
                    return &other;
                }
            }
            return nullptr;
        };
        for (const auto& d : def.children) {
            if (d.notInEdition) continue;
            for (size_t i = 0; i < n.children.size(); ++i) {
                const XmlNode& c = n.children[i];
                if (used[i]) continue;
                const qbxml::Element* cd = definitionOf(d, c);
                if (!cd) continue;
                used[i] = true;
                // Content below an entry that defines no children is written as it stands, and
                // nothing in it is reported as dropped.
                if (c.leaf || cd->children.empty())
                    Plain(c, out);
                else
                    Ordered(c, *cd, out, dropped);
            }
        }
        if (dropped) {
            for (size_t i = 0; i < n.children.size(); ++i) {
                if (!used[i]) dropped->push_back(n.name + "/" + n.children[i].name);
            }
        }
    }
    out += "</";
    out += n.name;
    out += '>';
}

}  // namespace

std::string RenderRecord(const XmlNode& node, const qbxml::Element& definition,
                         std::vector<std::string>* dropped) {
    std::string out;
    out.reserve(1024);
    Ordered(node, definition, out, dropped);
    return out;
}

namespace {
XmlNode FromPugi(const pugi::xml_node& n) {
    // Blanks between elements arrive as text nodes, so only element children make a parent; text
    // beside them is not kept.
    bool hasElements = false;
    for (pugi::xml_node c : n.children()) {
        if (c.type() == pugi::node_element) hasElements = true;
    }
    XmlNode out;
    out.name = n.name();
    if (!hasElements) {
        out.leaf = true;
        out.value = n.child_value();
        return out;
    }
    out.leaf = false;
    for (pugi::xml_node c : n.children()) {
        if (c.type() == pugi::node_element) out.children.push_back(FromPugi(c));
    }
    return out;
}
}  // namespace

XmlNode ParseRecordXml(const std::string& xml) {
    pugi::xml_document doc;
    // A value of blanks only is the record's own: a write that changes another value of the
    // record keeps it.
    if (!doc.load_string(xml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata) ||
        !doc.document_element()) {
        RaiseSdkError(sdk::kUnexpectedError, "A stored record cannot be read.");
    }
    XmlNode n = FromPugi(doc.document_element());
    // As a leaf, the root would render its value and ignore children added later.
    if (n.leaf) {  // an empty record element
        n.leaf = false;
        n.value.clear();
    }
    return n;
}

std::string RenderPlain(const XmlNode& node) {
    std::string out;
    Plain(node, out);
    return out;
}

}  // namespace corvalin::company
