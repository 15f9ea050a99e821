/*
 * Creates uniquely named empty files on disk and ties their removal to an owning object. The
 * object holds nothing but the path, and an empty path means it owns no file, which is how a move
 * hands over the duty to delete.
 */
#include "platform/os/temp_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace corvalin::os {
namespace fs = std::filesystem;

fs::path MakeTempFileName(std::string_view prefix, const fs::path& folder,
                          const std::string& source) {
    fs::path dir = folder;
    if (dir.empty()) {
        std::error_code ec;
        dir = fs::temp_directory_path(ec);
        if (ec) dir = "/tmp";
    }
    // The prefix is the caller's constant, but a separator in it would leave the folder.
    std::string safePrefix(prefix);
    for (char& c : safePrefix)
        if (c == '/' || c == '\0') c = '_';
    std::string name = (dir / (safePrefix + "XXXXXX.tmp")).string();
    // The 4 is the length of ".tmp", which must directly follow the six X's. The call replaces the
    // X's inside name, so afterwards name holds the real path.
    int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);  // mode 0600
    if (fd < 0) RaiseFileError(errno, dir / (safePrefix + ".tmp"), source);
    ::close(fd);
    return name;
}

TempFile::TempFile(std::string_view prefix, const fs::path& folder)
    : path_(MakeTempFileName(prefix, folder)) {}

TempFile::~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

TempFile::TempFile(TempFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        if (!path_.empty()) ::unlink(path_.c_str());
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

}  // namespace corvalin::os
