/*
 * Opens a company file over the thread's shared connection and keeps the settings that the open
 * uses. Connect opens the file, queries the custom-field definitions, relabels the shared
 * descriptors and then raises NewConnection. The control holds the shared connection from its
 * construction on, but publishes a connection only after Connect or SetQBConnection.
 */
#include "controls/accounting/pl_connection.h"

#include "controls/accounting/pl_globals.h"
#include "controls/input/property_bag.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/com_error.h"
#include "platform/xml/dom.h"

namespace corvalin::controls {

namespace {

// Other object names become 0. The entry is still stored, and LoadCustomFieldNames passes over it
// because it looks for the customer type alone.
int32_t ObjectTypeOf(const std::string& assignTo) {
    if (assignTo == "Customer") return kObjectTypeCustomer;
    if (assignTo == "Vendor") return kObjectTypeVendor;
    if (assignTo == "Item") return kObjectTypeItem;
    return 0;
}

}  // namespace

std::vector<DataExtDefinition> QueryCustomFieldDefinitions(accounting::QBConnection& connection) {
    // Needs a connection owned by a shared_ptr, as shared_from_this throws otherwise.
    accounting::XMLBuilder builder(connection.shared_from_this());
    builder.BeginRequest("DataExtDefQueryRq", "", "", "");
    builder.AddElement("OwnerID", "0");
    builder.EndRequest("DataExtDefQueryRq");
    auto response = builder.Send();
    std::vector<DataExtDefinition> out;
    const pugi::xml_node rs =
        xml::SelectSingleNode(*response, "QBXML/QBXMLMsgsRs/DataExtDefQueryRs");
    for (pugi::xml_node ret : xml::ChildElements(rs)) {
        if (xml::LocalName(ret) != "DataExtDefRet") continue;
        DataExtDefinition definition;
        // One definition may carry several AssignToObject elements, so each is appended; a
        // repeated DataExtName would overwrite the earlier one.
        for (pugi::xml_node child : xml::ChildElements(ret)) {
            const std::string name = xml::LocalName(child);
            if (name == "DataExtName")
                definition.name = xml::Text(child);
            else if (name == "AssignToObject")
                definition.assignedTo.push_back(ObjectTypeOf(xml::Text(child)));
        }
        out.push_back(std::move(definition));
    }
    return out;
}

plConnection::plConnection(WarningSink warn, AmbientProperties ambient)
    : UserControl(std::move(ambient)), warn_(std::move(warn)) {
    // Kept apart from connection_, which SetQBConnection can replace or clear: the destructor and
    // the closed event stay tied to the shared connection.
    mConn_ = Globals().gConn;
    // The handler captures `this`, so the subscription is a member and ends with the control; the
    // shared connection can live longer.
    closedSubscription_ = mConn_->ConnectionClosed.Connect([this]() { connected_ = false; });
}

plConnection::~plConnection() {
    // Closes the company file only when this control opened it: the shared connection may
    // be serving another component of the thread.
    try {
        // Runs in the destructor body, while the members that the closed handler uses still exist.
        // Exceptions are swallowed because one leaving a destructor would end the process.
        if (openedHere_ && mConn_ && mConn_->IsOpen()) mConn_->Close();
    } catch (...) {
    }
}

void plConnection::SetAppID(std::string value) {
    appID_ = std::move(value);
    MarkPropertyChanged("AppID");
}

void plConnection::SetAppName(std::string value) {
    appName_ = std::move(value);
    MarkPropertyChanged("AppName");
}

void plConnection::SetConnectMode(int32_t value) {
    connectMode_ = value;
    MarkPropertyChanged("ConnectMode");
}

void plConnection::SetCompanyPath(std::string value) {
    companyPath_ = std::move(value);
    MarkPropertyChanged("CompanyPath");
}

// Assigns the fields directly rather than through the setters, so loading does not mark the
// properties changed. The defaults must match those in WriteProperties: an AppName of "QBApp" is
// not stored and depends on the same default here to come back.
void plConnection::ReadProperties(const PropertyBag& bag) {
    companyPath_ = bag.ReadProperty("CompanyPath", std::string()).ToString();
    appID_ = bag.ReadProperty("AppID", std::string()).ToString();
    appName_ = bag.ReadProperty("AppName", std::string("QBApp")).ToString();
    connectMode_ = bag.ReadProperty("ConnectMode", int32_t(0)).ToLong();
}

void plConnection::WriteProperties(PropertyBag& bag) const {
    if (Ambient().userMode) return;
    bag.WriteProperty("CompanyPath", companyPath_, std::string());
    bag.WriteProperty("AppID", appID_, std::string());
    bag.WriteProperty("AppName", appName_, std::string("QBApp"));
    bag.WriteProperty("ConnectMode", connectMode_, int32_t(0));
}

// Sets the flag only; opening the company file is the work of Connect.
void plConnection::SetConnected(bool value) {
    if (!Ambient().userMode)
        com::RaiseError(kErrSetNotPermitted, kPlConnectionSource, "'Set' not permitted");
    connected_ = value;
    MarkPropertyChanged("Connected");
}

void plConnection::SetMainForm(std::shared_ptr<HostForm> form) {
    Globals().gMainForm = std::move(form);
}

void plConnection::SetQBConnection(std::shared_ptr<accounting::QBConnection> connection) {
    if (!Ambient().userMode)
        com::RaiseError(kErrSetNotSupportedAtDesignTime, kPlConnectionSource,
                        "'Set' not supported (read-only property)");
    // Stored before the checks, so null detaches and a connection without a company path is kept
    // without raising the event.
    connection_ = std::move(connection);
    if (!connection_) return;
    if (!connection_->CompanyPath().empty()) {
        auto company = connection_->Company();
        NewConnection.Raise(company);
    }
}

qbForms& plConnection::FormTemplates() {
    return Globals().gFormTemplates;
}

int32_t plConnection::Connect() {
    try {
        connection_ = Globals().gConn;
        // Read before Open, as afterwards a file that was already open could not be told from one
        // opened here, and the destructor decides by that whether to close it.
        const bool wasOpen = connection_->IsOpen();
        connection_->Open(appID_, appName_, connectMode_, companyPath_);
        if (!wasOpen && connection_->IsOpen()) openedHere_ = true;
        // Takes over the path actually opened, which matters when companyPath_ was empty.
        companyPath_ = connection_->CompanyPath();
        // Comes before the event, so that handlers of NewConnection find the company's own field
        // labels.
        LoadCustomFieldNames(Globals().gPropertyDescriptors,
                             QueryCustomFieldDefinitions(*connection_));
        auto company = connection_->Company();
        NewConnection.Raise(company);
    } catch (const com::ComError& e) {
        // The try block covers the query and the event handlers as well as Open. Both outcomes
        // return 0, so the caller cannot tell a warning from success by the result.
        if (e.number == kErrCannotOpenCompany) {
            if (warn_) warn_(e.description, "Warning");
            return 0;
        }
        com::RaiseError(e.number, kPlConnectionSource, e.description);
    }
    return 0;
}

}  // namespace corvalin::controls
