/*
 * Adapts company::RequestProcessor to the ProcessorLink interface and keeps a process-wide table
 * from ProgID to factory. Registration and creation both reach the table through TheRegistry, hold
 * its mutex and use lower-cased keys. Creation copies the factory out of the table and runs it
 * after the lock is released; the caller owns the result.
 */
#include "platform/accounting/processor_link.h"

#include <cctype>
#include <map>
#include <mutex>

#include "platform/com/com_error.h"
#include "platform/company/request_processor.h"

namespace corvalin::accounting {

namespace {

// The cast to unsigned char is required, because tolower is undefined for a negative char value.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

class CompanyProcessor final : public ProcessorLink {
  public:
    void OpenConnection(const std::string& appID, const std::string& appName) override {
        processor_.OpenConnection(appID, appName);
    }
    std::string BeginSession(const std::string& companyPath, int mode) override {
        return processor_.BeginSession(companyPath, mode);
    }
    std::string ProcessRequest(const std::string& ticket, const std::string& request) override {
        return processor_.ProcessRequest(ticket, request);
    }
    void EndSession(const std::string& ticket) override { processor_.EndSession(ticket); }
    void CloseConnection() override { processor_.CloseConnection(); }
    std::vector<std::string> QBXMLVersionsForSession(const std::string& ticket) override {
        return processor_.QBXMLVersionsForSession(ticket);
    }

  private:
    company::RequestProcessor processor_;
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, ProcessorFactory> factories;  // by lower-case ProgID

    // Both built-in names are filled in while the table is constructed, so a later registration
    // under either name replaces the built-in factory.
    Registry() {
        factories[Lower(kSdkProcessorProgID)] = CreateCompanyProcessor;
        factories[Lower(kRqpeProcessorProgID)] = CreateCompanyProcessor;
    }
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

std::unique_ptr<ProcessorLink> CreateCompanyProcessor() {
    return std::make_unique<CompanyProcessor>();
}

void RegisterRequestProcessor(std::string_view progId, ProcessorFactory factory) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    if (factory) {
        registry.factories[Lower(progId)] = std::move(factory);
    } else {
        // Erasing a name that is not in the table does nothing; erasing a built-in name makes its
        // creation raise error 429.
        registry.factories.erase(Lower(progId));
    }
}

std::unique_ptr<ProcessorLink> CreateRequestProcessor(std::string_view progId) {
    ProcessorFactory factory;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        auto it = registry.factories.find(Lower(progId));
        if (it != registry.factories.end()) factory = it->second;
    }
    // The factory stays empty when the name was not found, and calling an empty std::function
    // would throw std::bad_function_call instead of a ComError.
    if (!factory) {
        com::RaiseError(com::err::kCannotCreateObject, "QBConnection",
                        "ActiveX component can't create object: " + std::string(progId));
    }
    return factory();
}

}  // namespace corvalin::accounting
