#pragma once
// SettingsHost: the logic of the "Extension Task Parameters" dialog that shows an
// extension's settings face (platform/com/settings_control.h). It makes the settings object
// by the extension's ConfigProgId through the object registry, connects its Save and Cancel
// events, and gives the parameter text the object saved, or an empty text when it
// cancelled. Each use starts afresh: a dialog closed by its frame, without an event from
// the current object, gives an empty text, never the text of an earlier edit.
#include <functional>
#include <memory>
#include <string>

#include "platform/com/settings_control.h"

namespace corvalin::engine {
class CVExtension;
}

namespace corvalin::config_app {

class SettingsHost {
  public:
    SettingsHost() = default;
    SettingsHost(const SettingsHost&) = delete;
    SettingsHost& operator=(const SettingsHost&) = delete;
    ~SettingsHost() { Release(); }
    // Makes and connects the settings object of the extension; raises ComError when the
    // class cannot be made or is not a settings object. `close` hides the dialog.
    std::shared_ptr<com::ComObject> Begin(const engine::CVExtension& extension,
                                          std::function<void()> close);
    // The class that makes the face of the object made by Begin (empty when it has none).
    std::string FaceProgId() const;
    // The new parameter text: what Save carried; empty after Cancel or without an event.
    std::string Result() const { return saved_ ? text_ : std::string(); }
    bool Ended() const { return ended_; }
    // Disconnects and lets go of the settings object (the face goes with its dialog).
    void Release();

  private:
    std::shared_ptr<com::ComObject> object_;
    com::SettingsControl* control_ = nullptr;
    bool ended_ = false;
    bool saved_ = false;
    std::string text_;
};

}  // namespace corvalin::config_app
