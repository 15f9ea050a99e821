#include "extensions/ftp/instance.h"

#include <pugixml.hpp>
#include <sstream>

#include "engine/config/secret_field.h"
#include "engine/config/stored_secret.h"
#include "platform/com/convert.h"
#include "platform/com/text.h"
#include "platform/com/variant.h"

namespace corvalin::ftp {

namespace {

const char* BoolText(bool value) {
    return value ? "True" : "False";
}

using text::Upper;

}  // namespace

std::filesystem::path Instance::KeyFile() const {
    return keyFile_.empty() ? engine::SecretKeyPath() : keyFile_;
}

std::string Instance::ToXML() const {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Parameters");
    auto add = [&](const char* name, const std::string& value) {
        pugi::xml_node child = root.append_child(name);
        if (!value.empty()) child.text().set(value.c_str());
    };
    add("Host", Host);
    add("UserId", UserId);
    // A stored password this machine cannot read goes back as it was while none is typed.
    add("Password", engine::StoredSecretText(Password, unreadablePassword_, KeyFile()));
    add("LocalPath", LocalPath);
    add("TimeOut", std::to_string(TimeOut));
    add("RemoteFolder", RemoteFolder);
    add("Upload", BoolText(Upload));
    add("DeleteFiles", BoolText(DeleteFiles));
    std::ostringstream out;
    root.print(out, "", pugi::format_raw | pugi::format_no_empty_element_tags);
    return out.str();
}

void Instance::FromDOM(const std::string& xml) {
    pugi::xml_document doc;
    // Comments and the declaration are kept so that only a text whose first node is the
    // root element is read.
    const unsigned options = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments |
                             pugi::parse_pi | pugi::parse_doctype;
    if (!doc.load_buffer(xml.data(), xml.size(), options)) return;
    pugi::xml_node root = doc.first_child();
    if (!root || root.type() != pugi::node_element) return;

    // Read into a copy first: an overflow leaves the object as it was.
    Instance next = *this;
    for (pugi::xml_node child : root.children()) {
        if (child.type() != pugi::node_element) continue;
        std::string name = child.name();
        const size_t colon = name.find(':');
        if (colon != std::string::npos) name = name.substr(colon + 1);
        const std::string text = child.text().get();
        if (name == "Host") {
            next.Host = text;
        } else if (name == "UserId") {
            next.UserId = text;
        } else if (name == "Password") {
            if (engine::IsProtectedSecret(text)) {
                // A value protected with another key cannot be turned back: no password
                // rather than the protected text sent as one, and the stored form is kept.
                next.Password = engine::ReadProtectedSecret(text, next.unreadablePassword_,
                                                            KeyFile(), "the FTP password");
            } else {
                next.Password = text;
                next.unreadablePassword_.clear();
            }
        } else if (name == "LocalPath") {
            next.LocalPath = text;
        } else if (name == "RemoteFolder") {
            next.RemoteFolder = text;
        } else if (name == "TimeOut") {
            next.TimeOut = com::CInt(com::Variant(com::Val(text)));
        } else if (name == "Upload") {
            next.Upload = Upper(text) == "TRUE";
        } else if (name == "DeleteFiles") {
            next.DeleteFiles = Upper(text) == "TRUE";
        }
    }
    *this = std::move(next);
}

}  // namespace corvalin::ftp
