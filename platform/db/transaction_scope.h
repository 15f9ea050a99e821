#pragma once
// One atomic piece of work on a connection: its own transaction when the connection holds
// none, else a savepoint of the open one, so the work can join a caller's transaction (an
// open batch, a refresh's changes) and still be undone alone. The savepoint statements come
// from the connection's dialect.
//
//   db::TransactionScope scope(connection, "cv_write");
//   ... statements ...
//   scope.Commit();          // not reached: the destructor rolls the work back
#include <string>

#include "platform/db/connection.h"

namespace corvalin::db {

class TransactionScope {
  public:
    // Begins the transaction or sets the savepoint `savepoint`; failures propagate.
    TransactionScope(Connection& connection, std::string savepoint);
    ~TransactionScope();
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;

    // Commits the own transaction, or releases the savepoint where the dialect has a release.
    // A failure is raised, and the work is then undone when the scope ends.
    void Commit();
    // Undoes the work; never throws (the failure that led here is the one to report).
    void Rollback() noexcept;

  private:
    Connection& connection_;
    const SqlDialect& dialect_;
    std::string savepoint_;
    bool own_ = false;
    bool done_ = false;
};

}  // namespace corvalin::db
