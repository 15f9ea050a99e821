#pragma once
// Creating objects by ProgID. Built-in classes are registered by their library's
// registration function (static libraries drop unreferenced self-registering objects, so
// each library offers an explicit Register...Classes() that its program calls). A ProgID
// that is not registered is looked up in the program's plug-in folder (plugin.h); nothing
// else is ever loaded.
//
// ProgIDs compare without case. Errors: ComError 429 "ActiveX component can't create
// object" with a description naming the ProgID and the reason; 13 when the object is not
// of the requested type.
//
// Thread safety: all members may be called from any thread; factories run on the calling
// thread (so per-thread module state is built on the thread that creates the object).
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com_error.h"
#include "platform/com/com_object.h"

namespace corvalin::com {

using ObjectFactory = std::function<std::shared_ptr<ComObject>()>;

class ObjectRegistry {
  public:
    // The process-wide registry.
    static ObjectRegistry& Instance();

    // Registers (or replaces) the factory of a ProgID.
    void Register(const std::string& progId, ObjectFactory factory);
    template <class T>
    void Register(const std::string& progId) {
        Register(progId, [] { return std::static_pointer_cast<ComObject>(std::make_shared<T>()); });
    }
    void Unregister(const std::string& progId);
    // True for a built-in or already loaded class (plug-in files are not searched).
    bool IsRegistered(std::string_view progId) const;

    // Makes a new object of the class; searches the plug-in folder for unknown ProgIDs.
    std::shared_ptr<ComObject> Create(std::string_view progId);

    // The folder searched for plug-in registration files. Default: "plugins" beside the
    // running program. Set by the program (or a test) itself, never from configuration.
    void SetPluginFolder(std::filesystem::path folder);
    std::filesystem::path PluginFolder() const;

  private:
    ObjectRegistry();
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// CreateObject(progId) of the old runtime.
std::shared_ptr<ComObject> CreateObject(std::string_view progId);

// CreateObject and a check that the object is a T (error 13 otherwise).
template <class T>
std::shared_ptr<T> CreateObjectAs(std::string_view progId) {
    auto object = CreateObject(progId);
    auto typed = std::dynamic_pointer_cast<T>(object);
    if (!typed)
        RaiseError(err::kTypeMismatch, "ObjectRegistry",
                   "Object of " + std::string(progId) + " does not have the expected interface");
    return typed;
}

}  // namespace corvalin::com
