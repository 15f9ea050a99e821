#pragma once
// A path as the user typed it into a path field. "~" alone or "~/" at its start is the user's
// home folder, as a shell reads it; every other text (a "~" elsewhere, "~name/") is the path
// as typed. Header only: the extensions' settings, which take no library of the program's,
// read their path fields with it too.
//
//   ExpandTypedPath("~/corvalin/mirror.db")  // "/home/ann/corvalin/mirror.db"
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace corvalin::controls {

inline std::string ExpandTypedPath(std::string_view typed) {
    if (typed.empty() || typed[0] != '~' || (typed.size() > 1 && typed[1] != '/'))
        return std::string(typed);
    std::string home;
    if (const char* variable = std::getenv("HOME"); variable && *variable) {
        home = variable;
    } else if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
        home = entry->pw_dir;
    }
    if (home.empty()) return std::string(typed);
    // "/" as the home folder must not give "//corvalin".
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (home == "/" && typed.size() > 1) return std::string(typed.substr(1));
    return home + std::string(typed.substr(1));
}

}  // namespace corvalin::controls
