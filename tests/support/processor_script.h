#pragma once
// A configurable wrapper over the company stand-in's request processor, registered under a
// ProgID while it lives (by default the SDK's, which the shared connection and the mirror
// engine's background worker both make theirs from). It records every message, fails
// opens, closes or requests on demand, holds opens until released, and may answer some
// messages itself; whatever it does not take over goes to the company. Thread-safe: every
// processor made from it shares its state.
//
//   corvalin::testing::ProcessorScript script;
//   script.FailRequests("<InvoiceQueryRq", 1, number, "company went away");
//   ... run the load ...
//   EXPECT_EQ(script.Requests().size(), 3u);
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/accounting/processor_registry.h"
#include "platform/company/request_processor.h"

namespace corvalin::testing {

// One request message as the processor received it.
struct SentRequest {
    std::string text;
    std::thread::id thread;
    // The first request element's name ("InvoiceQueryRq"); empty for other messages.
    std::string name;
};

class ProcessorScript {
  public:
    // An answer of the test's own for a message, or nothing to pass it to the company.
    // `company` is the wrapped processor, for answers that need its session.
    using Answerer = std::function<std::optional<std::string>(
        company::RequestProcessor& company, const std::string& ticket, const std::string& request)>;

    // Registers under `progID`. When it goes, the SDK's ProgID gets the company's own
    // processor back and any other ProgID is unregistered.
    explicit ProcessorScript(std::string progID = accounting::kSdkProcessorProgID);
    ~ProcessorScript();
    ProcessorScript(const ProcessorScript&) = delete;
    ProcessorScript& operator=(const ProcessorScript&) = delete;

    // A processor of this script, not registered: for a test that drives one itself.
    std::unique_ptr<company::RequestProcessor> NewProcessor() const;

    // Request messages received, in order (also those failed or answered by the test).
    std::vector<std::string> Requests() const;
    std::vector<SentRequest> Sent() const;
    void ClearRequests();

    // From now on, a message whose text contains `marker` (empty: any message) fails with
    // a processor error once `skip` such messages have been answered. Replaces an earlier
    // rule; StopFailingRequests ends it.
    void FailRequests(std::string marker, int skip, int32_t number, std::string description);
    void StopFailingRequests();
    // The next `count` opens (BeginSession) fail with this error.
    void FailOpen(int count, int32_t number, std::string description);
    // Every EndSession fails with this error (after ending the session).
    void FailClose(int32_t number, std::string description);

    // Opens (OpenConnection) wait in real time until Release, or at most 60 s.
    void HoldOpen();
    void Release();
    // True while an open is waiting in HoldOpen.
    bool OpenWaiting() const;

    int OpenAttempts() const;
    // Company paths given to BeginSession, in order.
    std::vector<std::string> OpenedPaths() const;

    // Messages for which `answerer` gives an answer get that answer (after recording and
    // the failure rule) instead of the company's.
    void AnswerWith(Answerer answerer);

    struct State;

  private:
    std::string progID_;
    std::shared_ptr<State> state_;
};

}  // namespace corvalin::testing
