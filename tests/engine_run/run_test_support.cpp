/*
 * Gives the engine run tests a private world: a temporary data folder, a clock they control, a
 * generated company file, a mirror database and the test plug-in. RunEnv points process-wide
 * settings at its own folder and puts them back at its end, so it has to outlive the engine
 * objects that use them. Company file and mirror are made on first use and then kept. The log and
 * status helpers read the files afresh at each call, which lets a test poll them while a run is
 * under way.
 */
#include "tests/engine_run/run_test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/config/cv_task_statuses.h"
#include "engine/config/engine_state.h"
#include "mirror/engine/library_startup.h"
#include "mirror/engine/qb_tables.h"
#include "mirror/schema/schema_builder.h"
#include "mirror/schema/statement_sink.h"
#include "platform/com/com_error.h"
#include "platform/com/object_registry.h"
#include "platform/company/testing/company_generator.h"
#include "platform/db/connection.h"
#include "platform/db/dao_database.h"
#include "platform/db/recordset.h"
#include "platform/qbxml/qbxml_data.h"
#include "tests/support/database_fixtures.h"
#include "updater/common/writer_registry.h"

namespace corvalin::engine::testing {

namespace fs = std::filesystem;

ClockScope::ClockScope(com::OleDate now) : clock_(std::make_shared<com::ManualClock>(now)) {
    com::SetDefaultClock(clock_);
}

// Auto-advance is switched on before the default is replaced, because others may still hold this
// clock through the shared pointer.
ClockScope::~ClockScope() {
    clock_->SetAutoAdvance(true);
    com::SetDefaultClock(nullptr);
}

// From here on, time moves only by the thread: one `step` for each `tick` of real time. With a
// step of 500 ms, 90 s of engine time take 180 ticks.
ClockDriver::ClockDriver(com::ManualClock& clock, std::chrono::milliseconds step,
                         std::chrono::milliseconds tick)
    : clock_(clock) {
    clock_.SetAutoAdvance(false);
    thread_ = std::thread([this, step, tick] {
        while (!stop_) {
            std::this_thread::sleep_for(tick);
            clock_.Advance(step);
        }
    });
}

// The thread must be joined before auto-advance returns, or it could still add a step of its own;
// it also uses members of this object.
ClockDriver::~ClockDriver() {
    stop_ = true;
    thread_.join();
    clock_.SetAutoAdvance(true);
}

// Registers a null factory over each known writer name, which leaves the names themselves in
// place. Steps without a writer class have no name to clear.
void ClearWriterRegistry() {
    auto& registry = updater::WriterRegistry::Instance();
    for (const auto* steps : {&updater::UpdateOrder(), &updater::ItemUpdateOrder()})
        for (const updater::UpdateStep& step : *steps)
            if (step.writerClass) registry.Register(step.writerClass, nullptr);
    for (const char* name : updater::MasterWriterClasses()) registry.Register(name, nullptr);
    for (const updater::PendingTable& table : updater::PendingTables())
        registry.Register(table.writerClass, nullptr);
}

// Registers the real writers for the life of this object; the destructor clears the names again,
// so later tests do not inherit them.
UpdaterWriters::UpdaterWriters() {
    updater::RegisterUpdaterClasses();
}

UpdaterWriters::~UpdaterWriters() {
    ClearWriterRegistry();
}

// A file that cannot be opened gives an empty list, so a test may ask before the first entry is
// written. Only the first three tabs split a line; further ones stay in the text. Lines with
// fewer, such as the second line of a longer message, are skipped.
std::vector<LogLine> ReadLog(const fs::path& path) {
    std::vector<LogLine> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Binary mode keeps the carriage return of a CRLF ending, which would otherwise spoil
        // comparisons of the text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // "date time<TAB>level<TAB>source<TAB>text"
        std::vector<std::string> fields;
        size_t start = 0;
        for (int i = 0; i < 3; ++i) {
            const size_t tab = line.find('\t', start);
            if (tab == std::string::npos) break;
            fields.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        if (fields.size() < 3) continue;
        // Read as 64 bits and then narrowed, so an error number gives the same level whether
        // written signed or unsigned: 2147745792 becomes -2147221504.
        lines.push_back({int32_t(std::stoll(fields[1])), fields[2], line.substr(start)});
    }
    return lines;
}

std::vector<std::string> LogTexts(const fs::path& path, const std::string& source) {
    std::vector<std::string> texts;
    for (const LogLine& line : ReadLog(path)) {
        if (line.source == source) texts.push_back(line.text);
    }
    return texts;
}

// Compares whole texts, not parts of them.
bool Contains(const std::vector<std::string>& texts, const std::string& text) {
    for (const auto& t : texts) {
        if (t == text) return true;
    }
    return false;
}

RunEnv::RunEnv() {
    fs::create_directories(dir_.path() / "lib");
    fs::create_directories(PluginFolder());
    // The data, and the runs' locks with it, of this test only, whatever runs beside it.
    ::setenv("CORVALIN_COMMON_DATA", CommonData().c_str(), 1);
    SetEngineLibraryFolder(dir_.path() / "lib");
    ResetEngineState();
    // The registry is shared by the whole process, so its folder is remembered for the destructor.
    savedPluginFolder_ = com::ObjectRegistry::Instance().PluginFolder();
    com::ObjectRegistry::Instance().SetPluginFolder(PluginFolder());
}

// Undoes the constructor in reverse. The temporary folder is a member and goes only after this
// body, so its paths still exist during the reset.
RunEnv::~RunEnv() {
    com::ObjectRegistry::Instance().SetPluginFolder(savedPluginFolder_);
    ResetEngineState();
    SetEngineLibraryFolder({});
    ::unsetenv("CORVALIN_COMMON_DATA");
}

fs::path RunEnv::CommonData() const {
    return dir_.path() / "common";
}
fs::path RunEnv::DataFolder() const {
    return CommonData() / "Dravenhollow" / "Corvalin";
}
fs::path RunEnv::LogPath() const {
    return DataFolder() / "Logs" / "Corvalin.Log";
}
fs::path RunEnv::StatusPath() const {
    return DataFolder() / "CVStatus.xml";
}
fs::path RunEnv::PluginFolder() const {
    return dir_.path() / "plugins";
}

// Size and edition count only in the first call; later ones return the same file. Mirror() builds
// its tables for the edition noted here, so a Canadian company has to be asked for before the
// mirror.
const std::string& RunEnv::Company(int64_t size, bool canadian) {
    if (company_.empty()) {
        company_ = (dir_.path() / "company.qbc").string();
        canadian_ = canadian;
        company::GeneratorOptions options;
        options.size = size;
        if (canadian) options.edition = qbxml::Edition::Canada;
        company::GenerateCompany(company_, options);
    }
    return company_;
}

// Creates the database only if the file is not there yet, then builds the server tables of the
// edition in it through the connection.
void MakeMirror(const fs::path& path, bool canadian) {
    if (!fs::exists(path)) db::dao::CreateDatabase(path)->Close();
    auto connection = std::make_shared<db::Connection>();
    connection->Open(path.string());
    mirror::ConnectionSink sink(connection);
    mirror::SchemaBuilder builder(sink, {db::Dialect::SQLite, ""});
    mirror::QBTables catalogue;
    mirror::BuildCatalogue(catalogue);
    builder.BuildServerTables(canadian ? qbxml::Edition::Canada : qbxml::Edition::US, catalogue);
    connection->Close();
}

// The table name goes into the statement as it stands, so it must be a valid name in the mirror.
long RowsOf(const std::string& mirrorPath, const std::string& table) {
    auto connection = std::make_shared<db::Connection>();
    connection->Open(mirrorPath);
    auto rs = connection->OpenRecordset("SELECT COUNT(*) FROM " + table);
    const long n = rs->Fields(0L).Value().ToLong();
    connection->Close();
    return n;
}

const std::string& RunEnv::Mirror() {
    if (mirror_.empty()) {
        mirror_ = corvalin::testing::NewDesktopDatabase(dir_, "mirror.mdb").string();
        MakeMirror(mirror_, canadian_);
    }
    return mirror_;
}

long RunEnv::MirrorRows(const std::string& table) {
    return RowsOf(Mirror(), table);
}

// Loads the status file anew each time, so polling sees what a worker has saved since. A task
// without an entry gives a default status; the result is a copy because the list ends with this
// call.
CVTaskStatus RunEnv::Status(const std::string& task) {
    CVTaskStatuses statuses(StatusPath());
    statuses.Load();
    auto entry = statuses.Item(task);
    return entry ? *entry : CVTaskStatus();
}

// Asking for env.Mirror() creates the mirror if need be. Tasks refer to the database by the name
// "Mirror"; the configuration is not saved here, so the caller adds its tasks and saves.
std::unique_ptr<CVConfig> NewConfig(RunEnv& env) {
    auto config = std::make_unique<CVConfig>();
    auto database = config->Databases()->Add("Mirror");
    database->SetDBTypeNumber(cvDBTypeAccess);
    database->SetDBName(env.Mirror());
    return config;
}

// Needs the plug-in folder that the RunEnv constructor creates. The library is copied under the
// name that the Library line gives, and each ProgID must be one that the plug-in registers.
void InstallTestExtension(RunEnv& env) {
    fs::copy_file(ENGINE_RUN_TEST_EXTENSION, env.PluginFolder() / "libtestext.so",
                  fs::copy_options::overwrite_existing);
    std::ofstream(env.PluginFolder() / "testext.plugin")
        << "Library=libtestext.so\nProgID=TestExt.Run\nProgID=TestExt.Throws\n"
           "ProgID=TestExt.Other\nProgID=TestExt.Wait\n";
}

}  // namespace corvalin::engine::testing
