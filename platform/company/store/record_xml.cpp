/*
 * Scans the text of one record by its angle brackets and hands out views into that text instead of
 * building a tree. ElementEnd finds where an element closes, ForEachChild uses it to step from one
 * direct child to the next, and FindChild, ChildText and ComputeParts are built on that walk. The
 * scan relies on '<' and '>' occurring only as markup, which holds for values that went through
 * AppendEscaped. The views live only as long as the caller's text, while LeafText and ChildText
 * return strings of their own.
 */
#include "platform/company/store/record_xml.h"

#include <cstring>

namespace corvalin::company {

namespace {

bool IsNameChar(char c) {
    return c != '>' && c != '/' && c != ' ' && c != '\t' && c != '\n' && c != '\r';
}

// Position just past the end of the element that starts at `pos` (a '<'), or npos.
size_t ElementEnd(std::string_view s, size_t pos) {
    // Counts the elements still open. In "<A><B/></A>" it becomes 1 at A, stays 1 at the
    // self-closing B and returns to 0 at "</A>", so the result is the position after that tag. End
    // tags are counted, not compared by name.
    int depth = 0;
    size_t i = pos;
    while (i < s.size()) {
        size_t lt = s.find('<', i);
        if (lt == std::string_view::npos) return std::string_view::npos;
        size_t gt = s.find('>', lt);
        if (gt == std::string_view::npos) return std::string_view::npos;
        if (lt + 1 < s.size() && s[lt + 1] == '/') {
            --depth;
        } else if (s[gt - 1] != '/') {
            ++depth;
        }
        i = gt + 1;
        if (depth == 0) return i;
    }
    return std::string_view::npos;
}

}  // namespace

std::string_view ElementName(std::string_view element) {
    if (element.empty() || element[0] != '<') return {};
    size_t i = 1;
    while (i < element.size() && IsNameChar(element[i])) ++i;
    return element.substr(1, i - 1);
}

bool ForEachChild(std::string_view element, const std::function<void(const ChildElement&)>& fn) {
    if (element.empty() || element[0] != '<') return false;
    size_t gt = element.find('>');
    if (gt == std::string_view::npos) return false;
    if (element[gt - 1] == '/') return true;  // empty element
    size_t i = gt + 1;
    while (i < element.size()) {
        size_t lt = element.find('<', i);
        if (lt == std::string_view::npos || lt + 1 >= element.size()) return false;
        if (element[lt + 1] == '/') return true;  // our own end tag
        size_t end = ElementEnd(element, lt);
        if (end == std::string_view::npos) return false;
        ChildElement child;
        child.text = element.substr(lt, end - lt);
        child.name = ElementName(child.text);
        fn(child);
        i = end;
    }
    // The text ran out before the parent's own end tag. The result is false, although fn has
    // already run for the children found up to here.
    return false;
}

std::string_view FindChild(std::string_view element, std::string_view name) {
    std::string_view found;
    // Stop early is not offered by ForEachChild; records are small, so a full walk is fine.
    ForEachChild(element, [&](const ChildElement& c) {
        // A match is at least a whole tag and so not empty, which makes found.empty() mean "no
        // match yet" and keeps the first of several children with the same name.
        if (found.empty() && c.name == name) found = c.text;
    });
    return found;
}

std::string LeafText(std::string_view element) {
    size_t gt = element.find('>');
    if (gt == std::string_view::npos || element[gt - 1] == '/') return {};
    size_t lt = element.rfind('<');
    // With no second tag, rfind returns the start tag itself, which lies before gt, so the result
    // is empty.
    if (lt == std::string_view::npos || lt <= gt) return {};
    return Unescape(element.substr(gt + 1, lt - gt - 1));
}

std::string ChildText(std::string_view element, std::string_view path) {
    std::string_view current = element;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view step = path.substr(0, slash);
        current = FindChild(current, step);
        if (current.empty()) return {};
        // For "CustomerRef/ListID" the first pass descends into CustomerRef and leaves "ListID";
        // the second finds no slash and leaves an empty path, which ends the loop. A missing step
        // returns empty at once.
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return LeafText(current);
}

bool IsLineElement(std::string_view n) {
    auto ends = [&](std::string_view suffix) {
        return n.size() >= suffix.size() && n.substr(n.size() - suffix.size()) == suffix;
    };
    return ends("LineRet") || ends("LineGroupRet") || n == "JournalDebitLine" ||
           n == "JournalCreditLine" || ends("AppliedToTxnRet");
}

int ComputeParts(std::string_view element) {
    int parts = 0;
    ForEachChild(element, [&](const ChildElement& c) {
        if (c.name == "LinkedTxn") {
            parts |= kPartLinkedTxns;
        } else if (c.name == "DataExtRet") {
            std::string owner = ChildText(c.text, "OwnerID");
            // A DataExtRet without an OwnerID counts as public, like one with owner "0".
            parts |= (owner.empty() || owner == "0") ? kPartPublicDataExt : kPartPrivateDataExt;
        } else if (IsLineElement(c.name)) {
            parts |= kPartLines;
        }
    });
    return parts;
}

void AppendEscaped(std::string& out, std::string_view text) {
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* rep = nullptr;
        switch (text[i]) {
            case '&':
                rep = "&amp;";
                break;
            case '<':
                rep = "&lt;";
                break;
            case '>':
                rep = "&gt;";
                break;
            case '"':
                rep = "&quot;";
                break;
            default:
                break;
        }
        if (rep) {
            // Copies the ordinary characters since the last replacement in one piece. For "a&b"
            // this appends "a", then "&amp;", and the append after the loop adds "b".
            out.append(text, start, i - start);
            out.append(rep);
            start = i + 1;
        }
    }
    out.append(text, start, text.size() - start);
}

void AppendAttr(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out.append(name);
    out += "=\"";
    AppendEscaped(out, value);
    out += '"';
}

std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendEscaped(out, text);
    return out;
}

namespace {
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        // Splits the code point into groups of six bits from the low end. 0xE9 gives 0xC3 (top
        // bits 3) and 0xA9 (low bits 0x29).
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}
}  // namespace

std::string Unescape(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        size_t semi = text.find(';', i);
        if (semi == std::string_view::npos) {
            out += text[i];
            continue;
        }
        std::string_view ent = text.substr(i + 1, semi - i - 1);
        if (ent == "amp")
            out += '&';
        else if (ent == "lt")
            out += '<';
        else if (ent == "gt")
            out += '>';
        else if (ent == "quot")
            out += '"';
        else if (ent == "apos")
            out += '\'';
        else if (!ent.empty() && ent[0] == '#') {
            uint32_t cp = 0;
            bool hex = ent.size() > 1 && (ent[1] == 'x' || ent[1] == 'X');
            for (size_t k = hex ? 2 : 1; k < ent.size(); ++k) {
                char c = ent[k];
                int d = (c >= '0' && c <= '9')          ? c - '0'
                        : hex && (c >= 'a' && c <= 'f') ? c - 'a' + 10
                        : hex && (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                        : -1;
                if (d < 0) {
                    cp = 0xFFFD;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + uint32_t(d);
                // Checked after each digit, so cp stays small enough that the next multiplication
                // by 16 cannot overflow 32 bits, however long the reference is. Out-of-range
                // values and bad digits both become U+FFFD.
                if (cp > 0x10FFFF) {
                    cp = 0xFFFD;
                    break;
                }
            }
            AppendUtf8(out, cp);
        } else {
            // An entity of another name is kept as written, with its '&' and ';'.
            out.append(text.substr(i, semi - i + 1));
        }
        // Leaves i on the semicolon; the loop's own increment then steps past it.
        i = semi;
    }
    return out;
}

}  // namespace corvalin::company
