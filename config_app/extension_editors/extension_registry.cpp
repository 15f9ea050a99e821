/*
 * Keeps the state behind a dialog that lists, adds, edits and removes extensions in a live
 * configuration object. The public fields are a working copy of current_: ShowDetails fills them,
 * Save checks them and writes them back. Open starts a use; Select then points current_ at an
 * entry of the configuration, while Add points it at a new object that is not in the configuration
 * yet. Save, Load and Remove change the configuration in memory and mark it Dirty. Ok writes it to
 * the file, and Cancel refills it from the file.
 */
#include "config_app/extension_editors/extension_registry.h"

#include <tuple>

#include <pugixml.hpp>

#include "config_app/common/globals.h"
#include "controls/input/prompter.h"
#include "controls/input/typed_path.h"
#include "engine/config/config_names.h"
#include "engine/config/cv_config.h"
#include "engine/run/cv_log.h"
#include "platform/com/com_error.h"
#include "platform/com/object_registry.h"
#include "platform/com/text.h"

namespace corvalin::config_app {

namespace {

constexpr const char* kTitle = "Corvalin";
using controls::MessageButtons;
using controls::MessageIcon;

// The items read again and the entries that read left out: a save after a Cancel writes the
// file's left-out entries back, where they stood.
template <class Collection>
void TakeItems(Collection& live, const Collection& fresh) {
    // The collection is refilled in place, not replaced, so whoever holds this configuration sees
    // the items read again. Clearing first keeps the old items from standing beside the fresh
    // ones.
    live.Clear();
    for (const auto& item : fresh) live.AddExisting(item);
    live.TakeLeftOut(fresh);
}

}  // namespace

// Tests a class by really making an object of it and dropping it at once. An exception becomes the
// reason text and a false result, so a caller needs no handler of its own for standard exceptions.
// On success the reason is left untouched.
bool ProgIdAvailable(const std::string& progId, std::string& reason) {
    try {
        if (com::CreateObject(progId)) return true;
        reason = "no object was made";
    } catch (const std::exception& e) {
        reason = e.what();
    }
    return false;
}

ExtensionRegistry::ExtensionRegistry(std::shared_ptr<engine::CVConfig> config,
                                     std::shared_ptr<controls::Prompter> prompter,
                                     ProgIdCheck check)
    : config_(std::move(config)), prompter_(std::move(prompter)), check_(std::move(check)) {}

// Rebuilds the names from the configuration and drops the selection, because an old index may
// point at another entry once the list has changed. A caller that wants to keep the index must
// save it first, as Load does.
void ExtensionRegistry::FillList() {
    names_.clear();
    for (const auto& extension : *config_->Extensions()) names_.push_back(extension->Name);
    selected_ = -1;
}

// Copies one way, from current_ to the public fields, and so overwrites anything typed but not
// saved; Revert relies on that. With no current extension the fields go back to blank, false and
// 0.
void ExtensionRegistry::ShowDetails() {
    if (!current_) {
        Name.clear();
        Description.clear();
        ConfigProgId.clear();
        RunProgId.clear();
        UsesQB = UsesDB = false;
        LogFileUsage = 0;
        return;
    }
    Name = current_->Name;
    Description = current_->Description;
    ConfigProgId = current_->ConfigProgId;
    RunProgId = current_->RunProgId;
    UsesQB = current_->UsesQB;
    UsesDB = current_->UsesDB;
    LogFileUsage = current_->LogFileUsage;
}

void ExtensionRegistry::Open() {
    adding_ = false;
    current_.reset();
    focus_ = Field::None;
    FillList();
    ShowDetails();
}

void ExtensionRegistry::Select(int index) {
    // An index outside the list, such as -1 for no row, changes nothing: the earlier selection and
    // details stay.
    if (index < 0 || index >= static_cast<int>(names_.size()) || names_[index].empty()) return;
    selected_ = index;
    // A new extension being entered and not saved is dropped.
    current_ = config_->Extensions()->Item(names_[index]);
    adding_ = false;
    ShowDetails();
}

void ExtensionRegistry::Add() {
    adding_ = true;
    // The new object stays out of the configuration until Save adds it, so dropping current_ is
    // enough to abandon it. ShowDetails then puts its initial values into the fields.
    current_ = std::make_shared<engine::CVExtension>();
    ShowDetails();
    focus_ = Field::Name;
}

// Returns false with nothing to save, or after a message when a check refuses. The name is checked
// only while adding, as it is locked for an existing extension. An edit needs no adding step,
// because current_ is then the configuration's own object.
bool ExtensionRegistry::Save() {
    if (!current_) return false;
    // Shows the message, records the field to return to and gives back false, so that each check
    // can refuse in a single return statement.
    auto refuse = [&](const std::string& message, Field field) {
        prompter_->ShowMessage(message, kTitle, MessageIcon::Exclamation);
        focus_ = field;
        return false;
    };
    if (ConfigProgId.empty())
        return refuse("You must specify a Configuration ProgID.", Field::ConfigProgId);
    // What the configuration file would not keep is refused before anything is written.
    const std::tuple<const char*, const std::string&, Field> typed[] = {
        {"The Configuration ProgID", ConfigProgId, Field::ConfigProgId},
        {"The description", Description, Field::None},
        {"The Run ProgID", RunProgId, Field::RunProgId},
    };
    // The name is not in this table because CheckNewName does its own control character check
    // below. The first text with a problem ends the save, and the description has no field to
    // focus, hence Field::None.
    for (const auto& [what, text, field] : typed) {
        const std::string problem = engine::UnkeptCharacterProblem(what, text);
        if (!problem.empty()) return refuse(problem, field);
    }
    current_->ConfigProgId = ConfigProgId;
    current_->Description = Description;
    if (adding_) {
        const engine::CheckedName checked = config_->Extensions()->CheckNewName(Name);
        switch (checked.fault) {
            case engine::NameFault::Blank:
                return refuse("You must specify a Name.", Field::Name);
            case engine::NameFault::ControlCharacter:
                return refuse(
                    engine::NameControlCharacterProblem("The extension's name", checked.name),
                    Field::Name);
            case engine::NameFault::Duplicate:
                return refuse("Name already exists.", Field::Name);
            case engine::NameFault::None:
                break;
        }
        // From here on the checked form of the name is used, both for the log file test and for
        // the stored entry, so the two cannot differ.
        Name = checked.name;
    }
    // An extension with one log names its log file after itself.
    if (LogFileUsage == engine::cvLogFileUsageGlobal &&
        !engine::cvLog::NameFits(adding_ ? Name : current_->Name))
        return refuse(kMsgNameTooLongForLog, Field::Name);
    // With a log per task each of the extension's tasks names a log file: a task whose name
    // cannot is named before the switch is kept, as the task editor refuses such a name.
    if (LogFileUsage == engine::cvLogFileUsagePerTask && !adding_ &&
        current_->LogFileUsage != engine::cvLogFileUsagePerTask) {
        // Runs only when an existing extension switches to a log per task; one that already has
        // that setting is not held up by its tasks. Extension names are compared without regard to
        // case, and the first task that does not fit is named and stops the save.
        for (const auto& task : *config_->Tasks()) {
            if (!text::EqualsNoCase(task->ExtensionName, current_->Name) ||
                engine::cvLog::NameFits(task->Name))
                continue;
            prompter_->ShowMessage(
                "The task \"" + task->Name +
                    "\" has a name too long to name its log file (at most 247 bytes, fewer for "
                    "letters outside A to Z), so this extension cannot keep a log per task. Make "
                    "the task again under a shorter name, or keep the extension's log setting.",
                kTitle, MessageIcon::Exclamation);
            return false;
        }
    }
    if (adding_) current_->Name = Name;
    if (RunProgId.empty()) return refuse("You must specify a Run ProgID.", Field::RunProgId);
    current_->RunProgId = RunProgId;
    current_->UsesDB = UsesDB;
    current_->UsesQB = UsesQB;
    current_->LogFileUsage = LogFileUsage;
    config_->Dirty = true;
    // A new extension joins the configuration only now, with its fields filled in. The list is
    // rebuilt to show it and the details are closed, whereas after an edit the selection and
    // details stay open.
    if (adding_) {
        config_->Extensions()->AddExisting(current_);
        FillList();
        adding_ = false;
        current_.reset();
        ShowDetails();
    }
    return true;
}

// Reads the description into a separate collection and makes every check there before the
// configuration gets an entry. A refusal therefore leaves the configuration as it was.
bool ExtensionRegistry::Load(const std::filesystem::path& file) {
    engine::CVExtensions loaded;
    try {
        // A file that does not parse counts as empty, never as the part read before the fault.
        pugi::xml_document document;
        const std::string path = controls::ExpandTypedPath(file.string());
        if (!document.load_file(path.c_str())) document.reset();
        loaded.FromDOM(document);
        // A description file describes one extension: an entry it leaves out makes it invalid.
        if (!loaded.LeftOut().empty())
            com::RaiseError(com::err::kInvalidProcedureCall, "CVExtensions");
        // Positions count from 1, so this is the first entry; later entries in the file are
        // ignored.
        const auto first = loaded.Item(1L);
        // The name the file gives, checked as a typed one: a blank or a control character
        // makes the file invalid; a trimmed name that is present is already loaded.
        const engine::CheckedName checked = config_->Extensions()->CheckNewName(first->Name);
        if (checked.fault == engine::NameFault::Blank ||
            checked.fault == engine::NameFault::ControlCharacter)
            com::RaiseError(com::err::kInvalidProcedureCall, "CVExtensions");
        first->Name = checked.name;
        // A duplicate is told apart from an invalid file: the user gets a plain notice, and the
        // registered extension keeps its settings.
        if (checked.fault == engine::NameFault::Duplicate) {
            prompter_->ShowMessage("Extension " + first->Name + " is already loaded", kTitle,
                                   MessageIcon::Information);
            return false;
        }
        if (first->LogFileUsage == engine::cvLogFileUsageGlobal &&
            !engine::cvLog::NameFits(first->Name)) {
            prompter_->ShowMessage(std::string("Extension ") + first->Name + " cannot be loaded. " +
                                       kMsgNameTooLongForLog,
                                   kTitle, MessageIcon::Critical);
            return false;
        }
        // Only classes that a trusted plug-in (or the program) offers are registered.
        for (const std::string* progId : {&first->RunProgId, &first->ConfigProgId}) {
            // Both ProgIDs must pass, and an empty one fails without being tried. The reason, when
            // there is one, goes in brackets: "no object was made" ends the message with (no
            // object was made), while an empty ProgID leaves no reason and the message ends with a
            // full stop.
            std::string reason;
            if (!progId->empty() && check_(*progId, reason)) continue;
            prompter_->ShowMessage("Extension " + first->Name +
                                       " cannot be loaded: no trusted plug-in offers \"" + *progId +
                                       "\"" + (reason.empty() ? "." : " (" + reason + ")."),
                                   kTitle, MessageIcon::Critical);
            return false;
        }
        auto added = config_->Extensions()->Add(first->Name);
        added->ConfigProgId = first->ConfigProgId;
        added->Description = first->Description;
        added->LogFileUsage = first->LogFileUsage;
        added->RunProgId = first->RunProgId;
        added->UsesDB = first->UsesDB;
        added->UsesQB = first->UsesQB;
    } catch (const std::exception&) {
        // Whatever is thrown while reading or checking, including the errors raised above, ends in
        // this one message.
        prompter_->ShowMessage("Invalid Extension File.", kTitle, MessageIcon::Critical);
        return false;
    }
    config_->Dirty = true;
    // FillList resets the selection to -1, but the details still show the extension chosen before
    // the load, so its index is put back.
    const int selected = selected_;
    FillList();
    selected_ = selected;
    return true;
}

bool ExtensionRegistry::Remove() {
    if (selected_ < 0) {
        prompter_->ShowMessage("Please select extension to remove.", kTitle,
                               MessageIcon::Information);
        return false;
    }
    // Any answer other than Yes leaves the extension and its tasks alone.
    if (prompter_->ShowMessage(
            "Removing this extension will delete all tasks associated with it. Proceed?", kTitle,
            MessageIcon::None, MessageButtons::YesNo) != controls::MessageResult::Yes)
        return false;
    const std::string name = config_->Extensions()->Item(names_[selected_])->Name;
    auto tasks = config_->Tasks();
    // The position moves on only when nothing was removed, because a removal shifts the later
    // tasks down by one. With matching tasks at 1 and 2, removing the first brings the second to
    // position 1, where the next pass finds it. Count is read again on each pass for the same
    // reason.
    for (long position = 1; position <= tasks->Count();) {
        if (text::EqualsNoCase(tasks->Item(position)->ExtensionName, name))
            tasks->Remove(position);
        else
            ++position;
    }
    config_->Extensions()->Remove(name);
    config_->Dirty = true;
    // Dropped before ShowDetails, which then blanks the fields; FillList clears the selection and
    // takes the name off the list.
    current_.reset();
    adding_ = false;
    ShowDetails();
    FillList();
    return true;
}

bool ExtensionRegistry::Ok() {
    config_->Save();
    return true;
}

// Returns false on both paths, so the result does not tell whether the read succeeded. On failure
// the items and the Dirty mark stay as they are and a message says why.
bool ExtensionRegistry::Cancel() {
    // The per-thread options are shared by every configuration of the thread: keep them
    // unless the fresh read succeeds.
    const bool traceRefresh = config_->TraceRefresh(), traceQRP = config_->TraceQRP(),
               traceReports = config_->TraceReports(), tracePopulate = config_->TracePopulate(),
               multiThread = config_->MultiThread(), dateOnly = config_->RefreshByDateOnly();
    const std::string version = config_->OverrideQBXMLVersion();
    engine::CVConfig fresh;
    if (fresh.Load() != 0) {
        // The failed read may already have changed these shared options through the fresh object,
        // so the values saved above are put back. After a good read the file's values stand.
        config_->SetTraceRefresh(traceRefresh);
        config_->SetTraceQRP(traceQRP);
        config_->SetTraceReports(traceReports);
        config_->SetTracePopulate(tracePopulate);
        config_->SetMultiThread(multiThread);
        config_->SetRefreshByDateOnly(dateOnly);
        config_->SetOverrideQBXMLVersion(version);
        prompter_->ShowMessage(
            "The configuration file could not be read again, so the changes made here "
            "are kept in the program: " +
                fresh.LoadError(),
            kTitle, MessageIcon::Exclamation);
        return false;
    }
    TakeItems(*config_->QBFiles(), *fresh.QBFiles());
    TakeItems(*config_->Databases(), *fresh.Databases());
    TakeItems(*config_->Extensions(), *fresh.Extensions());
    TakeItems(*config_->Tasks(), *fresh.Tasks());
    *config_->MailConfig() = *fresh.MailConfig();
    config_->BlockSize = fresh.BlockSize;
    config_->LogOperationsToDB = fresh.LogOperationsToDB;
    config_->SetStatusResult = fresh.SetStatusResult;
    config_->StartupScreenDisabled = fresh.StartupScreenDisabled;
    // Memory now matches the file again, so there is nothing left to save.
    config_->Dirty = false;
    return false;
}

}  // namespace corvalin::config_app
