#pragma once
// The "Add Company File" dialog (frmAddCompany) without its face. Ok connects, through the
// window thread's shared company-file connection, to the company file the accounting
// program has open (an empty path), takes its path and company name, refuses a path or a
// name the configuration already has, and hands back a new entry; the caller adds it to the
// configuration. The connection is closed in every outcome, failures included.
//
// No accounting program runs beside this one, so the dialog also lets the user open a
// company file (OpenCompanyFile): the chosen file is opened once through the shared
// connection, which makes it the company file that is open for the rest of the program's
// run; Ok then takes it as above.
//
//   CompanyFileDialog dialog(context);
//   dialog.Begin();
//   dialog.OpenCompanyFile(chooser);   // when no company file is open yet
//   dialog.Ok();                       // or Cancel()
//   if (dialog.Result()) config->QBFiles()->AddExisting(dialog.Entry());
//
// Thread: the window thread.
#include <memory>
#include <string>

#include "config_app/database_editors/database_wizard.h"  // FileChooser
#include "config_app/database_editors/editor_context.h"

namespace corvalin::engine {
class CVQBFile;
}

namespace corvalin::config_app {

inline constexpr const char* kAddCompanyCaption = "Add Company File";
inline constexpr const char* kAddCompanyFrame = "Desktop QuickBooks File";
inline constexpr const char* kAddCompanyHint =
    "Make sure the company file you wish to add is open in QuickBooks and that you are logged "
    "in as the Admin user.  ";
inline constexpr const char* kOpenCompanyButton = "&Open Company File...";
inline constexpr const char* kOpenCompanyTitle = "Open Company File";
inline constexpr const char* kCompanyFileFilter = "Company file|*.qbc";
inline constexpr const char* kNoCompanyOpen = "No company file is open.";

class CompanyFileDialog {
  public:
    explicit CompanyFileDialog(DatabaseEditorsContext context);

    // A new showing: no result and no entry.
    void Begin();
    void Ok();
    void Cancel();  // also the window's close box
    // Asks the chooser for a company file and opens it, so that it is the open company file
    // for the rest of the program's run. A cancelled choice changes nothing; a file that
    // cannot be opened is reported as Ok reports a failed connection. True when opened.
    bool OpenCompanyFile(FileChooser& chooser);
    // "Open company file: <path>", or kNoCompanyOpen.
    std::string OpenCompanyText() const;

    bool Result() const { return result_; }
    // The new entry when Result() is true, else null.
    std::shared_ptr<engine::CVQBFile> Entry() const { return result_ ? entry_ : nullptr; }

  private:
    void Refuse(const std::string& text);
    void ShowConnectFailure(const std::exception& e);

    DatabaseEditorsContext context_;
    bool result_ = false;
    std::shared_ptr<engine::CVQBFile> entry_;
};

}  // namespace corvalin::config_app
