// A small program the second-user tests run under another account (setpriv): it reports what
// that account can do to another user's scheduler, files and locks, through the manager as a
// user would and through the files directly.
//   second_user_probe state              prints the state this account's manager reads
//   second_user_probe pause|resume|stop  asks this account's scheduler; prints "ok" or the error
//   second_user_probe open PATH          tries to open another user's file for writing
//   second_user_probe read PATH...       prints "readable PATH" for each file it can read or
//                                        folder it can list; exits 0 when it could read none
//   second_user_probe squat PATH...      makes each file (mode 0666) before its owner does;
//                                        prints "made PATH" for each it could make
//   second_user_probe hold PATH MARKER   holds an exclusive lock on PATH (opened for reading),
//                                        makes MARKER once it does, and waits to be killed
//   second_user_probe readshared PATH    reads PATH as the programs read their shared files
// Exits 0 when the request was carried out, 3 when it was refused, 2 on a usage error.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/com/com_error.h"
#include "platform/os/exclusive_file.h"
#include "service/cv_manager.h"

using namespace corvalin;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string what = argv[1];
    if (what == "open" && argc == 3) {
        const int fd = ::open(argv[2], O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            std::cout << "opened\n";
            return 0;
        }
        std::cout << std::strerror(errno) << "\n";
        return 3;
    }
    if (what == "read") {
        int readable = 0;
        for (int i = 2; i < argc; ++i) {
            if (DIR* folder = ::opendir(argv[i])) {
                ::closedir(folder);
                std::cout << "readable " << argv[i] << "\n";
                ++readable;
            } else if (const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC); fd >= 0) {
                ::close(fd);
                std::cout << "readable " << argv[i] << "\n";
                ++readable;
            }
        }
        return readable == 0 ? 0 : 3;
    }
    if (what == "squat") {
        int made = 0;
        for (int i = 2; i < argc; ++i) {
            const int fd = ::open(argv[i], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) continue;
            ::fchmod(fd, 0666);
            ::close(fd);
            std::cout << "made " << argv[i] << "\n";
            ++made;
        }
        return made == 0 ? 3 : 0;
    }
    if (what == "hold" && argc == 4) {
        const int fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 3;
        const int marker = ::open(argv[3], O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (marker < 0) return 3;
        ::close(marker);
        for (;;) ::pause();
    }
    if (what == "readshared" && argc == 3) {
        try {
            std::cout << os::ReadFileExclusive(argv[2]);
            return 0;
        } catch (const com::ComError& e) {
            std::cout << e.description << "\n";
            return 3;
        }
    }
    try {
        service::RegisterServiceClasses();
        service::CVManager manager;
        if (what == "state") {
            std::cout << static_cast<int>(manager.State()) << "\n";
            return 0;
        }
        bool done = false;
        if (what == "pause")
            done = manager.Pause();
        else if (what == "resume")
            done = manager.Continue();
        else if (what == "stop")
            done = manager.ShutDown();
        else
            return 2;
        std::cout << (done ? "ok" : "not done") << "\n";
        return done ? 0 : 3;
    } catch (const com::ComError& e) {
        std::cout << e.description << "\n";
        return 3;
    }
}
