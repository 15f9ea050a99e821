/*
 * Copies the mail settings to and from child elements of one section, field by field. The password
 * alone takes a detour through the stored-secret helpers, together with the stored text kept when
 * it could not be read.
 */
#include "engine/config/cv_mail_config.h"

#include "engine/config/secret_field.h"
#include "engine/config/stored_secret.h"
#include "platform/xml/dom.h"

namespace corvalin::engine {

std::string CVMailConfig::ToXML(cvXMLBldr& b, const std::filesystem::path& keyFile) const {
    b.CreateElement("Server", Server);
    b.CreateElement("UserId", UserId);
    // Both halves are passed because the kept stored form is written only while Password is empty.
    b.CreateElement("Password", StoredSecretText(Password, unreadablePassword_, keyFile));
    b.CreateElement("SenderName", SenderName);
    b.CreateElement("SenderEmail", SenderEmail);
    b.CreateElement("Recipients", Recipients);
    b.CreateElement("Subject", Subject);
    return {};
}

void CVMailConfig::FromDOM(pugi::xml_node section, const std::filesystem::path& keyFile) {
    // Unknown elements are skipped, and a repeated element overwrites the earlier one.
    for (pugi::xml_node child : xml::ChildElements(section)) {
        const std::string name = xml::LocalName(child);
        const std::string text = xml::Text(child);
        if (name == "Server")
            Server = text;
        else if (name == "UserId")
            UserId = text;
        else if (name == "SenderName")
            SenderName = text;
        else if (name == "SenderEmail")
            SenderEmail = text;
        else if (name == "Recipients")
            Recipients = text;
        else if (name == "Subject")
            Subject = text;
        else if (name == "Password") {
            if (IsProtectedSecret(text)) {
                Password =
                    ReadProtectedSecret(text, unreadablePassword_, keyFile, "the mail password");
            } else {
                Password = text;  // clear text, as older files hold it
                // Without this, a stored form from an earlier load would return at the next save
                // after Password was emptied.
                unreadablePassword_.clear();
            }
        }
    }
}

}  // namespace corvalin::engine
