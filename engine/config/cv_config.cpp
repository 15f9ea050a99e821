/*
 * Loads the configuration file into the object, its collections and the thread's settings, and
 * writes all of them back. Load reads and parses the file, hands each child of the root to
 * ApplyElement, and ends in LoadSucceeded or LoadFailed, whose loadFailed_ flag decides whether a
 * later Save may write. Save goes the other way: ToFileText builds the text from the same settings
 * and collections, then replaces the file. Entries that a section could not accept are gathered
 * from the collections and reported apart from a failed load, so they do not block Save.
 */
#include "engine/config/cv_config.h"

#include "engine/config/config_text.h"
#include "engine/config/engine_state.h"
#include "engine/config/file_problems.h"
#include "engine/config/stored_secret.h"
#include "platform/accounting/log_writer.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/os/exclusive_file.h"
#include "platform/xml/dom.h"

namespace corvalin::engine {

// The start-up of the thread runs with the first engine object.
CVConfig::CVConfig() {
    EngineState();
}
CVConfig::~CVConfig() = default;

std::shared_ptr<CVQBFiles> CVConfig::QBFiles() {
    // Made at the first request, so a caller does not get null even after SetQBFiles was given a
    // null pointer. A caller that holds the shared pointer keeps its object alive when another one
    // takes its place here. The four getters below work the same way.
    if (!qbFiles_) qbFiles_ = std::make_shared<CVQBFiles>();
    return qbFiles_;
}

std::shared_ptr<CVDatabases> CVConfig::Databases() {
    if (!databases_) databases_ = std::make_shared<CVDatabases>();
    return databases_;
}

std::shared_ptr<CVMailConfig> CVConfig::MailConfig() {
    if (!mailConfig_) mailConfig_ = std::make_shared<CVMailConfig>();
    return mailConfig_;
}

std::shared_ptr<CVTasks> CVConfig::Tasks() {
    if (!tasks_) tasks_ = std::make_shared<CVTasks>();
    return tasks_;
}

std::shared_ptr<CVExtensions> CVConfig::Extensions() {
    if (!extensions_) extensions_ = std::make_shared<CVExtensions>();
    return extensions_;
}

bool CVConfig::TraceRefresh() const {
    return EngineState().settings.TraceRefresh;
}
// The setters of the per-thread options act at once on the calling thread's settings and leave
// Dirty alone, so a caller that wants the change marked as unsaved sets Dirty itself.
void CVConfig::SetTraceRefresh(bool on) {
    EngineState().settings.TraceRefresh = on;
}
bool CVConfig::TraceQRP() const {
    return EngineState().settings.TraceQRP;
}
void CVConfig::SetTraceQRP(bool on) {
    EngineState().settings.TraceQRP = on;
}
bool CVConfig::TraceReports() const {
    return EngineState().settings.TraceReports;
}
void CVConfig::SetTraceReports(bool on) {
    EngineState().settings.TraceReports = on;
}
bool CVConfig::TracePopulate() const {
    return EngineState().settings.TracePopulate;
}
void CVConfig::SetTracePopulate(bool on) {
    EngineState().settings.TracePopulate = on;
}
bool CVConfig::MultiThread() const {
    return EngineState().settings.MultiThread;
}
void CVConfig::SetMultiThread(bool on) {
    EngineState().settings.MultiThread = on;
}
std::string CVConfig::OverrideQBXMLVersion() const {
    return EngineState().settings.OverrideQBXMLVersion;
}
void CVConfig::SetOverrideQBXMLVersion(const std::string& version) {
    EngineState().settings.OverrideQBXMLVersion = version;
}
bool CVConfig::RefreshByDateOnly() const {
    return EngineState().settings.RefreshByDateOnly;
}
void CVConfig::SetRefreshByDateOnly(bool on) {
    EngineState().settings.RefreshByDateOnly = on;
}

std::string CVConfig::ConfigPath() const {
    return EngineState().gConfigPath.string();
}
std::string CVConfig::StatusPath() const {
    return EngineState().gStatusPath.string();
}
std::string CVConfig::LogPath() const {
    return EngineState().gLogPath.string();
}

namespace {

constexpr const char* kSource = "Corvalin:CVConfig";

}  // namespace

// An element with an unknown name matches no branch and is skipped without an error. Values are
// applied as they are met: when a later element throws, the earlier ones stay in force, and of two
// elements naming the same option the later one decides.
void CVConfig::ApplyElement(pugi::xml_node element) {
    EngineThreadSettings& settings = EngineState().settings;
    const std::string name = xml::LocalName(element);
    if (name == "QBFiles") {
        // Without the Clear, a second Load, or a second section of the same name, would add to the
        // entries already there.
        QBFiles()->Clear();
        QBFiles()->FromDOM(element);
    } else if (name == "Databases") {
        Databases()->Clear();
        // Databases and MailConfig take the key file's path because they hold secrets. ToFileText
        // passes the path from the same function, and the two must agree for a saved secret to be
        // readable again.
        Databases()->FromDOM(element, SecretKeyPath());
    } else if (name == "Extensions") {
        Extensions()->Clear();
        Extensions()->FromDOM(element);
    } else if (name == "Tasks") {
        Tasks()->Clear();
        Tasks()->FromDOM(element);
    } else if (name == "MailConfig") {
        MailConfig()->FromDOM(element, SecretKeyPath());
    } else if (name == "TraceRefresh") {
        settings.TraceRefresh = TextToBool(xml::Text(element));
    } else if (name == "TraceUpdate") {
        settings.TraceQRP = TextToBool(xml::Text(element));
    } else if (name == "TraceReports") {
        settings.TraceReports = TextToBool(xml::Text(element));
    } else if (name == "TracePopulate") {
        settings.TracePopulate = TextToBool(xml::Text(element));
    } else if (name == "MultiThread") {
        settings.MultiThread = TextToBool(xml::Text(element));
    } else if (name == "RefreshByDateOnly") {
        settings.RefreshByDateOnly = TextToBool(xml::Text(element));
    } else if (name == "OverrideQBXMLVersion") {
        settings.OverrideQBXMLVersion = xml::Text(element);
    } else if (name == "LogOperationsToDatabase") {
        LogOperationsToDB = TextToBool(xml::Text(element));
    } else if (name == "SetStatusResult") {
        SetStatusResult = TextToBool(xml::Text(element));
    } else if (name == "StartupScreenDisabled") {
        StartupScreenDisabled = TextToBool(xml::Text(element));
    } else if (name == "BlockSize") {
        BlockSize = LeadingInteger16(xml::Text(element));
    }
}

int32_t CVConfig::Load(std::string_view /*dataPath*/) {
    EngineThreadState& state = EngineState();
    state.settings.MultiThread = true;
    // An earlier failure is forgotten before anything is read, so a Load that works makes Save
    // possible again.
    loadError_.clear();
    loadFailed_ = false;
    try {
        std::string bytes;
        try {
            bytes = os::ReadFileExclusive(state.gConfigPath, DataFileLockOptions());
        } catch (const com::ComError& e) {
            // No file: nothing to read and nothing a save could lose.
            if (e.number == com::err::kFileNotFound) return LoadSucceeded();
            // Any other read error goes on to the outer handlers and ends in LoadFailed: the file
            // exists or may exist, and a save could lose its content.
            throw;
        }
        // The start-up makes the file empty: that is the defaults.
        if (text::Trim(bytes).empty()) return LoadSucceeded();
        pugi::xml_document doc;
        xml::ParseOptions options;
        options.keepDeclaration = false;
        options.keepComments = false;
        // A reference to U+0000, which the parser would give as the end of its text (a name
        // read as another name), is kept as written: its entry is left out naming it, as one
        // past Unicode is. In a comment or CDATA it is text, as XML reads it.
        options.keepNulReferences = true;
        // A parse failure comes back as a value. Raising it sends it down the same path as the
        // other failures, with its code as Load's result. No element has been applied yet, so of
        // the settings only MultiThread has changed.
        const xml::ParseError parse = xml::TryLoadXmlBytes(doc, bytes, options);
        if (parse.Failed())
            com::RaiseError(parse.code, kSource,
                            "The file is not well-formed XML: " + parse.Description());
        // The document element is the root, so a declaration or comment before it is no harm.
        for (pugi::xml_node element : xml::ChildElements(doc.document_element()))
            ApplyElement(element);
        ReportLeftOutEntries();
        return LoadSucceeded();
    } catch (const com::ComError& e) {
        // Zero would tell the caller that the load worked, so an error without a number becomes
        // vbObjectError.
        return LoadFailed(e.number != 0 ? e.number : com::vbObjectError,
                          e.description.empty() ? std::string(e.what()) : e.description);
    } catch (const std::exception& e) {
        // Whatever went wrong, what was read is partial and must not be saved over the file.
        return LoadFailed(com::vbObjectError, e.what());
    }
}

std::vector<std::string> CVConfig::LeftOutEntries() {
    std::vector<std::string> problems;
    // The lambda is generic because the four collections have different types; it needs only a
    // LeftOut() whose entries carry a problem text. The list is built afresh at each call, so
    // replacing or clearing a collection changes it.
    const auto add = [&problems](const auto& collection) {
        for (const auto& entry : collection.LeftOut()) problems.push_back(entry.problem);
    };
    add(*QBFiles());
    add(*Databases());
    add(*Extensions());
    add(*Tasks());
    return problems;
}

void CVConfig::ReportLeftOutEntries() {
    EngineThreadState& state = EngineState();
    const std::vector<std::string> problems = LeftOutEntries();
    if (problems.empty()) {
        ClearFileProblem(
            FileProblem::ConfigurationEntries, state.gConfigPath,
            "Configuration: every entry of " + state.gConfigPath.string() + " is read again",
            state.gLogWriter.get());
        return;
    }
    // The problems are joined into one text because the report is made under one kind and one path
    // for the whole file.
    std::string text = "Configuration: " + state.gConfigPath.string() + ":";
    for (const std::string& problem : problems) text += " " + problem;
    ReportFileProblem(FileProblem::ConfigurationEntries, state.gConfigPath, com::vbObjectError,
                      text, state.gLogWriter.get());
}

int32_t CVConfig::LoadFailed(int32_t number, std::string description) {
    EngineThreadState& state = EngineState();
    // The flag is set before the report, so Save is refused even if reporting throws. The
    // description has been moved away by then, which is why the message uses loadError_.
    loadFailed_ = true;
    loadError_ = std::move(description);
    // Every thread of the runner loads the file: the problem is said once, until a load works.
    ReportFileProblem(
        FileProblem::ConfigurationRead, state.gConfigPath, number,
        "Configuration: " + state.gConfigPath.string() + " did not load completely: " + loadError_,
        state.gLogWriter.get());
    return number;
}

int32_t CVConfig::LoadSucceeded() {
    EngineThreadState& state = EngineState();
    // Load has already reset the flag and the error text; what remains is to withdraw a problem
    // reported by an earlier load.
    ClearFileProblem(FileProblem::ConfigurationRead, state.gConfigPath,
                     "Configuration: " + state.gConfigPath.string() + " loaded",
                     state.gLogWriter.get());
    return 0;
}

std::string CVConfig::ToFileText() {
    const EngineThreadSettings& settings = EngineState().settings;
    const std::filesystem::path keyFile = SecretKeyPath();
    cvXMLBldr b;
    // Each element name must be one that ApplyElement compares with, or the value is written and
    // then skipped at the next Load; TraceQRP, for one, travels as TraceUpdate. Each section is
    // ended before the next one opens, and CorvalinConfig, opened first, is ended last.
    b.OpenAggregate("CorvalinConfig", "Version", Version());
    b.CreateElement("TraceRefresh", BoolText(settings.TraceRefresh));
    b.CreateElement("TraceUpdate", BoolText(settings.TraceQRP));
    b.CreateElement("TraceReports", BoolText(settings.TraceReports));
    b.CreateElement("TracePopulate", BoolText(settings.TracePopulate));
    b.CreateElement("MultiThread", BoolText(settings.MultiThread));
    b.CreateElement("BlockSize", std::to_string(BlockSize));
    b.CreateElement("OverrideQBXMLVersion", settings.OverrideQBXMLVersion);
    b.CreateElement("LogOperationsToDatabase", BoolText(LogOperationsToDB));
    b.CreateElement("SetStatusResult", BoolText(SetStatusResult));
    b.CreateElement("StartupScreenDisabled", BoolText(StartupScreenDisabled));
    b.CreateElement("RefreshByDateOnly", BoolText(settings.RefreshByDateOnly));
    b.OpenAggregateOnly("QBFiles");
    QBFiles()->ToXML(b);
    b.EndAggregate("QBFiles");
    b.OpenAggregateOnly("Databases");
    Databases()->ToXML(b, keyFile);
    b.EndAggregate("Databases");
    b.OpenAggregateOnly("Extensions");
    Extensions()->ToXML(b);
    b.EndAggregate("Extensions");
    b.OpenAggregateOnly("Tasks");
    Tasks()->ToXML(b);
    b.EndAggregate("Tasks");
    b.OpenAggregateOnly("MailConfig");
    MailConfig()->ToXML(b, keyFile);
    b.EndAggregate("MailConfig");
    b.EndAggregate("CorvalinConfig");
    return b.GetXML() + "\r\n";
}

int32_t CVConfig::Save() {
    // The flag is false until a Load fails, so an object that was never loaded may save, and then
    // replaces the file with what it holds now.
    if (loadFailed_) {
        com::RaiseError(com::vbObjectError, kSource,
                        "The configuration file did not load completely (" + loadError_ +
                            "), so it is not written over; repair it and load it again");
    }
    const std::string text = ToFileText();
    os::WriteFileExclusive(EngineState().gConfigPath, text, DataFileLockOptions());
    // Reached only when the write has returned, so an exception leaves Dirty as it was.
    Dirty = false;
    return 0;
}

}  // namespace corvalin::engine
