#pragma once
// Private temporary files: created empty with mode 0600 under a unique name, so no other
// user can read or swap them.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/os/file_error.h"

namespace corvalin::os {

// Creates a new empty file named `prefix` + a unique part + ".tmp" in `folder` (the system
// temporary folder when empty) and returns its path. The caller removes it. Raises ComError
// when the file cannot be made.
std::filesystem::path MakeTempFileName(std::string_view prefix,
                                       const std::filesystem::path& folder = {},
                                       const std::string& source = kDefaultSource);

// A temporary file removed when the object goes away.
class TempFile {
  public:
    explicit TempFile(std::string_view prefix, const std::filesystem::path& folder = {});
    ~TempFile();
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace corvalin::os
