/*
 * Keeps two tables of factory functions, one for editors keyed by item and verb and one for panes
 * keyed by item kind, and builds the messages shown when a key has no factory. Registration fills
 * the tables first; the shell then runs an editor through Open, which calls the stored factory at
 * once, or fetches a pane's factory and calls it itself. All callers of Editors() share the same
 * tables.
 */
#include "config_app/common/editor_registry.h"

#include "platform/com/com_error.h"

namespace corvalin::config_app {

std::string EditorItemName(EditorItem item) {
    switch (item) {
        case EditorItem::Database:
            return "database";
        case EditorItem::CompanyFile:
            return "company file";
        case EditorItem::Task:
            return "task";
        case EditorItem::ExtensionTask:
            return "extension task";
        case EditorItem::TaskType:
            return "task type";
        case EditorItem::Options:
            return "options";
        case EditorItem::MailSettings:
            return "mail settings";
        case EditorItem::Extensions:
            return "extensions";
    }
    // Reached only by a value outside the enumerators, so the message still reads as a sentence.
    return "item";
}

std::string EditorVerbName(EditorVerb verb) {
    return verb == EditorVerb::New ? "add a new" : "edit the";
}

std::string NotRegisteredMessage(EditorItem item, EditorVerb verb) {
    return "This version of Corvalin has no editor to " + EditorVerbName(verb) + " " +
           EditorItemName(item) + ".";
}

std::string NoPaneMessage(ExplorerItemKind kind) {
    const char* what = kind == ekDatabase      ? "a database"
                       : kind == ekCompanyFile ? "a company file"
                       : kind == ekTask        ? "a task"
                                               : "this item";
    return std::string("This version of Corvalin has no pane to show ") + what + ".";
}

void EditorRegistry::RegisterEditor(EditorItem item, EditorVerb verb, EditorFactory factory) {
    editors_[{item, verb}] = std::move(factory);
}

bool EditorRegistry::HasEditor(EditorItem item, EditorVerb verb) const {
    return editors_.count({item, verb}) != 0;
}

EditorOutcome EditorRegistry::Open(EditorItem item, EditorVerb verb, EditorContext& context) const {
    auto found = editors_.find({item, verb});
    // A key registered with an empty function counts as not registered; calling it would throw
    // std::bad_function_call instead of the readable message.
    if (found == editors_.end() || !found->second) {
        com::RaiseError(com::ObjectError(1), "CVConfig", NotRegisteredMessage(item, verb));
    }
    return found->second(context);
}

void EditorRegistry::RegisterPane(ExplorerItemKind kind, PaneFactory factory) {
    panes_[kind] = std::move(factory);
}

bool EditorRegistry::HasPane(ExplorerItemKind kind) const {
    return panes_.count(kind) != 0;
}

// The pointer leads into the map's own entry. Adding other kinds leaves it valid, since std::map
// does not move its nodes, and registering the same kind again changes the function behind it.
const PaneFactory* EditorRegistry::Pane(ExplorerItemKind kind) const {
    auto found = panes_.find(kind);
    return found == panes_.end() || !found->second ? nullptr : &found->second;
}

EditorRegistry& Editors() {
    static EditorRegistry registry;
    return registry;
}

}  // namespace corvalin::config_app
