#pragma once
// Message boxes of the input controls as Qt message boxes, modal over the given widget.
#include <QPointer>
#include <QWidget>

#include "controls/input/prompter.h"

namespace corvalin::controls {

class QtPrompter : public Prompter {
  public:
    explicit QtPrompter(QWidget* parent = nullptr) : parent_(parent) {}
    MessageResult ShowMessage(const std::string& text, const std::string& title, MessageIcon icon,
                              MessageButtons buttons) override;
    // A message box whose details sit in its scrolled details area.
    MessageResult ShowDetailedMessage(const std::string& text, const std::string& details,
                                      const std::string& title, MessageIcon icon,
                                      MessageButtons buttons) override;
    void Beep() override;

  private:
    QPointer<QWidget> parent_;
};

}  // namespace corvalin::controls
