#pragma once
// The choice of a developer tool from the process's command line. The process main asks here after its start guard,
// the move of earlier data folders and its panic hook, and before it loads anything of the application.

#include <optional>

#include "config/folders.h"
#include "tools/args.h"
#include "tools/print.h"

namespace app {

// Runs the first tool whose flag stands on the line with the arguments it needs, and gives the process's exit code:
// 0 after success, 1 after an error (printed as "error: " and the error on the diagnostics), 2 after a usage line.
// None when no tool applies: the application starts as usual. Environment switches of the tools are read through
// `env`.
std::optional<int> run_developer_tool(const Args& args, const ToolOutput& io = {},
                                      const config::EnvReader& env = config::process_env);

}  // namespace app
