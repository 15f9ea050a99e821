#pragma once
// CVMailConfig: the mail settings kept in the "MailConfig" section of "CVConfig.xml". They
// are stored and edited only; nothing in the system sends mail with them.
//
//   <Server> <UserId> <Password> <SenderName> <SenderEmail> <Recipients> <Subject>
//
// each omitted when empty. UserServer is not stored (False after every load). The password
// is written in the protected form (stored_secret.h); the clear text of older files is
// still read. A protected password that cannot be read back here (the key file is missing)
// leaves Password empty, writes a warning to the thread's log, and is written back as it
// was stored as long as Password stays empty, so a later save does not lose it.
#include <filesystem>
#include <string>

#include <pugixml.hpp>

#include "engine/config/cv_xml_bldr.h"

namespace corvalin::engine {

class CVMailConfig {
  public:
    bool UserServer = false;
    std::string Server;
    std::string UserId;
    std::string Password;
    std::string SenderName;
    std::string SenderEmail;
    std::string Recipients;
    std::string Subject;

    // Appends the mail elements; the caller writes the section's tags. The password is
    // protected with `keyFile`; a failure to protect it is raised. Returns empty text.
    std::string ToXML(cvXMLBldr& builder, const std::filesystem::path& keyFile) const;
    // Reads the children of the MailConfig element; fields without an element keep their
    // values.
    void FromDOM(pugi::xml_node section, const std::filesystem::path& keyFile);

    // A stored password this machine cannot read is kept (see above).
    bool PasswordUnreadable() const { return !unreadablePassword_.empty(); }
    // The user cleared the password on purpose: the unreadable stored form goes as well.
    void ForgetUnreadablePassword() { unreadablePassword_.clear(); }

  private:
    std::string unreadablePassword_;  // a stored password this machine cannot read
};

}  // namespace corvalin::engine
