#pragma once
// What the updater's tests share: mirrors built by the schema builder (a SQLite file, or a
// database on the private MariaDB server), a generated company file reached through the
// company stand-in, and a request processor that answers adds and modifications itself
// (new keys, refusals on demand) and records every request, so tests leave the shared
// company unchanged.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/qbxml/qbxml_data.h"
#include "tests/support/backend.h"
#include "tests/support/mirror_fixtures.h"
#include "tests/support/processor_script.h"

namespace corvalin::accounting {
class QBConnection;
}

namespace corvalin::updater::testing {

using corvalin::testing::Backend;
using corvalin::testing::BackendName;
using corvalin::testing::BackendParamName;
using corvalin::testing::TestMirror;

// The running test's own copy of a generated company file (generated once per test program),
// made at the test's first call: no test sees what another wrote.
const std::string& TestCompanyPath(qbxml::Edition edition = qbxml::Edition::US);

// The thread's shared connection, opened on the US test company.
std::shared_ptr<accounting::QBConnection> OpenSharedCompany();

// A connection of its own on the test company through the answering processor.
std::shared_ptr<accounting::QBConnection> OpenAnsweringCompany(
    qbxml::Edition edition = qbxml::Edition::US);

// The answering processor: a ProcessorScript (tests/support) under kAnsweringProgID that
// records every request and sends queries to the company stand-in; an add or modification
// is accepted with a new key ("NEW-<n>") and the request's values echoed in the record, or
// refused while `refuse` is set; deletions are accepted. Like the company, it keeps the
// answer of a message set named by newMessageSetID and answers it again for an
// oldMessageSetID.
struct AnsweringProcessorState {
    std::mutex mutex;  // guards every field
    bool refuse = false;
    int nextKey = 1;
    std::map<std::string, std::string> keptSets;  // answers by message set id
};
AnsweringProcessorState& Answering();
corvalin::testing::ProcessorScript& AnsweringScript();
// Forgets the requests and stops refusing.
void ResetAnswering();
extern const char* const kAnsweringProgID;

// A fresh updater state on this thread: a new current DatabaseMaster connected to the
// mirror, options off, counter 0, no company connection.
void StartUpdater(const TestMirror& mirror);

}  // namespace corvalin::updater::testing
