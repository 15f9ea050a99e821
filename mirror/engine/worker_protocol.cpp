// RkDatabase's side of the background worker: making and closing the worker of a divided
// load, starting a request and waiting for its answer.
#include <functional>

#include "mirror/engine/back_worker.h"
#include "mirror/engine/library_startup.h"
#include "mirror/engine/rk_database.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/apartment.h"
#include "platform/com/object_registry.h"
#include "platform/com/thread_factory.h"

namespace corvalin::mirror {

namespace {

// Runs `change` on the worker: directly when it lives on this thread, else posted to its
// thread, where it runs in order with the requests started there.
void OnWorker(const std::shared_ptr<BackWorker>& worker,
              const std::shared_ptr<com::ThreadFactory>& thread,
              std::function<void(BackWorker&)> change) {
    if (thread) {
        thread->Post([worker, change = std::move(change)] { change(*worker); });
    } else {
        change(*worker);
    }
}

}  // namespace

void RkDatabase::OpenWorker() {
    RegisterMirrorClasses();
    // A worker left open by a failed load is replaced.
    ReleaseWorker();
    if (inproc_) {
        mBack = com::CreateObjectAs<BackWorker>(kBackWorkerProgID);
    } else {
        backThread_ = std::make_shared<com::ThreadFactory>();
        mBack = backThread_->createAs<BackWorker>(kBackWorkerProgID);
    }
    backResponseLink_ =
        mBack->GotResponse.Connect([this](std::string& response) { mBack_GotResponse(response); });
    backErrorLink_ = mBack->WorkError.Connect([this](int32_t& number, std::string& description) {
        mBack_WorkError(number, description);
    });
    const std::string appName = CurrentThreadState().applicationName;
    OnWorker(mBack, backThread_, [appName](BackWorker& w) {
        w.SetAppName(appName);
        w.SetQBWFile("");
    });
}

void RkDatabase::CloseWorker() {
    if (!mBack) return;
    OnWorker(mBack, backThread_, [](BackWorker& w) { w.SetShutDown(true); });
    // Nobody waits for the shut-down run.
    StartBackgroundRequest(std::string());
    ReleaseWorker();
}

void RkDatabase::ReleaseWorker() {
    backResponseLink_.Disconnect();
    backErrorLink_.Disconnect();
    mBack.reset();
    backThread_.reset();
}

void RkDatabase::StartBackgroundRequest(const std::string& request) {
    backDone_ = false;
    backError_ = false;
    // A wait that ends without an answer must never find the previous response here.
    backResponse_.clear();
    backDocument_.reset();
    OnWorker(mBack, backThread_, [request, log = tracePath_](BackWorker& w) {
        w.SetRequest(request);
        w.SetXMLLogPath(log);
    });
    if (backThread_) {
        backThread_->Start();
    } else {
        mBack->ExecuteBackground();
    }
}

std::shared_ptr<pugi::xml_document> RkDatabase::WaitForResponse() {
    // The worker's answer arrives as a posted event; pumping runs it (and anything else
    // queued for this thread) as soon as it comes, with no time limit.
    if (!backDone_ && !cancel_) {
        com::Apartment::Current()->PumpUntil([this] { return backDone_ || cancel_; });
    }
    // A cancelled wait, or a worker error: no document.
    if (!backDone_ || backError_) return nullptr;
    if (backDocument_) return std::move(backDocument_);
    return accounting::ParseResponse(backResponse_);
}

void RkDatabase::mBack_GotResponse(const std::string& response) {
    // The worker waits while this runs, so its parsed document can be taken over here.
    if (mBack) backDocument_ = mBack->TakeDocument();
    // The text only when the worker could not parse it: WaitForResponse parses it again to
    // report what is wrong. A parsed block is never held twice.
    if (!backDocument_) backResponse_ = response;
    backDone_ = true;
}

void RkDatabase::mBack_WorkError(int32_t /*errNum*/, const std::string& errDesc) {
    backResponse_ = errDesc;
    backError_ = true;
    backDone_ = true;
}

}  // namespace corvalin::mirror
