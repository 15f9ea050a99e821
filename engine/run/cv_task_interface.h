#pragma once
// The extension contract. A plug-in's run class derives from CVTaskInterface and overrides
// Run; the engine makes the object by the extension's RunProgId and calls Run once, in the
// task worker's thread, handing it the run-time context of the task (cv_run_time.h).
//
//   class MyRun : public corvalin::engine::CVTaskInterface {
//     int32_t Run(const std::shared_ptr<CVRunTime>& rt, const std::string& config,
//                 bool interactive, std::string& statusRet) override;
//   };
//
// Run returns 0 on success; on failure anything else, with a message in StatusRet.
// Config is the task's parameter text, unchanged; Interactive is the worker's flag.
// An object that does not derive from this class (another interface with the same
// members included) is not accepted as a run object.
//
// The engine's own class does nothing and returns 0.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/com_object.h"

namespace corvalin::engine {

class CVRunTime;

inline constexpr const char* kCVTaskInterfaceProgID = "Corvalin20.CVTaskInterface";
// The interface's identifier, for plug-in registration texts and diagnostics.
inline constexpr const char* kCVTaskInterfaceIID = "{4D698C04-05AD-41E5-9BF5-E7607AB5A36F}";

class CVTaskInterface : public com::ComObject {
  public:
    // Out of line: one type identity in the program, which plug-ins share.
    ~CVTaskInterface() override;

    virtual int32_t Run(const std::shared_ptr<CVRunTime>& RunTime, const std::string& Config,
                        bool Interactive, std::string& StatusRet);
};

}  // namespace corvalin::engine
