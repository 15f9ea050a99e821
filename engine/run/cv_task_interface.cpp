/*
 * Supplies the default run object, whose Run reports success and leaves the status text untouched.
 */
#include "engine/run/cv_task_interface.h"

namespace corvalin::engine {

CVTaskInterface::~CVTaskInterface() = default;

int32_t CVTaskInterface::Run(const std::shared_ptr<CVRunTime>&, const std::string&, bool,
                             std::string&) {
    return 0;
}

}  // namespace corvalin::engine
