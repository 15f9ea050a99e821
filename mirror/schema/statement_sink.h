#pragma once
// Where the schema builder sends its statements: a database connection, or in tests a
// recorder that keeps the statement sequence and answers with scripted failures.
#include <memory>
#include <string>

namespace corvalin::db {
class Connection;
}  // namespace corvalin::db

namespace corvalin::mirror {

class StatementSink {
  public:
    virtual ~StatementSink() = default;
    // Runs one statement. Failures are com::ComError with the database layer's numbers
    // (0x80040E14 for a refused statement or an object that exists, 0x80004005 for a lost
    // connection ...), the description being the driver's message.
    virtual void Execute(const std::string& sql) = 0;
};

// Runs the statements on an open connection, which the caller keeps.
class ConnectionSink : public StatementSink {
  public:
    explicit ConnectionSink(std::shared_ptr<db::Connection> connection);
    void Execute(const std::string& sql) override;

  private:
    std::shared_ptr<db::Connection> connection_;
};

}  // namespace corvalin::mirror
