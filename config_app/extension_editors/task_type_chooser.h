#pragma once
// TaskTypeChooser: the logic of the "New Task Wizzard" dialog that asks which kind of task
// to create when extensions are registered: a database-sync task (the new-task wizard) or a
// task of one of the extensions (the extension task editor). It hands back the new task,
// or none; it adds nothing to the configuration.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvalin::engine {
class CVConfig;
class CVTask;
}  // namespace corvalin::engine

namespace corvalin::config_app {

class TaskTypeChooser {
  public:
    static constexpr const char* kDatabaseSync = "Database Sync";

    // `addSyncTask()` runs the new-task wizard; `addExtensionTask(name)` the extension task
    // editor. Each returns the new task or none.
    TaskTypeChooser(
        engine::CVConfig& config, std::function<std::shared_ptr<engine::CVTask>()> addSyncTask,
        std::function<std::shared_ptr<engine::CVTask>(const std::string&)> addExtensionTask);

    // Starts a use: the list rebuilt from the configuration, no entry selected, and the
    // result of any earlier use forgotten (closing the window is Cancel).
    void Open();
    const std::vector<std::string>& Entries() const { return entries_; }
    int Selected() const { return selected_; }
    const std::string& Description() const { return description_; }
    void Select(int index);
    // Next: runs the chosen editor; the dialog then closes.
    void Next();
    void Cancel() { cancelled_ = true; }
    // The task made in this use, or none (cancelled here or in the chosen editor).
    std::shared_ptr<engine::CVTask> Result() const;

  private:
    engine::CVConfig& config_;
    std::function<std::shared_ptr<engine::CVTask>()> addSyncTask_;
    std::function<std::shared_ptr<engine::CVTask>(const std::string&)> addExtensionTask_;
    std::vector<std::string> entries_;
    int selected_ = -1;
    std::string description_;
    bool cancelled_ = true;
    std::shared_ptr<engine::CVTask> result_;
};

}  // namespace corvalin::config_app
