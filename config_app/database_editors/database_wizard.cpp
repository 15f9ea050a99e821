/*
 * Runs the steps of a wizard that builds one configuration entry, db_, and can create the database
 * behind it. Next leads from page 0 (type) to 1 (create or add), then to 2 for an Access file or 3
 * for a server, and on to 4 (name), where it calls Finish. The setters keep the typed values in
 * fields of their own, and the page steps copy them into db_. Two marks guard the way:
 * connectionTested_ for existing server databases, and confirmedOverwrite_ for the one file path
 * whose replacement was agreed to. Result gives the entry only after FinishStep has run to its
 * end.
 */
#include "config_app/database_editors/database_wizard.h"

#include <filesystem>

#include "controls/input/prompter.h"
#include "controls/input/typed_path.h"
#include "engine/config/config_names.h"
#include "engine/config/cv_config.h"
#include "engine/config/cv_databases.h"
#include "mirror/engine/mirror_enums.h"
#include "mirror/engine/rk_database.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/connection_string.h"
#include "platform/db/db_error.h"

namespace corvalin::config_app {

using controls::MessageButtons;
using controls::MessageIcon;
using controls::MessageResult;

namespace {

constexpr const char* kCrLf = "\r\n";

// The part of a server database name after its last backslash ("server\name"), the part
// creation takes.
std::string ServerDatabaseName(const std::string& name) {
    // "sql01\books" gives "books", and a name without a backslash comes back whole. A name ending
    // in a backslash gives an empty string, which IsPlainDatabaseName refuses.
    auto slash = name.rfind('\\');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

// Accepts only ASCII letters, digits, "_" and "$": "books_1" passes, "my-books" and an empty name
// do not. Reading each char as unsigned puts the bytes of accented letters above all three ranges,
// so they are refused too. FinishStep relies on this before it creates a MySQL or SQL Server
// database.
bool IsPlainDatabaseName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '$';
        if (!ok) return false;
    }
    return true;
}

DatabaseWizard::DatabaseWizard(DatabaseEditorsContext context) : context_(std::move(context)) {}

// The cases are the page numbers that Next and Prev use. Page 2 is shown only for Access and page
// 3 only for the server types, so one run passes through four of the five.
const char* DatabaseWizard::PageCaption(int page) {
    switch (page) {
        case 0:
            return "Database Type";
        case 1:
            return "Create New Database or Add Existing Database";
        case 2:
            return "Access Database Location";
        case 3:
            return "Connection Parameters";
        case 4:
            return "Assign Database Name";
        default:
            return "";
    }
}

// Starts a new run. The options and typed fields are not reset here; the page steps write them
// into the new entry as the user passes each page.
void DatabaseWizard::Begin() {
    // A new object each time, so an entry already handed out by Result is not changed by the next
    // run.
    db_ = std::make_shared<engine::CVDatabase>();
    prevVisible_ = false;
    nextCaption_ = "Next";
    currentPage_ = 0;
    kindSummary_.clear();
    actionSummary_.clear();
    statusLine_.clear();
    // A new database has never been tested, whatever the last use of the wizard did.
    connectionTested_ = false;
    confirmedOverwrite_.clear();
    cancelled_ = false;
    finished_ = false;
    focus_ = WizardFocus::None;
}

// Null until FinishStep has completed, and null again after Cancel. The caller shares ownership of
// the entry with the wizard.
std::shared_ptr<engine::CVDatabase> DatabaseWizard::Result() const {
    return finished_ && !cancelled_ ? db_ : nullptr;
}

void DatabaseWizard::Message(const std::string& text, MessageIcon icon) {
    if (context_.prompter) {
        context_.prompter->ShowMessage(text, kProgramTitle, icon);
    }
}

// Without a prompter the answer is No, so nothing is overwritten when nobody could be asked.
bool DatabaseWizard::Ask(const std::string& text) {
    if (!context_.prompter) return false;
    return context_.prompter->ShowMessage(text, kProgramTitle, MessageIcon::None,
                                          MessageButtons::YesNo) == MessageResult::Yes;
}

bool DatabaseWizard::FileExists(const std::string& path) const {
    std::error_code ec;
    // The error_code form reports a failed lookup as false instead of throwing. A folder of that
    // name is not a regular file and gives false as well.
    return std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

void DatabaseWizard::GoTo(int page) {
    currentPage_ = page;
}

// --- Controls. ---

void DatabaseWizard::SetKindOption(int option) {
    // An option outside the range is ignored and the last valid choice stays. The test relies on
    // the Access option being the lowest of the kinds and the Oracle option the highest.
    if (option >= kOptAccess && option <= kOptOracle) kindOption_ = option;
}

void DatabaseWizard::SetActionOption(int option) {
    if (option < kOptCreateNew || option > kOptAddTables) return;
    // ReadDatabaseType turns this option off for Access, which can only create a file or add an
    // existing one.
    if (option == kOptAddTables && !addTablesEnabled_) return;
    actionOption_ = option;
}

void DatabaseWizard::SetMdbPath(const std::string& text) {
    mdbPath_ = text;
}

std::string DatabaseWizard::DesktopPath() const {
    // Connection strings drop blanks around a path, so a file named with them could be made
    // but never opened again: the checks, the question and the file all take this one value,
    // with "~/" read as the home folder.
    return controls::ExpandTypedPath(text::Trim(mdbPath_));
}

void DatabaseWizard::SetServer(const std::string& text) {
    // The comparison needs the old value, so it comes before the assignment; setting the same text
    // again does not count as a change. The other connection setters follow the same order.
    if (text != server_) ConnectionChanged();
    server_ = text;
    if (db_) db_->DBServer = text;
}

void DatabaseWizard::SetDatabase(const std::string& text) {
    if (text != database_) ConnectionChanged();
    database_ = text;
    if (db_) db_->SetDBName(text);
}

void DatabaseWizard::SetUser(const std::string& text) {
    if (text != user_) ConnectionChanged();
    user_ = text;
    if (db_) db_->DBUser = text;
}

void DatabaseWizard::SetPassword(const std::string& text) {
    if (text != password_) ConnectionChanged();
    password_ = text;
    if (db_) db_->DBPassword = text;
}

void DatabaseWizard::SetUseIntegratedSecurity(bool on) {
    if (on != useSspi_) ConnectionChanged();
    useSspi_ = on;
}

void DatabaseWizard::SetUseConnectionString(bool on) {
    if (on != useConString_) ConnectionChanged();
    useConString_ = on;
    // An override left behind would stay in force (it wins over every field).
    if (!on && db_) db_->OverrideConnectionString.clear();
}

void DatabaseWizard::SetConnectionStringText(const std::string& text) {
    if (text != conString_) ConnectionChanged();
    conString_ = text;
}

void DatabaseWizard::SetName(const std::string& text) {
    name_ = text;
}

std::string DatabaseWizard::ServerExample() const {
    switch (databaseKind_) {
        case engine::cvDBTypeMySQL:
            return "127.0.0.1, or 127.0.0.1:3307 for another port";
        case engine::cvDBTypeSQLServer:
            return "sql01, or sql01,1433 for another port";
        default:
            return "";
    }
}

std::string DatabaseWizard::ConnectionStringExample() const {
    switch (databaseKind_) {
        case engine::cvDBTypeMySQL: {
            // The example names the MySQL driver found on this machine, so that it can be used as
            // it stands; the fixed name is only for when none is found. Bracing keeps special
            // characters in a driver name from splitting the string.
            std::string driver = engine::FindMySqlOdbcDriver();
            if (driver.empty()) driver = "MariaDB Unicode";
            return "DRIVER=" + db::BraceConnectionValue(driver) +
                   ";SERVER=127.0.0.1;PORT=3307;DATABASE=corvalin;UID=corvalin;PWD=secret";
        }
        case engine::cvDBTypeSQLServer:
            return "Provider=sqloledb;Data Source=sql01,1433;Initial Catalog=corvalin;User "
                   "Id=corvalin;Password=secret";
        case engine::cvDBTypeOracle:
            return "Provider=OraOLEDB.Oracle;dbq=orcl;User Id=corvalin;Password=secret";
        default:
            return "";
    }
}

// --- Page steps. ---

void DatabaseWizard::ReadDatabaseType() {
    // Turns the option button into the engine's type number; the two are separate sets of
    // constants.
    switch (kindOption_) {
        case kOptAccess:
            databaseKind_ = engine::cvDBTypeAccess;
            break;
        case kOptSqlServer:
            databaseKind_ = engine::cvDBTypeSQLServer;
            break;
        case kOptMySql:
            databaseKind_ = engine::cvDBTypeMySQL;
            break;
        default:
            databaseKind_ = engine::cvDBTypeOracle;
            break;
    }
    // Compared before the new type is stored, because a test made against one type of server says
    // nothing about another.
    if (db_->DBTypeNumber() != databaseKind_) ConnectionChanged();
    db_->SetDBTypeNumber(databaseKind_);
    kindSummary_ = db_->DBType();
    if (databaseKind_ == engine::cvDBTypeAccess) {
        addTablesEnabled_ = false;
        // Puts the choice back to "create new", since "add tables" may still be selected from an
        // earlier server type and is not open to Access.
        actionOption_ = kOptCreateNew;
    } else {
        addTablesEnabled_ = true;
    }
}

// Keeps isNewChoice_ and db_->IsNew in step. Adding tables counts as new too, because FinishStep
// must then do work on the database; only actionOption_ tells the two apart there.
void DatabaseWizard::ReadCreateChoice() {
    if (actionOption_ == kOptCreateNew) {
        isNewChoice_ = true;
        db_->IsNew = true;
        actionSummary_ = "Create new database";
    } else if (actionOption_ == kOptAddExisting) {
        db_->IsNew = false;
        isNewChoice_ = false;
        actionSummary_ = "Add existing database";
    } else {
        isNewChoice_ = true;
        db_->IsNew = true;
        actionSummary_ = "Add tables to existing database";
    }
}

// With integrated security on SQL Server the login name is left out of the entry. The typed name
// stays in user_ and is used again if the option is switched off.
std::string DatabaseWizard::ConnectionUser() const {
    if (databaseKind_ == engine::cvDBTypeSQLServer && useSspi_) return "";
    return user_;
}

// Copies the connection page into db_. Both Next and Test call it first, so that what is checked
// and tested is what would be saved. With a typed connection string only the override is written,
// as it wins over the single fields.
void DatabaseWizard::WriteConnectionPage() {
    if (useConString_) {
        db_->OverrideConnectionString = conString_;
        return;
    }
    db_->OverrideConnectionString.clear();
    db_->SetDBName(database_);
    // Oracle names its service under "TNS Service Name" (the server field is hidden), and
    // its connection string takes the service from DBServer.
    db_->DBServer = databaseKind_ == engine::cvDBTypeOracle ? database_ : server_;
    db_->DBUser = ConnectionUser();
    db_->DBPassword = password_;
}

// Tells whether page 2 may be left. Next passes true and gets the full checks; Prev passes false,
// which lets the user go back with an empty path and without the overwrite question.
bool DatabaseWizard::CheckAccessPage(bool showMessages) {
    if (isNewChoice_) {
        if (DesktopPath().empty()) {
            if (!showMessages) return true;
            Message("Please enter database name.", MessageIcon::Information);
            focus_ = WizardFocus::MdbPath;
            return false;
        }
        // Runs before the overwrite question, so the user is not asked about a path that would be
        // refused anyway.
        if (showMessages && !PathOpenable()) return false;
        if (FileExists(DesktopPath()) && showMessages) {
            bool yes = Ask("Overwrite " + DesktopPath() + "?");
            db_->SetDBName(DesktopPath());
            // Remembers the path itself and not just a yes: if the path changes later, FinishStep
            // sees the difference and asks again.
            if (yes) confirmedOverwrite_ = DesktopPath();
            return yes;
        }
        return true;
    }
    if (!DesktopPath().empty()) {
        if (!FileExists(DesktopPath())) {
            Message("MDB file not found", MessageIcon::Information);
            focus_ = WizardFocus::MdbPath;
            return false;
        }
        if (showMessages && !PathOpenable()) return false;
        db_->SetDBName(DesktopPath());
        return true;
    }
    if (!showMessages) return true;
    Message("Please select Access database.", MessageIcon::Information);
    focus_ = WizardFocus::MdbPath;
    return false;
}

bool DatabaseWizard::PathOpenable() {
    // A path the desktop driver can never open would be created with every table and then
    // fail at each connection: the database layer refuses it here, before anything is made.
    try {
        // Called only for its checks; the string it builds is dropped.
        db::DesktopConnectionString(DesktopPath());
    } catch (const com::ComError& e) {
        Message(e.description, MessageIcon::Information);
        focus_ = WizardFocus::MdbPath;
        return false;
    }
    return true;
}

// True when the text can be stored whole. Otherwise it tells the user why, moves the focus to the
// field and returns false, and the caller must not go on with the value.
bool DatabaseWizard::Keeps(const char* what, const std::string& text, WizardFocus focus) {
    // A connection string may hold a password: the refusal quotes no part of it.
    const std::string problem =
        engine::UnkeptCharacterProblem(what, text, focus == WizardFocus::ConnectionString);
    if (problem.empty()) return true;
    Message(problem, MessageIcon::Information);
    focus_ = focus;
    return false;
}

bool DatabaseWizard::CheckConnectionPage(bool showMessages) {
    // Only an existing database has to be tested. For a new one the Test button is hidden, so
    // asking for a test would leave the user stuck on the page.
    if (showMessages && !connectionTested_ && !isNewChoice_) {
        Message("Please test connection before proceeding.", MessageIcon::Information);
        return false;
    }
    return true;
}

// --- Buttons. ---

void DatabaseWizard::Next() {
    if (!db_) Begin();
    switch (currentPage_) {
        case 0:
            ReadDatabaseType();
            GoTo(1);
            prevVisible_ = true;
            break;
        case 1:
            ReadCreateChoice();
            // Follows the same rule as CheckConnectionPage: the button is there exactly when the
            // test is required.
            testVisible_ = !isNewChoice_;
            if (databaseKind_ == engine::cvDBTypeAccess) {
                GoTo(2);
                focus_ = WizardFocus::MdbPath;
                break;
            }
            GoTo(3);
            sspiVisible_ = databaseKind_ == engine::cvDBTypeSQLServer;
            // With a typed connection string the focus goes there, and the label and visibility of
            // the server field stay as they were.
            if (useConString_) {
                focus_ = WizardFocus::ConnectionString;
                break;
            }
            if (databaseKind_ == engine::cvDBTypeOracle) {
                serverVisible_ = false;
                databaseLabel_ = "TNS Service Name";
                focus_ = WizardFocus::Database;
            } else {
                serverVisible_ = true;
                databaseLabel_ = "Database Name";
                focus_ = WizardFocus::Server;
            }
            break;
        case 2:
            // The character check comes first: a path that cannot be stored must not reach the
            // overwrite question or db_.
            if (Keeps("The database file's path", DesktopPath(), WizardFocus::MdbPath) &&
                CheckAccessPage(true)) {
                GoTo(4);
                nextCaption_ = "Save";
                focus_ = WizardFocus::Name;
            }
            break;
        case 3:
            // Written before the checks. If they refuse, the page stays and the next attempt
            // writes it again.
            WriteConnectionPage();
            if (!KeepsConnectionPage()) break;
            if (CheckConnectionPage(true)) {
                GoTo(4);
                nextCaption_ = "Save";
                focus_ = WizardFocus::Name;
            }
            break;
        case 4:
            Finish();
            break;
        default:
            break;
    }
}

void DatabaseWizard::Prev() {
    if (!db_) Begin();
    switch (currentPage_) {
        case 1:
            // Stores the action even when going back, so the summary and db_->IsNew match the
            // option on the page.
            ReadCreateChoice();
            GoTo(0);
            prevVisible_ = false;
            break;
        case 2:
            if (CheckAccessPage(false)) {
                db_->SetDBName(DesktopPath());
                GoTo(1);
            }
            break;
        case 3:
            WriteConnectionPage();
            CheckConnectionPage(false);
            GoTo(1);
            break;
        case 4:
            // Page 4 had changed the button to "Save"; both pages before it need "Next" again.
            nextCaption_ = "Next";
            GoTo(databaseKind_ == engine::cvDBTypeAccess ? 2 : 3);
            break;
        default:
            break;
    }
}

// Clearing finished_ as well makes Result null even when the wizard had already completed.
void DatabaseWizard::Cancel() {
    cancelled_ = true;
    finished_ = false;
}

// Asks for a file and takes it as the path. A cancelled dialog and one that throws are treated
// alike: both leave the path empty.
void DatabaseWizard::Browse(FileChooser& chooser) {
    if (!db_) Begin();
    FileDialogRequest request;
    request.filter = "Access database|*.MDB";
    request.defaultExtension = ".MDB";
    request.fileName = "*.MDB";
    // Creating needs a save dialog, which accepts a name that does not exist yet; adding needs an
    // open dialog.
    request.save = isNewChoice_;
    request.title = isNewChoice_ ? "Select Access Database File to Create as " + db_->Name
                                 : "Select Access Database File to Add";
    std::optional<std::string> chosen;
    try {
        chosen = chooser.ChooseFile(request);
    } catch (...) {
        chosen.reset();
    }
    mdbPath_ = chosen.value_or("");
    db_->SetDBName(DesktopPath());
    // The save dialog asked before replacing the chosen file.
    if (chosen && isNewChoice_ && FileExists(DesktopPath())) confirmedOverwrite_ = DesktopPath();
}

bool DatabaseWizard::KeepsConnectionPage() {
    // The user and password are kept sealed, whole; so is a connection string that holds a
    // password, but one without is kept as typed.
    if (useConString_)
        return Keeps("The connection string", conString_, WizardFocus::ConnectionString);
    return Keeps("The server name", server_, WizardFocus::Server) &&
           Keeps(databaseKind_ == engine::cvDBTypeOracle ? "The TNS service name"
                                                         : "The database name",
                 database_, WizardFocus::Database);
}

void DatabaseWizard::Test() {
    if (!db_) Begin();
    WriteConnectionPage();
    // What is tested is what is stored: a character the file would drop is refused first.
    if (!KeepsConnectionPage()) {
        connectionTested_ = false;
        return;
    }
    std::string connectionString;
    try {
        connectionString = db_->ConnectionString();
    } catch (const com::ComError&) {
        connectionString.clear();
    }
    // No connection string means there is nothing to try. The mark is cleared without a message,
    // and Next will ask for a test.
    if (connectionString.empty()) {
        connectionTested_ = false;
        return;
    }
    // Declared after the early returns and before the connection attempt, so the busy pointer
    // shows only while the server is being waited for.
    BusyPointer busy(context_);
    try {
        auto connection = std::make_shared<db::Connection>();
        connection->Open(connectionString);
        if (connection->State() == db::adStateOpen) {
            connectionTested_ = true;
            Message("Connection established successfully.", MessageIcon::Information);
        } else {
            connectionTested_ = false;
        }
    } catch (const com::ComError& e) {
        // Every failed test clears the mark, so an earlier success cannot pass the gate.
        connectionTested_ = false;
        // The general error number on MySQL gets a hint about the driver, with the driver's own
        // text below it. Other errors show number and source.
        if (e.number == db::adErr::kGeneral && db_->DBType() == "MySQL") {
            Message(std::string("Could not connect to server.  Please insure that MyODBC 5.1 is "
                                "installed.") +
                        kCrLf + e.description,
                    MessageIcon::Critical);
        } else {
            Message("Error Description: " + e.description + kCrLf + "Error Number: " +
                        std::to_string(e.number) + kCrLf + "Error Source: " + e.source,
                    MessageIcon::Critical);
        }
    } catch (const std::exception& e) {
        connectionTested_ = false;
        Message(std::string("Error Description: ") + e.what() + kCrLf + "Error Number: 0" + kCrLf +
                    "Error Source: ",
                MessageIcon::Critical);
    }
}

// --- Finish step. ---

void DatabaseWizard::Finish() {
    // The name as the file keeps it; a name of blanks alone is no name.
    const engine::CheckedName checked = context_.config
                                            ? context_.config->Databases()->CheckNewName(name_)
                                            : engine::CheckName(name_, nullptr);
    // Stays empty when the name is good, which is how the code below the switch tells the two
    // cases apart.
    std::string refusal;
    switch (checked.fault) {
        case engine::NameFault::Blank:
            refusal = "Please enter a name for this database.";
            break;
        case engine::NameFault::ControlCharacter:
            refusal =
                engine::NameControlCharacterProblem("The database entry's name", checked.name);
            break;
        case engine::NameFault::Duplicate:
            refusal = "A database with this name already exists.";
            break;
        case engine::NameFault::None:
            break;
    }
    if (!refusal.empty()) {
        Message(refusal, MessageIcon::Information);
        focus_ = WizardFocus::Name;
        return;
    }
    // The checked form of the name is stored, not the text as typed, so the entry carries exactly
    // the name that was compared for duplicates.
    db_->Name = checked.name;
    db_->DBFormat = "US";
    // Set again from the fields because WriteConnectionPage leaves the database name alone when a
    // connection string is used.
    db_->SetDBName(databaseKind_ == engine::cvDBTypeAccess ? DesktopPath() : database_);
    cancelled_ = false;
    // FinishStep may return early or throw; both leave the user on the name page, free to correct
    // something and press Save again.
    try {
        FinishStep();
    } catch (const com::ComError& e) {
        ReportFinishFailure(e.number, e.description);
    } catch (const std::exception& e) {
        ReportFinishFailure(0, e.what());
    }
}

// Asks the server whether the database named in db_ is there. A failure to connect is passed on
// and ends in ReportFinishFailure, while a failure of the question itself counts as "not there".
bool DatabaseWizard::DatabaseExists() {
    BusyPointer busy(context_);
    auto connection = std::make_shared<db::Connection>();
    connection->Open(db_->ConnectionString());  // a failure reaches the caller
    const std::string name = ServerDatabaseName(db_->DBName());
    bool exists = false;
    try {
        switch (connection->dialect()) {
            case db::Dialect::MySQL: {
                // The name goes in as a parameter, so it needs no quoting inside the statement.
                auto rs = connection->OpenRecordset(
                    "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?",
                    {com::Variant(name)});
                exists = !rs->Eof() && rs->Fields(0L).Value().ToLong() > 0;
                break;
            }
            case db::Dialect::SQLServer:
                // USE raises an error when the database is missing or closed to this login, so
                // getting past it is the answer. An identifier cannot be a parameter, hence the
                // quoting. The switch affects only this connection, which is closed below.
                connection->Execute("USE " + connection->sqlDialect().QuoteIdentifier(name));
                exists = true;
                break;
            default:
                // Oracle (and a desktop file) has no databases to switch to.
                exists = false;
                break;
        }
    } catch (const com::ComError&) {
        exists = false;
    }
    connection->Close();
    return exists;
}

// Does the work behind Save. Each early return leaves finished_ untouched, so Result gives no
// entry from an attempt that was refused. A new database is created first; an existing one is only
// validated.
void DatabaseWizard::FinishStep() {
    if (db_->IsNew) {
        bool overwrite = false;
        const bool addTables = actionOption_ == kOptAddTables;
        if (databaseKind_ != engine::cvDBTypeAccess) {
            // The plain-name rule is for the two types where the name becomes a database on the
            // server. With Oracle it is a service name, such as "orcl", and is not checked here.
            if ((databaseKind_ == engine::cvDBTypeMySQL ||
                 databaseKind_ == engine::cvDBTypeSQLServer) &&
                !IsPlainDatabaseName(ServerDatabaseName(db_->DBName()))) {
                Message("The database name may contain only letters, digits, \"_\" and \"$\".",
                        MessageIcon::Information);
                return;
            }
            bool exists = DatabaseExists();
            if (exists && !addTables) {
                // Answering No stops before anything is created. The yes is passed on as the
                // overwrite flag of CreateDataBase2.
                if (!Ask("Overwrite existing database?")) return;
                overwrite = true;
            } else if (!exists && addTables) {
                Message("Cannot connect to specified database.", MessageIcon::Exclamation);
            }
        } else {
            // The file is looked at again: it may have appeared, or the question on the file
            // page may have been about another path.
            const std::string path = db_->DBName();
            if (FileExists(path)) {
                if (confirmedOverwrite_ != path) {
                    if (!Ask("Overwrite " + path + "?")) return;
                    // Kept so that a second Save, after a failed creation for instance, does not
                    // ask about the same path again.
                    confirmedOverwrite_ = path;
                }
                overwrite = true;
            }
        }

        statusLine_ = "Creating database, please wait.";
        // Creation below runs within this call and blocks it, so the status line must be drawn now
        // to be seen at all.
        if (repaint) repaint();
        {
            BusyPointer busy(context_);
            mirror::RkDatabase& engine = context_.mirrorEngine();
            // Creation refuses to run until an engine object of the thread is connected.
            engine.Connect(kApplicationName, "");
            const std::string name = db_->DBName();
            const std::string connectionString = db_->ConnectionString();
            if (databaseKind_ == engine::cvDBTypeAccess) {
                // A result other than 0 means the file was not created. Raising it as an error
                // sends it through the same report in Finish as every other failure.
                if (engine.CreateDataBase2(name, connectionString, mirror::Access2000, overwrite) !=
                    0) {
                    com::RaiseError(db::adErr::kGeneral, kProgramTitle,
                                    "The file " + name + " already exists.");
                }
            } else if (addTables) {
                if (engine.AddTablesToDatabase(name, connectionString).ToLong() != 0) {
                    com::RaiseError(db::adErr::kGeneral, kProgramTitle,
                                    "Cannot connect to specified database.");
                }
            } else if (databaseKind_ == engine::cvDBTypeSQLServer) {
                engine.CreateDataBase2(name, connectionString, mirror::SQLServer, overwrite);
            } else if (databaseKind_ == engine::cvDBTypeOracle) {
                engine.CreateDataBase2(name, connectionString, mirror::Oracle, overwrite);
            } else {
                engine.CreateDataBase2(name, connectionString, mirror::MySQL, overwrite);
            }
        }
        statusLine_.clear();
        // Reached only when creation did not throw. After a failure IsNew stays true, so the next
        // Save tries the creation again.
        db_->IsNew = false;
    } else {
        std::string status;
        // An existing database that fails validation can still be added: the user sees the reason
        // in status and decides. No keeps the wizard open.
        if (!db_->ValidateDB(status)) {
            if (!Ask(status + kCrLf + "Continue anyway?")) return;
        }
    }
    finished_ = true;
}

// Clears the "please wait" line, which a throw in FinishStep leaves standing, then reports. Finish
// passes 0 for exceptions that carry no number.
void DatabaseWizard::ReportFinishFailure(int32_t number, const std::string& description) {
    statusLine_.clear();
    if (number == db::adErr::kGeneral && db_->DBType() == "MySQL") {
        Message(std::string("Could not connect to server.  Please insure that the 32 bit MySQL "
                            "ODBC Connector is installed.") +
                    kCrLf + "ERROR Details:" + kCrLf + description,
                MessageIcon::Critical);
    } else {
        Message("Error creating database: " + description, MessageIcon::Critical);
    }
}

}  // namespace corvalin::config_app
