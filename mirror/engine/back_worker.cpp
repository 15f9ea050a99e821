#include "mirror/engine/back_worker.h"

#include <fstream>
#include <mutex>

#include "mirror/engine/library_startup.h"
#include "platform/accounting/processor_registry.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/com_error.h"
#include "platform/com/object_registry.h"
#include "platform/com/text.h"
#include "platform/company/request_processor.h"
#include "platform/os/paths.h"

namespace corvalin::mirror {

namespace {

// The name the SDK connection gets when the session has none (it refuses an empty one).
constexpr const char* kDefaultAppName = "Corvalin";

}  // namespace

bool WantsRequestLog(const std::string& xmlLogPath) {
    // Compared without case: the task engine names the file "Populate.xml".
    return text::EndsWithNoCase(xmlLogPath, ".XML");
}

BackWorker::BackWorker() {
    // The library's per-thread start-up, on the thread the worker is made on.
    ThreadCatalogue();
}

BackWorker::~BackWorker() = default;

void BackWorker::ExecuteBackground() {
    if (shutDown_) {
        CloseProcessor();
        return;
    }
    std::ofstream log;
    const bool logging = WantsRequestLog(xmlLogPath_);
    int32_t number = 0;
    std::string description;
    try {
        if (!processor_) {
            processor_ = accounting::CreateRequestProcessor(accounting::kSdkProcessorProgID);
            processor_->OpenConnection("", appName_.empty() ? kDefaultAppName : appName_);
            ticket_ = processor_->BeginSession(qbwFile_, company::kFileOpenDoNotCare);
        }
        if (logging) {
            // The request log holds company data: a new one is the user's alone.
            os::MakeFileIfMissing(xmlLogPath_);
            log.open(xmlLogPath_, std::ios::binary | std::ios::trunc);
            if (!log) {
                com::RaiseError(com::err::kPathNotFound, "BackWorker",
                                "Cannot write the request log " + xmlLogPath_);
            }
            log << "<DBLog>\r\n" << request_ << "\r\n";
        }
        response_ = processor_->ProcessRequest(ticket_, request_);
        if (logging) {
            log << response_ << "\r\n</DBLog>\r\n";
            log.close();
        }
        document_.reset();
        try {
            document_ = accounting::ParseResponse(response_);
        } catch (const com::ComError&) {
            // The loading thread parses the text itself and reports what is wrong with it.
        }
        GotResponse.Raise(response_);
        // The loading thread has taken the document (or copied the text it could not be
        // parsed from): a large block's text is not kept while the next one is written.
        std::string().swap(response_);
        return;
    } catch (const com::ComError& e) {
        number = e.number;
        description = e.description;
    } catch (const std::exception& e) {
        number = com::err::kInvalidProcedureCall;
        description = e.what();
    }
    if (log.is_open()) log.close();
    WorkError.Raise(number, description);
    CloseProcessor();
}

void BackWorker::CloseProcessor() {
    if (!processor_) return;
    try {
        processor_->EndSession(ticket_);
        processor_->CloseConnection();
    } catch (...) {
        // Closing reports nothing.
    }
}

void RegisterMirrorClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto& registry = com::ObjectRegistry::Instance();
        if (!registry.IsRegistered(kBackWorkerProgID))
            registry.Register<BackWorker>(kBackWorkerProgID);
        if (!registry.IsRegistered(kQBRequesterProgID)) {
            registry.Register<QBRequester>(kQBRequesterProgID);
        }
    });
}

}  // namespace corvalin::mirror
