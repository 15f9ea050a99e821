#pragma once
// The namespace of this machine's inter-process objects (named semaphores, single-instance
// locks). Every such object's system name carries it, so a test run (or a second
// installation) that picks a namespace of its own never meets the objects of a real runner.
//
// The namespace is, in this order: the value given to SetIpcNamespace, else the environment
// variable CORVALIN_IPC_NAMESPACE, else empty (the machine's shared namespace). It may hold
// letters, digits, '_', '-' and '.', at most 64 characters; anything else raises ComError 5,
// because the text becomes part of file names.
//
// Thread safety: IpcNamespace may be called from any thread; set the override before other
// threads use it.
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

// A random text of this user's, kept in the file "ipc-token" (mode 0600) of the user's
// private runtime folder (SingleInstance::RuntimeFolder, mode 0700) and made there on first
// use: names of objects in a folder every account can write (/dev/shm) carry it, so another
// account cannot make them first. Every process of the user with the same runtime folder
// gets the same text; empty when the folder or the file cannot be used.
std::string IpcUserToken();

}  // namespace corvalin::os
