#pragma once
// Derives the project's qbXML data files from the two published definitions:
//   response_template_us.xml / response_template_ca.xml  (built-in resources 101 and 102)
//   qbxml_defs_us.txt / qbxml_defs_ca.txt                 (element order, types, enumerations)
// The output is deterministic: the same input gives the same bytes.
#include <filesystem>
#include <string>
#include <vector>

namespace corvalin::qbxml::gen {

struct OutputFile {
    std::string name;     // file name inside platform/qbxml/
    std::string content;  // exact bytes
};

// `sourceDir` holds qbxmlops130.xml and qbxmlopsCA30.xml. Throws std::runtime_error when a
// file cannot be read or the definitions no longer agree with the template rules.
std::vector<OutputFile> Generate(const std::filesystem::path& sourceDir);

}  // namespace corvalin::qbxml::gen
