#pragma once
// The namespace of this machine's inter-process objects (named semaphores, single-instance
// locks) and the folder that holds them. Every such object's name carries the namespace, so a
// test run (or a second installation) that picks a namespace of its own never meets the
// objects of a real runner.
//
// The namespace is, in this order: the value given to SetIpcNamespace, else the environment
// variable CORVALIN_IPC_NAMESPACE, else empty (the machine's shared namespace). It may hold
// letters, digits, '_', '-' and '.', at most 64 characters; anything else raises ComError 5,
// because the text becomes part of file names.
//
// Thread safety: IpcNamespace may be called from any thread; set the override before other
// threads use it.
#include <filesystem>
#include <string>
#include <string_view>

namespace corvalin::os {

inline constexpr const char* kIpcNamespaceVariable = "CORVALIN_IPC_NAMESPACE";

// The current namespace (possibly empty), validated.
std::string IpcNamespace();
// Sets (or, with an empty text, removes) the process-wide override. Raises 5 for a bad name.
void SetIpcNamespace(std::string_view ns);

// "corvalin." followed by the namespace and a dot when it is not empty: the start of every
// system name made here.
std::string IpcNamePrefix();

// The user's private folder of inter-process objects (single-instance and per-task locks,
// named semaphores): "Dravenhollow/Corvalin/Locks" under the user's common data folder
// (paths.h), made with mode 0700 when missing. Every session of the user finds it, whatever
// its runtime folder, and no other account can make anything in it. Raises ComError 75 when
// it cannot be made, and 70 when another user owns it or others may write to it (group and
// other read access an older version left are taken away).
std::filesystem::path IpcFolder();

}  // namespace corvalin::os
