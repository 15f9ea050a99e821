/*
 * Puts a test in control of request processors by wrapping the company's own processor class. The
 * test sets rules through ProcessorScript, and ScriptedProcessor reads them on whatever thread
 * makes the call; both work on one State behind one mutex. A processor call takes the mutex to
 * record itself and apply the failure rule, then lets go before handing the call to the base
 * class. EndSession goes the other way round, base class first. The mutex is not recursive, so
 * nothing that calls back into the script may run while it is held.
 */
#include "tests/support/processor_script.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <pugixml.hpp>

#include "platform/com/com_error.h"

namespace corvalin::testing {

// Owned jointly by the script, its registered factory and the processors made from it, so a
// processor that outlives the script still has valid state.
struct ProcessorScript::State {
    mutable std::mutex mutex;  // guards every field
    std::condition_variable released;
    std::vector<SentRequest> sent;
    // No value means no rule; an empty string is a rule that matches any message.
    std::optional<std::string> failMarker;
    int failSkip = 0;
    int32_t failNumber = 0;
    std::string failDescription;
    int failOpens = 0;
    int32_t openNumber = 0;
    std::string openDescription;
    // Zero means that closing does not fail.
    int32_t closeNumber = 0;
    std::string closeDescription;
    bool hold = false;
    bool waiting = false;
    int attempts = 0;
    std::vector<std::string> paths;
    Answerer answerer;
};

namespace {

// A missing element gives a null pugixml node, on which child and first_child are harmless, so
// text of another shape ends as an empty name.
std::string FirstRequestName(const std::string& text) {
    pugi::xml_document doc;
    if (!doc.load_string(text.c_str())) return {};
    pugi::xml_node first = doc.child("QBXML").child("QBXMLMsgsRq").first_child();
    return first ? first.name() : std::string();
}

class ScriptedProcessor : public company::RequestProcessor {
  public:
    explicit ScriptedProcessor(std::shared_ptr<ProcessorScript::State> state)
        : state_(std::move(state)) {}

    void OpenConnection(const std::string& appID, const std::string& appName) override {
        {
            std::unique_lock lock(state_->mutex);
            if (state_->hold) {
                state_->waiting = true;
                // The wait gives up the mutex, so Release can take it meanwhile. The predicate
                // covers spurious wake-ups, and after the time limit the open simply goes on.
                state_->released.wait_for(lock, std::chrono::seconds(60),
                                          [&] { return !state_->hold; });
                state_->waiting = false;
            }
        }
        company::RequestProcessor::OpenConnection(appID, appName);
    }

    std::string BeginSession(const std::string& companyPath, int mode) override {
        {
            std::lock_guard lock(state_->mutex);
            // Counted and noted before the failure check, so refused opens show up in OpenAttempts
            // and OpenedPaths too.
            ++state_->attempts;
            state_->paths.push_back(companyPath);
            if (state_->failOpens > 0) {
                --state_->failOpens;
                com::RaiseError(state_->openNumber, "RequestProcessor", state_->openDescription);
            }
        }
        return company::RequestProcessor::BeginSession(companyPath, mode);
    }

    void EndSession(const std::string& ticket) override {
        company::RequestProcessor::EndSession(ticket);
        std::lock_guard lock(state_->mutex);
        if (state_->closeNumber != 0) {
            com::RaiseError(state_->closeNumber, "RequestProcessor", state_->closeDescription);
        }
    }

    std::string ProcessRequest(const std::string& ticket, const std::string& request) override {
        ProcessorScript::Answerer answerer;
        {
            std::lock_guard lock(state_->mutex);
            state_->sent.push_back(
                {request, std::this_thread::get_id(), FirstRequestName(request)});
            // The countdown moves only on messages that match. With skip 1 the first match sees 1,
            // passes and leaves 0; the second sees 0 and fails, as do later ones while the number
            // goes on below zero.
            if (state_->failMarker && request.find(*state_->failMarker) != std::string::npos &&
                state_->failSkip-- <= 0) {
                com::RaiseError(state_->failNumber, "RequestProcessor", state_->failDescription);
            }
            // Copied so that it runs without the mutex: an answerer may then call the script's own
            // methods without a deadlock.
            answerer = state_->answerer;
        }
        if (answerer) {
            // The answerer is handed this wrapper, so a ProcessRequest it makes comes through here
            // again, is recorded, and reaches the answerer once more. An empty string counts as an
            // answer; only nullopt goes on to the company.
            if (std::optional<std::string> answer = answerer(*this, ticket, request)) {
                return *answer;
            }
        }
        return company::RequestProcessor::ProcessRequest(ticket, request);
    }

  private:
    std::shared_ptr<ProcessorScript::State> state_;
};

}  // namespace

ProcessorScript::ProcessorScript(std::string progID)
    : progID_(std::move(progID)), state_(std::make_shared<State>()) {
    // The factory captures the shared state and not the script, whose address may be gone when a
    // processor is made.
    auto state = state_;
    accounting::RegisterRequestProcessor(
        progID_, [state] { return std::make_unique<ScriptedProcessor>(state); });
}

ProcessorScript::~ProcessorScript() {
    // Lets waiting opens go at once instead of leaving their threads to the time limit.
    Release();
    if (progID_ == accounting::kSdkProcessorProgID) {
        accounting::RegisterRequestProcessor(
            progID_, [] { return std::make_unique<company::RequestProcessor>(); });
    } else {
        accounting::RegisterRequestProcessor(progID_, nullptr);
    }
}

std::unique_ptr<company::RequestProcessor> ProcessorScript::NewProcessor() const {
    return std::make_unique<ScriptedProcessor>(state_);
}

std::vector<std::string> ProcessorScript::Requests() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> texts;
    for (const SentRequest& sent : state_->sent) texts.push_back(sent.text);
    return texts;
}

std::vector<SentRequest> ProcessorScript::Sent() const {
    std::lock_guard lock(state_->mutex);
    return state_->sent;
}

// Leaves the open attempts, the paths and the failure rules as they are.
void ProcessorScript::ClearRequests() {
    std::lock_guard lock(state_->mutex);
    state_->sent.clear();
}

void ProcessorScript::FailRequests(std::string marker, int skip, int32_t number,
                                   std::string description) {
    std::lock_guard lock(state_->mutex);
    state_->failMarker = std::move(marker);
    state_->failSkip = skip;
    state_->failNumber = number;
    state_->failDescription = std::move(description);
}

void ProcessorScript::StopFailingRequests() {
    std::lock_guard lock(state_->mutex);
    state_->failMarker.reset();
}

// Replaces what was left of an earlier count; a count of 0 ends the failures.
void ProcessorScript::FailOpen(int count, int32_t number, std::string description) {
    std::lock_guard lock(state_->mutex);
    state_->failOpens = count;
    state_->openNumber = number;
    state_->openDescription = std::move(description);
}

void ProcessorScript::FailClose(int32_t number, std::string description) {
    std::lock_guard lock(state_->mutex);
    state_->closeNumber = number;
    state_->closeDescription = std::move(description);
}

void ProcessorScript::HoldOpen() {
    std::lock_guard lock(state_->mutex);
    state_->hold = true;
}

void ProcessorScript::Release() {
    {
        std::lock_guard lock(state_->mutex);
        state_->hold = false;
    }
    // The flag was changed under the mutex, so a waiter cannot miss it between its check and its
    // sleep.
    state_->released.notify_all();
}

bool ProcessorScript::OpenWaiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiting;
}

// Counts BeginSession calls, so an open still held in OpenConnection is not in it yet.
int ProcessorScript::OpenAttempts() const {
    std::lock_guard lock(state_->mutex);
    return state_->attempts;
}

std::vector<std::string> ProcessorScript::OpenedPaths() const {
    std::lock_guard lock(state_->mutex);
    return state_->paths;
}

void ProcessorScript::AnswerWith(Answerer answerer) {
    std::lock_guard lock(state_->mutex);
    state_->answerer = std::move(answerer);
}

}  // namespace corvalin::testing
