// Another program on a SQLite file, for tests: it opens the file with SQLite alone (none of
// this system's layers), runs the statements it reads from standard input, one a line, and
// answers each with its rows (values joined by '|', one row a line) and then "ok", or with
// "error: " and SQLite's message. It closes the file at the end of its input. Two lines are
// no SQL: "#lock N" takes a shared open-file-description lock on byte N of the file, on a
// descriptor of its own, as a session lock of another program does; "#locked N" answers
// "held" or "free" for that byte.
//   other_sqlite_program FILE [BUSY_TIMEOUT_MS]
// Exits 0 once the file is closed, 1 when the file cannot be opened, 2 on a usage error.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) return 2;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::cout << "error: " << sqlite3_errmsg(db) << std::endl;
        sqlite3_close(db);
        return 1;
    }
    sqlite3_busy_timeout(db, argc == 3 ? std::atoi(argv[2]) : 0);
    int lockFd = -1;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("#lock", 0) == 0) {
            const bool ask = line.rfind("#locked ", 0) == 0;
            struct flock lock {};
            lock.l_type = ask ? F_WRLCK : F_RDLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start =
                static_cast<off_t>(std::strtoull(line.c_str() + (ask ? 8 : 6), nullptr, 10));
            lock.l_len = 1;
            if (lockFd < 0) lockFd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
            if (lockFd < 0 || ::fcntl(lockFd, ask ? F_OFD_GETLK : F_OFD_SETLK, &lock) != 0) {
                std::cout << "error: the byte cannot be locked" << std::endl;
            } else if (ask) {
                std::cout << (lock.l_type == F_UNLCK ? "free" : "held") << "\nok" << std::endl;
            } else {
                std::cout << "ok" << std::endl;
            }
            continue;
        }
        std::string rows;
        char* error = nullptr;
        const int rc = sqlite3_exec(
            db, line.c_str(),
            [](void* out, int columns, char** values, char**) {
                auto& text = *static_cast<std::string*>(out);
                for (int i = 0; i < columns; ++i) {
                    if (i > 0) text += '|';
                    text += values[i] ? values[i] : "";
                }
                text += '\n';
                return 0;
            },
            &rows, &error);
        if (rc == SQLITE_OK) {
            std::cout << rows << "ok" << std::endl;
        } else {
            std::cout << "error: " << (error ? error : sqlite3_errstr(rc)) << std::endl;
        }
        sqlite3_free(error);
    }
    return sqlite3_close(db) == SQLITE_OK ? 0 : 3;
}
