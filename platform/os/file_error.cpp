/*
 * Maps the errno value of a failed file call to a numbered ComError whose message carries the
 * path. RaiseFileError picks the number and passes values it has no case for to RaiseAccessError,
 * which adds the system's reason text.
 */
#include "platform/os/file_error.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/com/com_error.h"

namespace corvalin::os {

void RaiseFileError(int error, const std::filesystem::path& path, const std::string& source) {
    namespace cerr = com::err;
    const std::string where = ": " + path.string();
    switch (error) {
        case ENOENT: {
            std::error_code ec;
            std::filesystem::path folder = path.parent_path();
            // ENOENT is reported for a missing file and a missing folder alike, so the folder is
            // looked up to tell them apart. A bare name such as a.ini has an empty parent, meaning
            // the current folder, and gives 53.
            if (folder.empty() || std::filesystem::is_directory(folder, ec))
                com::RaiseError(cerr::kFileNotFound, source, "File not found" + where);
            com::RaiseError(cerr::kPathNotFound, source, "Path not found" + where);
        }
        case ENOTDIR:
            com::RaiseError(cerr::kPathNotFound, source, "Path not found" + where);
        case EWOULDBLOCK:
            com::RaiseError(cerr::kPermissionDenied, source, "Permission denied" + where);
        case ENOSPC:
        case EDQUOT:
            com::RaiseError(err::kDiskFull, source, "Disk full" + where);
        default:
            RaiseAccessError(error, path, source);
    }
}

void RaiseAccessError(int error, const std::filesystem::path& path, const std::string& source) {
    com::RaiseError(err::kPathFileAccessError, source,
                    "Path/File access error: " + path.string() + " (" + std::strerror(error) + ")");
}

}  // namespace corvalin::os
