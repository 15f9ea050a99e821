#pragma once
// The one QApplication of a widget test program, made before its first test and removed after
// its last. At namespace scope in the program's test file:
//   const auto* const gQt = ::testing::AddGlobalTestEnvironment(
//       new corvalin::testing::QtEnvironment("controls_input_widget_tests"));
// Header-only, so the Qt-free support library stays free of Qt.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>

#include "platform/com/apartment.h"

namespace corvalin::testing {

class QtEnvironment : public ::testing::Environment {
  public:
    explicit QtEnvironment(std::string programName) : name_(std::move(programName)) {}
    void SetUp() override {
        argv_[0] = name_.data();
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

  private:
    std::string name_;
    // QApplication keeps references to both for its whole life.
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> app_;
};

// Runs the Qt events and the thread's posted calls until `done` holds; false when `timeout`
// passed first.
inline bool WaitForEvents(const std::function<bool()>& done,
                          std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents();
        com::sleepAndPump(std::chrono::milliseconds(20));
    }
    return true;
}

// The texts of at most `longest` characters in the visible lists, trees and tables of
// `window` that their cells do not show whole (the cell is narrower than its text, icon and
// margins ask, or the view is too narrow to show it without scrolling sideways), each as
// "<view>: <text>". Rows scrolled out of sight count: a column is as wide for every row.
inline std::vector<std::string> CutTexts(QWidget& window, int longest = 30) {
    std::vector<std::string> cut;
    for (QAbstractItemView* view : window.findChildren<QAbstractItemView*>()) {
        if (!view->isVisible() || !view->model()) continue;
        const QAbstractItemModel& model = *view->model();
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int row = 0; row < model.rowCount(parent); ++row) {
                for (int column = 0; column < model.columnCount(parent); ++column) {
                    const QModelIndex index = model.index(row, column, parent);
                    const QString text = index.data(Qt::DisplayRole).toString();
                    if (text.isEmpty() || text.size() > longest) continue;
                    const QRect rect = view->visualRect(index);
                    if (rect.isEmpty()) continue;  // a hidden column, a collapsed branch
                    const int needs = view->sizeHintForIndex(index).width();
                    // Narrower than its text, or reaching past the view's right edge.
                    if (rect.width() < needs || rect.left() + needs > view->viewport()->width())
                        cut.push_back(view->objectName().toStdString() + ": " + text.toStdString());
                }
                walk(model.index(row, 0, parent));
            }
        };
        walk(QModelIndex());
    }
    return cut;
}

// The texts of the visible labels below `parent` that their label does not show whole: a
// one-line label narrower than its text, a wrapping one lower than its lines.
inline std::vector<std::string> CutLabels(QWidget& parent) {
    std::vector<std::string> cut;
    for (QLabel* label : parent.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) continue;
        const bool whole = label->wordWrap()
                               ? label->height() >= label->heightForWidth(label->width())
                               : label->width() >= label->sizeHint().width();
        if (!whole) cut.push_back(label->text().toStdString());
    }
    return cut;
}

}  // namespace corvalin::testing
