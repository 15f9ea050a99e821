#pragma once
// The Qt faces of the explorer's panes: the scheduler pane (root item), the task pane and
// the company-file pane. Each shows what its presenter holds and forwards the clicks.
#include <chrono>
#include <string>
#include <vector>

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "config_app/shell/main_presenter.h"
#include "controls/input/widgets/view_support.h"

namespace corvalin::config_app {

class SchedulerPaneWidget : public QWidget {
    Q_OBJECT
  public:
    SchedulerPaneWidget(MainPresenter& main, QWidget* parent = nullptr);
    // Shows what the presenter holds.
    void Refresh();
    // The runner program the Start button launches (default: cvrunner beside this program).
    void SetRunnerCommand(std::string program, std::vector<std::string> arguments);

    // The least time between two drawings of the pane while its presenter changes quickly.
    static constexpr std::chrono::milliseconds kRedrawInterval{40};

  private:
    // Refresh now, or once the redraw interval since the last one has passed.
    void RefreshSoon();

    MainPresenter& main_;
    SchedulerPanePresenter& pane_;
    std::chrono::steady_clock::time_point lastRefresh_{};
    bool refreshPending_ = false;
    QLabel* state_;
    QPushButton *start_, *stop_, *pause_, *resume_, *cancel_;
    QGroupBox* progress_;
    controls::ElidedLabel *task_, *table_, *record_, *status_;
    QTimer poll_;
    std::string runnerProgram_;
    std::vector<std::string> runnerArguments_;
};

class TaskPaneWidget : public QWidget {
    Q_OBJECT
  public:
    TaskPaneWidget(MainPresenter& main, QWidget* parent = nullptr);
    void Refresh();

  private:
    MainPresenter& main_;
    TaskPanePresenter& pane_;
    controls::ElidedLabel *name_, *company_, *database_, *operation_, *schedule_, *lastRun_,
        *nextRun_;
    QLabel* lastStatus_;  // wraps; a word longer than the pane is cut, never widens it
    QListWidget* details_;
    QTimer timer_;
};

class CompanyPaneWidget : public QWidget {
    Q_OBJECT
  public:
    CompanyPaneWidget(MainPresenter& main, QWidget* parent = nullptr);
    void Refresh();

  private:
    CompanyPanePresenter& pane_;
    controls::ElidedLabel *name_, *path_;
    QListWidget* tasks_;
};

}  // namespace corvalin::config_app
