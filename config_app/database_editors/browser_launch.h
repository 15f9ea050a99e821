#pragma once
// Starting the outside database browser on a database.
//
// The browser is told "/CONNECT" and the connection string. A connection string that
// carries a password never goes on the command line (other users of the machine can read
// every process's arguments): the program is then started with "/CONNECT -" and reads the
// string from its standard input, a pipe written by this process. A string without a
// password is passed as the argument after "/CONNECT", as it stands.
//
// The program is started without waiting for it; its exit is collected in the background.
#include <filesystem>
#include <string>
#include <vector>

namespace corvalin::config_app {

// The arguments (after the program's own name) for `connectionString`, and whether the
// string goes to standard input.
struct BrowserCommand {
    std::vector<std::string> arguments;
    bool connectionOnStdin = false;
};
BrowserCommand MakeBrowserCommand(const std::string& connectionString);

// Starts `program` with the command above. Raises com::ComError (number 53 "File not
// found" when the program does not exist, else the system's error) when it cannot start.
void StartBrowser(const std::filesystem::path& program, const std::string& connectionString);

}  // namespace corvalin::config_app
