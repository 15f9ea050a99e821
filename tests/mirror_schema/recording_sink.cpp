/*
 * Stands in for a database by keeping the statements it is given, so tests can search them by
 * prefix. It can also fail on request, through rules added beforehand, and, when tracking is on,
 * refuse to create the same object twice. Execute records first, so a statement that then throws
 * is still listed.
 */
#include "tests/mirror_schema/recording_sink.h"

#include <cctype>
#include <regex>

#include "platform/com/com_error.h"

namespace corvalin::mirror::testing {

void RecordingSink::FailWhen(std::string prefix, int32_t number, std::string description,
                             int times) {
    rules_.push_back({std::move(prefix), number, std::move(description), times});
}

void RecordingSink::Execute(const std::string& sql) {
    statements_.push_back(sql);
    for (Rule& rule : rules_) {
        // A count of 0 means the rule is used up; a negative count is never lowered, so that rule
        // keeps firing. The earliest live rule that matches wins.
        if (rule.times == 0 || sql.rfind(rule.prefix, 0) != 0) continue;
        if (rule.times > 0) --rule.times;
        throw com::ComError(rule.number, "Microsoft OLE DB Provider", rule.description);
    }
    if (!track_) return;
    static const std::regex object(R"(^CREATE (?:TABLE|(?:CLUSTERED )?INDEX) ("[^"]*"|\S+))",
                                   std::regex::icase);
    std::smatch m;
    if (std::regex_search(sql, m, object)) {
        std::string name = m[1];
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Tables and indexes share one set of lower-cased names, so Foo and foo collide.
        if (!objects_.insert(name).second) {
            throw com::ComError(int32_t(0x80040E14), "Microsoft OLE DB Provider",
                                "There is already an object named '" + name + "' in the database.");
        }
    }
}

std::string RecordingSink::Joined() const {
    std::string out;
    for (const std::string& s : statements_) out += s + "\n";
    return out;
}

std::string RecordingSink::First(const std::string& prefix) const {
    for (const std::string& s : statements_) {
        if (s.rfind(prefix, 0) == 0) return s;
    }
    return {};
}

int RecordingSink::Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& s : statements_) {
        if (s.rfind(prefix, 0) == 0) ++n;
    }
    return n;
}

}  // namespace corvalin::mirror::testing
