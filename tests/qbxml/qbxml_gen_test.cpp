#include "tools/qbxml-gen/generator.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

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
        std::ifstream in(SourceRoot() / "platform" / "qbxml" / f.name, std::ios::binary);
        ASSERT_TRUE(in) << f.name << " is not committed";
        std::ostringstream s;
        s << in.rdbuf();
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
    a = ParseAnnotation("opt, QBD max = 41, QBOE max = 500");
    EXPECT_EQ(a.maxLength, 41);
    a = ParseAnnotation("max length = 7");
    EXPECT_EQ(a.maxLength, 7);
    a = ParseAnnotation("rep (1 or more)");
    EXPECT_TRUE(a.repeats);
    EXPECT_FALSE(a.optional);
    a = ParseAnnotation("opt, not in QBD|QBCA|QBUK|QBAU");
    EXPECT_TRUE(a.notInEdition);
    EXPECT_FALSE(a.notInOnline);
}

TEST(QbxmlGen, MissingSourceIsAClearError) {
    try {
        Generate("/nonexistent-folder");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("qbxmlops130.xml"), std::string::npos);
    }
}

}  // namespace
}  // namespace corvalin::qbxml::gen
