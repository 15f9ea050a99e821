#pragma once
// A statement sink for the schema builder's tests: keeps every statement in order and
// answers with scripted failures, or behaves like a database that refuses to make a table
// or index twice.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "mirror/schema/statement_sink.h"

namespace corvalin::mirror::testing {

class RecordingSink : public StatementSink {
  public:
    // Statements that start with `prefix` fail with that error, `times` times (-1: always).
    void FailWhen(std::string prefix, int32_t number, std::string description = "refused",
                  int times = -1);
    // Remember the tables and indexes made and refuse a second CREATE of either with
    // 0x80040E14, as a database that holds them would.
    void TrackObjects() { track_ = true; }

    void Execute(const std::string& sql) override;

    // Every statement sent, refused ones included.
    const std::vector<std::string>& statements() const { return statements_; }
    // The statements one a line.
    std::string Joined() const;
    // The first statement that starts with `prefix`, or empty.
    std::string First(const std::string& prefix) const;
    // How many statements start with `prefix`.
    int Count(const std::string& prefix) const;
    void Clear() { statements_.clear(); }

  private:
    struct Rule {
        std::string prefix;
        int32_t number;
        std::string description;
        int times;
    };
    std::vector<Rule> rules_;
    std::vector<std::string> statements_;
    std::set<std::string> objects_;
    bool track_ = false;
};

}  // namespace corvalin::mirror::testing
