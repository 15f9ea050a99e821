#pragma once
// What the writer's tests share: the shared test mirror (read back in Canon form, one text
// whatever the dialect stored) and the canned responses they write into it.
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/qbxml/qbxml_data.h"
#include "tests/support/backend.h"
#include "tests/support/mirror_fixtures.h"

namespace corvalin::accounting::testing {

using corvalin::testing::Backend;
using corvalin::testing::BackendName;
using corvalin::testing::BackendParamName;
using corvalin::testing::Canon;
using corvalin::testing::TestMirror;
using corvalin::testing::ValueText;

// A canned response from tests/fixtures/accounting_writer.
std::string FixtureText(const std::string& name);
std::unique_ptr<pugi::xml_document> ParseXml(const std::string& text);
std::unique_ptr<pugi::xml_document> Fixture(const std::string& name);

}  // namespace corvalin::accounting::testing
