#pragma once
// The background request worker of the divided loads (date windows, iterator blocks). It
// sends one qbXML request at a time straight to the company's SDK-shaped request processor
// (not through the shared connection) and answers with an event:
//
//   worker.SetAppName("Corvalin"); worker.SetQBWFile("");   // "" : the company already open
//   worker.SetRequest(text);  worker.ExecuteBackground();  // -> GotResponse or WorkError
//   worker.SetShutDown(true); worker.ExecuteBackground();  // ends the SDK session
//
// RkDatabase makes one per load: in its own thread (Inproc) or on a thread of its own
// through com::ThreadFactory, whose apartment delivers the events back to the loading
// thread while it waits. The processor's connection and session are opened by the first
// request and kept until the shut-down run.
//
// XMLLogPath: when it ends in ".xml" (any letter case), every request replaces that file with
// "<DBLog>", the request, the response and "</DBLog>", one per CR LF line.
//
// Thread: a worker is used from the thread it lives on only (property sets from the
// loading thread are posted to it). Errors never leave ExecuteBackground: they become
// WorkError.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/com_object.h"
#include "platform/com/signal.h"

namespace corvalin::company {
class RequestProcessor;
}

namespace pugi {
class xml_document;
}

namespace corvalin::mirror {

inline constexpr const char* kBackWorkerProgID = "PelorObjXDB70.BackWorker";
inline constexpr const char* kQBRequesterProgID = "PelorObjXDB70.QBRequester";

class BackWorker : public com::ComObject, public com::BackgroundTask {
  public:
    // Runs the library's start-up for the thread it is made on.
    BackWorker();
    ~BackWorker() override;

    // Company file of the SDK session; "" is the company that is open.
    const std::string& QBWFile() const { return qbwFile_; }
    void SetQBWFile(std::string v) { qbwFile_ = std::move(v); }
    const std::string& AppName() const { return appName_; }
    void SetAppName(std::string v) { appName_ = std::move(v); }
    const std::string& Request() const { return request_; }
    void SetRequest(std::string v) { request_ = std::move(v); }
    // When set, the next ExecuteBackground ends the SDK session instead of sending.
    bool ShutDown() const { return shutDown_; }
    void SetShutDown(bool v) { shutDown_ = v; }
    const std::string& XMLLogPath() const { return xmlLogPath_; }
    void SetXMLLogPath(std::string v) { xmlLogPath_ = std::move(v); }

    // Sends Request and raises GotResponse with the response text, or WorkError with the
    // failure's number and description (the session is then closed); with ShutDown ends
    // the session quietly.
    void ExecuteBackground() override;

    // The last response as a document, parsed on the worker's thread (so that parsing runs
    // while the loading thread writes the previous response); taken once. Null when the
    // text did not parse or was taken already.
    std::shared_ptr<pugi::xml_document> TakeDocument() { return std::move(document_); }

    com::Signal<std::string> GotResponse;         // Response
    com::Signal<int32_t, std::string> WorkError;  // ErrNum, ErrDesc

  private:
    // Ends the session and the connection; failures are passed over (one in EndSession
    // skips CloseConnection). The processor is kept.
    void CloseProcessor();

    std::string qbwFile_;
    std::string appName_;
    std::string request_;
    bool shutDown_ = false;
    std::string xmlLogPath_;

    std::unique_ptr<company::RequestProcessor> processor_;
    std::string ticket_;
    std::string response_;
    std::shared_ptr<pugi::xml_document> document_;
};

// Part of the library's published interface; nothing uses it and it raises nothing.
class QBRequester : public com::ComObject, public com::BackgroundTask {
  public:
    std::string AppName, QBFile, Request, Response;
    void ExecuteBackground() override {}
    com::Signal<> HaveData;
    com::Signal<> ErrorExit;
};

// Registers the library's creatable background classes with the object registry. Safe to
// call more than once and from any thread.
void RegisterMirrorClasses();

// Whether a worker's XMLLogPath asks for the request log.
bool WantsRequestLog(const std::string& xmlLogPath);

}  // namespace corvalin::mirror
