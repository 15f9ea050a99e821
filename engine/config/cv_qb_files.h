#pragma once
// CVQBFiles: the company file entries of a configuration, keyed by CompanyPath (compared
// without case, so at most one entry per path), in the order they were added; and the
// "QBFiles" section of "CVConfig.xml":
//
//   <QBFile>
//   <CompanyName>..</CompanyName> <CompanyPath>..</CompanyPath> <CompanyType>..</CompanyType>
//   <QBXmlVersion>13</QBXmlVersion>      always written; at most seven significant digits
//   </QBFile>
//
// one element per line, empty texts omitted. Belongs to the thread of its configuration.
#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "engine/config/config_collection.h"
#include "engine/config/cv_qb_file.h"
#include "engine/config/cv_xml_bldr.h"

namespace corvalin::engine {

class CVQBFiles : public ConfigCollection<CVQBFile, &CVQBFile::CompanyPath> {
  public:
    CVQBFiles();

    // A new entry for `path`, added under it; 457 when the path is present.
    std::shared_ptr<CVQBFile> Add(const std::string& path);

    // The first entry, in order, whose CompanyName equals `name` exactly (letter case
    // counts); null when none does. Never raises.
    std::shared_ptr<CVQBFile> ItemFromName(std::string_view name) const;

    // Appends one QBFile element per entry; the caller writes the section's tags.
    std::string ToXML(cvXMLBldr& builder) const;

    // Adds one entry per child element of `section`, keyed by the CompanyPath read. A
    // QBXmlVersion that is not a number (13), a path already present (457) or a missing path
    // (5) ends the reading; the entries added before stay.
    void FromDOM(pugi::xml_node section);
};

// The version as the file carries it: at most seven significant digits, no trailing zeros,
// a point as decimal separator ("6.1", "0").
std::string VersionText(float version);

}  // namespace corvalin::engine
