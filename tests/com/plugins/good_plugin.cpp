// A well-formed plug-in with two classes.
#include <thread>

#include "platform/com/plugin.h"
#include "tests/com/plugins/greeter.h"

namespace {

using corvalin::com::testing::Greeter;

class EnglishGreeter : public Greeter {
  public:
    std::string Greet(const std::string& name) override { return "Hello, " + name; }
};

class FailingGreeter : public Greeter {
  public:
    FailingGreeter() {
        corvalin::com::RaiseError(corvalin::com::ObjectError(77), "TestPlugin", "cannot greet");
    }
    std::string Greet(const std::string&) override { return {}; }
};

void RegisterClasses(corvalin::com::PluginRegistrar& registrar) {
    registrar.Register<EnglishGreeter>("TestPlugin.Greeter");
    registrar.Register<FailingGreeter>("TestPlugin.Failing");
    // Not named in the registration file, and a built-in class: both must be ignored.
    registrar.Register<EnglishGreeter>("TestPlugin.Unlisted");
    registrar.Register<EnglishGreeter>("Test.BuiltIn");
}

}  // namespace

CORVALIN_PLUGIN(RegisterClasses)
