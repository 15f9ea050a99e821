// Another program on a SQLite file, for tests: it opens the file with SQLite alone (none of
// this system's layers), runs the statements it reads from standard input, one a line, and
// answers each with its rows (values joined by '|', one row a line) and then "ok", or with
// "error: " and SQLite's message. It closes the file at the end of its input.
//   other_sqlite_program FILE [BUSY_TIMEOUT_MS]
// Exits 0 once the file is closed, 1 when the file cannot be opened, 2 on a usage error.
#include <sqlite3.h>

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
    std::string line;
    while (std::getline(std::cin, line)) {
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
