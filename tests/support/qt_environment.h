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

#include <gtest/gtest.h>
#include <QApplication>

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

}  // namespace corvalin::testing
