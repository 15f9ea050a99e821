#include "tests/updater_writers/writers_fixture.h"

#include <set>

#include <pugixml.hpp>

#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_writer.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_state.h"
#include "updater/common/writer_registry.h"
#include "updater/writers/do_bill_payment.h"

namespace corvalin::updater::testing {

void WritersTest::SetUp() {
    mirror_ = std::make_unique<TestMirror>(GetParam());
    ResetAnswering();
    company_ = OpenAnsweringCompany();
    RegisterUpdaterClasses();
    master_ = DatabaseMaster::Create();
    master_->SetConnectionString(mirror_->ConnectionString());
    master_->SetQBConnection(company_);
    master_->SetSetStatusError(true);
    master_->SetTracePath("");
    // The read-back on, as an update task runs the writers.
    master_->SetRefreshAfterUpdate(true);
    ASSERT_TRUE(master_->ConnectToDatabase()) << master_->ConnectionError();
}

void WritersTest::TearDown() {
    master_.reset();
    UpdaterState().qbConnection.reset();
    if (company_) company_->Close();
}

std::shared_ptr<EntityWriter> WritersTest::Writer(const char* className) {
    auto writer = master_->Writer(className);
    EXPECT_TRUE(writer) << className;
    return writer;
}

std::vector<std::string> WritersTest::Sent(const std::string& name) {
    std::vector<std::string> found;
    for (const std::string& request : AnsweringScript().Requests()) {
        if (request.find("<" + name + ">") != std::string::npos ||
            request.find("<" + name + " ") != std::string::npos) {
            found.push_back(request);
        }
    }
    return found;
}

std::vector<std::vector<std::string>> WritersTest::ErrorRows() {
    return mirror_->Rows(
        "SELECT error_table, error_num, error_field, error_desc, IDKEY FROM error_table");
}

std::string WritersTest::FirstName(const char* request, int position) {
    accounting::XMLBuilder query(company_);
    query.BeginRequest(request, "", "", "");
    query.AddElement("MaxReturned", std::to_string(position + 1));
    query.EndRequest(request);
    const auto answer = query.Send();
    pugi::xml_node rs = answer->document_element().child("QBXMLMsgsRs").first_child();
    int index = 0;
    for (pugi::xml_node ret : rs.children()) {
        if (index++ == position) return ret.child_value("FullName");
    }
    return "";
}

CanadianWriters::CanadianWriters() : mirror(Backend::SQLite, qbxml::Edition::Canada) {
    ResetAnswering();
    company = OpenAnsweringCompany(qbxml::Edition::Canada);
    RegisterUpdaterClasses();
    master = DatabaseMaster::Create();
    master->SetConnectionString(mirror.ConnectionString());
    master->SetQBConnection(company);
    master->SetSetStatusError(true);
    master->SetRefreshAfterUpdate(true);
    EXPECT_TRUE(master->ConnectToDatabase()) << master->ConnectionError();
}

CanadianWriters::~CanadianWriters() {
    master.reset();
    UpdaterState().qbConnection.reset();
    if (company) company->Close();
}

std::string CanadianWriters::First(const char* request, const char* element) {
    return FirstField(company, request, element);
}

std::string CanadianWriters::LastSent(const std::string& name) {
    std::string sent;
    for (const std::string& request : AnsweringScript().Requests()) {
        if (request.find("<" + name) != std::string::npos) sent = request;
    }
    return sent;
}

std::vector<std::vector<std::string>> CanadianWriters::ErrorRows() {
    return mirror.Rows(
        "SELECT error_table, error_num, error_field, error_desc, IDKEY FROM error_table");
}

std::string ParamName(const ::testing::TestParamInfo<Backend>& info) {
    return BackendName(info.param);
}

std::vector<WriterTable> EveryWriterTable() {
    RegisterUpdaterClasses();
    std::vector<std::string> classes(MasterWriterClasses().begin(), MasterWriterClasses().end());
    for (const UpdateStep& step : ItemUpdateOrder()) classes.emplace_back(step.writerClass);
    std::vector<WriterTable> tables;
    std::set<std::string> seen;
    for (const std::string& name : classes) {
        std::shared_ptr<EntityWriter> writer = WriterRegistry::Instance().Create(name);
        std::vector<const WriterBase*> parts;
        if (auto* base = dynamic_cast<const WriterBase*>(writer.get())) parts.push_back(base);
        if (auto* payments = dynamic_cast<const DoBillPayment*>(writer.get())) {
            parts = payments->TableWriters();
        }
        EXPECT_FALSE(parts.empty()) << name << " has no settings to walk";
        for (const WriterBase* part : parts) {
            if (seen.insert(LowerText(part->Settings().table)).second) {
                tables.push_back({name, part->Settings()});
            }
        }
    }
    return tables;
}

}  // namespace corvalin::updater::testing
