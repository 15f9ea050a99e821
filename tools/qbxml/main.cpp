// qbxml: sends a qbXML request document to a company file and prints the response.
//
//   qbxml COMPANY_FILE [REQUEST_FILE]
//
// The request is read from REQUEST_FILE, or from standard input when none is named. The
// exit status is 0 when the company answered (even with error statuses inside the
// response), 1 when the processor refused the call (the error is on standard error), 2 for
// a usage error; -h or --help prints the usage and exits 0.
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/com/com_error.h"
#include "platform/company/request_processor.h"

namespace {

constexpr const char* kUsage =
    "usage: qbxml COMPANY_FILE [REQUEST_FILE]\n"
    "Sends the qbXML request (standard input when no file is named) to the company file and "
    "prints the response.\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace corvalin;
    // Asked for: the usage on standard output, and success.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::cout << kUsage;
            std::cout.flush();
            return std::cout ? 0 : 1;
        }
    }
    if (argc < 2 || argc > 3) {
        std::cerr << kUsage;
        return 2;
    }
    std::string request;
    if (argc == 3) {
        std::ifstream in(argv[2], std::ios::binary);
        if (!in) {
            std::cerr << "qbxml: cannot read the request file \"" << argv[2] << "\"\n";
            return 2;
        }
        request.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        std::ostringstream s;
        s << std::cin.rdbuf();
        request = s.str();
    }
    company::RequestProcessor rp;
    try {
        rp.OpenConnection("", "qbxml");
        std::string ticket = rp.BeginSession(argv[1], company::kFileOpenDoNotCare);
        std::string response;
        try {
            response = rp.ProcessRequest(ticket, request);
        } catch (...) {
            rp.EndSession(ticket);
            rp.CloseConnection();
            throw;
        }
        rp.EndSession(ticket);
        rp.CloseConnection();
        std::cout << response;
        std::cout.flush();
        return std::cout ? 0 : 1;
    } catch (const com::ComError& e) {
        char number[16];
        snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(e.number));
        std::cerr << "qbxml: " << e.description << " (" << number << ")\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "qbxml: " << e.what() << "\n";
        return 1;
    }
}
