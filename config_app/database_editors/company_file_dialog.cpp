/*
 * Builds a company file entry from whatever company the accounting connection reports as open, and
 * can first make a chosen file the open one. Ok opens the shared connection, checks path and name
 * against the configured files, and leaves either a finished entry with a true result or neither.
 * The entry is not added to the configuration here. Every failure thrown while connected ends in
 * the same message, after an attempt to close the connection.
 */
#include "config_app/database_editors/company_file_dialog.h"

#include "controls/input/prompter.h"
#include "controls/input/typed_path.h"
#include "engine/config/config_names.h"
#include "engine/config/cv_config.h"
#include "engine/config/cv_qb_file.h"
#include "engine/config/cv_qb_files.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_company.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/company/request_processor.h"

namespace corvalin::config_app {

namespace {
constexpr const char* kCrLf = "\r\n";
constexpr int32_t kConnectEither = 2;
}  // namespace

CompanyFileDialog::CompanyFileDialog(DatabaseEditorsContext context)
    : context_(std::move(context)) {}

// Clears what an earlier run left, so an old entry cannot be taken for a new one.
void CompanyFileDialog::Begin() {
    result_ = false;
    entry_.reset();
}

void CompanyFileDialog::Cancel() {
    result_ = false;
    entry_.reset();
}

// Shows the reason only; result_ and entry_ are already cleared by the time Ok calls it. Without a
// prompter the refusal is silent.
void CompanyFileDialog::Refuse(const std::string& text) {
    if (context_.prompter) {
        context_.prompter->ShowMessage(text, kProgramTitle, controls::MessageIcon::Information);
    }
}

void CompanyFileDialog::Ok() {
    BusyPointer busy(context_);
    // Cleared before anything can fail, so a refused second attempt does not keep the entry of a
    // successful first one.
    result_ = false;
    entry_.reset();
    std::shared_ptr<accounting::QBConnection> connection;
    try {
        connection = accounting::LibraryRoot::ForThread()->SharedConnection();
        connection->Open("", kApplicationName, kConnectEither, "");
        // The path is read back from the connection, since the call to Open names no file.
        const std::string path = connection->CompanyPath();
        auto files = context_.config->QBFiles();
        const std::string unkept = engine::UnkeptCharacterProblem("The company file's path", path);
        // The path is checked before the name, so a file configured already is reported as such
        // even when its name would be refused too.
        if (files->ItemExists(path)) {
            Refuse("Currently open company file already exists.");
        } else if (!unkept.empty()) {
            // The configuration would name another file.
            Refuse(unkept);
        } else {
            // The name check every configured name goes through; company names are told
            // apart with their letter case, as the lookups by company name do.
            const engine::CheckedName checked = engine::CheckName(
                connection->Company()->CompanyName(), [&files](const std::string& trimmed) {
                    // The stored name is trimmed as well, so a configured "Acme " counts as a
                    // duplicate of "Acme", while "ACME" does not.
                    for (const auto& file : *files)
                        if (text::TrimSpaces(file->CompanyName) == trimmed) return true;
                    return false;
                });
            const std::string& name = checked.name;
            // Starts as true and is cleared only in the branch without a fault, so each refusal
            // above it skips building the entry.
            bool taken = true;
            if (checked.fault == engine::NameFault::Duplicate)
                Refuse("A company file with the name: " + name + " already exists.");
            else if (checked.fault == engine::NameFault::Blank)
                Refuse("The open company file has no company name.");
            else if (checked.fault == engine::NameFault::ControlCharacter)
                Refuse(engine::NameControlCharacterProblem("The company name", name));
            else
                taken = false;
            if (!taken) {
                entry_ = std::make_shared<engine::CVQBFile>();
                entry_->CompanyPath = path;
                // Stores the name as CheckName returned it, which is the form the duplicate test
                // compared.
                entry_->CompanyName = name;
                entry_->CompanyType = "Desktop";
                result_ = true;
            }
        }
        // Refusals come through here too, so they also release the company file. If Close throws,
        // the handler below discards the entry just built.
        connection->Close();
    } catch (const std::exception& e) {
        // The error may come after the entry was made, so both are reset together and a true
        // result never stands beside a missing entry.
        result_ = false;
        entry_.reset();
        // The connection is closed on this way out too, so the company file is not held.
        if (connection) {
            try {
                // A second failure while closing is swallowed, so the message below still
                // describes the first one. The connection is null when obtaining it was what
                // failed.
                connection->Close();
            } catch (const std::exception&) {
            }
        }
        ShowConnectFailure(e);
    }
}

void CompanyFileDialog::ShowConnectFailure(const std::exception& e) {
    // A ComError carries its text in description; other exceptions give theirs through what(). The
    // cast to a pointer yields null for those instead of throwing.
    const auto* com = dynamic_cast<const com::ComError*>(&e);
    std::string description = com ? com->description : e.what();
    if (context_.prompter) {
        context_.prompter->ShowMessage(
            std::string("Error connecting to company:  ") + kCrLf + kCrLf + description + kCrLf +
                kCrLf +
                "Make sure you have the company file open and you're logged in as the Admin "
                "user.",
            kProgramTitle, controls::MessageIcon::Critical);
    }
}

// Returns true only when the chosen file could be opened and closed again. It adds no entry and
// leaves result_ and entry_ alone; that is the work of Ok.
bool CompanyFileDialog::OpenCompanyFile(FileChooser& chooser) {
    FileDialogRequest request;
    request.title = kOpenCompanyTitle;
    request.filter = kCompanyFileFilter;
    request.defaultExtension = "qbc";
    std::optional<std::string> path = chooser.ChooseFile(request);
    // A cancelled chooser and an empty path both end quietly, without a message.
    if (!path || path->empty()) return false;
    path = controls::ExpandTypedPath(*path);
    BusyPointer busy(context_);
    std::shared_ptr<accounting::QBConnection> connection;
    try {
        // Opening it by its path is what makes it the open company file of this process.
        connection = accounting::LibraryRoot::ForThread()->SharedConnection();
        connection->Open("", kApplicationName, kConnectEither, *path);
        // Closed at once, since the open was needed only for its effect on the process; Ok opens
        // the connection again for itself.
        connection->Close();
        return true;
    } catch (const std::exception& e) {
        if (connection) {
            try {
                connection->Close();
            } catch (const std::exception&) {
            }
        }
        ShowConnectFailure(e);
        return false;
    }
}

// Asks for the open path on each call instead of remembering it, so the text follows a file opened
// in between.
std::string CompanyFileDialog::OpenCompanyText() const {
    const std::string path = company::OpenCompanyPath();
    return path.empty() ? std::string(kNoCompanyOpen) : "Open company file: " + path;
}

}  // namespace corvalin::config_app
