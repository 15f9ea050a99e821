/*
 * Runs one SQL text repeatedly over a shared connection. A run first asks Prepared for the
 * statement, which is kept between calls and made again once the connection has been reopened or
 * has released it; results leave as a row count, a loaded recordset or plain texts. The two
 * capability questions prepare as well, so they also throw on a closed connection.
 */
#include "platform/db/command.h"

#include <algorithm>

#include "platform/com/com_error.h"
#include "platform/db/db_error.h"
#include "platform/db/statement.h"

namespace corvalin::db {

Command::Command(std::shared_ptr<Connection> connection, std::string commandText)
    : connection_(std::move(connection)), commandText_(std::move(commandText)) {}

Command::~Command() = default;

Statement& Command::Prepared() {
    const std::string source = "Command.Prepare";
    if (!connection_) com::RaiseError(adErr::kConnectionClosed, source, kConnectionClosedText);
    connection_->RequireOpen(source.c_str());
    // Connection::Open raises its generation, so a different number means the statement belongs to
    // an earlier session; valid() catches one released while the connection stayed open, as
    // BeginTrans can do.
    if (!statement_ || !statement_->valid() || generation_ != connection_->generation()) {
        statement_.reset();
        auto s = connection_->NewStatement();
        s->Prepare(connection_->sqlDialect().Rewrite(commandText_), source);
        // Stored only after Prepare succeeds: if it throws, statement_ stays empty and the next
        // call starts afresh.
        statement_ = std::move(s);
        generation_ = connection_->generation();
    }
    return *statement_;
}

long Command::Execute(const std::vector<com::Variant>& params) {
    Statement& s = Prepared();
    connection_->NoteStatement(commandText_);
    long n = s.ExecutePrepared(params, "Command.Execute");
    s.CloseCursor();
    return n;
}

std::shared_ptr<Recordset> Command::OpenRecordset(const std::vector<com::Variant>& params,
                                                  LockTypeEnum lockType) {
    const std::string source = "Command.Execute";
    Statement& s = Prepared();
    s.ExecutePrepared(params, source);
    ResultData data = s.FetchResult(source);
    // Takes the rewritten text that ran, and must come before the rows move into the recordset.
    s.MendCutTexts(data, s.sql(), params, source);
    auto rs = std::make_shared<Recordset>();
    rs->Load(std::move(data), connection_, commandText_, adOpenStatic, lockType);
    return rs;
}

std::vector<std::vector<std::optional<std::string>>> Command::ReadTexts(
    const std::vector<com::Variant>& params) {
    return Prepared().ReadTexts(params, "Command.Execute");
}

bool Command::UsesParameterArrays() {
    return Prepared().SupportsParameterArrays();
}

bool Command::IsDirect() {
    return Prepared().direct();
}

long Command::ExecuteBatch(const std::vector<std::vector<com::Variant>>& rows) {
    const std::string source = "Command.ExecuteBatch";
    if (rows.empty()) return 0;
    Statement& s = Prepared();
    connection_->NoteStatement(commandText_);
    long total = 0;
    if (s.SupportsParameterArrays()) {
        // For example, 2500 rows go out as 1000, 1000 and 500.
        for (size_t from = 0; from < rows.size(); from += kBatchRows) {
            size_t count = std::min(kBatchRows, rows.size() - from);
            total += s.ExecuteArray(rows, from, count, source);
        }
    } else {
        for (const auto& row : rows) {
            long n = s.ExecutePrepared(row, source);
            // The -1 of a statement that returns rows must not lower the total.
            if (n > 0) total += n;
        }
    }
    s.CloseCursor();
    return total;
}

}  // namespace corvalin::db
