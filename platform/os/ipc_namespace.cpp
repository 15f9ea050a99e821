#include "platform/os/ipc_namespace.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/com/com_error.h"

namespace corvalin::os {

namespace {

constexpr size_t kMaxNamespace = 64;

std::mutex& OverrideMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<std::string>& Override() {
    static std::optional<std::string> value;
    return value;
}

void Validate(std::string_view ns) {
    bool ok = ns.size() <= kMaxNamespace;
    for (char c : ns) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!allowed) ok = false;
    }
    if (!ok)
        com::RaiseError(com::err::kInvalidProcedureCall, "Corvalin",
                        "Invalid inter-process namespace: " + std::string(ns));
}

}  // namespace

std::string IpcNamespace() {
    std::string ns;
    {
        std::lock_guard lock(OverrideMutex());
        if (Override()) return *Override();
    }
    if (const char* env = std::getenv(kIpcNamespaceVariable)) ns = env;
    Validate(ns);
    return ns;
}

void SetIpcNamespace(std::string_view ns) {
    Validate(ns);
    std::lock_guard lock(OverrideMutex());
    if (ns.empty())
        Override().reset();
    else
        Override() = std::string(ns);
}

std::string IpcNamePrefix() {
    std::string ns = IpcNamespace();
    return ns.empty() ? std::string("corvalin.") : "corvalin." + ns + ".";
}

}  // namespace corvalin::os
