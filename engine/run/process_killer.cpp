/*
 * Finds the calling user's processes through /proc and kills those whose name ends with a given
 * text. ListOwnProcesses scans the folder and has NamesOf collect the names of each process;
 * KillProcess then works from that finished list, so a process started after the scan is missed.
 */
#include "engine/run/process_killer.h"

#include "platform/com/text.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace corvalin::engine {

namespace {

using text::Lower;

std::string LastPart(std::string_view path) {
    const size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> NamesOf(const std::string& folder) {
    std::vector<std::string> names;
    char target[4096];
    // readlink writes no terminating zero, so the returned length alone bounds the text; on
    // failure the names come from the other sources.
    const ssize_t n = ::readlink((folder + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
        std::string exe(target, size_t(n));
        // An executable replaced while running reads "<path> (deleted)".
        const std::string deleted = " (deleted)";
        // With the suffix cut, "/opt/app (deleted)" gives the name "app"; otherwise the ending
        // would defeat the match by tail.
        if (exe.size() > deleted.size() &&
            exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        names.push_back(LastPart(exe));
    }
    const std::string cmdline = ReadSmallFile(folder + "/cmdline");
    // Arguments are separated by zero bytes, so the text up to the first one is the program as it
    // was started: "C:\QB\QBW32.EXE", zero, "-x" gives "QBW32.EXE".
    const std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    if (!argv0.empty()) names.push_back(LastPart(argv0));
    if (names.empty()) {
        std::string comm = ReadSmallFile(folder + "/comm");
        while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
        if (!comm.empty()) names.push_back(comm);
    }
    return names;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::vector<ProcessEntry> ListOwnProcesses() {
    std::vector<ProcessEntry> entries;
    DIR* proc = ::opendir("/proc");
    if (!proc) return entries;
    const uid_t me = ::getuid();
    const pid_t self = ::getpid();
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Keeps only entries that are a number to their last character: "self" converts to 0 and
        // "12ab" stops at "a", so both are skipped.
        if (pid <= 0 || *end != '\0' || pid == self) continue;
        const std::string folder = std::string("/proc/") + entry->d_name;
        struct stat info {};
        // A process can end between readdir and stat; it is then passed over like one of another
        // user.
        if (::stat(folder.c_str(), &info) != 0 || info.st_uid != me) continue;
        ProcessEntry process;
        process.pid = pid_t(pid);
        process.names = NamesOf(folder);
        entries.push_back(std::move(process));
    }
    ::closedir(proc);
    return entries;
}

int KillProcess(std::string_view programName) {
    if (programName.empty()) return 0;
    const std::string wanted = Lower(programName);
    int ended = 0;
    for (const ProcessEntry& process : ListOwnProcesses()) {
        bool match = false;
        // Sets a flag rather than killing here, so a process with two matching names is signalled
        // and counted once.
        for (const std::string& name : process.names) {
            if (!name.empty() && EndsWith(Lower(name), wanted)) match = true;
        }
        if (match && ::kill(process.pid, SIGKILL) == 0) ++ended;
    }
    return ended;
}

}  // namespace corvalin::engine
