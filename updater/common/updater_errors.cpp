/*
 * Turns updater codes into decimal text or a raised COM error, both numbered through
 * UpdaterErrorNumber.
 */
#include "updater/common/updater_errors.h"

namespace corvalin::updater {

std::string ErrorNumberText(int32_t number) {
    return std::to_string(number);
}

std::string UpdaterErrorText(int32_t code) {
    return ErrorNumberText(UpdaterErrorNumber(code));
}

void RaiseUpdaterError(const std::string& description) {
    // Code 10000 goes out as -2147211504, which is -2147221504 + 10000.
    com::RaiseError(UpdaterErrorNumber(code::kGeneral), kUpdaterSource, description);
}

}  // namespace corvalin::updater
