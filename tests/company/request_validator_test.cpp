/*
 * Checks ValidateRequest against the published request definitions. The largest test makes its own
 * samples: FindNested walks a definition and reports the elements that stand in nested choices,
 * Build turns each one and its chain of parents into a small document, and Fill adds the required
 * siblings at each level. The other tests use handwritten requests. Throughout, an empty result
 * means accepted, a returned status means that something required is missing, and a thrown
 * ComError means that the content is refused.
 */
#include "platform/company/request_validator.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>

#include "platform/com/com_error.h"

namespace corvalin::company {
namespace {

using Path = std::vector<std::pair<int, int>>;

// Lists pairs of choice group and branch from the outermost choice down to the element's own.
// Outer choices {1,2} with own group 3 and branch 1 give {1,2},{3,1}. Group 0 means that the
// element has no choice of its own and adds no pair.
Path ChoicesOf(const qbxml::Element& e) {
    Path path = e.outerChoices;
    if (e.orGroup != 0) path.emplace_back(e.orGroup, e.orBranch);
    return path;
}

// The value has to pass the validator's type check, or a sample would be refused for a reason
// unrelated to choices. An enumeration therefore takes its first listed value, and types not named
// here get X.
std::string SampleValue(const qbxml::Element& e) {
    if (e.type == "ENUMTYPE") return e.enumValues.empty() ? "X" : e.enumValues.front();
    if (e.type == "INTTYPE") return "1";
    if (e.type == "BOOLTYPE") return "true";
    if (e.type == "AMTTYPE" || e.type == "PRICETYPE" || e.type == "QUANTYPE" ||
        e.type == "PERCENTTYPE" || e.type == "FLOATTYPE") {
        return "1.00";
    }
    if (e.type == "DATETYPE") return "2024-01-02";
    if (e.type == "DATETIMETYPE") return "2024-01-02T00:00:00";
    return "X";
}

// The smallest content of `def` that a request needs: its required elements, one
// alternative of each choice that needs one, and `forced` (a child of def) with the
// alternatives it stands in. `descend` fills the forced child itself.
void Fill(const qbxml::Element& def, pugi::xml_node out, const qbxml::Element* forced,
          const std::function<void(const qbxml::Element&, pugi::xml_node)>& descend) {
    // Maps each choice group to the branch taken for it at this level of the request.
    std::map<int, int> chosen;
    // An undecided group counts as disagreement. With only group 1 set to branch 2, an element on
    // the path {1,2},{3,1} stays out until group 3 is set to branch 1. An element outside all
    // choices agrees at once.
    auto agrees = [&](const qbxml::Element& c) {
        for (const auto& [g, b] : ChoicesOf(c)) {
            auto it = chosen.find(g);
            if (it == chosen.end() || it->second != b) return false;
        }
        return true;
    };
    auto choose = [&](const qbxml::Element& c) {
        for (const auto& [g, b] : ChoicesOf(c)) chosen[g] = b;
    };
    // The forced child settles its choices first, because the defaults chosen further down leave a
    // decided outermost group alone.
    if (forced) choose(*forced);
    // Choices that need one of their alternatives: the outermost ones all of whose
    // members are required.
    std::map<int, bool> allRequired;
    for (const auto& c : def.children) {
        const Path path = ChoicesOf(c);
        if (path.empty()) continue;
        // An entry that already exists is left as it is, so one optional member turns its group
        // false for good: required, optional, required gives true, false, false.
        auto [it, fresh] = allRequired.emplace(path.front().first, true);
        it->second = it->second && !c.optional;
    }
    for (const auto& c : def.children) {
        const Path path = ChoicesOf(c);
        // The first member in definition order decides the choice, and choosing it also settles
        // the nested choices on its path. Later members of the same outermost group find it
        // decided and are passed over.
        if (!path.empty() && allRequired[path.front().first] && !chosen.count(path.front().first)) {
            choose(c);
        }
    }
    for (const auto& c : def.children) {
        // The forced child is recognised by its address, so it must point into def.children and
        // not at a copy. Children are appended in definition order, and an optional one is left
        // out unless it is the forced one.
        const bool include = &c == forced || (c.orGroup == 0 && !c.optional) ||
                             (c.orGroup != 0 && !c.optional && agrees(c));
        if (!include) continue;
        pugi::xml_node node = out.append_child(c.name.c_str());
        if (&c == forced) {
            descend(c, node);
        } else if (c.aggregate) {
            Fill(c, node, nullptr, descend);
        } else {
            node.text().set(SampleValue(c).c_str());
        }
    }
}

// Every element of a request that stands in a nested choice, with the chain of
// definitions from the request down to its parent.
void FindNested(const qbxml::Element& def, std::vector<const qbxml::Element*>& chain,
                const std::function<void(const std::vector<const qbxml::Element*>&,
                                         const qbxml::Element&)>& found) {
    // One chain serves the whole recursion, and the push here is matched by the pop at the end.
    // The callback sees the live chain, so it must use it before returning or make a copy.
    chain.push_back(&def);
    for (const auto& c : def.children) {
        if (!c.outerChoices.empty()) found(chain, c);
        if (c.aggregate) FindNested(c, chain, found);
    }
    chain.pop_back();
}

// The request with `target` given, everything else as small as allowed.
std::string Build(const std::vector<const qbxml::Element*>& chain, const qbxml::Element& target,
                  pugi::xml_document& doc) {
    doc.reset();
    pugi::xml_node root = doc.append_child(chain.front()->name.c_str());
    // Level i fills the definition chain[i] and forces the next link, or the target after the last
    // one; Fill then calls back for that child. For the chain A, B and target T, level 0 fills A
    // around B, level 1 fills B around T, and T gets a sample value or its own required content.
    std::function<void(size_t, pugi::xml_node)> level = [&](size_t i, pugi::xml_node node) {
        const qbxml::Element* next = i + 1 < chain.size() ? chain[i + 1] : &target;
        Fill(*chain[i], node, next, [&](const qbxml::Element& c, pugi::xml_node child) {
            if (i + 1 < chain.size()) {
                level(i + 1, child);
            } else if (c.aggregate) {
                // With no forced child, Fill never calls descend at any depth, so an empty
                // function is enough here.
                Fill(c, child, nullptr, nullptr);
            } else {
                child.text().set(SampleValue(c).c_str());
            }
        });
    };
    level(0, root);
    return root.name();
}

TEST(RequestValidator, EveryNestedChoiceOfEveryPublishedRequestIsAccepted) {
    int tried = 0;
    for (qbxml::Edition edition : {qbxml::Edition::US, qbxml::Edition::Canada}) {
        for (const std::string& name : qbxml::RequestNames(edition)) {
            if (!name.ends_with("Rq")) continue;
            const qbxml::Element* request = qbxml::Request(edition, name);
            std::vector<const qbxml::Element*> chain;
            FindNested(*request, chain, [&](const auto& parents, const qbxml::Element& target) {
                pugi::xml_document doc;
                Build(parents, target, doc);
                SCOPED_TRACE(name + " with " + target.name);
                ++tried;
                try {
                    const auto status = ValidateRequest(*request, doc.first_child());
                    EXPECT_FALSE(status) << status->message;
                } catch (const com::ComError& e) {
                    // The exception is caught inside the loop, so one refused request is reported
                    // under its trace and the remaining ones are still tried.
                    ADD_FAILURE() << e.description;
                }
            });
        }
    }
    // Without a floor the test would pass even if the definitions yielded no nested choices, since
    // then nothing would be validated.
    EXPECT_GT(tried, 50);
}

TEST(RequestValidator, APriceLevelItemTakesOnePriceRule) {
    const qbxml::Element* request = qbxml::Request(qbxml::Edition::US, "PriceLevelAddRq");
    ASSERT_TRUE(request);
    struct Case {
        const char* rule;
        // Valid expects no status, Missing a returned status and Refused a thrown ComError.
        enum { Valid, Missing, Refused } outcome;
    };
    // The third rule consists of two elements that belong together, so a choice has to allow more
    // than one element per alternative. The refused cases mix elements of different alternatives.
    const Case cases[] = {
        {"<CustomPrice>9.50</CustomPrice>", Case::Valid},
        {"<CustomPricePercent>10</CustomPricePercent>", Case::Valid},
        {"<AdjustPercentage>5</AdjustPercentage><AdjustRelativeTo>Cost</AdjustRelativeTo>",
         Case::Valid},
        {"", Case::Missing},
        {"<CustomPrice>9.50</CustomPrice><CustomPricePercent>10</CustomPricePercent>",
         Case::Refused},
        {"<CustomPrice>9.50</CustomPrice><AdjustPercentage>5</AdjustPercentage>", Case::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        pugi::xml_document doc;
        const std::string text =
            std::string(
                "<PriceLevelAddRq><PriceLevelAdd><Name>P</Name><PriceLevelPerItem>"
                "<ItemRef><FullName>I</FullName></ItemRef>") +
            c.rule + "</PriceLevelPerItem></PriceLevelAdd></PriceLevelAddRq>";
        ASSERT_TRUE(doc.load_string(text.c_str()));
        if (c.outcome == Case::Refused) {
            EXPECT_THROW(ValidateRequest(*request, doc.first_child()), com::ComError);
            continue;
        }
        const auto status = ValidateRequest(*request, doc.first_child());
        // Valid and Missing share this comparison, as Refused has already left the loop body
        // above.
        EXPECT_EQ(status.has_value(), c.outcome == Case::Missing);
    }
}

// A record added under a name of blanks would have no name: the name counts as missing.
TEST(RequestValidator, AnAddedNameOfBlanksIsMissing) {
    const qbxml::Element* request = qbxml::Request(qbxml::Edition::US, "CustomerAddRq");
    ASSERT_TRUE(request);
    for (const char* name : {"", "   ", "A"}) {
        SCOPED_TRACE(std::string("[") + name + "]");
        const std::string text = std::string("<CustomerAddRq><CustomerAdd><Name>") + name +
                                 "</Name></CustomerAdd></CustomerAddRq>";
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(text.c_str()));
        const auto status = ValidateRequest(*request, doc.first_child());
        // Both nameless cases return a status instead of throwing, the same outcome as the missing
        // price rule in the test above.
        EXPECT_EQ(status.has_value(), std::string(name) != "A");
    }
}

// Amounts, prices, percentages and quantities are finite numbers the company's totals can
// hold; anything else is refused, as any other malformed value.
TEST(RequestValidator, ANumberIsRefusedWhenNotFiniteOrOutOfRange) {
    const qbxml::Element* request = qbxml::Request(qbxml::Edition::US, "InvoiceAddRq");
    ASSERT_TRUE(request);
    struct Case {
        const char* element;
        const char* value;
        bool accepted;
    };
    // The two large amounts bracket the limit: 999999999999.99 passes and 1000000000000 does not.
    // The values 1e40 and 1e300 are finite but too large, while inf and nan are spellings that
    // common C parsing routines read as numbers. The last amount fails on its thousands separator.
    const Case cases[] = {
        {"Quantity", "2.5", true},           {"Rate", "-12.50", true},
        {"Amount", "999999999999.99", true}, {"Quantity", "1e40", false},
        {"Quantity", "inf", false},          {"Amount", "nan", false},
        {"Rate", "-infinity", false},        {"Amount", "1000000000000", false},
        {"RatePercent", "1e300", false},     {"Amount", "1,234.56", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.element) + "=" + c.value);
        const std::string text = std::string(
                                     "<InvoiceAddRq><InvoiceAdd><CustomerRef><FullName>C</FullName>"
                                     "</CustomerRef><InvoiceLineAdd><") +
                                 c.element + ">" + c.value + "</" + c.element +
                                 "></InvoiceLineAdd></InvoiceAdd></InvoiceAddRq>";
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(text.c_str()));
        if (c.accepted) {
            EXPECT_NO_THROW(ValidateRequest(*request, doc.first_child()));
        } else {
            EXPECT_THROW(ValidateRequest(*request, doc.first_child()), com::ComError);
        }
    }
}

}  // namespace
}  // namespace corvalin::company
