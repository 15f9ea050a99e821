#pragma once
// Small, fast helpers over the XML text of one stored record.
//
// The store keeps every record as the XML text it is answered with ("<CustomerRet>...
// </CustomerRet>"), written by this module: elements and escaped text only, no comments,
// CDATA, processing instructions or attributes. Answering is then concatenation; only a
// request that trims a record (no line items, some return elements only) walks its
// top-level children, which these helpers do without building a DOM.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvalin::company {

// Parts of a record that some requests leave out, as bits stored with the record.
enum RecordPart : int {
    kPartLines = 1,           // line items (IncludeLineItems)
    kPartLinkedTxns = 2,      // LinkedTxn (IncludeLinkedTxns)
    kPartPublicDataExt = 4,   // DataExtRet with OwnerID 0
    kPartPrivateDataExt = 8,  // DataExtRet of another owner
};

// One direct child of a record element: its name and the whole element's text.
struct ChildElement {
    std::string_view name;
    std::string_view text;  // from '<' to the closing '>'
};

// The direct children of the element whose text is `element` (which must start with its own
// start tag). Returns false when the text is not an element of the expected simple form.
bool ForEachChild(std::string_view element, const std::function<void(const ChildElement&)>& fn);

// The name of the element that `element` starts with ("CustomerRet").
std::string_view ElementName(std::string_view element);

// The whole text of the first direct child named `name`, or empty.
std::string_view FindChild(std::string_view element, std::string_view name);
// The content of a leaf element's text ("<A>x &amp; y</A>" gives "x & y").
std::string LeafText(std::string_view element);
// The content of the first direct child named `name` (unescaped), or empty. A path such as
// "CustomerRef/ListID" descends.
std::string ChildText(std::string_view element, std::string_view path);

// True for the direct children of a transaction that IncludeLineItems controls:
// "...LineRet", "...LineGroupRet", "JournalDebitLine"/"JournalCreditLine" and
// "...AppliedToTxnRet".
bool IsLineElement(std::string_view childName);

// The RecordPart bits of a record's text.
int ComputeParts(std::string_view element);

// Escapes &, <, > (and " in attributes) for XML text.
void AppendEscaped(std::string& out, std::string_view text);
// Appends ` name="value"`, the value escaped.
void AppendAttr(std::string& out, std::string_view name, std::string_view value);
std::string Escape(std::string_view text);
// Reverses the five predefined entities and numeric character references.
std::string Unescape(std::string_view text);

}  // namespace corvalin::company
