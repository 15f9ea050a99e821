/*
 * Makes and removes a test's temporary folder, and finds the source root.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace corvalin::testing {

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvalin-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern becomes the real path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code, a failed removal does not throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path SourceDir() {
    if (const char* dir = std::getenv("CORVALIN_SOURCE_DIR")) return dir;
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

}  // namespace corvalin::testing
