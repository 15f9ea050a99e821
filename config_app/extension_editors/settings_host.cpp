/*
 * Runs one settings object at a time and keeps the outcome of its edit. Begin drops the previous
 * object, makes a new one and hooks its events; an event stores the outcome first and then calls
 * the close callback, after which Result can be read.
 */
#include "config_app/extension_editors/settings_host.h"

#include "engine/config/cv_extension.h"
#include "platform/com/com_error.h"
#include "platform/com/object_registry.h"

namespace corvalin::config_app {

std::shared_ptr<com::ComObject> SettingsHost::Begin(const engine::CVExtension& extension,
                                                    std::function<void()> close) {
    Release();
    ended_ = saved_ = false;
    text_.clear();
    object_ = com::CreateObject(extension.ConfigProgId);
    // This raw pointer looks into the object held by object_ and is valid only as long as that is
    // held.
    control_ = dynamic_cast<com::SettingsControl*>(object_.get());
    if (!control_)
        com::RaiseError(
            13, "Extension Task Parameters",
            "\"" + extension.ConfigProgId + "\" is not a settings object of an extension");
    // Both handlers capture this host, so Release must unhook them before the host goes away; the
    // object may be shared and live longer.
    control_->Save = [this, close](std::string& text) {
        ended_ = saved_ = true;
        text_ = text;
        if (close) close();
    };
    control_->Cancel = [this, close] {
        ended_ = true;
        saved_ = false;
        if (close) close();
    };
    return object_;
}

void SettingsHost::Release() {
    // The handlers are cleared while the object is still held; after the reset control_ could
    // dangle.
    if (control_) {
        control_->Save = nullptr;
        control_->Cancel = nullptr;
    }
    control_ = nullptr;
    object_.reset();
}

std::string SettingsHost::FaceProgId() const {
    return control_ ? control_->FaceProgId() : std::string();
}

}  // namespace corvalin::config_app
