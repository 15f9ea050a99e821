#pragma once
// CVGlobals: the thread's shared configuration, the identifier generator and the lookup of
// a task's name by its handle, for programs outside the engine. The engine's own classes
// use EngineState().SharedConfig() directly.
//
// The shared configuration is made empty on the first request in a thread (no file is
// read) and kept for the thread's life; its users call Load when they need the stored
// configuration. Two threads have two separate shared objects.
#include <memory>
#include <string>
#include <string_view>

namespace corvalin::engine {

class CVConfig;

class CVGlobals {
  public:
    // The calling thread's shared configuration.
    std::shared_ptr<CVConfig> Config() const;
    // A new identifier (empty text when the generator fails).
    std::string CreateGUID() const;
    // The name of the first task of the shared configuration whose Handle equals `handle`
    // exactly (letter case counts). Raises ComError(0x80040000, "Corvalin:GetTaskName",
    // "Invalid task handle") when none does.
    std::string GetTaskName(std::string_view handle) const;
};

}  // namespace corvalin::engine
