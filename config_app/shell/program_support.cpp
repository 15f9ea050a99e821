/*
 * Sends a usage report in the background, starts another program detached, and checks and rewrites
 * command-line arguments. SendUsageReport reads the endpoint and install source, builds the URL
 * and hands it to one shared thread, which FinishUsageReport joins. LaunchDetached forks twice and
 * learns from the first child's exit code whether the second fork worked. ArgumentFault and
 * ToolkitArguments share one set of valued options, so an option added there is both accepted and
 * split.
 */
#include "config_app/shell/program_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

#include <curl/curl.h>

#include "platform/accounting/install_info.h"
#include "platform/os/ini_file.h"
#include "platform/os/paths.h"

namespace corvalin::config_app {
namespace {

// Reports the whole block as handled, since libcurl ends the transfer with an error on a different
// count. Without a callback it would write the answer to standard output.
size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// Holds the one report thread for sending and finishing. It must be joined before the program
// ends, because destroying a joinable std::thread terminates the process.
std::thread& ReportThread() {
    static std::thread thread;
    return thread;
}

}  // namespace

// A settings file that cannot be read counts as no endpoint: the exception is swallowed, and the
// empty text stops SendUsageReport.
std::string UsageReportEndpoint() {
    try {
        auto value = os::IniFile::Load(accounting::InstallInfo::SettingsPath())
                         .Get("Install", "UsageReportEndpoint");
        if (value) return *value;
    } catch (const std::exception&) {
    }
    return "";
}

std::string UsageReportUrl(const std::string& endpoint, const std::string& installSource) {
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    // Bytes are taken as unsigned so that those from 128 up give a valid index: C3 becomes "%C3"
    // from 12 and 3, and a space becomes "%20".
    for (unsigned char c : installSource) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return endpoint + "?source=" + encoded;
}

void SendUsageReport() {
    std::string endpoint = UsageReportEndpoint();
    if (endpoint.empty()) return;
    std::string source = accounting::InstallInfo().InstallSource();
    if (source.empty()) return;
    std::string url = UsageReportUrl(endpoint, source);
    // An earlier report is joined first, as assigning to a joinable std::thread terminates the
    // process; a second call may therefore wait for the first.
    FinishUsageReport();
    ReportThread() = std::thread([url] {
        CURL* curl = curl_easy_init();
        if (!curl) return;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 3L);
        // Keeps libcurl from using signals for its time-outs, which do not suit a program with
        // several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
    });
}

void FinishUsageReport() {
    if (ReportThread().joinable()) ReportThread().join();
}

bool LaunchDetached(const std::string& program, const std::vector<std::string>& arguments,
                    std::string& error) {
    // Checked before forking because an execv that fails in the grandchild ends it with 127, which
    // this process does not see.
    if (access(program.c_str(), X_OK) != 0) {
        error = "The program " + program + " cannot be started: " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers are taken once args is complete; adding to it later could move the strings and
    // leave them dangling.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Two forks: the program's process belongs to a session of its own and is never a
    // child this program has to wait for.
    pid_t child = fork();
    if (child < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (child == 0) {
        setsid();
        pid_t grandchild = fork();
        // The middle process ends here, and its exit code tells whether the second fork worked.
        // _exit skips the exit handlers and output buffers copied from the parent.
        if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "The program " + program + " could not be started.";
        return false;
    }
    return true;
}

std::string RunnerProgramPath() {
    return (os::ProgramFolder() / "cvrunner").string();
}

bool AsksForUsage(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "-h" || argument == "--help") return true;
    }
    return false;
}

namespace {

// The toolkit's own options followed by a value.
const std::set<std::string>& ValuedToolkitOptions() {
    static const std::set<std::string> valued = {
        "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
        "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
        "style",       "stylesheet",         "name",          "title"};
    return valued;
}

}  // namespace

std::vector<std::string> ToolkitArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> out;
    for (const std::string& argument : arguments) {
        std::string name = argument;
        if (name.rfind("--", 0) == 0)
            name.erase(0, 2);
        else if (name.rfind('-', 0) == 0)
            name.erase(0, 1);
        const size_t equals = name.find('=');
        // The split is at the first "=", so "--title=a=b" becomes "-title" and "a=b". Anything
        // that is not a known valued option passes through unchanged.
        if (argument.rfind('-', 0) == 0 && equals != std::string::npos &&
            ValuedToolkitOptions().contains(name.substr(0, equals))) {
            out.push_back("-" + name.substr(0, equals));
            out.push_back(name.substr(equals + 1));
        } else {
            out.push_back(argument);
        }
    }
    return out;
}

// Walks the arguments and returns the first fault. After a bare valued option the next argument is
// skipped unchecked, so the value in "-platform offscreen" is not taken for a stray argument.
std::string ArgumentFault(const std::vector<std::string>& arguments) {
    // The toolkit's own options, with one dash or two: those followed by a value, and flags.
    const std::set<std::string>& valued = ValuedToolkitOptions();
    static const std::set<std::string> flags = {"reverse", "widgetcount", "nograb",
                                                "dograb",  "sync",        "qmljsdebugger"};
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string name = argument;
        if (name.rfind("--", 0) == 0) {
            name.erase(0, 2);
        } else if (name.rfind('-', 0) == 0) {
            name.erase(0, 1);
        } else {
            return "it takes no argument '" + argument + "'";
        }
        const size_t equals = name.find('=');
        if (equals != std::string::npos) {
            const std::string option = name.substr(0, equals);
            // "qmljsdebugger" is accepted with or without a value; the other flags are faults when
            // written with "=", as in "-sync=1".
            if (valued.contains(option) || option == "qmljsdebugger") continue;
            return "unknown option '" + argument + "'";
        }
        if (flags.contains(name)) continue;
        if (!valued.contains(name)) return "unknown option '" + argument + "'";
        if (i + 1 == arguments.size()) return "the option '" + argument + "' needs a value";
        ++i;
    }
    return {};
}

std::string ProgramUsage() {
    return "Usage: cvconfig [QT-OPTIONS]\n"
           "The Corvalin configuration program: company files, mirror databases, tasks and\n"
           "their schedules, the logs, and the background runner (cvrunner). One window per\n"
           "user: a second start brings the first window to the front.\n"
           "\n"
           "  -h, --help  show this text and exit\n"
           "\n"
           "Qt's own options (such as -platform or -style) are taken as every Qt program\n"
           "takes them.\n";
}

}  // namespace corvalin::config_app
