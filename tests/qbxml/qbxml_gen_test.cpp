/*
 * Tests of the code that turns published message definitions into data files. They run from the
 * small text parsers, which read one definition comment at a time, up to the whole generator,
 * whose output is compared with the committed files. Two tests need the published definitions in a
 * shared folder beside the source root and are skipped without them; the others use literal input.
 * The choice test counts the same thing by two routes, once in the raw XML and once in the model
 * read from it.
 */
#include "tools/qbxml-gen/generator.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "tests/support/temp_dir.h"
#include "tools/qbxml-gen/published_model.h"

namespace corvalin::qbxml::gen {
namespace {

namespace fs = std::filesystem;

fs::path SourceRoot() {
    return corvalin::testing::SourceDir();
}

// The committed data files must be exactly what the generator makes of the published
// definitions, so nobody edits them by hand and a generator change is never half-applied.
TEST(QbxmlGen, CommittedFilesMatchTheGenerator) {
    const fs::path published = SourceRoot() / ".." / "shared" / "qbxml";
    if (!fs::exists(published / "qbxmlops130.xml")) GTEST_SKIP() << "no published definitions";
    auto files = Generate(published);
    ASSERT_EQ(files.size(), 4u);
    for (const auto& f : files) {
        // Binary mode keeps line endings as they are, so the comparison is byte for byte.
        std::ifstream in(SourceRoot() / "platform" / "qbxml" / f.name, std::ios::binary);
        ASSERT_TRUE(in) << f.name << " is not committed";
        std::ostringstream s;
        s << in.rdbuf();
        // A plain true/false check keeps a mismatch from printing both whole files, as an equality
        // check would.
        EXPECT_TRUE(s.str() == f.content) << f.name << " differs from the generator's output";
    }
}

TEST(QbxmlGen, AnnotationParts) {
    Annotation a =
        ParseAnnotation("opt, may rep, max length = 50 for QBD|QBCA|QBUK|QBAU, not in QBOE, v4.0");
    EXPECT_TRUE(a.optional);
    EXPECT_TRUE(a.repeats);
    EXPECT_EQ(a.maxLength, 50);
    EXPECT_TRUE(a.notInOnline);
    EXPECT_FALSE(a.notInEdition);
    EXPECT_EQ(a.since, "4.0");

    a = ParseAnnotation("max length = 3 for QBCA|QBUK, max length = 6 for QBAU");
    EXPECT_EQ(a.maxLength, 0);  // no length for the desktop edition
    // The edition may also stand before the length. With two limits in one comment, the QBD one is
    // taken: 41, not 500.
    a = ParseAnnotation("opt, QBD max = 41, QBOE max = 500");
    EXPECT_EQ(a.maxLength, 41);
    a = ParseAnnotation("max length = 7");
    EXPECT_EQ(a.maxLength, 7);
    a = ParseAnnotation("rep (1 or more)");
    EXPECT_TRUE(a.repeats);
    EXPECT_FALSE(a.optional);
    // QBOE is missing from this list, so only notInEdition is set; the two exclusions are
    // independent.
    a = ParseAnnotation("opt, not in QBD|QBCA|QBUK|QBAU");
    EXPECT_TRUE(a.notInEdition);
    EXPECT_FALSE(a.notInOnline);
}

// Choice markers may follow other annotation parts; what the opening says about the
// alternatives (left out as a whole, repeated, since which version) reaches every one of them.
TEST(QbxmlGen, ChoiceMarkersWithOtherWords) {
    struct Case {
        const char* comment;
        ChoiceMarker marker;
        bool optional, repeats;
        const char* since;
    };
    // "0 or more" makes a choice both optional and repeating, while "1 or more" only makes it
    // repeat. The State entry shows that a comment ending in ", OR" is not always a branch: "v2.0,
    // OR" is one, a list of values is not.
    const Case cases[] = {
        {"BEGIN OR: You may have ListID OR FullName", ChoiceMarker::Begin, false, false, ""},
        {"v3.0, BEGIN OR: You may optionally have A OR B", ChoiceMarker::Begin, true, false, "3.0"},
        {"v8.0, not in QBOE, BEGIN OR: You may optionally have A OR ( B AND C ) ",
         ChoiceMarker::Begin, true, false, "8.0"},
        {"BEGIN OR: You may have 0 or more ItemLineAdd OR ItemGroupLineAdd", ChoiceMarker::Begin,
         true, true, ""},
        {"BEGIN OR: You may have 1 or more DataRow OR TextRow", ChoiceMarker::Begin, false, true,
         ""},
        {"OR", ChoiceMarker::Branch, false, false, ""},
        {"v2.0, OR", ChoiceMarker::Branch, false, false, ""},
        {"END OR", ChoiceMarker::End, false, false, ""},
        {"opt, v3.0", ChoiceMarker::None, false, false, ""},
        {"State may have one of the following values: NY, OK, OR", ChoiceMarker::None, false, false,
         ""},
        {"ORDER", ChoiceMarker::None, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comment);
        EXPECT_EQ(ParseChoiceMarker(c.comment), c.marker);
        // The last three columns count only for opening markers. "opt, v3.0" therefore has an
        // empty version in the table although its text names one.
        if (c.marker != ChoiceMarker::Begin) continue;
        Annotation a = ChoiceAnnotation(c.comment);
        EXPECT_EQ(a.optional, c.optional);
        EXPECT_EQ(a.repeats, c.repeats);
        EXPECT_EQ(a.since, c.since);
    }
    EXPECT_TRUE(ChoiceAnnotation("v8.0, not in QBOE, BEGIN OR: You may have A OR B").notInOnline);
}

// Every "BEGIN OR" of the published message sets becomes a choice of the model, whatever words
// share its comment: no request loses one and reads its alternatives as required.
TEST(QbxmlGen, EveryPublishedChoiceIsKept) {
    const fs::path published = SourceRoot() / ".." / "shared" / "qbxml";
    if (!fs::exists(published / "qbxmlops130.xml")) GTEST_SKIP() << "no published definitions";
    for (const char* file : {"qbxmlops130.xml", "qbxmlopsCA30.xml"}) {
        SCOPED_TRACE(file);
        pugi::xml_document doc;
        // pugixml drops comments by default, and the count below would be zero without
        // parse_comments.
        ASSERT_TRUE(
            doc.load_file((published / file).c_str(), pugi::parse_default | pugi::parse_comments));
        size_t begins = 0;
        // A local struct cannot use the variables of the enclosing function, so the total is
        // reached through a pointer.
        struct Counter : pugi::xml_tree_walker {
            size_t* n;
            bool for_each(pugi::xml_node& node) override {
                if (node.type() == pugi::node_comment &&
                    std::string_view(node.value()).find("BEGIN OR") != std::string_view::npos)
                    ++*n;
                // Returning false would end the walk at this node.
                return true;
            }
        } counter;
        counter.n = &begins;
        for (const char* set :
             {"QBXMLMsgsRq", "QBXMLMsgsRs", "QBXMLSubscriptionMsgsRq", "QBXMLSubscriptionMsgsRs"})
            doc.child("QBXML").child(set).traverse(counter);
        // Stops the test from passing on zero markers matched against zero groups.
        ASSERT_GT(begins, 100u);

        size_t groups = 0;
        // A lambda cannot name itself, so it is handed in as self to recurse. Group ids are
        // gathered per parent: children with ids 1, 1, 2 and 0 add two groups, since 0 means no
        // choice, and the same id under another parent counts again.
        auto count = [&](auto&& self, const Def& d) -> void {
            std::set<int> ids;
            for (const Def& c : d.children) {
                if (c.orGroup) ids.insert(c.orGroup);
                self(self, c);
            }
            groups += ids.size();
        };
        for (const auto& set : ReadPublished(published / file).sets)
            for (const Def& m : set.messages) count(count, m);
        EXPECT_EQ(groups, begins);
    }
}

TEST(QbxmlGen, MissingSourceIsAClearError) {
    try {
        Generate("/nonexistent-folder");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The message has to name the file that was looked for, not just report a failure.
        EXPECT_NE(std::string(e.what()).find("qbxmlops130.xml"), std::string::npos);
    }
}

}  // namespace
}  // namespace corvalin::qbxml::gen
