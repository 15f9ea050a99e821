// The face plug-in of the FTP extension (libcvftp_face.so, "cvFTP.ConfigFace"): makes the Qt
// face of a "cvFTP.Config" settings object for the configuration program. Kept apart from
// the extension's own plug-in so that the runner never loads Qt Widgets.
#include <QPointer>

#include "extensions/ftp/config.h"
#include "extensions/ftp/widgets/config_widget.h"
#include "platform/com/com_error.h"
#include "platform/com/plugin.h"

namespace {

using namespace corvalin;

class Face : public com::SettingsFace {
  public:
    explicit Face(ftp::ConfigWidget* widget) : widget_(widget) {}
    QWidget* Widget() override { return widget_; }
    std::string Edit(std::string& taskName, std::string& parameters) override {
        return widget_ ? widget_->Edit(taskName, parameters) : std::string();
    }

  private:
    QPointer<ftp::ConfigWidget> widget_;
};

class FaceMaker : public com::SettingsFaceMaker {
  public:
    std::unique_ptr<com::SettingsFace> MakeFace(std::shared_ptr<com::ComObject> settings,
                                                QWidget* parent) override {
        auto config = std::dynamic_pointer_cast<ftp::Config>(settings);
        if (!config)
            com::RaiseError(13, ftp::kConfigFaceProgID,
                            "The settings object is not an FTP settings object");
        return std::make_unique<Face>(new ftp::ConfigWidget(config, parent));
    }
};

void RegisterClasses(com::PluginRegistrar& registrar) {
    registrar.Register<FaceMaker>(ftp::kConfigFaceProgID);
}

}  // namespace

CORVALIN_PLUGIN(RegisterClasses)
