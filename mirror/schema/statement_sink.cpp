/*
 * Passes each statement straight to the shared connection, so its failures reach the schema
 * builder unchanged.
 */
#include "mirror/schema/statement_sink.h"

#include "platform/db/connection.h"

namespace corvalin::mirror {

ConnectionSink::ConnectionSink(std::shared_ptr<db::Connection> connection)
    : connection_(std::move(connection)) {}

void ConnectionSink::Execute(const std::string& sql) {
    connection_->Execute(sql);
}

}  // namespace corvalin::mirror
