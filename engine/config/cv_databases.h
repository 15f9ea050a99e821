#pragma once
// CVDatabases: the configured databases, keyed by Name (compared without case), in the
// order they were added; and the "Databases" section of "CVConfig.xml":
//
//   <Database Name = "Mirror">
//   <DBType>MySQL</DBType> <DBName>..</DBName> <DBFormat>US</DBFormat> <DBPort>..</DBPort>
//   <DBServer>..</DBServer> <EDBUser>cvsec1:..</EDBUser> <EDBPassword>cvsec1:..</EDBPassword>
//   <OverrideConnectionString>..</OverrideConnectionString>
//   </Database>
//
// The login and an override string that holds a password are written protected (prefix
// "cvsec1:", see stored_secret.h). Reading also accepts the older forms: EDBUser and
// EDBPassword as scrambled digits, plain DBUser and DBPassword elements, and a clear
// override; the next save writes them protected. A protected value this machine cannot read
// (the key file is missing) is left empty with a warning in the log and written back as it
// was stored while the field stays empty; the rest of the section loads.
#include <filesystem>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "engine/config/config_collection.h"
#include "engine/config/cv_database.h"
#include "engine/config/cv_xml_bldr.h"

namespace corvalin::engine {

class CVDatabases : public ConfigCollection<CVDatabase, &CVDatabase::Name> {
  public:
    CVDatabases();

    // A new database named `name`, added under it; 457 when present.
    std::shared_ptr<CVDatabase> Add(const std::string& name);

    // Appends one Database element per database; the caller writes the section's tags.
    // Secrets are protected with `keyFile`; a failure to protect one is raised (nothing is
    // ever written in the clear). Returns empty text.
    std::string ToXML(cvXMLBldr& builder, const std::filesystem::path& keyFile) const;

    // Adds one database per child element of `section`. An element without an attribute
    // (91), a name already present (457) or a scrambled login that is not character codes
    // (5) ends the reading; the databases added before stay.
    void FromDOM(pugi::xml_node section, const std::filesystem::path& keyFile);
};

}  // namespace corvalin::engine
