#pragma once
// What the database editors need of the configuration program: its one loaded
// configuration, the prompter for message boxes, the shared mirror engine and updater
// objects (each made on first use and kept for the program's run) and the main window's
// first status-bar panel.
//
// The program hands its own objects in; MakeStandaloneContext gives a context that makes
// its own shared objects, for tests and the screens program.
//
// Thread: the window thread only.
#include <functional>
#include <memory>
#include <string>

#include "config_app/common/globals.h"  // kProgramTitle

namespace corvalin::controls {
class Prompter;
}
namespace corvalin::engine {
class CVConfig;
}
namespace corvalin::mirror {
class RkDatabase;
}
namespace corvalin::updater {
class DatabaseMaster;
}

namespace corvalin::config_app {

// The application name the program opens company files and the mirror engine with.
inline constexpr const char* kApplicationName = "Corvalin";

struct DatabaseEditorsContext {
    std::shared_ptr<engine::CVConfig> config;
    std::shared_ptr<controls::Prompter> prompter;
    std::function<mirror::RkDatabase&()> mirrorEngine;
    std::function<updater::DatabaseMaster&()> updater;
    // Sets the text of the main window's first status-bar panel; may be empty.
    std::function<void(const std::string&)> setStatusText;
    // Shows or ends the hourglass pointer; may be empty.
    std::function<void(bool busy)> setBusy;
};

// A context over `config` and `prompter` whose mirror engine and updater are made on first
// use and kept with the context.
DatabaseEditorsContext MakeStandaloneContext(std::shared_ptr<engine::CVConfig> config,
                                             std::shared_ptr<controls::Prompter> prompter);

// Shows the hourglass while it lives (through the context's setBusy) and puts the default
// pointer back on every way out.
class BusyPointer {
  public:
    explicit BusyPointer(const DatabaseEditorsContext& context);
    ~BusyPointer();
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

  private:
    const std::function<void(bool)>& setBusy_;
};

}  // namespace corvalin::config_app
