#pragma once
// The common base of classes that are created by ProgID (ObjectRegistry, ThreadFactory,
// plug-ins). Objects are held by std::shared_ptr; the last release runs the destructor.
#include <memory>

namespace corvalin::com {

class ComObject {
  public:
    virtual ~ComObject();  // defined out of line: one vtable and type identity, also for plug-ins
};

// Objects that ThreadFactory can start: ExecuteBackground runs on the object's own thread.
class BackgroundTask {
  public:
    virtual ~BackgroundTask();
    virtual void ExecuteBackground() = 0;
};

}  // namespace corvalin::com
