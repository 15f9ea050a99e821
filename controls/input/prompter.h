#pragma once
// Message boxes go through a Prompter so that presenters never block a test and never need
// a display. The Qt faces install a prompter that shows real message boxes; tests install a
// RecordingPrompter with scripted answers.
//
//   control.SetPrompter(std::make_shared<RecordingPrompter>());
//
// Threads: a prompter is used on the thread of the control that holds it.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace corvalin::controls {

// The title of every message box of the input controls.
inline constexpr const char* kWarningTitle = "Warning";

enum class MessageIcon { None, Critical, Question, Exclamation, Information };
// YesNoDefaultNo: Yes and No with No the default button (Enter answers No).
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, YesNoDefaultNo };
enum class MessageResult { Ok, Cancel, Yes, No, Retry };

class Prompter {
  public:
    virtual ~Prompter() = default;
    // Shows a modal message and returns the button the user chose.
    virtual MessageResult ShowMessage(const std::string& text, const std::string& title,
                                      MessageIcon icon,
                                      MessageButtons buttons = MessageButtons::Ok) = 0;
    // Shows a short message with `details` behind it: a list that may be longer than a
    // screen holds, shown scrolled, the buttons always in view. Without a face of its own,
    // the message and the details as one message.
    virtual MessageResult ShowDetailedMessage(const std::string& text, const std::string& details,
                                              const std::string& title, MessageIcon icon,
                                              MessageButtons buttons = MessageButtons::Ok) {
        return ShowMessage(text + "\n\n" + details, title, icon, buttons);
    }
    // The short warning sound of a refused key.
    virtual void Beep() = 0;
};

// The answer that leaves things as they are: Ok for a lone OK button, else Cancel or No.
MessageResult CautiousAnswer(MessageButtons buttons);

// Used where no prompter was installed: writes the message to stderr and gives the
// cautious answer, so a program without a display never waits for a click.
class ConsolePrompter : public Prompter {
  public:
    MessageResult ShowMessage(const std::string& text, const std::string& title, MessageIcon icon,
                              MessageButtons buttons) override;
    void Beep() override {}
};

// Keeps every message and beep; answers from a script, else cautiously.
class RecordingPrompter : public Prompter {
  public:
    struct Message {
        std::string text;
        std::string title;
        MessageIcon icon;
        MessageButtons buttons;
        std::string details;  // what ShowDetailedMessage put behind the text
    };

    MessageResult ShowMessage(const std::string& text, const std::string& title, MessageIcon icon,
                              MessageButtons buttons) override;
    MessageResult ShowDetailedMessage(const std::string& text, const std::string& details,
                                      const std::string& title, MessageIcon icon,
                                      MessageButtons buttons) override;
    void Beep() override { ++beeps; }

    std::vector<Message> messages;
    int beeps = 0;
    std::deque<MessageResult> answers;  // taken from the front, one per message
};

// The prompter of controls that were given none (a ConsolePrompter until a program sets
// its own). Thread-safe.
std::shared_ptr<Prompter> DefaultPrompter();
void SetDefaultPrompter(std::shared_ptr<Prompter> prompter);

}  // namespace corvalin::controls
