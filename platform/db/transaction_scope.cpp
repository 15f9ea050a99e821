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
    done_ = true;
    if (own_) {
        connection_.CommitTrans();
        return;
    }
    const std::string release = dialect_.ReleaseSavepointStatement(savepoint_);
    if (!release.empty()) connection_.Execute(release);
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
