#pragma once
// The Qt face of the database pane: the database's name, type, connection and tasks, a
// "Status" tab with the table rows and a "Clear History" button, an "Error Table" tab with
// the error rows, "Clear Errors" and "View Error", "Browse DB", and the overlay shown over a
// database that cannot be shown.
#include <QWidget>

#include "config_app/database_editors/database_pane.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace corvalin::config_app {

class DatabasePaneWidget : public QWidget {
    Q_OBJECT
  public:
    DatabasePaneWidget(DatabasePane& pane, QWidget* parent = nullptr);

    // Shows the configured database of that name.
    void SetDB(const std::string& name);
    void Refresh();

    QTabWidget* Tabs() const { return tabs_; }
    QTableWidget* StatusGrid() const { return status_; }
    QTableWidget* ErrorGrid() const { return errors_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    DatabasePane& pane_;
    QLabel* name_;
    QLabel* type_;
    QLabel* connection_;
    QListWidget* tasks_;
    QTabWidget* tabs_;
    QTableWidget* status_;
    QTableWidget* errors_;
    QPushButton* clearErrors_;
    QPushButton* viewError_;
    QLabel* overlay_;
};

// Makes the context's busy pointer Qt's wait cursor.
void UseQtBusyPointer(DatabaseEditorsContext& context);

}  // namespace corvalin::config_app
