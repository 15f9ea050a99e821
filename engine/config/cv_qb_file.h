#pragma once
// CVQBFile: one company file entry: a desktop company file by its full path, or the online
// company, whose path is "QBOE". A plain object; a new one has empty texts and version 0.
#include <string>

namespace corvalin::engine {

// The path that names the online company.
inline constexpr const char* kOnlineCompanyPath = "QBOE";

class CVQBFile {
  public:
    std::string CompanyName;  // as shown to the user
    std::string CompanyPath;  // the key in CVQBFiles
    float QBXmlVersion = 0;   // carried through the file unchanged
    std::string CompanyType;  // "Desktop" or "Online" as the configuration program sets it
};

}  // namespace corvalin::engine
