// The test plug-in of the extension contract. Its run class reads what to do from the
// task's parameter text:
//   <Parameters><Result>1</Result><Status>text</Status><StatusCrLf/><Events/><Log/>
//   <Database/><WaitFor>/path/of/a/file</WaitFor><Cancelable/></Parameters>
// (Cancelable: the wait asks for a cancel through status events and ends on one.)
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/run/cv_run_time.h"
#include "engine/run/cv_task_interface.h"
#include "platform/com/com_error.h"
#include "platform/com/plugin.h"

namespace {

using corvalin::engine::CVRunTime;
using corvalin::engine::CVTaskInterface;

// Plain text search, not XML parsing: an opening tag with attributes or a self-closed one is not
// found. A missing and an empty element both give "". For "<Result>1</Result>" the opening tag is
// 8 characters and the closing one starts at 9, so substr(8, 1) gives "1".
std::string Element(const std::string& config, const std::string& name) {
    const std::string open = "<" + name + ">";
    const size_t start = config.find(open);
    if (start == std::string::npos) return {};
    const size_t end = config.find("</" + name + ">", start);
    if (end == std::string::npos) return {};
    return config.substr(start + open.size(), end - start - open.size());
}

// Leaving off the closing bracket lets both <Events/> and <Events> match. It also matches any
// longer name with the same start, so asking for "Status" would be answered by <StatusCrLf/>.
bool Has(const std::string& config, const std::string& name) {
    return config.find("<" + name) != std::string::npos;
}

class TestRun : public CVTaskInterface {
  public:
    int32_t Run(const std::shared_ptr<CVRunTime>& runTime, const std::string& config,
                bool interactive, std::string& statusRet) override {
        if (Has(config, "Events")) {
            bool cancel = false;
            // The host's answer comes back through `cancel`; it is only logged here, and the run
            // goes on either way.
            runTime->RaiseStatusEvent("Step", 5, 10, cancel);
            runTime->LogEntry(0, 0, cancel ? "canceled" : "not canceled");
        }
        if (Has(config, "Log")) runTime->LogEntry(1, 7, "Ran " + runTime->TaskName());
        if (Has(config, "Database")) {
            // Turns a refused connection string into result 1 with the error's description as
            // status. That return skips the StatusCrLf and Result elements.
            try {
                statusRet = "database: " + runTime->DBConnectionString();
            } catch (const corvalin::com::ComError& e) {
                statusRet = "no database: " + e.description;
                return 1;
            }
        } else {
            statusRet = Element(config, "Status");
        }
        if (Has(config, "StatusCrLf")) statusRet += "\r\n";
        const std::string result = Element(config, "Result");
        // No Result element means success, 0. Text that does not start with a number makes
        // std::stoi throw out of the run.
        return result.empty() ? 0 : std::stoi(result);
    }
};

class ThrowingRun : public CVTaskInterface {
  public:
    int32_t Run(const std::shared_ptr<CVRunTime>&, const std::string&, bool,
                std::string&) override {
        // Leaves by an exception instead of a result, so the caller has only the error to report;
        // the status text stays untouched.
        corvalin::com::RaiseError(corvalin::com::ObjectError(12), "TestExt", "run failed");
    }
};

// The same members under another interface: not a run object of the engine.
class OtherInterface : public corvalin::com::ComObject {
  public:
    virtual int32_t Run(const std::shared_ptr<CVRunTime>&, const std::string&, bool, std::string&) {
        return 0;
    }
};

class WaitingRun : public CVTaskInterface {
  public:
    int32_t Run(const std::shared_ptr<CVRunTime>& runTime, const std::string& config, bool,
                std::string& statusRet) override {
        const std::string file = Element(config, "WaitFor");
        const bool cancelable = Has(config, "Cancelable");
        // Real time, not the engine's clock, so a test that drives the engine's clock does not
        // shorten the wait. The limit keeps a forgotten file from hanging the tests; without a
        // WaitFor element the path is empty, never exists, and the run fails after 30 s.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(file)) {
            if (cancelable) {
                bool cancel = false;
                runTime->RaiseStatusEvent("waiting", 0, 0, cancel);
                // A canceled wait returns the same 0 as a finished one and sets no status.
                if (cancel) return 0;
            }
            if (std::chrono::steady_clock::now() > limit) {
                statusRet = "gave up waiting";
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return 0;
    }
};

// These names must agree with the ProgID lines that InstallTestExtension writes to testext.plugin.
void RegisterClasses(corvalin::com::PluginRegistrar& registrar) {
    registrar.Register<TestRun>("TestExt.Run");
    registrar.Register<ThrowingRun>("TestExt.Throws");
    registrar.Register<OtherInterface>("TestExt.Other");
    registrar.Register<WaitingRun>("TestExt.Wait");
}

}  // namespace

CORVALIN_PLUGIN(RegisterClasses)
