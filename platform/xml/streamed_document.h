#pragma once
// A document too large to hold whole as a tree (a report response of a few hundred thousand
// rows takes about ten times its text in nodes): the tree of everything but the content of
// the elements of one local name, whose child nodes are then read in document order a chunk
// at a time, each chunk parsed on its own into memory the next one reuses.
//
//   StreamedDocument doc(std::move(responseText), "ReportData", options);
//   pugi::xml_node data = ...;              // found in doc.Document() as ever, childless
//   StreamedDocument::Children rows = doc.ChildrenOf(data);
//   for (pugi::xml_node row = rows.Next(); row; row = rows.Next()) { ... }
//
// The nodes are those a parse of the whole text with the same options makes (elements, text,
// CDATA, and comments and processing instructions as the options keep them), in the same
// order, and failures are those of such a parse, placed by line and column in the whole
// text. A syntax error inside a streamed element's content is raised by Next() when its
// chunk is reached (ComError, source "XML"), not by the constructor. Text in other encodings
// than UTF-8 (a Windows-1252 declaration, a byte-order mark, wide text) and text the
// streaming cannot follow (a DOCTYPE, a NUL) is parsed whole as TryLoadXmlBytes does, and the
// children are then read from that tree.
//
// One thread at a time, as pugixml documents. A cursor must not outlive its document.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "platform/xml/dom.h"

namespace corvalin::xml {

class StreamedDocument {
  public:
    // Top-level nodes of streamed content parsed together: few enough that a chunk's tree (a
    // report row takes about a kilobyte) is built again in the memory the last one freed,
    // which the allocator keeps below its 128 KB trimming threshold instead of handing it back.
    static constexpr size_t kChunkNodes = 64;

    // Parses `bytes` (as received: TryLoadXmlBytes's encodings) with the content of every
    // element whose local name is `streamed` left out of the tree, read later `chunkNodes`
    // top-level nodes at a time. Raises ComError with the parse's number and description
    // when the text does not parse.
    StreamedDocument(std::string bytes, std::string_view streamed, const ParseOptions& options = {},
                     size_t chunkNodes = kChunkNodes);
    StreamedDocument(const StreamedDocument&) = delete;
    StreamedDocument& operator=(const StreamedDocument&) = delete;

    pugi::xml_document& Document() { return document_; }

    // The child nodes of an element of Document(), in order.
    class Children {
      public:
        // The next child, or a null node after the last. A node stays valid until the next
        // call.
        pugi::xml_node Next();

      private:
        friend class StreamedDocument;
        // The children of `parent` in the tree, or of the streamed content cut in `pieces`.
        Children(const StreamedDocument* owner, pugi::xml_node parent,
                 const std::vector<std::string_view>* pieces);

        const StreamedDocument* owner_;
        pugi::xml_node next_;  // from the tree, or from the chunk
        const std::vector<std::string_view>* pieces_;
        size_t nextPiece_ = 0;  // the next piece to parse
        std::unique_ptr<pugi::xml_document> chunk_;
        std::string scratch_;  // the chunk's text, parsed where it lies
    };
    Children ChildrenOf(pugi::xml_node element) const;

  private:
    void Load(std::string bytes, std::string_view streamed);

    std::string text_;  // the whole UTF-8 text, for the streamed content
    ParseOptions options_;
    size_t chunkNodes_;
    pugi::xml_document document_;
    // The streamed elements of the tree in document order, and the content each stands for,
    // cut where its chunks begin.
    std::vector<pugi::xml_node> streamedNodes_;
    std::vector<std::vector<std::string_view>> streamedContent_;
};

}  // namespace corvalin::xml
