#pragma once
// Plug-ins: classes in a shared library of the program's plug-in folder, created by ProgID.
//
// The plug-in folder holds one registration file per plug-in, named "<anything>.plugin",
// with lines "key=value" ('#' or ';' starts a comment line):
//     Library=libcvftp.so          file name of the library, in the plug-in folder itself
//     ProgID=cvFTP.clsTask         one line per class the library provides
//     ProgID=cvFTP.ctlSettings
// The library exports one C function, kPluginEntryName, with the PluginEntry signature.
// The program calls it with its ABI version; the plug-in writes its own version and, only
// when they are equal, registers its classes with the registrar. The program refuses the
// library unless both versions agree, and accepts only the ProgIDs its registration file
// names and no built-in class is using. Library names with a folder part, or that resolve
// (through links) outside the plug-in folder, are refused.
//
// A plug-in is built against these headers and takes the runtime (apartments, registry,
// errors) from the program that loads it, so a program that loads plug-ins is linked with
// its symbols exported (CMake ENABLE_EXPORTS). Write plug-ins with CORVALIN_PLUGIN below.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/object_registry.h"

namespace corvalin::com {

// Raise whenever a type that crosses the boundary (ComObject, Signal, Variant, ...) or the
// registrar changes shape.
constexpr uint32_t kPluginAbiVersion = 1;
constexpr const char* kPluginEntryName = "corvalin_plugin_entry";

// Collects a plug-in's classes; the program takes them over after the ABI check.
class PluginRegistrar {
  public:
    void Register(std::string progId, ObjectFactory factory) {
        entries_.emplace_back(std::move(progId), std::move(factory));
    }
    template <class T>
    void Register(std::string progId) {
        Register(std::move(progId),
                 [] { return std::static_pointer_cast<ComObject>(std::make_shared<T>()); });
    }
    const std::vector<std::pair<std::string, ObjectFactory>>& entries() const { return entries_; }

  private:
    std::vector<std::pair<std::string, ObjectFactory>> entries_;
};

// Returns 0 when the classes were registered, non-zero when the plug-in refused (ABI).
using PluginEntry = int (*)(uint32_t hostAbi, uint32_t* pluginAbi, PluginRegistrar* registrar);

}  // namespace corvalin::com

// Defines the entry point of a plug-in. `register_fn` is a function
// void(corvalin::com::PluginRegistrar&) that registers the plug-in's classes.
#define CORVALIN_PLUGIN(register_fn)                                                        \
    extern "C" __attribute__((visibility("default"))) int corvalin_plugin_entry(            \
        uint32_t hostAbi, uint32_t* pluginAbi, corvalin::com::PluginRegistrar* registrar) { \
        *pluginAbi = corvalin::com::kPluginAbiVersion;                                      \
        if (hostAbi != corvalin::com::kPluginAbiVersion) return 1;                          \
        try {                                                                               \
            register_fn(*registrar);                                                        \
        } catch (...) {                                                                     \
            return 2;                                                                       \
        }                                                                                   \
        return 0;                                                                           \
    }
