#pragma once
// The "Add Company File" dialog (frmAddCompany) without its face. Ok connects, through the
// window thread's shared company-file connection, to the company file the accounting
// program has open (an empty path), takes its path and company name, refuses a path or a
// name the configuration already has, and hands back a new entry; the caller adds it to the
// configuration. The connection is closed in every outcome, failures included.
//
//   CompanyFileDialog dialog(context);
//   dialog.Begin();
//   dialog.Ok();                       // or Cancel()
//   if (dialog.Result()) config->QBFiles()->AddExisting(dialog.Entry());
//
// Thread: the window thread.
#include <memory>
#include <string>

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

class CompanyFileDialog {
  public:
    explicit CompanyFileDialog(DatabaseEditorsContext context);

    // A new showing: no result and no entry.
    void Begin();
    void Ok();
    void Cancel();  // also the window's close box

    bool Result() const { return result_; }
    // The new entry when Result() is true, else null.
    std::shared_ptr<engine::CVQBFile> Entry() const { return result_ ? entry_ : nullptr; }

  private:
    void Refuse(const std::string& text);

    DatabaseEditorsContext context_;
    bool result_ = false;
    std::shared_ptr<engine::CVQBFile> entry_;
};

}  // namespace corvalin::config_app
