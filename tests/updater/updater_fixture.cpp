/*
 * Builds the shared ground of the updater's tests: private copies of generated company files,
 * connections to them, and a request processor that answers writes from memory. A request reaches
 * AnswerWrites through the script's handler; writes get an answer made here, and an empty optional
 * passes the rest on to the company. Answers, refusals and key numbers live in one program-wide
 * state behind a mutex, and they outlast a single test. StartUpdater is separate from this path
 * and resets the calling thread's updater state around a connected mirror.
 */
#include "tests/updater/updater_fixture.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/company/testing/company_generator.h"
#include "platform/xml/dom.h"
#include "updater/common/database_master.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater::testing {

const char* const kAnsweringProgID = "UpdaterTests.AnsweringProcessor";

namespace {

// Adds and modifications (custom fields apart) and deletions are answered here; everything
// else goes to the company stand-in.
std::optional<std::string> AnswerWrites(const std::string& requestXML) {
    pugi::xml_document doc;
    xml::LoadXml(doc, requestXML);
    pugi::xml_node msgs = doc.document_element().child("QBXMLMsgsRq");
    AnsweringProcessorState& state = Answering();
    // A recovery request names an earlier message set and carries nothing out. The kept answer is
    // parsed again and stamped with status code 0, so the stored text stays as it was for a
    // further recovery.
    if (pugi::xml_attribute old = msgs.attribute("oldMessageSetID")) {
        std::lock_guard lock(state.mutex);
        const auto kept = state.keptSets.find(old.value());
        if (kept == state.keptSets.end()) return std::nullopt;  // the company never had it
        pugi::xml_document again;
        xml::LoadXml(again, kept->second);
        again.document_element().child("QBXMLMsgsRs").append_attribute("messageSetStatusCode") =
            "0";
        return xml::ToXmlString(again);
    }
    pugi::xml_node request =
        msgs.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
    const std::string name = request.name();
    // DataExtAddRq and DataExtModRq end like other writes, so the prefix test has to take them
    // out; custom fields are then handled by the company.
    const bool commit =
        !name.starts_with("DataExt") && (name.ends_with("AddRq") || name.ends_with("ModRq"));
    const bool remove = name == "TxnDelRq" || name == "ListDelRq";
    if (!commit && !remove) return std::nullopt;

    std::lock_guard lock(state.mutex);
    const std::string stem = name.substr(0, name.size() - 2);  // "InvoiceAdd"
    pugi::xml_document out;
    pugi::xml_node answers = out.append_child("QBXML").append_child("QBXMLMsgsRs");
    const std::string messageSet = msgs.attribute("newMessageSetID").value();
    if (!messageSet.empty()) answers.append_attribute("newMessageSetID") = messageSet.c_str();
    pugi::xml_node rs = answers.append_child((stem + "Rs").c_str());
    // Call this once the response is filled in, because the text is fixed here. Refusals are kept
    // under the message set id too, so a recovery repeats the refusal rather than reporting
    // success.
    auto answer = [&] {
        std::string text = xml::ToXmlString(out);
        if (!messageSet.empty()) state.keptSets[messageSet] = text;
        return text;
    };
    if (state.refuse) {
        rs.append_attribute("statusCode") = "3100";
        rs.append_attribute("statusSeverity") = "Error";
        rs.append_attribute("statusMessage") = "The name is already in use.";
        return answer();
    }
    rs.append_attribute("statusCode") = "0";
    rs.append_attribute("statusSeverity") = "Info";
    rs.append_attribute("statusMessage") = "Status OK";
    if (!commit) return answer();
    const std::string entity = stem.substr(0, stem.size() - 3);
    pugi::xml_node aggregate = request.child(stem.c_str());
    pugi::xml_node ret = rs.append_child((entity + "Ret").c_str());
    const bool modify = stem.ends_with("Mod");
    std::string key = aggregate.child_value("TxnID");
    if (key.empty()) key = aggregate.child_value("ListID");
    // The US definition is used whichever edition the request came from. Without a definition the
    // record counts as a list entry and gets a ListID.
    const qbxml::Element* record = qbxml::Record(qbxml::Edition::US, entity + "Ret");
    const bool txn =
        record && !record->children.empty() && record->children.front().name == "TxnID";
    // An add gets a new key; a modification keeps the TxnID or ListID it named.
    if (!modify) key = "NEW-" + std::to_string(state.nextKey++);
    ret.append_child(txn ? "TxnID" : "ListID").text().set(key.c_str());
    ret.append_child("EditSequence").text().set("100");
    int line = 0;
    for (pugi::xml_node child : aggregate.children()) {
        const std::string childName = child.name();
        if (childName == "TxnID" || childName == "ListID" || childName == "EditSequence") {
            continue;
        }
        // Lines come back as the company's records of them ("InvoiceLineRet",
        // "AppliedToTxnRet"), with ids where the record has them.
        const std::string lineRetName = childName.substr(0, childName.size() - 3) + "Ret";
        const qbxml::Element* lineDef =
            record && (childName.ends_with("Add") || childName.ends_with("Mod"))
                ? record->Child(lineRetName)
                : nullptr;
        if (lineDef || childName.ends_with("LineAdd") || childName.ends_with("LineMod")) {
            pugi::xml_node lineRet = ret.append_child(lineRetName.c_str());
            // Ids start at L1 in each answer, also for a modification, whose own line ids are
            // skipped below. A line whose definition has no TxnLineID gets none.
            if (!lineDef || lineDef->Child("TxnLineID")) {
                lineRet.append_child("TxnLineID")
                    .text()
                    .set(("L" + std::to_string(++line)).c_str());
            }
            for (pugi::xml_node part : child.children()) {
                const std::string partName = part.name();
                if (partName == "TxnLineID") continue;
                pugi::xml_node copy = lineRet.append_copy(part);
                // A value the answer names otherwise ("PaymentAmount" is an applied line's
                // "Amount").
                if (!lineDef || lineDef->Child(partName)) continue;
                // PaymentAmount is longer than Amount and ends with it, so the copy is renamed to
                // Amount. The first fitting name in definition order wins; with none, the part
                // keeps its own name.
                for (const qbxml::Element& answered : lineDef->children) {
                    if (partName.size() > answered.name.size() &&
                        partName.ends_with(answered.name)) {
                        copy.set_name(answered.name.c_str());
                        break;
                    }
                }
            }
            continue;
        }
        ret.append_copy(child);
    }
    return answer();
}

corvalin::testing::TempDir& CompanyFolder() {
    static corvalin::testing::TempDir dir;
    return dir;
}

std::string MakeCompany(qbxml::Edition edition) {
    const std::string path =
        CompanyFolder().file(edition == qbxml::Edition::US ? "us.qbc" : "ca.qbc").string();
    company::GeneratorOptions options;
    options.size = 160;
    options.seed = 11;
    options.edition = edition;
    company::GenerateCompany(path, options);
    return path;
}

// Function-local statics generate each edition once, and the Canadian one not before it is asked
// for.
const std::string& GeneratedCompany(qbxml::Edition edition) {
    static const std::string us = MakeCompany(qbxml::Edition::US);
    if (edition == qbxml::Edition::US) return us;
    static const std::string ca = MakeCompany(qbxml::Edition::Canada);
    return ca;
}

}  // namespace

const std::string& TestCompanyPath(qbxml::Edition edition) {
    // The generated company is never written: each test works on a copy of its own, made at
    // its first use in the test, so what one test (or backend) wrote is not there for the next.
    struct Copy {
        std::string test;
        std::string path;
    };
    static std::mutex mutex;
    static Copy copies[2];
    static int made = 0;
    std::lock_guard lock(mutex);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string test =
        info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
    Copy& copy = copies[edition == qbxml::Edition::US ? 0 : 1];
    // The test name includes suite and parameter, so the SQLite and MariaDB runs of one test get
    // separate copies. If the first call in a test makes test-1.qbc, later calls there return it
    // and the next test gets test-2.qbc. Outside a test the name is empty, and the path check is
    // what forces the first copy.
    if (copy.path.empty() || copy.test != test) {
        const std::string& generated = GeneratedCompany(edition);
        copy.test = test;
        copy.path = CompanyFolder().file("test-" + std::to_string(++made) + ".qbc").string();
        std::filesystem::copy_file(generated, copy.path);
    }
    // The reference is to the edition's slot, which the next test overwrites; keep a copy of the
    // path if it must last.
    return copy.path;
}

std::shared_ptr<accounting::QBConnection> OpenSharedCompany() {
    auto connection = accounting::LibraryRoot::ForThread()->SharedConnection();
    // The thread's connection can outlive a test while the company path changes from test to test,
    // so a stale path means opening again.
    if (connection->CompanyPath() != TestCompanyPath()) {
        connection->Open("", "Updater tests", 2, TestCompanyPath());
    }
    return connection;
}

AnsweringProcessorState& Answering() {
    static AnsweringProcessorState state;
    return state;
}

corvalin::testing::ProcessorScript& AnsweringScript() {
    static corvalin::testing::ProcessorScript script(kAnsweringProgID);
    // The static's initializer installs the handler a single time, however often the script is
    // asked for.
    static const bool answering = [] {
        script.AnswerWith([](company::RequestProcessor&, const std::string&,
                             const std::string& request) { return AnswerWrites(request); });
        return true;
    }();
    (void)answering;
    return script;
}

void ResetAnswering() {
    AnsweringScript().ClearRequests();
    AnsweringProcessorState& state = Answering();
    // The key counter and the kept answers are left alone, so new keys stay unique through the
    // program.
    std::lock_guard lock(state.mutex);
    state.refuse = false;
}

std::shared_ptr<accounting::QBConnection> OpenAnsweringCompany(qbxml::Edition edition) {
    // Creates the script and its handler before Open asks for the processor by its ProgID.
    AnsweringScript();
    auto connection = std::make_shared<accounting::QBConnection>();
    connection->SetRequestProcessorProgID(kAnsweringProgID);
    connection->Open("", "Updater tests", 2, TestCompanyPath(edition));
    return connection;
}

void StartUpdater(const TestMirror& mirror) {
    auto master = DatabaseMaster::Create();
    master->SetConnectionString(mirror.ConnectionString());
    if (!master->ConnectToDatabase()) {
        throw std::runtime_error("connect: " + master->ConnectionError());
    }
    UpdaterThreadState& state = UpdaterState();
    state.qbConnection.reset();
    state.errorCount = 0;
    state.tracePath.clear();
    state.setStatusError = false;
    state.refreshAfterUpdate = false;
    state.itemCustomFieldNames.clear();
    state.customerCustomFieldNames.clear();
    state.vendorCustomFieldNames.clear();
    state.customFieldDefinitions.clear();
}

}  // namespace corvalin::updater::testing
