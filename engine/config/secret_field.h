#pragma once
// Reading and writing one secret field of the configuration file (see stored_secret.h).
#include <filesystem>
#include <string>
#include <string_view>

namespace corvalin::engine {

// The text to store for `clear`: its protected form; or, when `clear` is empty and the
// field was read in a form this machine cannot unprotect, that stored form unchanged.
std::string StoredSecretText(const std::string& clear, const std::string& unreadable,
                             const std::filesystem::path& keyFile);

// The clear text of a stored protected value. When it cannot be unprotected, returns empty
// text, keeps the stored form in `unreadable` and writes a warning naming `what` (never the
// value) to the thread's log.
std::string ReadProtectedSecret(std::string_view stored, std::string& unreadable,
                                const std::filesystem::path& keyFile, const std::string& what);

}  // namespace corvalin::engine
