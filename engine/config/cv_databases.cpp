/*
 * Turns the configured databases into Database elements of the settings file and back. Writing
 * hands WriteWithLeftOut a callback that produces one element for a database; reading walks the
 * children of the section, checks the entry's name, adds the database and then fills it from the
 * child elements. A secret is held as a pair: the readable field, and the stored text kept when it
 * could not be read. Code that sets the readable half also clears the other half or passes it to
 * the reader, so a save does not bring back an outdated secret.
 */
#include "engine/config/cv_databases.h"

#include "engine/config/credential_scrambler.h"
#include "engine/config/secret_field.h"
#include "engine/config/stored_secret.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/xml/dom.h"

namespace corvalin::engine {

namespace {

constexpr const char* kSource = "Corvalin:CVDatabases";

using text::Upper;

// Letter case is ignored: "mysql" becomes "MYSQL" and gives 2. Text matching none of the three
// names, even empty text, gives Access, so the result always lies in 1 to 4 and SetDBTypeNumber
// accepts it.
int32_t TypeFromText(const std::string& text) {
    const std::string upper = Upper(text);
    if (upper == "MYSQL") return cvDBTypeMySQL;
    if (upper == "ORACLE") return cvDBTypeOracle;
    if (upper == "SQL SERVER") return cvDBTypeSQLServer;
    return cvDBTypeAccess;
}

// EDBUser / EDBPassword: the protected form, or the scrambled digits of older files.
std::string ReadLoginSecret(const std::string& text, std::string& unreadable,
                            const std::filesystem::path& keyFile, const std::string& what) {
    if (IsProtectedSecret(text)) return ReadProtectedSecret(text, unreadable, keyFile, what);
    // Scrambled digits replace a protected form kept from an earlier read, which a later save
    // would otherwise write back once the field is empty.
    unreadable.clear();
    return ScrambleCredential(text, kCredentialKey, false);
}

}  // namespace

CVDatabases::CVDatabases() : ConfigCollection(kSource) {}

std::shared_ptr<CVDatabase> CVDatabases::Add(const std::string& name) {
    auto database = std::make_shared<CVDatabase>();
    // The collection is keyed by Name, so it is set before AddExisting receives the object.
    database->Name = name;
    return AddExisting(std::move(database));
}

std::string CVDatabases::ToXML(cvXMLBldr& b, const std::filesystem::path& keyFile) const {
    WriteWithLeftOut(b, [&](const CVDatabase& database) {
        const CVDatabase* d = &database;
        b.OpenAggregate("Database", "Name", d->Name);
        b.CreateElement("DBType", d->DBType());
        // With an override set, DBName() extracts the name from that string, so the stored element
        // follows the override and not the last SetDBName.
        b.CreateElement("DBName", d->DBName());
        b.CreateElement("DBFormat", d->DBFormat);
        b.CreateElement("DBPort", d->DBPort);
        b.CreateElement("DBServer", d->DBServer);
        b.CreateElement("EDBUser", StoredSecretText(d->DBUser, d->unreadableUser, keyFile));
        b.CreateElement("EDBPassword",
                        StoredSecretText(d->DBPassword, d->unreadablePassword, keyFile));
        const std::string& over = d->OverrideConnectionString;
        // An override with a password is protected and one without is written as it is. An empty
        // one gives way to the stored form kept from loading, which is empty too unless something
        // was unreadable.
        if (!over.empty() && ConnectionStringHasPassword(over)) {
            b.CreateElement("OverrideConnectionString", ProtectSecret(over, keyFile));
        } else {
            b.CreateElement("OverrideConnectionString",
                            over.empty() ? d->unreadableOverride : over);
        }
        b.EndAggregate("Database");
    });
    return {};
}

void CVDatabases::FromDOM(pugi::xml_node section, const std::filesystem::path& keyFile) {
    for (pugi::xml_node node : xml::ChildElements(section)) {
        pugi::xml_attribute first = node.first_attribute();
        if (!first)
            com::RaiseError(com::err::kObjectNotSet, kSource,
                            "A " + xml::NodeName(node) + " element has no name");
        if (std::string problem = ReadEntryProblem("database", first.value(), node);
            !problem.empty()) {
            LeaveOut(node, std::move(problem));
            continue;
        }
        // The database joins the collection before its fields are filled, so an error raised by
        // one of its children leaves it there with the fields read so far.
        std::shared_ptr<CVDatabase> d = Add(first.value());
        const std::string label = "database " + d->Name;
        // Children may come in any order, and unknown names are skipped. DBUser and EDBUser fill
        // the same field, as do the two password elements, so the later one in the file wins.
        for (pugi::xml_node child : xml::ChildElements(node)) {
            const std::string name = xml::LocalName(child);
            const std::string text = xml::Text(child);
            if (name == "DBFormat")
                d->DBFormat = text;
            else if (name == "DBName")
                d->SetDBName(text);
            else if (name == "DBPort")
                d->DBPort = text;
            else if (name == "DBServer")
                d->DBServer = text;
            else if (name == "DBType")
                d->SetDBTypeNumber(TypeFromText(text));
            else if (name == "DBUser") {
                d->DBUser = text;
                d->unreadableUser.clear();
            } else if (name == "DBPassword") {
                d->DBPassword = text;
                d->unreadablePassword.clear();
            } else if (name == "EDBUser") {
                d->DBUser =
                    ReadLoginSecret(text, d->unreadableUser, keyFile, "the user name of " + label);
            } else if (name == "EDBPassword") {
                d->DBPassword = ReadLoginSecret(text, d->unreadablePassword, keyFile,
                                                "the password of " + label);
            } else if (name == "OverrideConnectionString") {
                if (IsProtectedSecret(text)) {
                    d->OverrideConnectionString = ReadProtectedSecret(
                        text, d->unreadableOverride, keyFile, "the connection string of " + label);
                } else {
                    d->OverrideConnectionString = text;
                    d->unreadableOverride.clear();
                }
            }
        }
    }
}

}  // namespace corvalin::engine
