#pragma once
// Turning a failed file-system call into the runtime error number callers test: 53 for a
// missing file, 76 for a missing folder, 70 for a file another holder keeps locked, 75 for
// any other refusal (rights, read-only file system), 61 for a full disk.
#include <cstdint>
#include <filesystem>
#include <string>

namespace corvalin::os {

namespace err {
constexpr int32_t kBadFileMode = 54;
constexpr int32_t kDiskFull = 61;
constexpr int32_t kPathFileAccessError = 75;
}  // namespace err

// Source used by this library's errors unless a caller names its own.
inline constexpr const char* kDefaultSource = "Corvalin";

// Raises the ComError for errno value `error` met while working on `path`. ENOENT gives 53
// when the folder exists and 76 when it does not.
[[noreturn]] void RaiseFileError(int error, const std::filesystem::path& path,
                                 const std::string& source = kDefaultSource);

// Raises 75 (path/file access error) for `path` with the reason of errno value `error`,
// whatever that value: for a folder that cannot be made, which the user can only mend by
// granting access.
[[noreturn]] void RaiseAccessError(int error, const std::filesystem::path& path,
                                   const std::string& source = kDefaultSource);

}  // namespace corvalin::os
