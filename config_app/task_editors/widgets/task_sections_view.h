#pragma once
// The Qt controls of the task sections (targets, operation with tables or report, schedule),
// shared by the wizard's pages and the editor's form. The view only maps widgets to a
// TaskSections: each user action calls the model, then Refresh() shows the model again.
#include <QObject>

#include <functional>

#include "config_app/task_editors/task_sections.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimeEdit;
class QWidget;

namespace corvalin::config_app {

class TaskSectionsView : public QObject {
    Q_OBJECT
  public:
    // `sections` gives the model each time (the wizard may start over with a new one).
    TaskSectionsView(std::function<TaskSections&()> sections, bool editor, QObject* parent);

    // Built on first call; owned by whoever the caller places them in.
    QWidget* TargetsWidget();
    QWidget* OperationWidget();
    QWidget* ScheduleWidget();

    // Shows the model's state in every control built so far.
    void Refresh();

    QComboBox* OperationList() const { return operation_; }
    QLineEdit* ReportTableBox() const { return reportTable_; }

    // Reads the text boxes and fields into the model (before a step reads the model).
    void Commit();

  private:
    TaskSections& Model() { return sections_(); }

    std::function<TaskSections&()> sections_;
    bool editor_;
    bool refreshing_ = false;

    QWidget* targets_ = nullptr;
    QComboBox* company_ = nullptr;
    QComboBox* database_ = nullptr;

    QWidget* operationPage_ = nullptr;
    QComboBox* operation_ = nullptr;
    QGroupBox* tablesFrame_ = nullptr;
    QRadioButton* allTables_ = nullptr;
    QRadioButton* selectedTables_ = nullptr;
    QListWidget* tables_ = nullptr;
    QPushButton* filters_ = nullptr;
    QGroupBox* reportsFrame_ = nullptr;
    QLabel* reportLabel_ = nullptr;
    QLineEdit* reportTable_ = nullptr;

    QWidget* schedule_ = nullptr;
    QRadioButton* scheduled_ = nullptr;
    QRadioButton* notScheduled_ = nullptr;
    QComboBox* unit_ = nullptr;
    QSpinBox* interval_ = nullptr;
    QTimeEdit* startTime_ = nullptr;
};

// Places a dialog 1600 twips (10/9 inch) right of and below its owner's top-left corner.
void PlaceOverOwner(QWidget* dialog, QWidget* owner);

// Conversions between the model's times of day and Qt's.
QTime ToQTime(com::OleDate time);
com::OleDate FromQTime(const QTime& time);

}  // namespace corvalin::config_app
