#pragma once
// CVExtension: one registered extension, a plug-in kind of task (such as the FTP transfer).
// The configuration program makes its settings editor from ConfigProgId; the task engine
// makes its run object from RunProgId. A plain object; a new one has empty texts, both
// flags False and LogFileUsage 0.
#include <cstdint>
#include <string>

namespace corvalin::engine {

enum cvLogFileUsageType : int32_t {
    cvLogFileUsageNone = 0,     // no log
    cvLogFileUsageGlobal = 1,   // one log for the extension
    cvLogFileUsagePerTask = 2,  // one log per task
};

class CVExtension {
  public:
    std::string Name;  // the key in CVExtensions; tasks name it in ExtensionName
    std::string Description;
    bool UsesQB = false;  // its tasks work on a company file (read by the configuration program)
    bool UsesDB = false;  // its tasks work on a database (read by the configuration program)
    int32_t LogFileUsage = cvLogFileUsageNone;  // cvLogFileUsageType; not checked
    std::string ConfigProgId;
    std::string RunProgId;
};

}  // namespace corvalin::engine
