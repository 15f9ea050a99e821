#pragma once
// A private world for the configuration program's tests: the service test world (data
// folder, common data folder, IPC namespace of its own) with the fixture configuration and
// logs written into it on request.
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "config_app/shell/fixture/fixture.h"
#include "config_app/shell/main_presenter.h"
#include "controls/input/prompter.h"
#include "engine/config/cv_config.h"
#include "tests/service/service_test_env.h"

namespace corvalin::config_app::testing {

class ShellEnv : public service::testing::ServiceEnv {
  public:
    void WriteFixture() const {
        fixture::WriteConfiguration((Root() / "harbour.qbc").string(),
                                    (Root() / "mirror.db").string());
        fixture::WriteLogs();
    }
    // Adds an extension task of the fixture's extension to the saved configuration.
    void AddExtensionTask(const std::string& name) const {
        engine::CVConfig config;
        config.Load();
        auto task = std::make_shared<engine::CVTask>();
        task->Name = name;
        task->Operation = engine::cvOperExtension;
        task->ExtensionName = fixture::kExtensionName;
        config.Tasks()->AddExisting(task);
        config.Save();
    }
    std::string ConfigText() const {
        std::ifstream in(DataFolder() / "CVConfig.xml", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// A presenter over a fake manager, with its prompter and registry at hand.
struct Program {
    explicit Program(const EditorRegistry& editors = EditorRegistry())
        : registry(editors),
          manager(std::make_shared<fixture::FakeTaskManager>()),
          prompter(std::make_shared<controls::RecordingPrompter>()),
          presenter(std::make_unique<MainPresenter>(manager, prompter, registry)) {}

    EditorRegistry registry;
    std::shared_ptr<fixture::FakeTaskManager> manager;
    std::shared_ptr<controls::RecordingPrompter> prompter;
    std::unique_ptr<MainPresenter> presenter;

    int Child(ExplorerItemKind folder, const std::string& text) const {
        for (const ExplorerNode* node : presenter->Children(presenter->FolderId(folder)))
            if (node->Text == text) return node->Id;
        return 0;
    }
    std::vector<std::string> ChildTexts(ExplorerItemKind folder) const {
        std::vector<std::string> texts;
        for (const ExplorerNode* node : presenter->Children(presenter->FolderId(folder)))
            texts.push_back(node->Text);
        return texts;
    }
    std::string LastMessage() const {
        return prompter->messages.empty() ? "" : prompter->messages.back().text;
    }
};

}  // namespace corvalin::config_app::testing
