#include "engine/config/stored_secret.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "engine/config/engine_state.h"
#include "platform/com/com_error.h"
#include "platform/os/file_error.h"

namespace corvalin::engine {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSource = "Corvalin:StoredSecret";
using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

void InitSodium() {
    // sodium_init is safe to call from several threads and more than once.
    if (sodium_init() < 0)
        com::RaiseError(com::vbObjectError, kSource, "The encryption library cannot start");
}

// Reads the key; nothing when the file is missing, or empty (all a crash while an earlier
// version made it could leave: no value was ever protected with it). A file of another
// size is damaged.
std::optional<Key> ReadKey(const fs::path& keyFile) {
    const int fd = ::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        os::RaiseFileError(errno, keyFile, kSource);
    }
    Key key{};
    unsigned char extra = 0;
    const ssize_t n = ::read(fd, key.data(), key.size());
    const ssize_t more = ::read(fd, &extra, 1);
    ::close(fd);
    if (n == 0) return std::nullopt;
    if (n != static_cast<ssize_t>(key.size()) || more != 0)
        com::RaiseError(com::vbObjectError, kSource,
                        "The key file " + keyFile.string() + " is damaged");
    return key;
}

// Makes a new key file, readable by its owner alone, whole or not at all: the key goes to a
// temporary file beside it, reaches the disk, and is then linked in under the key file's
// name, which fails when another process made one first (that one is used). An empty key
// file is replaced.
Key MakeKey(const fs::path& keyFile) {
    Key key{};
    randombytes_buf(key.data(), key.size());
    std::string temp = keyFile.string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) os::RaiseFileError(errno, keyFile, kSource);
    auto fail = [&](int error) {
        ::unlink(temp.c_str());
        os::RaiseFileError(error ? error : EIO, keyFile, kSource);
    };
    const bool owned = ::fchmod(fd, 0600) == 0;
    const ssize_t n = ::write(fd, key.data(), key.size());
    const bool synced = n == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!owned || !synced) fail(error);
    if (::link(temp.c_str(), keyFile.c_str()) != 0) {
        const int linkError = errno;
        if (linkError != EEXIST) fail(linkError);
        // Another process's key, or an empty file an interrupted write left.
        std::optional<Key> existing;
        try {
            existing = ReadKey(keyFile);
        } catch (...) {
            ::unlink(temp.c_str());
            throw;
        }
        if (existing) {
            ::unlink(temp.c_str());
            return *existing;
        }
        if (::rename(temp.c_str(), keyFile.c_str()) != 0) fail(errno);
        // Whichever key is in place now is the one every process uses.
        if (auto placed = ReadKey(keyFile)) return *placed;
        os::RaiseFileError(EIO, keyFile, kSource);
    }
    ::unlink(temp.c_str());
    // The new name reaches the disk with the folder.
    const int folder = ::open(keyFile.parent_path().empty() ? "." : keyFile.parent_path().c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return key;
}

}  // namespace

fs::path SecretKeyPath() {
    return EngineState().gConfigPath.parent_path() / kSecretKeyFileName;
}

bool IsProtectedSecret(std::string_view stored) {
    return stored.substr(0, kProtectedPrefix.size()) == kProtectedPrefix;
}

std::string ProtectSecret(std::string_view clear, const fs::path& keyFile) {
    if (clear.empty()) return {};
    InitSodium();
    std::optional<Key> key = ReadKey(keyFile);
    if (!key) key = MakeKey(keyFile);

    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                      clear.size());
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(clear.data()), clear.size(), nonce,
                          key->data());
    sodium_memzero(key->data(), key->size());

    std::string text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL),
                     '\0');
    sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating NUL
    return std::string(kProtectedPrefix) + text;
}

std::optional<std::string> UnprotectSecret(std::string_view stored, const fs::path& keyFile) {
    if (!IsProtectedSecret(stored)) return std::nullopt;
    try {
        InitSodium();
        std::optional<Key> key = ReadKey(keyFile);
        if (!key) return std::nullopt;
        const std::string_view text = stored.substr(kProtectedPrefix.size());
        std::vector<unsigned char> sealed(text.size());
        size_t length = 0;
        if (sodium_base642bin(sealed.data(), sealed.size(), text.data(), text.size(), nullptr,
                              &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
            length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
            return std::nullopt;
        }
        const unsigned char* nonce = sealed.data();
        const size_t boxLength = length - crypto_secretbox_NONCEBYTES;
        std::string clear(boxLength - crypto_secretbox_MACBYTES, '\0');
        const int opened = crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char*>(clear.data()), nonce + crypto_secretbox_NONCEBYTES,
            boxLength, nonce, key->data());
        sodium_memzero(key->data(), key->size());
        if (opened != 0) return std::nullopt;
        return clear;
    } catch (const com::ComError&) {
        return std::nullopt;
    }
}

}  // namespace corvalin::engine
