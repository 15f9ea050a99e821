/*
 * Parses an annotated XML sample into a tree of Def nodes, where the comments carry much of the
 * schema: annotations, enumerations and either-or choices. ReadPublished loads the file, builds a
 * LineIndex over the same bytes and calls Reader::Read on the message sets, which recurses through
 * their elements. Read gathers what comments say and applies it to the next element, except that a
 * comment trailing a leaf on its line belongs to that leaf. Annotations are stored there as raw
 * text; ParseAnnotation turns such text into flags.
 */
#include "tools/qbxml-gen/published_model.h"

#include "platform/com/text.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <pugixml.hpp>

namespace corvalin::qbxml::gen {
namespace {

std::string Trim(std::string_view s) {
    return std::string(text::Trim(s));
}

bool StartsWith(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

// Trims the items and drops empty ones, so "v3.0, " gives just "v3.0" and an empty text gives an
// empty list. After the last item start becomes size + 1, which ends the loop.
std::vector<std::string> SplitList(std::string_view s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size()) {
        size_t comma = s.find(',', start);
        if (comma == std::string_view::npos) comma = s.size();
        std::string item = Trim(s.substr(start, comma - start));
        if (!item.empty()) out.push_back(item);
        start = comma + 1;
    }
    return out;
}

// "Comma [DEFAULT], Period" -> values and the default. The marker is spelled several ways.
void ParseValues(std::string_view list, std::vector<std::string>& values, std::string& def) {
    for (std::string v : SplitList(list)) {
        size_t mark = v.find('[');
        if (mark != std::string::npos) {
            // The comparison ignores case. An item with any other bracketed text is kept whole as
            // a value.
            if (text::EqualsNoCase(std::string_view(v).substr(mark), "[DEFAULT]")) {
                v = Trim(v.substr(0, mark));
                def = v;
            }
        }
        values.push_back(v);
    }
}

// Line numbers of source offsets, for telling a trailing annotation (same line as its
// element) from a comment that introduces the next element.
class LineIndex {
  public:
    explicit LineIndex(const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') breaks_.push_back(i);
    }
    size_t LineOf(ptrdiff_t offset) const {
        return std::upper_bound(breaks_.begin(), breaks_.end(), static_cast<size_t>(offset)) -
               breaks_.begin();
    }

  private:
    std::vector<size_t> breaks_;
};

// Holds only a reference, so the LineIndex must outlive it and must come from the same text the
// document was parsed from.
struct Reader {
    const LineIndex& lines;

    size_t Line(const pugi::xml_node& n) const { return lines.LineOf(n.offset_debug()); }

    static bool HasElementChild(const pugi::xml_node& n) {
        for (auto c : n.children())
            if (c.type() == pugi::node_element) return true;
        return false;
    }

    // Builds the Def of one element and, by recursion, of everything below it. The pending state
    // is local to each call, so a comment affects only siblings, and a choice must open and close
    // within one parent.
    Def Read(const pugi::xml_node& el) const {
        Def d;
        d.name = el.name();
        for (auto a : el.attributes()) {
            AttrDef ad;
            ad.name = a.name();
            ad.type = a.value();
            d.attributes.push_back(std::move(ad));
        }
        // An element with neither child elements nor text is an aggregate too, even if it holds
        // only comments. Otherwise its text is the type.
        if (HasElementChild(el) || !el.child_value()[0]) {
            d.aggregate = true;
        } else {
            d.type = Trim(el.child_value());
        }
        const size_t startLine = Line(el);
        pugi::xml_node first = el.first_child();
        if (first && first.type() == pugi::node_comment) {
            d.firstChildComment = Trim(first.value());
            // An aggregate carries its annotation inside, on the line of its start tag. A first
            // comment on a later line is left for the loop below to interpret.
            if (d.aggregate && Line(first) == startLine) d.annotation = d.firstChildComment;
        }
        if (!d.aggregate) return d;

        // Pending information from the comments before the next element.
        std::string enumFor;
        std::vector<std::string> enumValues;
        std::string enumDefault;
        std::vector<AttrDef> attrInfo;
        struct Choice {
            int id;
            int branch;
            Annotation whole;  // what the choice says about each alternative
        };
        // Stack of the open choices, innermost last. Ids start at 1 in each parent and are not
        // reused after a choice closes, so two choices in a row stay distinct.
        std::vector<Choice> choices;
        int nextChoice = 0;
        Def* previous = nullptr;  // the last element read, for its trailing annotation
        pugi::xml_node previousNode;
        bool sawElement = false;

        for (auto c : el.children()) {
            if (c.type() == pugi::node_element) {
                Def child = Read(c);
                // The values apply only when the comment named this element. They are dropped
                // either way, so a later element of the same name cannot pick them up.
                if (child.name == enumFor) {
                    child.enumValues = enumValues;
                    child.enumDefault = enumDefault;
                }
                enumFor.clear();
                enumValues.clear();
                enumDefault.clear();
                for (auto& info : attrInfo) {
                    for (auto& a : child.attributes) {
                        if (a.name == info.name) {
                            a.optional = info.optional;
                            a.enumValues = info.enumValues;
                            a.enumDefault = info.enumDefault;
                        }
                    }
                }
                attrInfo.clear();
                if (!choices.empty()) {
                    // The innermost choice goes into orGroup and orBranch, the enclosing ones into
                    // outerChoices, outermost first. In choice 2, nested in the second branch of
                    // choice 1, the first alternative gets group 2, branch 0 and the outer pair
                    // (1, 1).
                    child.orGroup = choices.back().id;
                    child.orBranch = choices.back().branch;
                    for (size_t i = 0; i + 1 < choices.size(); ++i) {
                        child.outerChoices.emplace_back(choices[i].id, choices[i].branch);
                    }
                    // An alternative of a choice that may be left out may itself be left
                    // out, also inside a nested choice; the innermost version note counts.
                    for (const Choice& ch : choices) {
                        child.choice.optional |= ch.whole.optional;
                        child.choice.repeats |= ch.whole.repeats;
                        child.choice.notInEdition |= ch.whole.notInEdition;
                        child.choice.notInOnline |= ch.whole.notInOnline;
                        if (!ch.whole.since.empty()) child.choice.since = ch.whole.since;
                    }
                }
                d.children.push_back(std::move(child));
                // push_back may move the elements, so the pointer is taken anew after each
                // insertion.
                previous = &d.children.back();
                previousNode = c;
                sawElement = true;
                continue;
            }
            if (c.type() != pugi::node_comment) continue;
            std::string text = Trim(c.value());
            const size_t line = Line(c);
            const ChoiceMarker marker = ParseChoiceMarker(text);
            // A leaf's (or an empty element's) annotation follows it on the same line.
            if (marker == ChoiceMarker::None && previous && previous->annotation.empty() &&
                previous->children.empty() && c.previous_sibling() == previousNode &&
                line == Line(previousNode)) {
                previous->annotation = text;
                continue;
            }
            if (!sawElement && line == startLine) continue;  // the element's own annotation
            if (marker == ChoiceMarker::Begin) {
                // Alternatives before the first "OR" have branch 0 and each "OR" adds one, so A,
                // OR, B, OR, C gives branches 0, 1 and 2.
                choices.push_back({++nextChoice, 0, ChoiceAnnotation(text)});
            } else if (marker == ChoiceMarker::Branch) {
                if (choices.empty())
                    throw std::runtime_error("\"OR\" outside a choice in " + d.name);
                ++choices.back().branch;
            } else if (marker == ChoiceMarker::End) {
                if (choices.empty())
                    throw std::runtime_error("\"END OR\" outside a choice in " + d.name);
                choices.pop_back();
            } else if (text.size() > 2 && text[0] == '\'') {
                size_t q = text.find('\'', 1);
                if (q == std::string::npos) continue;
                // Notes on several attributes can pile up here before the element that has them;
                // an entry whose name matches none of its attributes is dropped.
                AttrDef info;
                info.name = text.substr(1, q - 1);
                std::string rest = text.substr(q + 1);
                info.optional = rest.find("is optional") != std::string::npos;
                size_t colon = rest.find("following values:");
                if (colon != std::string::npos)
                    ParseValues(rest.substr(colon + 17), info.enumValues, info.enumDefault);
                attrInfo.push_back(std::move(info));
            } else if (size_t p = text.find(" contains 1 optional attribute: '");
                       p != std::string::npos) {
                AttrDef info;
                // 33 is the length of the searched phrase with its opening quote, so b is the
                // start of the attribute name.
                size_t b = p + 33;
                size_t e = text.find('\'', b);
                info.name = text.substr(b, e == std::string::npos ? std::string::npos : e - b);
                info.optional = true;
                attrInfo.push_back(std::move(info));
            } else if (size_t p = text.find(" may have one of the following values:");
                       p != std::string::npos && text.find(' ') == p) {
                // The phrase has to begin at the first space of the text, so what precedes it is a
                // single word, the element name. The 38 below skips the phrase itself.
                enumFor = text.substr(0, p);
                enumValues.clear();
                enumDefault.clear();
                ParseValues(text.substr(p + 38), enumValues, enumDefault);
            }
        }
        if (!choices.empty()) throw std::runtime_error("a choice in " + d.name + " is not closed");
        return d;
    }
};

}  // namespace

// Returns the first child of that name, or null. The pointer leads into the children vector, so
// adding or removing children can invalidate it.
Def* Def::Child(const std::string& childName) {
    for (auto& c : children)
        if (c.name == childName) return &c;
    return nullptr;
}

const Def* Def::Child(const std::string& childName) const {
    for (auto& c : children)
        if (c.name == childName) return &c;
    return nullptr;
}

// Finds requests as well as responses: a name ending in "Rs" is looked up in the sets ending in
// "Rs", any other name in the remaining sets. The result is null when nothing matches and
// otherwise points into this object's sets.
const Def* Published::FindResponse(const std::string& name) const {
    const bool response = name.size() > 2 && name.compare(name.size() - 2, 2, "Rs") == 0;
    for (auto& set : sets) {
        const bool rsSet =
            set.name.size() > 2 && set.name.compare(set.name.size() - 2, 2, "Rs") == 0;
        if (rsSet != response) continue;
        for (auto& m : set.messages)
            if (m.name == name) return &m;
    }
    return nullptr;
}

Published ReadPublished(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + file.string());
    std::ostringstream buf;
    buf << in.rdbuf();
    std::string text = buf.str();

    pugi::xml_document doc;
    // parse_default leaves out comments and processing instructions, but the annotations and the
    // version come from them. load_buffer parses its own copy, so text stays intact for the
    // LineIndex.
    pugi::xml_parse_result r = doc.load_buffer(
        text.data(), text.size(), pugi::parse_default | pugi::parse_comments | pugi::parse_pi);
    if (!r)
        throw std::runtime_error(file.string() + ": " + r.description() + " at offset " +
                                 std::to_string(r.offset));
    LineIndex lines(text);
    Reader reader{lines};

    Published p;
    for (auto n : doc.children()) {
        if (n.type() == pugi::node_pi && std::string_view(n.name()) == "qbxml") {
            // The version is the first quoted string of the instruction, so version="13.0" gives
            // 13.0.
            std::string v = n.value();
            size_t q = v.find('"');
            size_t q2 = v.find('"', q + 1);
            if (q != std::string::npos && q2 != std::string::npos)
                p.version = v.substr(q + 1, q2 - q - 1);
        }
    }
    pugi::xml_node root = doc.child("QBXML");
    if (!root) throw std::runtime_error(file.string() + ": no QBXML element");
    for (auto set : root.children()) {
        if (set.type() != pugi::node_element) continue;
        std::string setName = set.name();
        if (setName != "QBXMLMsgsRq" && setName != "QBXMLMsgsRs" &&
            setName != "QBXMLSubscriptionMsgsRq" && setName != "QBXMLSubscriptionMsgsRs")
            continue;
        Def whole = reader.Read(set);
        p.sets.push_back({setName, std::move(whole.children)});
    }
    return p;
}

// Parts it does not know are ignored. For example, "opt, max length = 41, v6.0" gives optional,
// maxLength 41 and since "6.0".
Annotation ParseAnnotation(const std::string& text) {
    Annotation a;
    for (const std::string& part : SplitList(text)) {
        if (part == "opt") {
            a.optional = true;
        } else if (part == "may rep" || StartsWith(part, "rep (")) {
            a.repeats = true;
        } else if (StartsWith(part, "max length = ")) {
            int n = std::atoi(part.c_str() + 13);
            size_t forPos = part.find(" for ");
            if (forPos == std::string::npos) {
                // A general limit counts only while none is set, whereas one for QBD overwrites.
                // "max length = 100" and "max length = 31 for QBD" therefore give 31 in either
                // order.
                if (a.maxLength == 0) a.maxLength = n;
            } else {
                // The added bars allow a search for whole tags: "QBD|QBCA" becomes "|QBD|QBCA|",
                // and a longer tag that merely contains QBD does not match.
                std::string tags = "|" + part.substr(forPos + 5) + "|";
                if (tags.find("|QBD|") != std::string::npos) a.maxLength = n;
            }
        } else if (StartsWith(part, "QBD max = ")) {
            a.maxLength = std::atoi(part.c_str() + 10);
        } else if (StartsWith(part, "not in ")) {
            std::string tags = "|" + part.substr(7) + "|";
            if (tags.find("|QBD|") != std::string::npos) a.notInEdition = true;
            if (tags.find("|QBOE|") != std::string::npos) a.notInOnline = true;
        } else if (part.size() > 1 && part[0] == 'v' &&
                   std::isdigit(static_cast<unsigned char>(part[1]))) {
            a.since = part.substr(1);
        }
    }
    return a;
}

namespace {

// Where `marker` stands as a part of its own in `comment`: at the start or after ", ", and
// followed by the end, or by ':' when `introduces` (the text of a "BEGIN OR"). Parts before
// it are annotation parts; a list of values ("...values: OK, OR") holds a ':' and is no
// marker.
size_t MarkerPosition(std::string_view comment, std::string_view marker, bool introduces) {
    for (size_t p = comment.find(marker); p != std::string_view::npos;
         p = comment.find(marker, p + 1)) {
        // Skips hits inside other text; the "OR" within "BEGIN OR", for one, follows a space but
        // no comma.
        if (p != 0 && (p < 2 || comment.substr(p - 2, 2) != ", ")) continue;
        if (comment.substr(0, p).find(':') != std::string_view::npos) break;
        const size_t end = p + marker.size();
        if (end == comment.size() || (introduces && comment[end] == ':')) return p;
    }
    return std::string_view::npos;
}

}  // namespace

ChoiceMarker ParseChoiceMarker(const std::string& comment) {
    const std::string text = Trim(comment);
    if (MarkerPosition(text, "BEGIN OR", true) != std::string::npos) return ChoiceMarker::Begin;
    if (MarkerPosition(text, "END OR", false) != std::string::npos) return ChoiceMarker::End;
    if (MarkerPosition(text, "OR", false) != std::string::npos) return ChoiceMarker::Branch;
    return ChoiceMarker::None;
}

Annotation ChoiceAnnotation(const std::string& comment) {
    const std::string text = Trim(comment);
    const size_t p = MarkerPosition(text, "BEGIN OR", true);
    if (p == std::string::npos) return {};
    // The parts before the marker are notes on the whole choice ("v3.0", "not in QBOE").
    Annotation a = ParseAnnotation(text.substr(0, p));
    // The notes before the marker may set only the version and edition fields. The other three are
    // cleared, and the first two are then decided by the sentence after the marker.
    a.optional = false;
    a.repeats = false;
    a.maxLength = 0;
    const std::string says = text.substr(p);
    // "0 or more" makes the choice both optional and repeating, "1 or more" only repeating, and
    // "may optionally have" only optional.
    if (says.find(" may optionally have ") != std::string::npos ||
        says.find(" have 0 or more ") != std::string::npos)
        a.optional = true;
    if (says.find(" have 0 or more ") != std::string::npos ||
        says.find(" have 1 or more ") != std::string::npos)
        a.repeats = true;
    return a;
}

}  // namespace corvalin::qbxml::gen
