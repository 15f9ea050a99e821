/*
 * Offers the database sync entry and one entry per registered extension, and passes the choice to
 * one of two callbacks that make the task. Open must come first, as it builds the entries that
 * Select and Next index into. The outcome stays cancelled until Next has run its callback.
 */
#include "config_app/extension_editors/task_type_chooser.h"

#include "engine/config/cv_config.h"

namespace corvalin::config_app {

TaskTypeChooser::TaskTypeChooser(
    engine::CVConfig& config, std::function<std::shared_ptr<engine::CVTask>()> addSyncTask,
    std::function<std::shared_ptr<engine::CVTask>(const std::string&)> addExtensionTask)
    : config_(config),
      addSyncTask_(std::move(addSyncTask)),
      addExtensionTask_(std::move(addExtensionTask)) {}

void TaskTypeChooser::Open() {
    // The list restarts with the fixed entry at index 0, so the extensions follow from index 1 in
    // configuration order.
    entries_.assign(1, kDatabaseSync);
    for (const auto& extension : *config_.Extensions()) entries_.push_back(extension->Name);
    selected_ = -1;
    // Each use starts cancelled and without a task, so a window closed by its frame
    // returns nothing rather than the previous use's task.
    cancelled_ = true;
    result_.reset();
}

void TaskTypeChooser::Select(int index) {
    // An index outside the list is ignored and the former selection stays. With two entries, 0 and
    // 1 are accepted, while -1 and 2 are not.
    if (index < 0 || index >= static_cast<int>(entries_.size())) return;
    selected_ = index;
    const std::string& text = entries_[index];
    if (text.empty())
        description_.clear();
    else if (text == kDatabaseSync)
        description_ = "Synchronize QuickBooks with an external database.";
    else if (config_.Extensions()->ItemExists(text))
        description_ = config_.Extensions()->Item(text)->Description;
}

// A missing callback, or one that returns no task, leaves the result empty, so Result gives none
// although the use no longer counts as cancelled.
void TaskTypeChooser::Next() {
    const std::string text = selected_ >= 0 ? entries_[selected_] : std::string();
    if (text == kDatabaseSync)
        result_ = addSyncTask_ ? addSyncTask_() : nullptr;
    else
        result_ = addExtensionTask_ ? addExtensionTask_(text) : nullptr;
    cancelled_ = false;
}

std::shared_ptr<engine::CVTask> TaskTypeChooser::Result() const {
    return cancelled_ ? nullptr : result_;
}

}  // namespace corvalin::config_app
