/*
 * Loads the canned responses for the writer's tests, from file to text to parsed document. A
 * missing file or bad XML throws, so a test never goes on with an empty document.
 */
#include "tests/accounting_writer/writer_fixture.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvalin::accounting::testing {

std::string FixtureText(const std::string& name) {
    std::ifstream in(
        corvalin::testing::SourceDir() / "tests" / "fixtures" / "accounting_writer" / name,
        std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::unique_ptr<pugi::xml_document> ParseXml(const std::string& text) {
    auto document = std::make_unique<pugi::xml_document>();
    // load_buffer copies the text, so the document outlives the temporary string that Fixture
    // passes in.
    pugi::xml_parse_result result = document->load_buffer(text.data(), text.size());
    if (!result) throw std::runtime_error(std::string("bad XML: ") + result.description());
    return document;
}

std::unique_ptr<pugi::xml_document> Fixture(const std::string& name) {
    return ParseXml(FixtureText(name));
}

}  // namespace corvalin::accounting::testing
