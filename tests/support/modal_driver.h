#pragma once
// Drives modal dialogs that a widget test opens through the program's own code (exec(),
// QFileDialog::getOpenFileName, message boxes): each step waits until a modal window of its
// kind is active, then acts on it. Steps run in the order they were added, each once.
//
//   ModalDriver driver;
//   driver.When<QFileDialog>([&](QFileDialog* d) { ModalDriver::ChooseFile(d, path); });
//   button->click();                  // opens the file dialog; the step answers it
//   EXPECT_TRUE(driver.Done());
//
// Header-only, so the Qt-free support library stays free of Qt.
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

namespace corvalin::testing {

class ModalDriver {
  public:
    ModalDriver() { Schedule(); }
    ~ModalDriver() { *alive_ = false; }
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    // Acts on the next active modal window that is a T (and, when given, whose object name
    // or window title is `name`).
    template <typename T>
    void When(std::function<void(T*)> action, std::string name = {}) {
        steps_.push_back([action = std::move(action), name](QWidget* modal) {
            auto* widget = qobject_cast<T*>(modal);
            if (!widget) return false;
            if (!name.empty() && widget->objectName().toStdString() != name &&
                widget->windowTitle().toStdString() != name)
                return false;
            action(widget);
            return true;
        });
    }

    // Chooses `path` in a file dialog and accepts it. QFileDialog::selectFile leaves the name
    // box alone while it has the focus, and an empty name box makes accept() open the folder
    // instead of ending the dialog, so the path is typed into the box itself.
    static void ChooseFile(QFileDialog* dialog, const QString& path) {
        if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
            name->setText(path);
        else
            dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept is protected
    }
    static void ChooseFile(QFileDialog* dialog, const std::string& path) {
        ChooseFile(dialog, QString::fromStdString(path));
    }

    // Every step has run.
    bool Done() const { return steps_.empty(); }

  private:
    // A fresh single-shot timer each time: a repeating timer does not fire again while its
    // own slot runs, and a step's action may open the next dialog's modal loop.
    void Schedule() {
        QTimer::singleShot(20, [this, alive = alive_] {
            if (*alive) Poll();
        });
    }
    void Poll() {
        Schedule();
        QWidget* modal = QApplication::activeModalWidget();
        if (steps_.empty() || !modal) return;
        auto step = std::move(steps_.front());
        steps_.pop_front();
        if (!step(modal)) steps_.push_front(std::move(step));
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::deque<std::function<bool(QWidget*)>> steps_;
};

}  // namespace corvalin::testing
