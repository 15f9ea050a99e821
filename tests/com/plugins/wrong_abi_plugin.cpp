// A plug-in built against another interface version: it reports its version and would
// register a class if the program did not stop it.
#include "platform/com/plugin.h"
#include "tests/com/plugins/greeter.h"

namespace {
class OldGreeter : public corvalin::com::testing::Greeter {
  public:
    std::string Greet(const std::string& name) override { return "old " + name; }
};
}  // namespace

extern "C" __attribute__((visibility("default"))) int corvalin_plugin_entry(
    uint32_t, uint32_t* pluginAbi, corvalin::com::PluginRegistrar* registrar) {
    *pluginAbi = corvalin::com::kPluginAbiVersion + 98;
    // Ignores the check on purpose: the program must refuse it anyway.
    registrar->Register<OldGreeter>("TestPlugin.Old");
    return 0;
}
