/*
 * Maps ProgIDs, compared without letter case, to factories that make company::RequestProcessor
 * objects or subclasses of it. One mutex-guarded table serves the whole process: a registration
 * affects later creations and leaves processors already made alone.
 */
#include "platform/accounting/processor_registry.h"

#include <cctype>
#include <map>
#include <mutex>

#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/company/request_processor.h"

namespace corvalin::accounting {

namespace {

using text::Lower;

struct Registry {
    std::mutex mutex;
    std::map<std::string, ProcessorFactory> factories;  // by lower-case ProgID

    Registry() {
        auto company = [] { return std::make_unique<company::RequestProcessor>(); };
        factories[Lower(kSdkProcessorProgID)] = company;
        factories[Lower(kRqpeProcessorProgID)] = company;
    }
};

Registry& TheRegistry() {
    // A function-local static is built on first use, and C++ makes concurrent first calls wait
    // until that is done.
    static Registry registry;
    return registry;
}

}  // namespace

void RegisterRequestProcessor(std::string_view progId, ProcessorFactory factory) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    if (factory) {
        registry.factories[Lower(progId)] = std::move(factory);
    } else {
        registry.factories.erase(Lower(progId));
    }
}

std::unique_ptr<company::RequestProcessor> CreateRequestProcessor(std::string_view progId) {
    ProcessorFactory factory;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        auto it = registry.factories.find(Lower(progId));
        // Copying the factory out lets it run without the lock, so a factory may itself use the
        // registry.
        if (it != registry.factories.end()) factory = it->second;
    }
    if (!factory) {
        com::RaiseError(com::err::kCannotCreateObject, "QBConnection",
                        "ActiveX component can't create object: " + std::string(progId));
    }
    return factory();
}

}  // namespace corvalin::accounting
