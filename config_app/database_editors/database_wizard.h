#pragma once
// The "Add Database" wizard (frmAddDB) without its face: five pages (database type; create,
// add existing or add tables; the Access file; the server connection; the configuration
// name), the checks made when a page is left, the connection test, and the finish step that
// creates the mirror database or adds its tables through the program's shared mirror
// engine, or checks an existing database's schema.
//
//   DatabaseWizard wizard(context);
//   wizard.Begin();                     // AddDatabase: a new database object, page 0
//   ... the face maps its controls to the setters and its buttons to Next/Prev/Test ...
//   if (wizard.Finished()) config->Databases()->AddExisting(wizard.Result());
//
// The wizard never touches the configuration's collections. Like the form it stands for,
// one object serves every use: the fields and choices keep their contents between uses.
//
// Safety: the connection-tested mark is cleared by a new database, by every change of a
// connection field, of integrated security or of the connection-string override, and by
// every failed test, so only a tested connection passes the gate. A server database name
// that is to be created, probed or extended must be made of letters, digits, "_" and "$";
// the probe asks the server's catalogue with the name bound (MySQL) or quotes it (SQL
// Server). An existing Access file or server database is replaced only when the user
// confirmed it for that very file or database; one that appears after the question is
// never overwritten.
//
// Thread: the window thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "config_app/database_editors/editor_context.h"
#include "controls/input/prompter.h"
#include "engine/config/cv_database.h"

namespace corvalin::config_app {

// The file dialog of the Access page.
struct FileDialogRequest {
    bool save = false;  // a file to create (asks before replacing one) or one to open
    std::string title;
    std::string filter;  // "Access database|*.MDB"
    std::string defaultExtension;
    std::string fileName;
};

class FileChooser {
  public:
    virtual ~FileChooser() = default;
    // The chosen path, or nothing when the dialog was cancelled or failed.
    virtual std::optional<std::string> ChooseFile(const FileDialogRequest& request) = 0;
};

// Where the face puts the keyboard focus after a step.
enum class WizardFocus { None, MdbPath, Server, Database, ConnectionString, Name };

// Option indexes as the pages show them.
enum WizardKindOption { kOptAccess = 0, kOptSqlServer = 1, kOptMySql = 2, kOptOracle = 3 };
enum WizardActionOption { kOptCreateNew = 0, kOptAddExisting = 1, kOptAddTables = 2 };

inline constexpr int kWizardPageCount = 5;

class DatabaseWizard {
  public:
    explicit DatabaseWizard(DatabaseEditorsContext context);

    // AddDatabase without its modal showing: a new database object, page 0, "Prev" hidden,
    // "Next" as the caption, empty summary labels. Everything else keeps its contents.
    void Begin();
    // The new database once the finish step succeeded, else null (Cancel, or not done).
    std::shared_ptr<engine::CVDatabase> Result() const;
    bool Finished() const { return finished_; }

    // --- Buttons. ---
    void Next();  // "Next", or "Save" on page 4 (the finish step)
    void Prev();
    void Cancel();  // also the window's close box
    void Browse(FileChooser& chooser);
    void Test();

    // --- Controls: what the user changes. ---
    void SetKindOption(int option);
    void SetActionOption(int option);
    void SetMdbPath(const std::string& text);
    // Each stores its text into the database object; a change clears the tested mark.
    void SetServer(const std::string& text);
    void SetDatabase(const std::string& text);
    void SetUser(const std::string& text);
    void SetPassword(const std::string& text);
    void SetUseIntegratedSecurity(bool on);
    void SetUseConnectionString(bool on);
    void SetConnectionStringText(const std::string& text);
    void SetName(const std::string& text);

    // --- What the face shows. ---
    int CurrentPage() const { return currentPage_; }
    int KindOption() const { return kindOption_; }
    int ActionOption() const { return actionOption_; }
    bool AddTablesEnabled() const { return addTablesEnabled_; }
    const std::string& MdbPath() const { return mdbPath_; }
    const std::string& Server() const { return server_; }
    const std::string& Database() const { return database_; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    bool UseIntegratedSecurity() const { return useSspi_; }
    bool UseConnectionString() const { return useConString_; }
    const std::string& ConnectionStringText() const { return conString_; }
    const std::string& Name() const { return name_; }

    bool PrevVisible() const { return prevVisible_; }
    const std::string& NextCaption() const { return nextCaption_; }
    bool TestVisible() const { return testVisible_; }
    bool IntegratedSecurityVisible() const { return sspiVisible_; }
    bool ServerVisible() const { return serverVisible_; }
    // Login fields are disabled (and greyed) under integrated security, which only SQL
    // Server has: a tick left from SQL Server never locks another kind's login.
    bool LoginEnabled() const { return !(useSspi_ && databaseKind_ == engine::cvDBTypeSQLServer); }
    const std::string& DatabaseLabel() const { return databaseLabel_; }
    // What the empty "Server name" and "Connection string" boxes show as examples for the
    // chosen kind: how a port is given, and a whole string that names the MySQL driver this
    // install registered (a string without a driver cannot be opened).
    std::string ServerExample() const;
    std::string ConnectionStringExample() const;
    const std::string& KindSummary() const { return kindSummary_; }
    const std::string& ActionSummary() const { return actionSummary_; }
    const std::string& StatusLine() const { return statusLine_; }
    WizardFocus Focus() const { return focus_; }
    // Page frame captions.
    static const char* PageCaption(int page);

    bool ConnectionTested() const { return connectionTested_; }
    bool Cancelled() const { return cancelled_; }
    // The database being defined (null before Begin).
    const std::shared_ptr<engine::CVDatabase>& WizardDatabase() const { return db_; }

    // Called after the status line changes and before a long step, so the face can repaint.
    std::function<void()> repaint;

  private:
    void ReadDatabaseType();
    void ReadCreateChoice();
    bool CheckAccessPage(bool showMessages);
    // The desktop driver can open the path; else its refusal is shown.
    bool PathOpenable();
    // The desktop file path of the path box, without the blanks around it.
    std::string DesktopPath() const;
    bool CheckConnectionPage(bool showMessages);
    // Whether the configuration file keeps `text` as typed; if not, says which character it
    // cannot keep and puts the focus on the field.
    bool Keeps(const char* what, const std::string& text, WizardFocus focus);
    // Keeps for the fields of the connection page in use (the connection string, or the
    // server and database names).
    bool KeepsConnectionPage();
    void WriteConnectionPage();
    std::string ConnectionUser() const;
    bool DatabaseExists();
    void Finish();
    void FinishStep();
    void ReportFinishFailure(int32_t number, const std::string& description);
    void GoTo(int page);
    void ConnectionChanged() { connectionTested_ = false; }
    void Message(const std::string& text, controls::MessageIcon icon);
    bool Ask(const std::string& text);
    bool FileExists(const std::string& path) const;

    DatabaseEditorsContext context_;
    std::shared_ptr<engine::CVDatabase> db_;

    int currentPage_ = 0;
    int32_t databaseKind_ = engine::cvDBTypeAccess;
    bool isNewChoice_ = true;
    bool connectionTested_ = false;
    bool cancelled_ = false;
    bool finished_ = false;
    // The Access file whose replacement the user confirmed (empty: none).
    std::string confirmedOverwrite_;

    int kindOption_ = kOptAccess;
    int actionOption_ = kOptCreateNew;
    bool addTablesEnabled_ = true;
    std::string mdbPath_, server_, database_, user_, password_, conString_, name_;
    bool useSspi_ = false;
    bool useConString_ = false;

    bool prevVisible_ = false;
    std::string nextCaption_ = "Next";
    bool testVisible_ = true;
    bool sspiVisible_ = false;
    bool serverVisible_ = true;
    std::string databaseLabel_ = "Database Name";
    std::string kindSummary_, actionSummary_, statusLine_;
    WizardFocus focus_ = WizardFocus::None;
};

// Whether `name` is usable as a server database name: not empty, letters, digits, "_" and
// "$" only.
bool IsPlainDatabaseName(const std::string& name);

}  // namespace corvalin::config_app
