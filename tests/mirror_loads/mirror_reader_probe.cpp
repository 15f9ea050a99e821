// A small program the load tests run under another account (setpriv): it opens a desktop
// mirror through the database layer, as any program of this system would, and counts the
// rows of one table.
//   mirror_reader_probe MIRROR_PATH TABLE   prints the count, or the error
// Exits 0 when the table was read, 3 when it was not, 2 on a usage error.
#include <iostream>
#include <memory>
#include <string>

#include "platform/com/com_error.h"
#include "platform/db/connection.h"

using namespace corvalin;

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    try {
        auto mirror = std::make_shared<db::Connection>();
        mirror->Open(argv[1]);
        const long rows = mirror->OpenRecordset("SELECT COUNT(*) FROM " + std::string(argv[2]))
                              ->Fields(0L)
                              .Value()
                              .ToLong();
        mirror->Close();
        std::cout << rows << "\n";
        return 0;
    } catch (const com::ComError& e) {
        std::cout << e.description << "\n";
        return 3;
    }
}
