#pragma once
// Instance: the settings of one FTP task and their parameter text, the element
//   <Parameters><Host/><UserId/><Password/><LocalPath/><TimeOut>0</TimeOut><RemoteFolder/>
//   <Upload>False</Upload><DeleteFiles>False</DeleteFiles></Parameters>
// with no declaration and no whitespace. The password is written in the engine's protected
// form (stored_secret.h) so the task configuration never holds it in clear; a plain password
// in older texts is still read; one protected with another key is kept as it was.
#include <cstdint>
#include <filesystem>
#include <string>

namespace corvalin::ftp {

class Instance {
  public:
    std::string Host;
    std::string UserId;
    std::string Password;
    std::string LocalPath;
    bool Upload = false;
    int16_t TimeOut = 0;
    std::string RemoteFolder;
    bool DeleteFiles = false;

    // The parameter text. Raises ComError when the password cannot be protected (key file).
    std::string ToXML() const;
    // Copies the recognised children of the text's root into the fields; missing elements
    // keep their values, an empty or broken text changes nothing. A TimeOut beyond the
    // 16-bit range raises ComError 6 "Overflow" (no field changes then).
    void FromDOM(const std::string& xml);

    // The key file for the password; default: the engine's (SecretKeyPath()).
    void SetKeyFile(std::filesystem::path keyFile) { keyFile_ = std::move(keyFile); }

    // The text held a protected password this machine cannot read: Password is empty, and
    // ToXML writes the stored form back unchanged until a new password is typed.
    bool PasswordUnreadable() const { return !unreadablePassword_.empty(); }

  private:
    std::filesystem::path KeyFile() const;
    std::filesystem::path keyFile_;
    std::string unreadablePassword_;
};

}  // namespace corvalin::ftp
