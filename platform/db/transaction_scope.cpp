#include "platform/db/transaction_scope.h"

#include <utility>

namespace corvalin::db {

TransactionScope::TransactionScope(Connection& connection, std::string savepoint)
    : connection_(connection), dialect_(connection.sqlDialect()), savepoint_(std::move(savepoint)) {
    if (!connection_.InTransaction()) {
        connection_.BeginTrans();
        own_ = true;
    } else {
        connection_.Execute(dialect_.SavepointStatement(savepoint_));
    }
}

TransactionScope::~TransactionScope() {
    if (!done_) Rollback();
}

void TransactionScope::Commit() {
    // A commit that fails (a full disk) leaves the work to the destructor to undo: the
    // connection is never left inside a transaction no one will end.
    if (own_) {
        connection_.CommitTrans();
        done_ = true;
        return;
    }
    const std::string release = dialect_.ReleaseSavepointStatement(savepoint_);
    if (!release.empty()) connection_.Execute(release);
    done_ = true;
}

void TransactionScope::Rollback() noexcept {
    done_ = true;
    try {
        if (own_) {
            connection_.RollbackTrans();
            return;
        }
        connection_.Execute(dialect_.RollbackToSavepointStatement(savepoint_));
        const std::string release = dialect_.ReleaseSavepointStatement(savepoint_);
        if (!release.empty()) connection_.Execute(release);
    } catch (...) {
        // The failure or cancel that led here is what the caller hears of.
    }
}

}  // namespace corvalin::db
