/*
 * Shows the three built-in panes: the scheduler service with a run's progress, the chosen task,
 * and the chosen company file. Each widget works on a pane presenter taken from the main one and
 * sets its Changed callback; Refresh then copies the presenter's ready-made texts and flags into
 * the labels and buttons and decides nothing itself. Clicks and timers go the other way and call
 * the presenter, whose changes come back through Changed. The scheduler pane also limits how often
 * it redraws and gives its presenter the means to launch the runner.
 */
#include "config_app/shell/widgets/panes.h"

#include <QApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "config_app/shell/program_support.h"
#include "config_app/shell/widgets/icons.h"

namespace corvalin::config_app {
namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// A value of any length (a task's name, a path) never widens the window: a long one is
// shortened, whole in its tool tip.
controls::ElidedLabel* ValueLabel(QWidget* parent) {
    auto* label = new controls::ElidedLabel(parent);
    // Lets the user mark and copy a value, such as a path.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QPushButton* ServiceButton(const QString& caption, const QIcon& icon, QWidget* parent) {
    auto* button = new QPushButton(icon, caption, parent);
    button->setIconSize(QSize(16, 16));
    return button;
}

}  // namespace

// The runner's path is a default that SetRunnerCommand can replace.
SchedulerPaneWidget::SchedulerPaneWidget(MainPresenter& main, QWidget* parent)
    : QWidget(parent), main_(main), pane_(main.Scheduler()), runnerProgram_(RunnerProgramPath()) {
    auto* layout = new QVBoxLayout(this);

    auto* banner = new QLabel(this);
    banner->setText(
        QStringLiteral("<h2>Corvalin</h2>Version %1").arg(QStringLiteral(CORVALIN_CONFIG_VERSION)));
    layout->addWidget(banner);

    auto* service = new QGroupBox(tr("Service Status"), this);
    auto* serviceLayout = new QVBoxLayout(service);
    state_ = new QLabel(service);
    QFont bold = state_->font();
    bold.setBold(true);
    state_->setFont(bold);
    serviceLayout->addWidget(state_);
    auto* buttons = new QHBoxLayout();
    start_ = ServiceButton(
        tr("&Start"),
        QIcon::fromTheme("media-playback-start", style()->standardIcon(QStyle::SP_MediaPlay)),
        service);
    stop_ = ServiceButton(
        tr("S&top"),
        QIcon::fromTheme("media-playback-stop", style()->standardIcon(QStyle::SP_MediaStop)),
        service);
    pause_ = ServiceButton(
        tr("&Pause"),
        QIcon::fromTheme("media-playback-pause", style()->standardIcon(QStyle::SP_MediaPause)),
        service);
    resume_ = ServiceButton(
        tr("&Resume"),
        QIcon::fromTheme("media-seek-forward", style()->standardIcon(QStyle::SP_MediaSeekForward)),
        service);
    for (QPushButton* b : {start_, stop_, pause_, resume_}) buttons->addWidget(b);
    buttons->addStretch();
    serviceLayout->addLayout(buttons);
    layout->addWidget(service);

    progress_ = new QGroupBox(tr("Task Status"), this);
    auto* form = new QFormLayout(progress_);
    task_ = ValueLabel(progress_);
    table_ = ValueLabel(progress_);
    record_ = ValueLabel(progress_);
    status_ = ValueLabel(progress_);
    form->addRow(tr("Task:"), task_);
    form->addRow(tr("Table:"), table_);
    form->addRow(tr("Record:"), record_);
    form->addRow(tr("Status"), status_);
    cancel_ = new QPushButton(tr("&Cancel"), progress_);
    auto* cancelRow = new QHBoxLayout();
    cancelRow->addWidget(cancel_);
    cancelRow->addStretch();
    form->addRow(QString(), cancelRow);
    layout->addWidget(progress_);
    layout->addStretch();

    // Program and arguments are read when the launcher is called, not now, so a later
    // SetRunnerCommand counts for the next start.
    pane_.SetLauncher([this](std::string& error) {
        return LaunchDetached(runnerProgram_, runnerArguments_, error);
    });
    // A run's progress changes the presenter with every record, and the run waits for each
    // change to be taken (its answer carries the cancel): the pane is drawn at most every
    // redraw interval, the last change always shown, so drawing never paces the run.
    pane_.Changed = [this] { RefreshSoon(); };

    connect(start_, &QPushButton::clicked, this, [this] {
        main_.Guard([this] {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            pane_.Start();
            // The runner waits a moment before its scheduler starts: look again later.
            QTimer::singleShot(SchedulerPanePresenter::kStartWait, this, [this] {
                QApplication::restoreOverrideCursor();
                // This needs a guard of its own: the one around the click has already returned
                // when the timer fires.
                main_.Guard([this] { pane_.SetState(); });
            });
        });
    });
    connect(stop_, &QPushButton::clicked, this, [this] { main_.Guard([this] { pane_.Stop(); }); });
    connect(pause_, &QPushButton::clicked, this,
            [this] { main_.Guard([this] { pane_.Pause(); }); });
    connect(resume_, &QPushButton::clicked, this,
            [this] { main_.Guard([this] { pane_.Resume(); }); });
    connect(cancel_, &QPushButton::clicked, this, [this] { pane_.Cancel(); });

    poll_.setInterval(SchedulerPanePresenter::kPollInterval);
    connect(&poll_, &QTimer::timeout, this, [this] {
        try {
            // Exceptions are stopped inside the handler because they must not pass through Qt's
            // event loop.
            pane_.SetState();
        } catch (const std::exception&) {
            // A failed poll is tried again at the next one.
        }
    });
    poll_.start();
    // Drawn once directly, so the pane has its texts and button states before the first poll or
    // change.
    Refresh();
}

void SchedulerPaneWidget::SetRunnerCommand(std::string program,
                                           std::vector<std::string> arguments) {
    // Takes effect at the next launch; a runner already started is not touched.
    runnerProgram_ = std::move(program);
    runnerArguments_ = std::move(arguments);
}

// A change is drawn at once if the last drawing is at least one interval old, and otherwise by a
// timer set for the rest of the interval. Were the interval 100 ms and the last drawing 30 ms ago,
// the timer would run 70 ms, and further changes until then would share that one drawing.
void SchedulerPaneWidget::RefreshSoon() {
    // Dropping this call loses nothing: the waiting Refresh reads the presenter's fields when it
    // runs and so shows the newest values.
    if (refreshPending_) return;
    const auto since = std::chrono::steady_clock::now() - lastRefresh_;
    if (since >= kRedrawInterval) {
        Refresh();
        return;
    }
    refreshPending_ = true;
    // Rounded up to whole milliseconds, 69.4 to 70, so the timer is not set to less than the
    // remaining time.
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(kRedrawInterval - since), this,
                       [this] {
                           // Cleared before drawing, so a change raised while Refresh runs can ask
                           // for another drawing.
                           refreshPending_ = false;
                           Refresh();
                       });
}

void SchedulerPaneWidget::Refresh() {
    // Noted on every path, including direct calls, so the interval counts from the last real
    // drawing.
    lastRefresh_ = std::chrono::steady_clock::now();
    state_->setText(Q(pane_.StateText));
    start_->setEnabled(pane_.StartEnabled);
    stop_->setEnabled(pane_.StopEnabled);
    pause_->setEnabled(pane_.PauseEnabled);
    resume_->setEnabled(pane_.ResumeEnabled);
    progress_->setEnabled(pane_.ProgressEnabled);
    cancel_->setEnabled(pane_.ProgressEnabled);
    task_->SetFullText(Q(pane_.TaskName));
    table_->SetFullText(Q(pane_.TableText));
    record_->SetFullText(Q(pane_.RecordText));
    status_->SetFullText(Q(pane_.StatusText));
}

TaskPaneWidget::TaskPaneWidget(MainPresenter& main, QWidget* parent)
    : QWidget(parent), main_(main), pane_(main.TaskPane()) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    name_ = ValueLabel(this);
    company_ = ValueLabel(this);
    database_ = ValueLabel(this);
    operation_ = ValueLabel(this);
    schedule_ = ValueLabel(this);
    form->addRow(tr("Name"), name_);
    form->addRow(tr("Company File"), company_);
    form->addRow(tr("Database"), database_);
    form->addRow(tr("Operation"), operation_);
    form->addRow(tr("Scheduling"), schedule_);
    details_ = new QListWidget(this);
    form->addRow(tr("Details"), details_);
    // The stretch gives spare height to the form, where the details list can use it, and not to
    // the status box.
    layout->addLayout(form, 1);

    auto* status = new QGroupBox(tr("Status"), this);
    auto* statusForm = new QFormLayout(status);
    lastRun_ = ValueLabel(status);
    // A plain wrapping label, unlike its neighbours: the result of a run is shown in full over
    // several lines instead of being shortened.
    lastStatus_ = new QLabel(status);
    lastStatus_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lastStatus_->setObjectName(QStringLiteral("lastRunStatus"));
    nextRun_ = ValueLabel(status);
    lastStatus_->setWordWrap(true);
    // A wrapping label otherwise asks for at least the width of its longest word, and a long path
    // in the status would widen the pane.
    lastStatus_->setMinimumWidth(1);
    statusForm->addRow(tr("Last Run Date"), lastRun_);
    statusForm->addRow(tr("Last Run Status"), lastStatus_);
    statusForm->addRow(tr("Next Run"), nextRun_);
    layout->addWidget(status);

    auto* edit = new QPushButton(tr("&Edit"), this);
    auto* row = new QHBoxLayout();
    row->addStretch();
    row->addWidget(edit);
    layout->addLayout(row);
    connect(edit, &QPushButton::clicked, this, [this] { main_.EditShownTask(); });

    // Drawn straight away, without the scheduler pane's delay. The constructor does not fill the
    // labels itself; the main window calls Refresh before it shows the pane.
    pane_.Changed = [this] { Refresh(); };
    timer_.setInterval(TaskPanePresenter::kRefreshInterval);
    connect(&timer_, &QTimer::timeout, this, [this] {
        try {
            // The timer keeps running while no task is chosen, so each tick has to ask first.
            if (pane_.HasTask()) pane_.UpdateStatus();
        } catch (const std::exception&) {
            // Shown again at the next refresh.
        }
    });
    timer_.start();
}

void TaskPaneWidget::Refresh() {
    name_->SetFullText(Q(pane_.NameText));
    company_->SetFullText(Q(pane_.CompanyText));
    database_->SetFullText(Q(pane_.DatabaseText));
    operation_->SetFullText(Q(pane_.OperationText));
    schedule_->SetFullText(Q(pane_.ScheduleLine));
    QStringList lines;
    for (const auto& line : pane_.Details) lines << Q(line);
    // The list is refilled only if a line differs, because clearing it at each timed refresh would
    // lose the user's selection and scroll position. The counts are compared first, so item(i)
    // exists for each index the lambda visits.
    if (details_->count() != lines.size() || [&] {
            for (int i = 0; i < lines.size(); ++i)
                if (details_->item(i)->text() != lines[i]) return true;
            return false;
        }()) {
        details_->clear();
        details_->addItems(lines);
    }
    lastRun_->SetFullText(Q(pane_.LastRunText));
    lastStatus_->setText(Q(pane_.LastStatusText));
    nextRun_->SetFullText(Q(pane_.NextRunText));
}

// There is no timer here: the pane is redrawn when its presenter reports a change or the main
// window is about to show it.
CompanyPaneWidget::CompanyPaneWidget(MainPresenter& main, QWidget* parent)
    : QWidget(parent), pane_(main.CompanyPane()) {
    auto* layout = new QFormLayout(this);
    name_ = ValueLabel(this);
    path_ = ValueLabel(this);
    tasks_ = new QListWidget(this);
    layout->addRow(tr("Company Name"), name_);
    layout->addRow(tr("Path"), path_);
    layout->addRow(tr("Tasks using this company"), tasks_);
    pane_.Changed = [this] { Refresh(); };
}

void CompanyPaneWidget::Refresh() {
    name_->SetFullText(Q(pane_.CompanyName));
    path_->SetFullText(Q(pane_.CompanyPath));
    // Emptied first, since each call adds the whole set of tasks again.
    tasks_->clear();
    for (const auto& task : pane_.Tasks) tasks_->addItem(Q(task));
}

}  // namespace corvalin::config_app
