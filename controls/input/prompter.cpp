/*
 * Answers message boxes without a window. Both prompters fall back on CautiousAnswer, the
 * recording one just when its script has run out. The process-wide default sits in one slot behind
 * a mutex, and a control copies the pointer from there on first use, so a later SetDefaultPrompter
 * does not reach controls that already hold one.
 */
#include "controls/input/prompter.h"

#include <cstdio>
#include <mutex>

namespace corvalin::controls {

MessageResult CautiousAnswer(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
            return MessageResult::Ok;
        case MessageButtons::YesNo:
        case MessageButtons::YesNoDefaultNo:
            return MessageResult::No;
        case MessageButtons::OkCancel:
        case MessageButtons::YesNoCancel:
        case MessageButtons::RetryCancel:
            // Leaves the switch for the Cancel below, which also answers a value outside the
            // enumeration.
            break;
    }
    return MessageResult::Cancel;
}

MessageResult ConsolePrompter::ShowMessage(const std::string& text, const std::string& title,
                                           MessageIcon, MessageButtons buttons) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    return CautiousAnswer(buttons);
}

MessageResult RecordingPrompter::ShowMessage(const std::string& text, const std::string& title,
                                             MessageIcon icon, MessageButtons buttons) {
    return ShowDetailedMessage(text, {}, title, icon, buttons);
}

MessageResult RecordingPrompter::ShowDetailedMessage(const std::string& text,
                                                     const std::string& details,
                                                     const std::string& title, MessageIcon icon,
                                                     MessageButtons buttons) {
    // Recorded before the answer is chosen, so unscripted messages are kept too.
    messages.push_back({text, title, icon, buttons, details});
    if (answers.empty()) return CautiousAnswer(buttons);
    MessageResult answer = answers.front();
    answers.pop_front();
    return answer;
}

namespace {
std::mutex gPrompterMutex;
// Built on first call, so start-up order does not matter. Callers hold gPrompterMutex while they
// use the reference.
std::shared_ptr<Prompter>& DefaultSlot() {
    static std::shared_ptr<Prompter> prompter = std::make_shared<ConsolePrompter>();
    return prompter;
}
}  // namespace

std::shared_ptr<Prompter> DefaultPrompter() {
    std::lock_guard lock(gPrompterMutex);
    return DefaultSlot();
}

void SetDefaultPrompter(std::shared_ptr<Prompter> prompter) {
    std::lock_guard lock(gPrompterMutex);
    // Null brings back a ConsolePrompter, so DefaultPrompter has no null to return.
    DefaultSlot() = prompter ? std::move(prompter) : std::make_shared<ConsolePrompter>();
}

}  // namespace corvalin::controls
