/*
 * Parses the embedded definition text of an edition into trees of elements and answers lookups by
 * name from indexes over them. Parse reads the text line by line, builds the request and response
 * trees, and indexes them once they are complete. Data runs it on the first use of an edition and
 * keeps the result for the life of the program, so the pointers and views handed out stay valid.
 * The public functions are thin lookups through Data, and unknown names give null or zero. Where a
 * name is defined more than once, the indexes keep the first definition met, so the order of
 * indexing decides the answer.
 */
#include "platform/qbxml/qbxml_data.h"

#include <charconv>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "platform/qbxml/embedded_data.h"

namespace corvalin::qbxml {
namespace {

// One edition's definitions, parsed from the embedded data file. Built once and never
// changed afterwards, so the pointers in the indexes stay valid.
struct EditionData {
    std::string version;
    std::vector<Element> requests;
    std::vector<Element> responses;
    std::vector<std::string> requestNames;
    std::vector<std::string> responseNames;
    // The keys are views of names inside the trees above, and the values point at those elements.
    // Moving the struct keeps the vectors' buffers and so both stay good, but a copy would still
    // refer to the elements of its source.
    std::unordered_map<std::string_view, const Element*> requestByName;
    std::unordered_map<std::string_view, const Element*> responseByName;
    std::unordered_map<std::string_view, const Element*> requestAggregates;
    std::unordered_map<std::string_view, const Element*> records;
    // "aggregate\telement" -> the first definition of element directly inside aggregate.
    std::unordered_map<std::string, const Element*> fields;
};

// Empty fields are kept, so a field's position does not shift: "a", two tabs and "b" give three
// parts. The parts are views into the line.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            parts.push_back(line.substr(start));
            return parts;
        }
        parts.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

// Text that does not start with a number, an empty field included, gives 0.
int ToInt(std::string_view s) {
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Ids count from 1 in the order of the "E" lines, so an enumeration must stand before its first
// use. An empty id leaves values and def untouched. A negative id turns into a huge unsigned
// number and fails the range test.
void SetEnum(const std::vector<std::vector<std::string>>& enums,
             const std::vector<std::string>& defaults, std::string_view id,
             std::vector<std::string>& values, std::string& def) {
    if (id.empty()) return;
    size_t n = static_cast<size_t>(ToInt(id));
    if (n == 0 || n > enums.size()) throw std::runtime_error("qbXML data: unknown enumeration");
    values = enums[n - 1];
    def = defaults[n - 1];
}

bool EndsWith(std::string_view s, std::string_view e) {
    return s.size() >= e.size() && s.substr(s.size() - e.size()) == e;
}

// The key holds the direct parent's name, not the whole path. As emplace keeps an existing entry,
// the first aggregate of that name that has the element decides.
void IndexFields(const Element& parent, EditionData& d) {
    for (const Element& c : parent.children) {
        d.fields.emplace(parent.name + "\t" + c.name, &c);
        if (c.aggregate) IndexFields(c, d);
    }
}

// Visits an element before its children, so an outer definition wins over a deeper one of the same
// name. The walk goes on below elements that are not entered themselves, because records can be
// nested inside them.
void IndexAggregates(const Element& e, std::unordered_map<std::string_view, const Element*>& m,
                     bool recordsOnly) {
    if (e.aggregate && (!recordsOnly || EndsWith(e.name, "Ret"))) m.emplace(e.name, &e);
    for (const Element& c : e.children) IndexAggregates(c, m, recordsOnly);
}

// The first field tells the kind of line: "V" the version, "E" an enumeration, "S" the start of a
// section, "@" an attribute of the element above it. Other lines are elements and start with their
// depth. Broken input throws, so no half-built data is returned.
EditionData Parse(std::string_view text) {
    EditionData d;
    std::vector<std::vector<std::string>> enums;
    std::vector<std::string> enumDefaults;
    std::vector<Element>* top = nullptr;
    // These pointers survive growing vectors because the stack is cut to the new element's depth
    // before it is added. Only its sibling vector can move its contents then, and no remaining
    // entry points into that one.
    std::vector<Element*> stack;  // the chain of ancestors of the next element
    Element* last = nullptr;
    bool inResponses = false;

    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (first) {
            if (line != "qbxml-defs 1") throw std::runtime_error("qbXML data: unknown format");
            first = false;
            continue;
        }
        if (line.empty()) continue;
        auto f = SplitTabs(line);
        if (f[0] == "V") {
            // "CA3.0" names the Canadian 3.0 definitions: keep the number.
            std::string_view v = f.at(1);
            while (!v.empty() && !(v[0] >= '0' && v[0] <= '9')) v.remove_prefix(1);
            d.version = std::string(v);
        } else if (f[0] == "E") {
            std::vector<std::string> values;
            std::string def;
            std::string_view list = f.at(2);
            size_t s = 0;
            // The test is <= so that the last value, even an empty one, is still stored. "A|*B"
            // gives the values "A" and "B" with "B" as the default.
            while (s <= list.size()) {
                size_t bar = list.find('|', s);
                if (bar == std::string_view::npos) bar = list.size();
                std::string v(list.substr(s, bar - s));
                if (!v.empty() && v[0] == '*') {
                    v.erase(0, 1);
                    def = v;
                }
                values.push_back(std::move(v));
                s = bar + 1;
            }
            enums.push_back(std::move(values));
            enumDefaults.push_back(std::move(def));
        } else if (f[0] == "S") {
            inResponses = EndsWith(f.at(1), "Rs");
            top = inResponses ? &d.responses : &d.requests;
            stack.clear();
            // An attribute line straight after a section line has no element to belong to and is
            // refused.
            last = nullptr;
        } else if (f[0] == "@") {
            if (!last || f.size() < 5) throw std::runtime_error("qbXML data: stray attribute");
            Attribute a;
            a.name = std::string(f[1]);
            a.type = std::string(f[2]);
            a.optional = f[3].find('o') != std::string_view::npos;
            SetEnum(enums, enumDefaults, f[4], a.enumValues, a.enumDefault);
            last->attributes.push_back(std::move(a));
        } else {
            if (!top || f.size() < 9) throw std::runtime_error("qbXML data: bad element line");
            // Depth 0 is a request or response itself. For the depths 0, 1, 2, 1 the last line
            // cuts the stack to one entry, so it becomes a second child of the first element. A
            // line may go at most one level deeper than the one before it.
            const size_t depth = static_cast<size_t>(ToInt(f[0]));
            if (depth > stack.size()) throw std::runtime_error("qbXML data: bad depth");
            stack.resize(depth);
            Element e;
            e.name = std::string(f[1]);
            e.type = std::string(f[2]);
            for (char c : f[3]) {
                switch (c) {
                    case 'a':
                        e.aggregate = true;
                        break;
                    case 'r':
                        e.repeats = true;
                        break;
                    case 'o':
                        e.optional = true;
                        break;
                    case 'x':
                        e.notInEdition = true;
                        break;
                    case 'q':
                        e.notInOnline = true;
                        break;
                }
            }
            e.maxLength = ToInt(f[4]);
            e.since = std::string(f[5]);
            // Choices are listed from the outermost to the innermost. "1.2/3.1" ends with orGroup
            // 3 and orBranch 1, and the pair 1, 2 is moved to outerChoices when the second choice
            // is read. A choice without a dot gets branch 0.
            for (std::string_view rest = f[6]; !rest.empty();) {
                const size_t slash = rest.find('/');
                const std::string_view choice = rest.substr(0, slash);
                rest =
                    slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
                if (e.orGroup != 0) e.outerChoices.emplace_back(e.orGroup, e.orBranch);
                const size_t dot = choice.find('.');
                e.orGroup = ToInt(choice.substr(0, dot));
                e.orBranch = dot == std::string_view::npos ? 0 : ToInt(choice.substr(dot + 1));
            }
            // An empty field means the template uses the element's own name; "-" leaves
            // templateName unset.
            if (f[7].empty()) {
                e.templateName = e.name;
            } else if (f[7] != "-") {
                e.templateName = std::string(f[7]);
            }
            SetEnum(enums, enumDefaults, f[8], e.enumValues, e.enumDefault);
            std::vector<Element>& siblings = depth == 0 ? *top : stack.back()->children;
            siblings.push_back(std::move(e));
            // Taken after the push, since adding an element can move the whole vector.
            last = &siblings.back();
            stack.push_back(last);
        }
    }

    // Indexing waits until all lines are read, because the top-level vectors could still move
    // their elements before that. A repeated request name is listed once and leads to its first
    // definition.
    for (const Element& r : d.requests) {
        if (d.requestByName.emplace(r.name, &r).second) d.requestNames.push_back(r.name);
        IndexAggregates(r, d.requestAggregates, false);
        IndexFields(r, d);
    }
    for (const Element& r : d.responses) {
        if (d.responseByName.emplace(r.name, &r).second) d.responseNames.push_back(r.name);
    }
    // Records: the query responses first, then the others.
    for (bool queries : {true, false}) {
        for (const Element& r : d.responses) {
            if (EndsWith(r.name, "QueryRs") != queries) continue;
            // Starts at the children, so the response element itself is not a candidate.
            for (const Element& c : r.children) IndexAggregates(c, d.records, true);
        }
    }
    // Comes after the requests were indexed, so a parent and child pair found in both directions
    // resolves to the request's definition.
    for (const Element& r : d.responses) IndexFields(r, d);
    return d;
}

// A static local is built on the first call, even when several threads arrive together, and an
// edition that is not asked for is not parsed. If Parse throws, the next call tries again.
const EditionData& Data(Edition edition) {
    if (edition == Edition::Canada) {
        static const EditionData ca = Parse(detail::EmbeddedDefinitions(Edition::Canada));
        return ca;
    }
    static const EditionData us = Parse(detail::EmbeddedDefinitions(Edition::US));
    return us;
}

const Element* Lookup(const std::unordered_map<std::string_view, const Element*>& m,
                      std::string_view name) {
    auto it = m.find(name);
    return it == m.end() ? nullptr : it->second;
}

const Element* Field(Edition edition, std::string_view aggregate, std::string_view element) {
    const auto& fields = Data(edition).fields;
    std::string key;
    key.reserve(aggregate.size() + element.size() + 1);
    // The key must be put together exactly as in IndexFields, with a tab between the names.
    key.append(aggregate).append(1, '\t').append(element);
    auto it = fields.find(key);
    return it == fields.end() ? nullptr : it->second;
}

}  // namespace

const Element* Element::Child(std::string_view childName) const {
    for (const Element& c : children)
        if (c.name == childName) return &c;
    return nullptr;
}

// Tests the element itself first, then goes depth first through the children, so the first match
// in document order is returned.
const Element* Element::Find(std::string_view elementName) const {
    if (name == elementName) return this;
    for (const Element& c : children)
        if (const Element* found = c.Find(elementName)) return found;
    return nullptr;
}

int32_t TemplateResourceNumber(Edition edition) {
    return edition == Edition::Canada ? kCanadianTemplateResource : kUSTemplateResource;
}

Edition EditionOfDBVersion(int32_t dbVersion) {
    return dbVersion == 1 ? Edition::Canada : Edition::US;
}

std::string_view DefinitionVersion(Edition edition) {
    return Data(edition).version;
}

std::string_view ResponseTemplate(Edition edition) {
    return detail::EmbeddedTemplate(edition);
}

const Element* Request(Edition edition, std::string_view requestName) {
    return Lookup(Data(edition).requestByName, requestName);
}

const Element* Response(Edition edition, std::string_view responseName) {
    return Lookup(Data(edition).responseByName, responseName);
}

const Element* RequestAggregate(Edition edition, std::string_view name) {
    return Lookup(Data(edition).requestAggregates, name);
}

// Searches the tree of one request, whereas the overload without a request name gives the first
// definition among all requests. The request's own name matches too.
const Element* RequestAggregate(Edition edition, std::string_view requestName,
                                std::string_view aggregateName) {
    const Element* request = Request(edition, requestName);
    return request ? request->Find(aggregateName) : nullptr;
}

const Element* Record(Edition edition, std::string_view recordName) {
    return Lookup(Data(edition).records, recordName);
}

const std::vector<std::string>& RequestNames(Edition edition) {
    return Data(edition).requestNames;
}

const std::vector<std::string>& ResponseNames(Edition edition) {
    return Data(edition).responseNames;
}

// Null stands both for an unknown pair and for an element without an enumeration.
const std::vector<std::string>* EnumValues(Edition edition, std::string_view aggregate,
                                           std::string_view element) {
    const Element* e = Field(edition, aggregate, element);
    return e && !e->enumValues.empty() ? &e->enumValues : nullptr;
}

// Zero likewise covers an unknown pair and an element whose definition gives no length.
int MaxLength(Edition edition, std::string_view aggregate, std::string_view element) {
    const Element* e = Field(edition, aggregate, element);
    return e ? e->maxLength : 0;
}

}  // namespace corvalin::qbxml
