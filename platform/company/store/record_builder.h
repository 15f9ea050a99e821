#pragma once
// Builds record XML in the published element order of an edition.
//
// Code that makes records (the sample-company generator, the host and company answers,
// later the adds and modifications) fills an XmlNode in whatever order is convenient;
// RenderRecord writes it in the order of the record's published definition, leaving out
// what the edition does not have. The result is the compact text the store keeps.
#include <string>
#include <vector>

#include "platform/qbxml/qbxml_data.h"

namespace corvalin::company {

struct XmlNode {
    std::string name;
    std::string value;  // text of a leaf (unescaped)
    bool leaf = true;
    std::vector<XmlNode> children;

    XmlNode() = default;
    explicit XmlNode(std::string n) : name(std::move(n)), leaf(false) {}

    // Adds a leaf; returns this node (for chaining). An empty value adds nothing.
    XmlNode& Add(const std::string& childName, const std::string& childValue);
    // Adds an empty aggregate child and returns it.
    XmlNode& Child(const std::string& childName);
    // Adds a copy of `node` and returns this node.
    XmlNode& Append(XmlNode node);
    // Adds "<nameRef><ListID>id</ListID><FullName>full</FullName></nameRef>" (nothing when
    // both are empty); returns this node.
    XmlNode& Ref(const std::string& refName, const std::string& listId,
                 const std::string& fullName);
    // The first child of that name, or nullptr.
    const XmlNode* Find(const std::string& childName) const;
    XmlNode* Find(const std::string& childName);
    // The value of the first leaf child of that name, or empty.
    std::string Get(const std::string& childName) const;
    // Replaces the value of the first leaf child of that name, or adds it.
    void Set(const std::string& childName, const std::string& childValue);
};

// Writes `node` as compact XML with its children ordered (and filtered) by `definition`:
// children are written in the definition's order, repeated ones in their own order;
// children the definition lacks, or marks as not in the edition, are left out and their
// names appended to `dropped` when given.
std::string RenderRecord(const XmlNode& node, const qbxml::Element& definition,
                         std::vector<std::string>* dropped = nullptr);

// Writes `node` as it stands (no definition).
std::string RenderPlain(const XmlNode& node);

// Reads record XML text back into a node (elements and text only). Throws
// com::ComError(sdk::kUnexpectedError) for text that does not parse.
XmlNode ParseRecordXml(const std::string& xml);

}  // namespace corvalin::company
