#pragma once
// Test helpers that read the built-in response templates the way the schema builders do:
// named children in document order, comments passed over, the first occurrence of a record
// winning, and the skip rules for responses that build no table.
#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/qbxml/qbxml_data.h"

namespace corvalin::qbxml::testing {

inline bool EndsWith(const std::string& s, const std::string& e) {
    return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

inline std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

inline std::vector<pugi::xml_node> Named(pugi::xml_node n) {
    std::vector<pugi::xml_node> out;
    for (auto c : n.children())
        if (c.type() == pugi::node_element) out.push_back(c);
    return out;
}

inline std::vector<std::string> Names(const std::vector<pugi::xml_node>& nodes) {
    std::vector<std::string> out;
    for (auto n : nodes) out.push_back(n.name());
    return out;
}

struct Template {
    pugi::xml_document doc;

    explicit Template(Edition edition) {
        std::string_view text = ResponseTemplate(edition);
        auto r =
            doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_comments);
        EXPECT_TRUE(r) << r.description();
    }

    pugi::xml_node MessageSet() const { return doc.child("QBXML").child("QBXMLMsgsRs"); }
    std::vector<pugi::xml_node> Responses() const { return Named(MessageSet()); }

    // Whether the response builds a table at all (the server builder's skip rules).
    static bool Builds(pugi::xml_node response) {
        std::string n = response.name();
        if (n == "EntityQueryRs" || n == "TermsQueryRs" || n == "ItemQueryRs") return false;
        if (EndsWith(n, "AddRs") || EndsWith(n, "ModRs") || EndsWith(n, "DelRs") ||
            EndsWith(n, "VoidRs"))
            return false;
        pugi::xml_node first = response.first_child();
        return first && first.type() == pugi::node_element;
    }

    // The record elements that build main tables: first occurrence of each record.
    std::vector<pugi::xml_node> BuiltRecords() const {
        std::vector<pugi::xml_node> out;
        std::set<std::string> seen;
        for (auto r : Responses()) {
            if (!Builds(r)) continue;
            pugi::xml_node rec = r.first_child();
            if (seen.insert(rec.name()).second) out.push_back(rec);
        }
        return out;
    }

    // The first built record of that name, or an empty node.
    pugi::xml_node Record(const std::string& name) const {
        for (auto rec : BuiltRecords())
            if (name == rec.name()) return rec;
        return {};
    }
};

// The width the desktop builder gives a text field: the digits of the node after it.
inline int FieldSize(pugi::xml_node element) {
    int s = 0;
    pugi::xml_node next = element.next_sibling();
    if (next) {
        std::string text = next.type() == pugi::node_comment ? next.value() : next.text().get();
        for (char c : text) {
            if (!std::isdigit(static_cast<unsigned char>(c))) continue;
            if (s == 0) {
                s = c - '0';
            } else if (s > 255) {
                break;
            } else {
                s = s * 10 + (c - '0');
            }
        }
    }
    if (s == 0) s = 255;
    return std::min(s + 1, 255);
}

}  // namespace corvalin::qbxml::testing
