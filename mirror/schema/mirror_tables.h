#pragma once
// The names of every table a mirror database can hold, taken from the builders themselves:
// what the schema builder makes for each edition and each database kind (main, line-detail and
// nested detail tables, history, the system tables), what the desktop builder makes, and the
// engine's operation log. A name in this set belongs to the mirror: nothing else (a stored
// report, say) may replace or fill it.
//
// Built once per process, on first use, by running the builders over a sink that keeps the
// statements instead of sending them; safe from any thread.
#include <set>
#include <string>
#include <string_view>

namespace corvalin::mirror {

// The operation log's table (one row per table operation while LogOperations is on).
inline constexpr const char* kOperationLogTable = "cv_log";
// The table holding the mirror's identity (one random id, made once), by which the writers'
// recovery journal finds the mirror whatever path or server name reaches it.
inline constexpr const char* kMirrorIdentityTable = "cv_mirror";

// Every mirror table name, in lower case, without quotes or brackets.
const std::set<std::string>& MirrorTableNames();

// Whether `name` (compared without letter case, quotes and brackets ignored) is one of them.
bool IsBuiltMirrorTable(std::string_view name);

}  // namespace corvalin::mirror
