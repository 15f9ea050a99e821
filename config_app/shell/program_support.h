#pragma once
// What the program needs of the desktop besides its windows: the usage report and starting
// the runner program.
#include <string>
#include <vector>

namespace corvalin::config_app {

// The usage report's endpoint: the setting "UsageReportEndpoint" of section [Install] of the
// installation settings file; empty (nothing is sent) when not set.
std::string UsageReportEndpoint();
// The endpoint followed by "?source=" and the install source, percent-encoded.
std::string UsageReportUrl(const std::string& endpoint, const std::string& installSource);
// Sends the usage report when an endpoint and an install source are set: one plain GET on a
// thread of its own (time-out a few seconds, the answer discarded). Never waits, never fails.
void SendUsageReport();
// Waits (at most a few seconds) for a report still on its way; called before the program ends.
void FinishUsageReport();

// Starts `program` with `arguments` as a process of its own session, not a child this
// program waits for. False with the reason in `error` when it could not be started.
bool LaunchDetached(const std::string& program, const std::vector<std::string>& arguments,
                    std::string& error);
// The runner program beside this one ("cvrunner" in the program's folder).
std::string RunnerProgramPath();

// Whether the command line asks for the usage ("-h" or "--help" among the arguments): the
// program then prints ProgramUsage on standard output and ends, before it needs a display.
bool AsksForUsage(const std::vector<std::string>& arguments);
// What is wrong with the command line ("unknown option '--bogus'"), empty when every argument
// is one the program or the toolkit takes (Qt's own options, such as "-platform offscreen"
// or "-style=Fusion"). The program then prints the reason and the usage on standard error and
// ends with status 2, before it needs a display.
std::string ArgumentFault(const std::vector<std::string>& arguments);
// The arguments in the form the toolkit reads: a valued option of its own written with "="
// ("-platform=offscreen", "--style=Fusion") becomes the option and its value
// ("-platform", "offscreen"), which is the only form it reads for most of them; the rest stand.
std::vector<std::string> ToolkitArguments(const std::vector<std::string>& arguments);
// The usage text, ending with a line break.
std::string ProgramUsage();

}  // namespace corvalin::config_app
