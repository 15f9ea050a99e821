// A small program the second-user tests run under another account (setpriv): it reports what
// that account can do to the scheduler state, through the manager as a user would and
// through the system objects directly.
//   second_user_probe state              prints the state this account's manager reads
//   second_user_probe pause|resume|stop  asks this account's scheduler; prints "ok" or the error
//   second_user_probe open SYSTEM_NAME   tries to open another account's semaphore objects
// Exits 0 when the request was carried out, 3 when it was refused, 2 on a usage error.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/com/com_error.h"
#include "service/cv_manager.h"

using namespace corvalin;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string what = argv[1];
    if (what == "open" && argc == 3) {
        const std::string systemName = argv[2];
        const int fd = ::shm_open((systemName + ".lock").c_str(), O_RDWR, 0);
        if (fd >= 0) {
            ::close(fd);
            std::cout << "lock file opened\n";
            return 0;
        }
        std::cout << "lock file: " << std::strerror(errno) << "\n";
        sem_t* sem = ::sem_open(systemName.c_str(), 0);
        if (sem != SEM_FAILED) {
            ::sem_close(sem);
            std::cout << "semaphore opened\n";
            return 0;
        }
        std::cout << "semaphore: " << std::strerror(errno) << "\n";
        return 3;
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
