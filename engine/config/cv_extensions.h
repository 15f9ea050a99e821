#pragma once
// CVExtensions: the registered extensions of a configuration, keyed by Name (compared
// without case), in the order they were added; the "Extensions" section of "CVConfig.xml"
// and the whole of an extension description file (".CVX"):
//
//   <Extension Name = "FTP">
//   <ConfigProgId>..</ConfigProgId> <Description>..</Description> <Name>FTP</Name>
//   <RunProgId>..</RunProgId> <UsesDB>False</UsesDB> <UsesQB>True</UsesQB> <LogFile>2</LogFile>
//   </Extension>
//
// one element per line, empty texts omitted. Belongs to the thread of its owner.
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "engine/config/config_collection.h"
#include "engine/config/cv_extension.h"
#include "engine/config/cv_xml_bldr.h"

namespace corvalin::engine {

class CVExtensions : public ConfigCollection<CVExtension, &CVExtension::Name> {
  public:
    CVExtensions();

    // A new extension named `name`, added under that name; 457 when present.
    std::shared_ptr<CVExtension> Add(const std::string& name);

    // Appends one Extension element per extension; the caller writes the section's tags.
    std::string ToXML(cvXMLBldr& builder) const;

    // Adds one extension per child element of `parent` (the Extensions element, or the
    // document of a description file). The first attribute, whatever its name, gives the
    // key; a Name child then sets Name alone. An element without an attribute (91), a
    // name already present (457), or a Name child that could not be a name (blank, untrimmed,
    // a control character, another extension's name: 5) ends the reading; the extensions
    // added before stay.
    void FromDOM(pugi::xml_node parent);
};

}  // namespace corvalin::engine
