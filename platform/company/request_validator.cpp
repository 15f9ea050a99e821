#include "platform/company/request_validator.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/text.h"
#include "platform/company/sdk_errors.h"

namespace corvalin::company {

namespace {

using text::Trim;

[[noreturn]] void Refuse(const pugi::xml_node& where, const std::string& why) {
    RaiseSdkError(sdk::kParseError,
                  "QuickBooks found an error when parsing the provided XML text stream: " + why +
                      " (in " + where.name() + ").");
}

// Attributes every query may carry, whatever its edition's definition lists: the loaders
// send meta-data and iterator attributes to list queries too.
bool IsQueryAttribute(std::string_view name) {
    return name == "requestID" || name == "metaData" || name == "iterator" || name == "iteratorID";
}

// The choices an element stands in, outermost first, ending with the innermost one.
std::vector<std::pair<int, int>> ChoicePath(const qbxml::Element& e) {
    std::vector<std::pair<int, int>> path = e.outerChoices;
    if (e.orGroup != 0) path.emplace_back(e.orGroup, e.orBranch);
    return path;
}

bool InGroup(const qbxml::Element& e, int group) {
    for (const auto& [g, b] : ChoicePath(e)) {
        if (g == group) return true;
    }
    return false;
}

// A choice of line aggregates that each repeat ("0 or more InvoiceLineAdd OR
// InvoiceLineGroupAdd", "1 or more JournalDebitLine OR JournalCreditLine") is a repeated
// choice: its alternatives may be mixed. Choices of values ("ListID OR FullName") may not.
bool IsRepeatingChoice(const qbxml::Element& def, int group) {
    for (const auto& c : def.children) {
        if (InGroup(c, group) && !(c.aggregate && c.repeats)) return false;
    }
    return true;
}

void CheckAttributes(const qbxml::Element& def, const pugi::xml_node& node) {
    for (pugi::xml_attribute a : node.attributes()) {
        std::string_view name = a.name();
        const qbxml::Attribute* known = nullptr;
        for (const auto& da : def.attributes) {
            if (da.name == name) known = &da;
        }
        if (!known && !IsQueryAttribute(name)) {
            Refuse(node, "the attribute \"" + std::string(name) + "\" is not allowed");
        }
        std::vector<std::string> values;
        if (known && !known->enumValues.empty())
            values = known->enumValues;
        else if (name == "metaData")
            values = {"NoMetaData", "MetaDataOnly", "MetaDataAndResponseData"};
        else if (name == "iterator")
            values = {"Start", "Continue", "Stop"};
        if (!values.empty() && std::find(values.begin(), values.end(), a.value()) == values.end()) {
            Refuse(node, "\"" + std::string(a.value()) + "\" is not a value of the attribute \"" +
                             std::string(name) + "\"");
        }
    }
}

void CheckLeaf(const qbxml::Element& def, const pugi::xml_node& node) {
    if (node.first_child() && node.first_child().type() == pugi::node_element) {
        Refuse(node, "the element \"" + def.name + "\" holds elements where a value is expected");
    }
    std::string_view text = node.child_value();
    const std::string& t = def.type;
    if (t == "ENUMTYPE") {
        if (!def.enumValues.empty() && std::find(def.enumValues.begin(), def.enumValues.end(),
                                                 Trim(text)) == def.enumValues.end()) {
            Refuse(node, "\"" + std::string(text) + "\" is not a value of \"" + def.name + "\"");
        }
    } else if (t == "INTTYPE") {
        auto v = ParseInt(text);
        if (!v) Refuse(node, "\"" + std::string(text) + "\" is not a whole number");
        if (def.name == "MaxReturned" && *v < 1) {
            Refuse(node, "\"MaxReturned\" must be at least 1");
        }
    } else if (t == "BOOLTYPE") {
        if (!ParseBool(text)) Refuse(node, "\"" + std::string(text) + "\" is not a Boolean value");
    } else if (t == "AMTTYPE" || t == "PRICETYPE" || t == "QUANTYPE" || t == "PERCENTTYPE" ||
               t == "FLOATTYPE") {
        const std::optional<double> number = ParseNumber(text);
        if (!number) Refuse(node, "\"" + std::string(text) + "\" is not a number");
        // "inf" and "nan" read as numbers; no total can hold them, nor a figure that large.
        if (!std::isfinite(*number) || std::fabs(*number) >= qbxml::kLargestNumber) {
            Refuse(node, "\"" + std::string(text) + "\" is out of range for \"" + def.name + "\"");
        }
    }
}

std::optional<Status> CheckAggregate(const qbxml::Element& def, const pugi::xml_node& node,
                                     bool top) {
    std::map<std::string, int> counts;
    std::map<int, std::pair<int, std::string>> branchOfGroup;  // group -> (branch, element)
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) {
            if (child.type() == pugi::node_pcdata && !Trim(child.value()).empty()) {
                Refuse(node, "text is not allowed in \"" + def.name + "\"");
            }
            continue;
        }
        const qbxml::Element* cdef = def.Child(child.name());
        if (!cdef) {
            Refuse(node, "the element \"" + std::string(child.name()) + "\" is not allowed in \"" +
                             def.name + "\"");
        }
        int& n = counts[cdef->name];
        if (++n > 1 && !cdef->repeats) {
            Refuse(node, "the element \"" + cdef->name + "\" may be given only once");
        }
        // Every choice the element stands in, the outer ones of a nested choice included
        // ("CustomPrice OR CustomPricePercent" is one alternative of a choice against
        // "AdjustPercentage AND AdjustRelativeTo").
        for (const auto& [group, branch] : ChoicePath(*cdef)) {
            auto it = branchOfGroup.find(group);
            if (it == branchOfGroup.end()) {
                branchOfGroup[group] = {branch, cdef->name};
            } else if (it->second.first != branch && !IsRepeatingChoice(def, group)) {
                Refuse(node, "\"" + cdef->name + "\" cannot be used together with \"" +
                                 it->second.second + "\"");
            }
        }
        if (cdef->aggregate) {
            CheckAttributes(*cdef, child);
            if (auto st = CheckAggregate(*cdef, child, false)) return st;
        } else {
            CheckLeaf(*cdef, child);
        }
    }
    // A record added under a name of blanks would have no name.
    if (def.name.ends_with("Add")) {
        const qbxml::Element* name = def.Child("Name");
        if (name && !name->optional && node.child("Name") &&
            Trim(node.child("Name").child_value()).empty()) {
            return status::MissingElement("Name");
        }
    }
    // Required elements outside choices.
    for (const auto& cdef : def.children) {
        if (!cdef.optional && cdef.orGroup == 0 && counts[cdef.name] == 0) {
            return status::MissingElement(cdef.name);
        }
    }
    // Inside a filter aggregate, a choice all of whose alternatives are required needs one
    // of them ("ListID OR FullName"); a nested choice only when the alternative it stands
    // in was taken. The choices of a request itself are all optional.
    if (top) return std::nullopt;
    struct Group {
        std::vector<const qbxml::Element*> members;
        std::pair<int, int> enclosing{0, 0};  // the outer choice and alternative; 0: none
    };
    std::map<int, Group> groups;
    for (const auto& cdef : def.children) {
        const auto path = ChoicePath(cdef);
        for (size_t i = 0; i < path.size(); ++i) {
            Group& group = groups[path[i].first];
            group.members.push_back(&cdef);
            if (i > 0) group.enclosing = path[i - 1];
        }
    }
    for (const auto& [id, group] : groups) {
        const bool allRequired = std::all_of(group.members.begin(), group.members.end(),
                                             [](const qbxml::Element* e) { return !e->optional; });
        if (!allRequired || branchOfGroup.count(id) != 0) continue;
        if (group.enclosing.first != 0) {
            auto outer = branchOfGroup.find(group.enclosing.first);
            if (outer == branchOfGroup.end() || outer->second.first != group.enclosing.second) {
                continue;
            }
        }
        return status::MissingElement(group.members.front()->name);
    }
    return std::nullopt;
}

}  // namespace

std::optional<Status> ValidateRequest(const qbxml::Element& definition,
                                      const pugi::xml_node& request) {
    CheckAttributes(definition, request);
    return CheckAggregate(definition, request, true);
}

bool ValidObjectId(std::string_view id) {
    size_t dash = id.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 16 || dash + 1 >= id.size() ||
        id.size() - dash - 1 > 12) {
        return false;
    }
    for (size_t i = 0; i < dash; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(id[i]))) return false;
    }
    for (size_t i = dash + 1; i < id.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(id[i]))) return false;
    }
    return true;
}

std::optional<bool> ParseBool(std::string_view text) {
    std::string v = text::Lower(Trim(text));
    if (v == "true" || v == "1") return true;
    if (v == "false" || v == "0") return false;
    return std::nullopt;
}

std::optional<long long> ParseInt(std::string_view text) {
    std::string_view t = Trim(text);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    long long v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || p != t.data() + t.size() || t.empty()) return std::nullopt;
    return v;
}

std::optional<double> ParseNumber(std::string_view text) {
    std::string_view t = Trim(text);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    double v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || p != t.data() + t.size() || t.empty()) return std::nullopt;
    return v;
}

}  // namespace corvalin::company
