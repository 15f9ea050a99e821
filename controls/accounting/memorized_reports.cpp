/*
 * Keeps named report definitions in memory and moves them to and from an XML file. LoadDefinitions
 * replaces the whole collection and remembers the path of a file it could not take in completely;
 * SaveDefinitions refuses that path until another load clears the mark. Add and Remove change only
 * the memory, so a change reaches the disk at the next save. ToFileText and FromDom are two halves
 * of one format and must be changed together.
 */
#include "controls/accounting/memorized_reports.h"

#include <filesystem>
#include <system_error>

#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/os/exclusive_file.h"
#include "platform/xml/dom.h"

namespace corvalin::controls {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCrLf = "\r\n";

// Each character of the input is looked at once, so the ampersand an escape brings in is not
// escaped again. Quotes can stay because the name is written as element text, not as an attribute.
std::string EscapeName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// True when `xml` is empty or one element with nothing around it but white space, so it
// can stand as the definition's markup in the file and come back the same.
bool IsSingleElement(const std::string& xml) {
    if (text::Trim(xml).empty()) return true;
    pugi::xml_document doc;
    xml::ParseOptions options;
    // Declarations and comments are kept so that they appear as nodes and fail the element test
    // below; dropped by the parser, they would go unnoticed.
    options.keepDeclaration = true;
    options.keepComments = true;
    if (xml::TryLoadXml(doc, xml, options).Failed()) return false;
    int elements = 0;
    for (pugi::xml_node child : doc.children()) {
        if (child.type() != pugi::node_element) return false;
        ++elements;
    }
    // Two elements side by side are refused because FromDom takes only the first node back, and
    // the second would be lost.
    return elements == 1;
}

bool SameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    // This compares the files themselves, so a link or another spelling of the path still matches.
    // The comparison of paths below serves when the files cannot be compared, for instance when
    // they no longer exist.
    if (fs::equivalent(a, b, ec)) return true;
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

}  // namespace

void MemorizedReport::FromDom(pugi::xml_node report) {
    for (pugi::xml_node child : report.children()) {
        const std::string name = xml::LocalName(child);
        if (name == "ReportName") {
            // Trimming removes the line breaks that ToFileText puts around the name; otherwise a
            // reloaded report would not be found under its old name.
            name_ = text::Trim(xml::Text(child));
        } else if (name == "XML" && child.first_child()) {
            xml_ = xml::OuterXml(child.first_child());
        }
    }
}

MemorizedReports::MemorizedReports() {
    items_.SetErrorSource(kMemorizedReportsSource);
}

std::shared_ptr<MemorizedReport> MemorizedReports::Item(std::string_view name) const {
    return items_.Item(name);
}

std::shared_ptr<MemorizedReport> MemorizedReports::Item(long position) const {
    return items_.Item(position);
}

std::shared_ptr<MemorizedReport> MemorizedReports::Add(const std::string& name,
                                                       const std::string& xml) {
    // The bytes are read as unsigned so that those of a multi-byte UTF-8 character, 0x80 and
    // above, do not turn negative and count as control characters. Tab, line feed and carriage
    // return are let through, as XML can hold them.
    for (unsigned char c : name)
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            com::RaiseError(com::err::kInvalidProcedureCall, kMemorizedReportsSource,
                            "A memorized report name cannot hold control characters");
    auto report = std::make_shared<MemorizedReport>();
    report->SetName(name);
    // The definition is not checked here; a malformed one is accepted now and stops the next save.
    report->SetXML(xml);
    return items_.Add(report, name);
}

void MemorizedReports::Remove(const std::string& name) {
    // Positions count from 1. The search ends at the first exact match, and a name that is not
    // there changes nothing.
    for (long i = 1; i <= items_.Count(); ++i) {
        if (items_.Item(i)->Name() == name) {
            items_.Remove(i);
            return;
        }
    }
}

void MemorizedReports::LoadDefinitions(const std::string& sPath) {
    pugi::xml_document doc;
    xml::ParseOptions options;
    options.keepDeclaration = false;
    options.keepComments = false;
    const xml::ParseError error = xml::TryLoadXmlFile(doc, sPath, options);

    // The old reports go even when the load failed, so the collection never mixes two files.
    items_.Clear();
    lastLoadError_.clear();
    unreadablePath_.clear();
    if (error.Failed()) {
        // A file that is not there is simply an empty store; one that is there but cannot
        // be read is remembered so it is not saved over.
        if (error.code != com::err::kFileNotFound) {
            lastLoadError_ = sPath + ": " + error.Description();
            unreadablePath_ = sPath;
        }
        return;
    }
    // The root is the document's element, so a declaration or comment before it does no harm.
    const pugi::xml_node root = doc.document_element();
    if (!root) return;
    for (pugi::xml_node child : root.children()) {
        auto report = std::make_shared<MemorizedReport>();
        report->FromDom(child);
        try {
            items_.Add(report, report->Name());
        } catch (const com::ComError& e) {
            lastLoadError_ = sPath + ": " + e.description;
            // Reports read before the refused one stay in the collection. If the third of five is
            // refused, two remain, and marking the path keeps a save from replacing the five with
            // those two.
            unreadablePath_ = sPath;
            throw;
        }
    }
}

std::string MemorizedReports::ToFileText() const {
    std::string out = "<MemorizedReports>";
    out += kCrLf;
    for (const auto& report : items_) {
        out += "<Report>\r\n<ReportName>\r\n";
        out += EscapeName(report->Name());
        out += "\r\n</ReportName>\r\n<XML>\r\n";
        // The definition goes in as markup, unescaped, which is why SaveDefinitions tests each one
        // before calling this.
        out += report->XML();
        out += "\r\n</XML>\r\n</Report>\r\n";
    }
    out += "</MemorizedReports>";
    out += kCrLf;
    return out;
}

// The checks all come before the write, so a refused save leaves the existing file as it was.
// Saving to a path other than the marked one is still allowed.
void MemorizedReports::SaveDefinitions(const std::string& sPath) const {
    if (!unreadablePath_.empty() && SameFile(unreadablePath_, sPath))
        com::RaiseError(com::err::kInvalidProcedureCall, kMemorizedReportsSource,
                        "The memorized reports were not read in full and are not saved over (" +
                            lastLoadError_ + ")");
    for (const auto& report : items_) {
        if (!IsSingleElement(report->XML()))
            com::RaiseError(com::err::kInvalidProcedureCall, kMemorizedReportsSource,
                            "The definition of memorized report \"" + report->Name() +
                                "\" is not a single XML element");
    }
    const std::string text = ToFileText();
    // What is written must read back whole (a name with characters XML cannot hold would
    // otherwise lose every report at the next load).
    pugi::xml_document check;
    const xml::ParseError error = xml::TryLoadXml(check, text);
    if (error.Failed())
        com::RaiseError(com::err::kInvalidProcedureCall, kMemorizedReportsSource,
                        "The memorized reports cannot be written as XML: " + error.Description());
    os::WriteFileAtomic(sPath, text, kMemorizedReportsSource);
}

}  // namespace corvalin::controls
