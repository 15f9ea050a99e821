/*
 * Keeps company files keyed by path and converts them to and from QBFile elements. The path is a
 * child element here, not an attribute, so reading fills a separate object first and adds it only
 * after its path and company name have been checked.
 */
#include "engine/config/cv_qb_files.h"

#include <charconv>

#include "engine/config/config_names.h"
#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/xml/dom.h"
#include "platform/xml/encoding.h"

namespace corvalin::engine {

namespace {
constexpr const char* kSource = "Corvalin:CVQBFiles";
}

// Seven significant digits give the short form of a float: 2.1f is held as about 2.0999999 and
// comes out as "2.1", and 13 as "13". The buffer has ample room for that, and to_chars writes no
// terminator, hence the pointer pair below.
std::string VersionText(float version) {
    char buffer[32];
    // to_chars ignores the locale, so the decimal separator is always a point.
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, version, std::chars_format::general, 7);
    std::string text(buffer, result.ptr);
    // Exponents get a capital letter, so 1e10 is written "1E+10".
    for (char& c : text)
        if (c == 'e') c = 'E';
    return text;
}

CVQBFiles::CVQBFiles() : ConfigCollection(kSource) {}

std::shared_ptr<CVQBFile> CVQBFiles::Add(const std::string& path) {
    auto file = std::make_shared<CVQBFile>();
    file->CompanyPath = path;
    return AddExisting(std::move(file));
}

// Letter case counts here. Company names are not the key and may repeat, in which case the first
// added is returned; null means none matched.
std::shared_ptr<CVQBFile> CVQBFiles::ItemFromName(std::string_view name) const {
    for (const auto& file : *this)
        if (file->CompanyName == name) return file;
    return nullptr;
}

std::string CVQBFiles::ToXML(cvXMLBldr& b) const {
    WriteWithLeftOut(b, [&b](const CVQBFile& file) {
        b.OpenAggregateOnly("QBFile");
        b.CreateElement("CompanyName", file.CompanyName);
        b.CreateElement("CompanyPath", file.CompanyPath);
        b.CreateElement("CompanyType", file.CompanyType);
        b.CreateElement("QBXmlVersion", VersionText(file.QBXmlVersion));
        b.EndAggregate("QBFile");
    });
    return {};
}

void CVQBFiles::FromDOM(pugi::xml_node section) {
    for (pugi::xml_node node : xml::ChildElements(section)) {
        auto file = std::make_shared<CVQBFile>();
        for (pugi::xml_node child : xml::ChildElements(node)) {
            const std::string name = xml::LocalName(child);
            const std::string text = xml::Text(child);
            if (name == "CompanyName")
                file->CompanyName = text;
            else if (name == "CompanyPath")
                file->CompanyPath = text;
            else if (name == "CompanyType")
                file->CompanyType = text;
            else if (name == "QBXmlVersion") {
                const auto number = com::ParseNumber(text);
                // Unlike a bad name, a version that is not a number ends the whole reading. Files
                // added before stay, and this one is not yet among them.
                if (!number) com::RaiseError(com::err::kTypeMismatch, kSource);
                file->QBXmlVersion = static_cast<float>(*number);
            }
        }
        // A name the file cannot carry is refused as every configured name is; only that
        // entry is left out.
        std::string problem = ReadEntryProblem("company file", file->CompanyPath, node);
        // The company name is tested for control characters only, since it is not the key.
        if (problem.empty() && HasControlCharacter(file->CompanyName))
            problem = NameControlCharacterProblem(
                          "The company name of \"" + xml::VisibleText(file->CompanyPath) + "\"",
                          file->CompanyName) +
                      " The company file is left out until it is renamed in the settings file.";
        if (!problem.empty()) {
            LeaveOut(node, std::move(problem));
            continue;
        }
        AddExisting(std::move(file));
    }
}

}  // namespace corvalin::engine
