#pragma once
// Secrets kept in the configuration file (database logins, an override connection string
// that holds a password, the mail password) are stored protected: encrypted and
// authenticated with libsodium's crypto_secretbox under a key kept in a key file beside the
// data (mode 0600, readable only by its owner), written as
//
//   "cvsec1:" base64(nonce | box)
//
// so the protected form is plain ASCII, needs no XML escaping and is told from the older
// forms (scrambled digits, clear text) by its prefix.
//
// The key file is made, with a new random key, by the first protection that finds none. A
// value cannot be unprotected without the very key file it was protected with.
//
// Thread-safe; the key file is read on every call (it is small), so a key put in place by
// another process is seen at once.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvalin::engine {

inline constexpr std::string_view kProtectedPrefix = "cvsec1:";
// Name of the key file in the data folder.
inline constexpr const char* kSecretKeyFileName = "Corvalin.key";

// The thread's key file: the data folder's "Corvalin.key".
std::filesystem::path SecretKeyPath();

// True when `stored` carries the protected prefix.
bool IsProtectedSecret(std::string_view stored);

// The protected form of `clear` (empty text stays empty). Makes the key file when it is
// missing. Raises ComError when the key file cannot be read or made, or is damaged; never
// falls back to clear text.
std::string ProtectSecret(std::string_view clear, const std::filesystem::path& keyFile);

// The clear text of a protected value; nothing when the key file is missing or unreadable,
// or the value was not protected with it or is damaged. Never raises.
std::optional<std::string> UnprotectSecret(std::string_view stored,
                                           const std::filesystem::path& keyFile);

}  // namespace corvalin::engine
