// cvrunner: hosts the scheduler in the background. Argument: the delay in seconds before the
// scheduler starts (default 5); --help shows the usage.
#include <string>
#include <vector>

#include "service/cvrunner/runner_host.h"

int main(int argc, char** argv) {
    return corvalin::service::RunnerMain(std::vector<std::string>(argv + 1, argv + argc));
}
