#pragma once
// The connection control's face: the small "QB" label a form sites (570 by 450 twips); the
// plConnection presenter (Model()) opens the company file through the thread's shared
// connection, and its warnings go through the Prompter.
#include <QLabel>

#include <memory>

#include "controls/accounting/pl_connection.h"
#include "controls/input/prompter.h"

namespace corvalin::controls {

class plConnectionWidget : public QLabel {
    Q_OBJECT
  public:
    explicit plConnectionWidget(QWidget* parent = nullptr);
    ~plConnectionWidget() override;

    plConnection& Model() { return *model_; }
    // The host's main form (a window); anything else is refused with a type mismatch.
    void SetMainForm(QObject* form);
    void SetPrompter(std::shared_ptr<Prompter> prompter) { prompter_ = std::move(prompter); }

  private:
    std::shared_ptr<Prompter> prompter_;
    std::unique_ptr<plConnection> model_;
};

}  // namespace corvalin::controls
