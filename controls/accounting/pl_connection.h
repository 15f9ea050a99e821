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
#include "platform/com/signal.h"

namespace corvalin::accounting {
class QBCompany;
class QBConnection;
}  // namespace corvalin::accounting

namespace corvalin::controls {

// The error of a company file the accounting program cannot open right now: shown to the
// user rather than raised.
inline constexpr int32_t kErrCannotOpenCompany = int32_t(0x8004040A);
inline constexpr const char* kPlConnectionSource = "plNennection";

// Shows a message with a title; the Qt face shows a message box, tests record it.
using WarningSink = std::function<void(const std::string& text, const std::string& title)>;

// The company's public custom fields and the object types each is assigned to.
std::vector<DataExtDefinition> QueryCustomFieldDefinitions(accounting::QBConnection& connection);

class plConnection {
  public:
    // Takes the thread's shared connection (running the library's start-up when needed).
    explicit plConnection(WarningSink warn = {});
    ~plConnection();
    plConnection(const plConnection&) = delete;
    plConnection& operator=(const plConnection&) = delete;

    std::string AppID;
    std::string AppName = "QBApp";
    int32_t ConnectMode = 0;
    std::string CompanyPath;

    bool Connected() const { return connected_; }
    void SetConnected(bool value) { connected_ = value; }

    std::shared_ptr<accounting::QBConnection> QBConnection() const { return connection_; }
    // Attaches a connection; raises NewConnection when it has a company open. Null detaches.
    void SetQBConnection(std::shared_ptr<accounting::QBConnection> connection);

    // The thread's sales-form templates.
    qbForms& FormTemplates();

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
    bool connected_ = false;
    bool openedHere_ = false;
};

}  // namespace corvalin::controls
