/*
 * Writes extensions as Extension elements and reads them back, with most of the work spent on
 * names. An extension's name appears twice in the file, as the attribute and as a Name child, and
 * the two may differ. Reading therefore goes over an entry's children twice: first to find the
 * final name and decide whether the entry can be kept, then to fill the object. Once all entries
 * are in, a last pass checks the names of the whole collection against each other.
 */
#include "engine/config/cv_extensions.h"

#include "engine/config/config_names.h"
#include "engine/config/config_text.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/xml/dom.h"
#include "platform/xml/encoding.h"

namespace corvalin::engine {

namespace {
constexpr const char* kSource = "Corvalin:CVExtensions";
}

CVExtensions::CVExtensions() : ConfigCollection(kSource) {}

std::shared_ptr<CVExtension> CVExtensions::Add(const std::string& name) {
    auto extension = std::make_shared<CVExtension>();
    extension->Name = name;
    return AddExisting(std::move(extension));
}

std::string CVExtensions::ToXML(cvXMLBldr& b) const {
    WriteWithLeftOut(b, [&b](const CVExtension& extension) {
        const CVExtension* e = &extension;
        // The same Name goes into the attribute here and into the child below, so an entry whose
        // two names differed when read has equal ones after a save.
        b.OpenAggregate("Extension", "Name", e->Name);
        b.CreateElement("ConfigProgId", e->ConfigProgId);
        b.CreateElement("Description", e->Description);
        b.CreateElement("Name", e->Name);
        b.CreateElement("RunProgId", e->RunProgId);
        b.CreateElement("UsesDB", BoolText(e->UsesDB));
        b.CreateElement("UsesQB", BoolText(e->UsesQB));
        b.CreateElement("LogFile", std::to_string(e->LogFileUsage));
        b.EndAggregate("Extension");
    });
    return {};
}

void CVExtensions::FromDOM(pugi::xml_node parent) {
    for (pugi::xml_node node : xml::ChildElements(parent)) {
        pugi::xml_attribute first = node.first_attribute();
        if (!first)
            com::RaiseError(com::err::kObjectNotSet, kSource,
                            "A " + xml::NodeName(node) + " element has no name");
        // The attribute is the key; the Name element, when there is one, is the name the next
        // save writes as the key: both must be names the file keeps, each its own.
        std::string named = first.value();
        // There is no early exit, so the last Name child counts, just as it does when the fields
        // are filled below. With attribute "A" and a Name child "B", the entry is added as "A" and
        // ends with Name "B".
        for (pugi::xml_node child : xml::ChildElements(node))
            if (xml::LocalName(child) == "Name") named = xml::Text(child);
        std::string problem = ReadEntryProblem("extension", first.value(), node);
        // ReadEntryProblem has already judged the attribute, so the second check runs only for a
        // differing Name child.
        if (problem.empty() && named != first.value())
            problem = ReadNameProblem("extension", named);
        if (problem.empty()) {
            // The comparison uses the current Name of the extensions already held, not the
            // attribute they were read under. Case and outer spaces are ignored, so " ftp "
            // collides with "FTP". Testing problem again inside the loop keeps the message of the
            // first match.
            for (const auto& other : *this)
                if (problem.empty() && text::EqualsNoCase(other->Name, text::TrimSpaces(named)))
                    problem = "The settings file holds a second extension named \"" +
                              xml::VisibleText(other->Name) +
                              "\"; the first is used and the second left out. Rename or remove "
                              "one of them in the file.";
        }
        if (!problem.empty()) {
            LeaveOut(node, std::move(problem));
            continue;
        }
        // Nothing is added until the checks above have passed, so an entry that is left out never
        // reaches the collection.
        std::shared_ptr<CVExtension> e = Add(first.value());
        for (pugi::xml_node child : xml::ChildElements(node)) {
            const std::string name = xml::LocalName(child);
            const std::string text = xml::Text(child);
            if (name == "ConfigProgId")
                e->ConfigProgId = text;
            else if (name == "Description")
                e->Description = text;
            else if (name == "Name")
                e->Name = text;
            else if (name == "RunProgId")
                e->RunProgId = text;
            else if (name == "UsesQB")
                e->UsesQB = IsTrueText(text);
            else if (name == "UsesDB")
                e->UsesDB = IsTrueText(text);
            else if (name == "LogFile")
                e->LogFileUsage = LeadingInteger32(text);
        }
    }
    // The next save writes each Name as the key: names that could not be keys (blank, a
    // control character, one name twice) would make that file unreadable.
    for (const auto& e : *this) {
        // Comparing the pointers keeps an extension from matching itself. The scan also covers
        // extensions held before this call, and an error raised here removes none of those already
        // added.
        bool twice = false;
        for (const auto& other : *this)
            twice = twice || (other != e && text::EqualsNoCase(other->Name, e->Name));
        if (twice || CheckName(e->Name, nullptr).fault != NameFault::None)
            com::RaiseError(com::err::kInvalidProcedureCall, kSource,
                            "The extension name \"" + e->Name + "\" cannot be kept");
    }
}

}  // namespace corvalin::engine
