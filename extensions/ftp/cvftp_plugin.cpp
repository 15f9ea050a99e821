// The plug-in's entry point: the classes of the FTP extension.
#include "extensions/ftp/config.h"
#include "extensions/ftp/run.h"
#include "platform/com/plugin.h"

namespace {

void RegisterClasses(corvalin::com::PluginRegistrar& registrar) {
    registrar.Register<corvalin::ftp::FTPRun>(corvalin::ftp::kRunProgID);
    registrar.Register<corvalin::ftp::Config>(corvalin::ftp::kConfigProgID);
}

}  // namespace

CORVALIN_PLUGIN(RegisterClasses)
