/*
 * Builds small company files and offers helpers that read or hold a company in a test. The chained
 * setters just store choices; Write turns them into a CompanyInfo and a set of records in a new
 * store. FirstField and CompanyRecords work on a connection instead: they send one query through
 * XMLBuilder and pick the records out of the response. HoldInSingleUserMode needs neither and
 * drives a request processor directly.
 */
#include "tests/support/test_company.h"

#include <cstdio>

#include <pugixml.hpp>

#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/company/request_processor.h"
#include "platform/company/store/company_store.h"

namespace corvalin::testing {

namespace {

const char* Bool(bool v) {
    return v ? "true" : "false";
}

// The number goes into the id in hexadecimal and into the name in decimal: 12 gives
// "80000000C-1200000000" and "Customer 12". Two-digit padding keeps names in number order when
// sorted as text, up to 99.
company::RecordRow CustomerRow(int n, bool active) {
    char id[32];
    std::snprintf(id, sizeof id, "80000%04X-1200000000", n);
    char name[32];
    std::snprintf(name, sizeof name, "Customer %02d", n);
    company::RecordRow row;
    row.kind = "Customer";
    row.id = id;
    row.name = name;
    row.isActive = active;
    row.editSequence = "1200000000";
    row.timeCreated = "2024-01-02T09:00:00";
    row.timeModified = "2024-01-02T09:00:00";
    // The XML repeats the row's id, name, active flag and edit sequence, so a change to one has to
    // be made in both. Its times carry the -08:00 that Write gives as the company's offset; the
    // row's own times have none.
    row.xml = "<CustomerRet><ListID>" + row.id +
              "</ListID><TimeCreated>2024-01-02T09:00:00-08:00</TimeCreated>"
              "<TimeModified>2024-01-02T09:00:00-08:00</TimeModified>"
              "<EditSequence>1200000000</EditSequence><Name>" +
              row.name + "</Name><FullName>" + row.name + "</FullName><IsActive>" + Bool(active) +
              "</IsActive><Sublevel>0</Sublevel></CustomerRet>";
    return row;
}

// The number is added to 1000 for the id, so account 1 is "1001-1234567890". The name is not
// padded, so "Account 10" sorts before "Account 2" as text.
company::RecordRow AccountRow(int n) {
    company::RecordRow row;
    row.kind = "Account";
    row.id = std::to_string(1000 + n) + "-1234567890";
    row.name = "Account " + std::to_string(n);
    row.subtype = "Expense";
    row.editSequence = "1234567890";
    row.timeCreated = row.timeModified = "2024-01-02T03:04:05";
    row.xml = "<AccountRet><ListID>" + row.id +
              "</ListID><TimeCreated>2024-01-02T03:04:05</TimeCreated>"
              "<TimeModified>2024-01-02T03:04:05</TimeModified><EditSequence>1234567890"
              "</EditSequence><Name>" +
              row.name + "</Name><FullName>" + row.name +
              "</FullName><IsActive>true</IsActive><Sublevel>0</Sublevel>"
              "<AccountType>Expense</AccountType></AccountRet>";
    return row;
}

}  // namespace

TestCompany::TestCompany(qbxml::Edition edition) : edition_(edition) {}

TestCompany& TestCompany::Named(std::string name) {
    name_ = std::move(name);
    return *this;
}

TestCompany& TestCompany::MultiCurrency(bool on) {
    multiCurrency_ = on;
    return *this;
}

TestCompany& TestCompany::InventorySites(bool on) {
    inventorySites_ = on;
    return *this;
}

TestCompany& TestCompany::Customers(int count, int inactive) {
    customers_ = count;
    inactiveCustomers_ = inactive;
    return *this;
}

TestCompany& TestCompany::Accounts(int count) {
    accounts_ = count;
    return *this;
}

// Changes nothing in the object, so one TestCompany can write several files at different paths.
std::string TestCompany::Write(const std::filesystem::path& path) const {
    const bool us = edition_ == qbxml::Edition::US;
    company::CompanyInfo info;
    info.name = name_;
    info.edition = edition_;
    for (int major = 1; major <= (us ? 13 : 3); ++major) {
        info.versions.push_back(std::to_string(major) + ".0");
    }
    info.productName = us ? "Enterprise Solutions 13.0" : "Premier Edition 2006";
    info.majorVersion = us ? 23 : 16;
    info.country = us ? "US" : "CA";
    info.utcOffset = "-08:00";
    info.preferencesXml =
        std::string("<PreferencesRet><MultiCurrencyPreferences><IsMultiCurrencyOn>") +
        Bool(multiCurrency_) + "</IsMultiCurrencyOn></MultiCurrencyPreferences>";
    // Unset and false differ: false writes the element with "false", unset leaves it out
    // altogether.
    if (inventorySites_) {
        info.preferencesXml +=
            std::string("<MultiLocationInventoryPreferences><IsMultiLocationInventoryEnabled>") +
            Bool(*inventorySites_) +
            "</IsMultiLocationInventoryEnabled></MultiLocationInventoryPreferences>";
    }
    info.preferencesXml += "</PreferencesRet>";

    auto store = company::CompanyStore::Create(path.string(), info);
    // Declared after the store, so it is destroyed before the store it works on, also when an
    // insert throws.
    company::CompanyStore::Transaction tx(*store, true);
    company::RecordRow companyRow;
    companyRow.kind = "Company";
    companyRow.id = "COMPANY";
    companyRow.xml = "<CompanyRet><IsSampleCompany>false</IsSampleCompany><CompanyName>" + name_ +
                     "</CompanyName></CompanyRet>";
    store->InsertRecord(companyRow);
    for (int i = 1; i <= customers_; ++i) {
        // With 12 customers and 3 inactive the limit is 9: numbers 1 to 9 are active, 10 to 12 are
        // not. If inactive is at least the count, none is active.
        company::RecordRow row = CustomerRow(i, i <= customers_ - inactiveCustomers_);
        store->InsertRecord(row);
    }
    for (int i = 1; i <= accounts_; ++i) {
        company::RecordRow row = AccountRow(i);
        store->InsertRecord(row);
    }
    tx.Commit();
    return path.string();
}

std::string FirstField(const std::shared_ptr<accounting::QBConnection>& company,
                       const char* request, const char* element, const char* accountType) {
    accounting::XMLBuilder query(company);
    query.BeginRequest(request, "", "", "");
    query.AddElement("MaxReturned", "1");
    if (accountType) query.AddElement("AccountType", accountType);
    query.EndRequest(request);
    const auto answer = query.Send();
    // Steps from the root to the message set, the response, its first record and the field. A
    // missing node anywhere gives an empty string, so no match reads like an empty field. The text
    // is copied into the result before the answer document goes.
    return answer->document_element()
        .child("QBXMLMsgsRs")
        .first_child()
        .first_child()
        .child_value(element);
}

std::vector<pugi::xml_document> CompanyRecords(
    const std::shared_ptr<accounting::QBConnection>& company, const std::string& request,
    const std::vector<std::pair<std::string, std::string>>& filters) {
    accounting::XMLBuilder query(company);
    query.BeginRequest(request, "", "", "");
    for (const auto& [element, value] : filters) query.AddElement(element, value);
    query.EndRequest(request);
    const auto answer = query.Send();
    std::vector<pugi::xml_document> records;
    for (pugi::xml_node ret :
         answer->document_element().child("QBXMLMsgsRs").first_child().children()) {
        // Nodes belong to the answer document, which ends with this function, so each record is
        // copied into a document that the caller owns. The record becomes that document's root
        // element.
        records.emplace_back().append_copy(ret);
    }
    return records;
}

std::function<void()> HoldInSingleUserMode(const std::string& company) {
    // Made directly and not through the registry, so a ProcessorScript neither records nor fails
    // this session. It is a shared_ptr because std::function needs a callable that can be copied.
    // The session is ended by calling the returned function, which the caller therefore has to
    // keep.
    auto holder = std::make_shared<company::RequestProcessor>();
    holder->OpenConnection("", "Another program");
    const std::string ticket = holder->BeginSession(company, company::kFileOpenSingleUser);
    return [holder, ticket] {
        holder->EndSession(ticket);
        holder->CloseConnection();
    };
}

}  // namespace corvalin::testing
