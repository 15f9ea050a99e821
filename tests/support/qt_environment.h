#pragma once
// The one QApplication of a widget test program, made before its first test and removed after
// its last. At namespace scope in the program's test file:
//   const auto* const gQt = ::testing::AddGlobalTestEnvironment(
//       new corvalin::testing::QtEnvironment("controls_input_widget_tests"));
// Header-only, so the Qt-free support library stays free of Qt.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <QApplication>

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

}  // namespace corvalin::testing
