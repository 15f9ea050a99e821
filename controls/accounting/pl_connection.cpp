#include "controls/accounting/pl_connection.h"

#include "controls/accounting/pl_globals.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/com_error.h"
#include "platform/xml/dom.h"

namespace corvalin::controls {

namespace {

int32_t ObjectTypeOf(const std::string& assignTo) {
    if (assignTo == "Customer") return kObjectTypeCustomer;
    if (assignTo == "Vendor") return kObjectTypeVendor;
    if (assignTo == "Item") return kObjectTypeItem;
    return 0;
}

}  // namespace

std::vector<DataExtDefinition> QueryCustomFieldDefinitions(accounting::QBConnection& connection) {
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

plConnection::plConnection(WarningSink warn) : warn_(std::move(warn)) {
    mConn_ = Globals().gConn;
    closedSubscription_ = mConn_->ConnectionClosed.Connect([this]() { connected_ = false; });
}

plConnection::~plConnection() {
    // Closes the company file only when this control opened it: the shared connection may
    // be serving another component of the thread.
    try {
        if (openedHere_ && mConn_ && mConn_->IsOpen()) mConn_->Close();
    } catch (...) {
    }
}

void plConnection::SetQBConnection(std::shared_ptr<accounting::QBConnection> connection) {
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
        const bool wasOpen = connection_->IsOpen();
        connection_->Open(AppID, AppName, ConnectMode, CompanyPath);
        if (!wasOpen && connection_->IsOpen()) openedHere_ = true;
        CompanyPath = connection_->CompanyPath();
        LoadCustomFieldNames(Globals().gPropertyDescriptors,
                             QueryCustomFieldDefinitions(*connection_));
        auto company = connection_->Company();
        NewConnection.Raise(company);
    } catch (const com::ComError& e) {
        if (e.number == kErrCannotOpenCompany) {
            if (warn_) warn_(e.description, "Warning");
            return 0;
        }
        com::RaiseError(e.number, kPlConnectionSource, e.description);
    }
    return 0;
}

}  // namespace corvalin::controls
