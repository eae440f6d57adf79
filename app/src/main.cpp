// Process entry of the main program.
//
// Start-up order: the start guard, the move of data left by earlier product names and the permanent panic hook
// come first; then at most one developer tool chosen by a command-line flag; only when no tool decides, the
// settings, the shared state and the application shell.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/dispatch.h"

int main(int argc, char** argv) {
  // (start guard, earlier folders and the panic hook belong here, before the tools)

  const std::vector<std::string> args(argv, argv + argc);
  if (const auto code = app::run_developer_tool(args)) return *code;

  // No tool asked for: the application starts here (settings, shared state, shell).
  std::printf("Tesmir %s\n", QV_VERSION);
  return 0;
}
