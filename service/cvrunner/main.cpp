// cvrunner: hosts the scheduler in the background. Argument: the delay in seconds before the
// scheduler starts (default 5).
#include <string>

#include "service/cvrunner/runner_host.h"

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    return corvalin::service::RunnerMain(commandLine);
}
