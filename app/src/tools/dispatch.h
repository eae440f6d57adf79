#pragma once
// The choice of a developer tool from the process's command line. The process main asks here after its start guard,
// the move of earlier data folders and its panic hook, and before it loads anything of the application.

#include <optional>
#include <string>

#include "config/folders.h"
#include "tools/args.h"
#include "tools/print.h"

// In namespace app: one of the main program's own pieces, which name each other without a prefix.
namespace app {

// Runs the first tool whose flag stands on the line with the arguments it needs, and gives the process's exit code:
// 0 after success, 1 after an error (printed as "error: " and the error on the diagnostics), 2 after a usage line.
// None when no tool applies: the application starts as usual. Environment switches of the tools are read through
// `env`.
// A flag whose values are missing prints its usage line on the diagnostics: at once for the flags that end the run
// there, and, when no tool applies, for one the search passed over (exit 2 instead of the window).
std::optional<int> run_developer_tool(const Args& args, const ToolOutput& io = {},
                                      const config::EnvReader& env = config::process_env);

// Whether the line asks for the program's usage: "--help" or "-h" as an argument (not among the texts of
// "--translate"). The process main prints `program_usage` and ends before anything else runs: no display, no start
// record, no panic hook, no network.
bool help_requested(const Args& args);

// The program's usage: its own options and every developer tool with its arguments.
std::string program_usage();

// Whether the line asks for the program's version: "--version" as an argument (not among the texts of
// "--translate"). The process main prints "quorvel (Tesmir) {version}" and ends as it does for "--help".
bool version_requested(const Args& args);

// On a line that starts the main window (no developer tool's flag stands on it): the one-line complaint about its
// first argument the program does not know, ending in a pointer to "--help". The window start knows "--xbox"
// anywhere, and as the first argument the report runs' "--crashed" and "--start-failed" and the crash test's
// "--test-start-crash". None when every argument is known, and on a tool's line (the tool reads its own).
std::optional<std::string> unknown_argument(const Args& args);

}  // namespace app
