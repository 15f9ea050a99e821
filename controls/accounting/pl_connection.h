#pragma once
// The connection control's logic: opens the company file through the thread's shared
// connection with the host's application identity, relabels the customer custom-field
// descriptors from the open company, and tells the host that a company is open. The widget
// over it only shows the "QB" label at its fixed size.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/accounting/form_templates.h"
#include "controls/input/user_control.h"
#include "platform/com/signal.h"

namespace corvalin::accounting {
class QBCompany;
class QBConnection;
}  // namespace corvalin::accounting

namespace corvalin::controls {

class HostForm;

// The error of a company file the accounting program cannot open right now: shown to the
// user rather than raised.
inline constexpr int32_t kErrCannotOpenCompany = int32_t(0x8004040A);
inline constexpr const char* kPlConnectionSource = "plNennection";

// Shows a message with a title; the Qt face shows a message box, tests record it.
using WarningSink = std::function<void(const std::string& text, const std::string& title)>;

// The company's public custom fields and the object types each is assigned to.
std::vector<DataExtDefinition> QueryCustomFieldDefinitions(accounting::QBConnection& connection);

// Error numbers of a property that may be set at run time only.
inline constexpr int32_t kErrSetNotSupportedAtDesignTime = 383;
inline constexpr int32_t kErrSetNotPermitted = 387;

class plConnection : public UserControl {
  public:
    // Takes the thread's shared connection (running the library's start-up when needed).
    // `ambient.userMode` false: the host's designer shows the control.
    explicit plConnection(WarningSink warn = {}, AmbientProperties ambient = {});
    ~plConnection() override;

    // The application identity and company the open asks for, persisted with the host's
    // form; each setter marks its property changed.
    const std::string& AppID() const { return appID_; }
    void SetAppID(std::string value);
    const std::string& AppName() const { return appName_; }
    void SetAppName(std::string value);
    int32_t ConnectMode() const { return connectMode_; }
    void SetConnectMode(int32_t value);
    const std::string& CompanyPath() const { return companyPath_; }
    void SetCompanyPath(std::string value);

    // The host's saved settings ("CompanyPath", "AppID", "AppName", "ConnectMode"); a value
    // equal to its default is not stored, and nothing is saved at run time.
    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;

    bool Connected() const { return connected_; }
    // Run time only: ComError 387 in the designer.
    void SetConnected(bool value);

    std::shared_ptr<accounting::QBConnection> QBConnection() const { return connection_; }
    // Attaches a connection; raises NewConnection when it has a company open. Null detaches.
    // Run time only: ComError 383 in the designer.
    void SetQBConnection(std::shared_ptr<accounting::QBConnection> connection);

    // The thread's sales-form templates.
    qbForms& FormTemplates();
    // The host's main form, over which the library's dialogs centre themselves: becomes
    // the thread's (the last one any control of the thread was given).
    void SetMainForm(std::shared_ptr<HostForm> form);

    // Opens the company file named by CompanyPath (empty: the one open in the accounting
    // program) and returns 0. A company file that cannot be opened now is shown as a
    // warning; any other failure is raised with the source "plNennection".
    int32_t Connect();

    com::Signal<std::shared_ptr<accounting::QBCompany>> NewConnection;

  private:
    std::shared_ptr<accounting::QBConnection> connection_;
    std::shared_ptr<accounting::QBConnection> mConn_;
    com::ScopedConnection closedSubscription_;
    WarningSink warn_;
    std::string appID_;
    std::string appName_ = "QBApp";
    int32_t connectMode_ = 0;
    std::string companyPath_;
    bool connected_ = false;
    bool openedHere_ = false;
};

}  // namespace corvalin::controls
