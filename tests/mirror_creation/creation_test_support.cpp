/*
 * Gives the creation tests a set of session fields and a connection that plays a server. The
 * session's factory makes connections numbered from 1, and their opens, statements and closes pass
 * through one function that logs the text, then lets the script refuse it. Factory and connections
 * refer back to the script, so it must outlive them.
 */
#include "tests/mirror_creation/creation_test_support.h"

#include "mirror/engine/library_startup.h"

namespace corvalin::mirror::testing {

SessionFields::SessionFields() {
    BuildCatalogue(catalogue);
}

CreationSession SessionFields::Session(int32_t dbVersion) {
    return CreationSession{dbVersion, databaseType,   databaseSource,
                           overwrite, clusteredIndex, dataExtDetailCreated,
                           catalogue, nullptr,        connect};
}

namespace {

class ScriptedConnection : public CreationConnection {
  public:
    ScriptedConnection(ConnectionScript& script, int number) : script_(script), number_(number) {}

    void Open(const std::string& connectionString) override {
        Do("open " + connectionString);
        open_ = true;
    }
    bool IsOpen() const override { return open_; }
    void Execute(const std::string& sql) override { Do(sql); }
    std::string Provider() const override { return script_.provider; }
    void Close() override {
        Do("close");
        open_ = false;
    }

  private:
    void Do(const std::string& action) {
        // Logged before the hook runs, so a refused action still appears in the log, and a refused
        // open leaves open_ false.
        script_.log.push_back(std::to_string(number_) + ": " + action);
        if (script_.fail) script_.fail(action);
    }

    ConnectionScript& script_;
    int number_;
    bool open_ = false;
};

}  // namespace

ConnectionFactory ConnectionScript::Factory() {
    return [this]() -> std::unique_ptr<CreationConnection> {
        return std::make_unique<ScriptedConnection>(*this, ++connections);
    };
}

std::vector<std::string> ConnectionScript::Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : log) {
        const auto colon = line.find(": ");
        // In "2: Use mirror" the colon is at index 1, so the comparison starts at 3, past the
        // separator.
        if (line.compare(colon + 2, prefix.size(), prefix) == 0) out.push_back(line);
    }
    return out;
}

}  // namespace corvalin::mirror::testing
