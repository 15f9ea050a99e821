/*
 * Reads the company name and the preferences through the owning connection and caches both. A
 * getter returns its cached value if there is one; otherwise it checks the connection, sends one
 * query and stores the answer. Invalidate empties both caches, so the next getter call queries
 * again.
 */
#include "platform/accounting/qb_company.h"

#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/com_error.h"
#include "platform/xml/dom.h"

namespace corvalin::accounting {

namespace {

// The first record of the first response of a one-request message.
pugi::xml_node FirstRecord(const pugi::xml_document& response, const char* recordName) {
    // pugixml returns a null node for a missing child and accepts further calls on it, so an
    // incomplete response ends as a null record here.
    pugi::xml_node rs = response.document_element().child("QBXMLMsgsRs").first_child();
    return rs.child(recordName);
}

std::shared_ptr<pugi::xml_document> Query(const std::shared_ptr<QBConnection>& connection,
                                          const char* requestName) {
    XMLBuilder builder(connection);
    builder.BeginRequest(requestName, "", "", "");
    builder.EndRequest(requestName);
    return builder.Send();
}

}  // namespace

QBPreferences::QBPreferences(std::shared_ptr<pugi::xml_document> record)
    : record_(std::move(record)) {}

std::string QBPreferences::Value(std::string_view path) const {
    if (!record_) return {};
    pugi::xml_node node = xml::SelectSingleNode(record_->document_element(), path);
    return node ? xml::Text(node) : std::string();
}

bool QBPreferences::Flag(std::string_view path) const {
    const std::string value = Value(path);
    // The comparison is exact: "True" or an absent element counts as false.
    return value == "true" || value == "1";
}

bool QBPreferences::IsMultiCurrencyOn() const {
    return Flag("MultiCurrencyPreferences/IsMultiCurrencyOn");
}

bool QBPreferences::IsMultiLocationInventoryEnabled() const {
    return Flag("MultiLocationInventoryPreferences/IsMultiLocationInventoryEnabled");
}

QBCompany::QBCompany(std::weak_ptr<QBConnection> connection) : connection_(std::move(connection)) {}

// The returned shared_ptr keeps the connection alive for the whole query. An expired connection
// raises the same error as a closed one.
std::shared_ptr<QBConnection> QBCompany::Connection() const {
    auto connection = connection_.lock();
    if (!connection || !connection->IsOpen()) {
        com::RaiseError(kErrNotConnected, kConnectionSource,
                        "You must be connected to QuickBooks to access this property");
    }
    return connection;
}

std::string QBCompany::CompanyName() {
    {
        std::lock_guard lock(mutex_);
        if (companyName_) return *companyName_;
    }
    // The query runs without the mutex, so Invalidate never waits for it; two simultaneous first
    // callers would each send one.
    auto response = Query(Connection(), "CompanyQueryRq");
    std::string name = xml::Text(FirstRecord(*response, "CompanyRet").child("CompanyName"));
    std::lock_guard lock(mutex_);
    // An empty name is cached too, since the optional then holds a value.
    companyName_ = name;
    return name;
}

std::shared_ptr<QBPreferences> QBCompany::Preferences() {
    {
        std::lock_guard lock(mutex_);
        if (preferences_) return preferences_;
    }
    auto response = Query(Connection(), "PreferencesQueryRq");
    auto record = std::make_shared<pugi::xml_document>();
    // The copy makes PreferencesRet the root of its own document, so paths start just below it and
    // the full response can be freed. Without a record the document stays empty.
    if (pugi::xml_node ret = FirstRecord(*response, "PreferencesRet")) record->append_copy(ret);
    auto preferences = std::make_shared<QBPreferences>(std::move(record));
    std::lock_guard lock(mutex_);
    preferences_ = preferences;
    return preferences;
}

void QBCompany::Invalidate() {
    std::lock_guard lock(mutex_);
    companyName_.reset();
    // Preferences objects already handed out stay alive through their shared_ptr and keep the old
    // values.
    preferences_.reset();
}

}  // namespace corvalin::accounting
