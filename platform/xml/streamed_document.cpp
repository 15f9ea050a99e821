#include "platform/xml/streamed_document.h"

#include <algorithm>
#include <optional>

#include "platform/com/com_error.h"
#include "platform/xml/encoding.h"
#include "platform/xml/parse_detail.h"

namespace corvalin::xml {
namespace {

// One piece of markup: a start tag, an end tag, an empty-element tag, or a comment, CDATA
// section or processing instruction ("other").
struct Markup {
    enum Kind { Start, End, Empty, Other } kind = Other;
    std::string_view name;
    size_t end = 0;  // just past the markup
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A character the parser reads as part of a name (a byte past ASCII is one).
bool IsNameCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
           (u >= '0' && u <= '9') || c == '_' || c == '-' || c == '.' || c == ':';
}

// The markup at `at` (text[at] is '<'); nothing where the scan cannot follow the text: a
// DOCTYPE or another "<!" form, an XML declaration past the text's start, markup that does
// not end, a tag without a name. Text never holds a '<', and a quoted attribute value may
// hold a '>' but no '<'.
std::optional<Markup> ReadMarkup(std::string_view text, size_t at) {
    const std::string_view rest = text.substr(at);
    auto closedBy = [&](size_t from, std::string_view close) -> std::optional<Markup> {
        const size_t found = rest.find(close, from);
        if (found == std::string_view::npos) return std::nullopt;
        Markup m;
        m.end = at + found + close.size();
        return m;
    };
    if (rest.substr(0, 4) == "<!--") return closedBy(4, "-->");
    if (rest.substr(0, 9) == "<![CDATA[") return closedBy(9, "]]>");
    if (rest.substr(0, 2) == "<!") return std::nullopt;
    if (rest.substr(0, 2) == "<?") {
        // An XML declaration past the start (pugixml knows "xml" in any case, as the whole
        // target, whatever follows it) is an error the whole parse reports; a chunk, parsed
        // as a fragment, would take it for its own declaration and place the error elsewhere.
        if (at > 0 && rest.size() > 5 && (rest[2] | 0x20) == 'x' && (rest[3] | 0x20) == 'm' &&
            (rest[4] | 0x20) == 'l' && !IsNameCharacter(rest[5]))
            return std::nullopt;
        return closedBy(2, "?>");
    }
    Markup m;
    m.kind = Markup::Start;
    size_t i = 1;
    if (rest.substr(0, 2) == "</") {
        m.kind = Markup::End;
        i = 2;
    }
    const size_t nameStart = i;
    while (i < rest.size() && !IsSpace(rest[i]) && rest[i] != '/' && rest[i] != '>' &&
           rest[i] != '<')
        ++i;
    if (i == nameStart) return std::nullopt;
    m.name = rest.substr(nameStart, i - nameStart);
    for (; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '"' || c == '\'') {
            const size_t close = rest.find(c, i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            i = close;
        } else if (c == '<') {
            return std::nullopt;
        } else if (c == '>') {
            if (m.kind != Markup::End && rest[i - 1] == '/') m.kind = Markup::Empty;
            m.end = at + i + 1;
            return m;
        }
    }
    return std::nullopt;
}

// The offset of the '<' of the end tag that closes the element whose content starts at
// `from`, npos when the scan cannot follow the content; `breaks` gets where the chunks of the
// content after the first begin: at the markup after every `chunkNodes` top-level nodes.
size_t ContentEnd(std::string_view text, size_t from, size_t chunkNodes,
                  std::vector<size_t>& breaks) {
    size_t depth = 0, nodes = 0;
    for (size_t i = text.find('<', from); i != std::string_view::npos;) {
        const std::optional<Markup> m = ReadMarkup(text, i);
        if (!m) return std::string_view::npos;
        if (m->kind == Markup::Start) ++depth;
        if (m->kind == Markup::End) {
            if (depth == 0) return i;
            --depth;
        }
        i = text.find('<', m->end);
        if (depth == 0 && m->kind != Markup::Start && ++nodes % chunkNodes == 0 &&
            i != std::string_view::npos)
            breaks.push_back(i);
    }
    return std::string_view::npos;
}

[[noreturn]] void Raise(const ParseError& e) {
    com::RaiseError(e.code, kSource, e.Description());
}

void CollectElements(pugi::xml_node node, std::string_view localName,
                     std::vector<pugi::xml_node>& out) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        if (LocalPart(child.name()) == localName) out.push_back(child);
        CollectElements(child, localName, out);
    }
}

}  // namespace

StreamedDocument::StreamedDocument(std::string bytes, std::string_view streamed,
                                   const ParseOptions& options, size_t chunkNodes)
    : options_(options), chunkNodes_(std::max<size_t>(chunkNodes, 1)) {
    Load(std::move(bytes), streamed);
}

void StreamedDocument::Load(std::string bytes, std::string_view streamed) {
    // Bytes the streaming does not read, and text it cannot follow, are parsed whole: the
    // bytes as TryLoadXmlBytes reads them, the text (UTF-8 by then) as it stands.
    auto wholeBytes = [&](std::string_view as) {
        if (ParseError e = TryLoadXmlBytes(document_, as, options_); e.Failed()) Raise(e);
    };
    // (text_ is what TryLoadXmlBytes parses: a byte-order mark is already off it.)
    auto whole = [&] {
        streamedNodes_.clear();
        if (ParseError e = detail::ParseUtf8(document_, text_, options_); e.Failed()) Raise(e);
    };
    std::optional<std::string> declared;
    const bool bom = std::string_view(bytes).substr(0, detail::kUtf8Bom.size()) == detail::kUtf8Bom;
    if (!bom) {
        if (detail::IsWide(bytes)) return wholeBytes(bytes);
        declared = detail::DeclaredEncoding(bytes);
    }
    if (bom) {
        text_ = bytes.substr(detail::kUtf8Bom.size());
        if (!IsValidUtf8(text_)) return whole();
    } else if (declared) {
        const std::optional<Encoding> encoding = EncodingFromName(*declared);
        if (!encoding) return wholeBytes(bytes);
        if (*encoding == Encoding::Windows1252) {
            text_ = Windows1252ToUtf8(bytes);
        } else {
            text_ = std::move(bytes);
            if (!IsValidUtf8(text_)) return whole();
        }
    } else {
        text_ = IsValidUtf8(bytes) ? std::move(bytes) : Windows1252ToUtf8(bytes);
    }
    // The parser ends the text at a NUL, and a NUL ends a chunk where the whole text goes on:
    // such text (no document holds one) is left to the whole parse and its errors.
    if (text_.find('\0') != std::string::npos) return whole();

    // The text with the content of each streamed element cut out.
    std::string skeleton;
    std::vector<std::vector<std::string_view>> content;
    size_t copied = 0;
    for (size_t i = text_.find('<'); i != std::string::npos;) {
        const std::optional<Markup> m = ReadMarkup(text_, i);
        if (!m) return whole();
        size_t next = m->end;
        if (m->kind == Markup::Empty && LocalPart(m->name) == streamed) {
            content.emplace_back();
        } else if (m->kind == Markup::Start && LocalPart(m->name) == streamed) {
            std::vector<size_t> breaks;
            const size_t end = ContentEnd(text_, m->end, chunkNodes_, breaks);
            if (end == std::string::npos) return whole();
            skeleton.append(text_, copied, m->end - copied);
            // The content's pieces, each parsed as one chunk.
            std::vector<std::string_view> pieces;
            size_t begin = m->end;
            for (size_t at : breaks) {
                if (at >= end) break;
                pieces.push_back(std::string_view(text_).substr(begin, at - begin));
                begin = at;
            }
            pieces.push_back(std::string_view(text_).substr(begin, end - begin));
            content.push_back(std::move(pieces));
            copied = end;
            next = end;
        }
        i = text_.find('<', next);
    }
    skeleton.append(text_, copied, std::string::npos);
    if (content.empty()) return whole();

    // Each streamed element of the tree stands for the content cut out at its place: the
    // scan and the parse must agree on them, or the text is parsed whole (which also places
    // an error exactly).
    if (detail::ParseUtf8(document_, skeleton, options_).Failed()) return whole();
    CollectElements(document_, streamed, streamedNodes_);
    bool agree = streamedNodes_.size() == content.size();
    for (size_t k = 0; agree && k < streamedNodes_.size(); ++k) {
        agree = !streamedNodes_[k].first_child();
    }
    if (!agree) return whole();
    streamedContent_ = std::move(content);
}

StreamedDocument::Children StreamedDocument::ChildrenOf(pugi::xml_node element) const {
    for (size_t k = 0; k < streamedNodes_.size(); ++k) {
        if (streamedNodes_[k] == element) return Children(this, {}, &streamedContent_[k]);
    }
    return Children(this, element, nullptr);
}

StreamedDocument::Children::Children(const StreamedDocument* owner, pugi::xml_node parent,
                                     const std::vector<std::string_view>* pieces)
    : owner_(owner), pieces_(pieces) {
    if (parent) {
        next_ = parent.first_child();
    } else {
        chunk_ = std::make_unique<pugi::xml_document>();
    }
}

pugi::xml_node StreamedDocument::Children::Next() {
    while (!next_ && pieces_ && nextPiece_ < pieces_->size()) {
        const std::string_view piece = (*pieces_)[nextPiece_++];
        // Parsed in a copy the next chunk reuses; the document's text stays as it was, for
        // placing an error. The copy ends in a NUL of its own, as the parser's copy of a whole
        // text does: parsed in place, the last character would be taken for the end. A piece
        // that opens with U+FEFF (only the first can: the others open at markup) gets a
        // byte-order mark before it for the parser to skip, which would otherwise skip the
        // text's own.
        const size_t mark = piece.substr(0, detail::kUtf8Bom.size()) == detail::kUtf8Bom
                                ? detail::kUtf8Bom.size()
                                : 0;
        scratch_.assign(detail::kUtf8Bom.substr(0, mark));
        scratch_.append(piece);
        scratch_.push_back('\0');
        const unsigned int flags = detail::Flags(owner_->options_) | pugi::parse_fragment;
        detail::KeepNoCharacterReferences(scratch_.data(), scratch_.size(), flags,
                                          owner_->options_.keepNulReferences, true);
        const pugi::xml_parse_result result = chunk_->load_buffer_inplace(
            scratch_.data(), scratch_.size(), flags, pugi::encoding_utf8);
        if (!result) {
            const size_t within = size_t(result.offset) > mark ? size_t(result.offset) - mark : 0;
            const size_t offset = size_t(piece.data() - owner_->text_.data()) + within;
            Raise(detail::Failure(kParseErrorBase + static_cast<int32_t>(result.status),
                                  result.description(), offset, owner_->text_));
        }
        next_ = chunk_->first_child();
    }
    const pugi::xml_node node = next_;
    if (next_) next_ = next_.next_sibling();
    return node;
}

}  // namespace corvalin::xml
