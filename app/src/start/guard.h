// The start guard: the first step of the process main. It tells a report run from an ordinary start, installs the
// crash catchers, keeps the start record with its safe-mode fallback and checks the web runtime.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "start/report.h"
#include "start/state.h"

namespace app {

struct GuardOptions {
  // The web runtime's version, or why it is missing.
  std::function<base::Result<std::string>()> runtime_probe;
  MessageBox box = message_box;
  // Opens the web runtime's download page (the installer on the mirror site).
  std::function<void()> open_download;
  Clock clock;  // the system clock when empty
};
GuardOptions default_guard_options();

// Runs the guard for `args` (position 0 the program). Gives the exit code when the process must end now (a report
// run: 0; the web runtime missing: 3); none when the start goes on.
std::optional<int> start_guard(const std::filesystem::path& data_dir, const std::vector<std::string>& args,
                               const GuardOptions& options = default_guard_options());

// The question shown when the web runtime is missing.
std::string runtime_missing_text();

// Starts the 90 s watchdog of a start whose main page never asks for the settings (`wait` for tests).
void spawn_start_watchdog(std::chrono::milliseconds wait = std::chrono::seconds(90));

}  // namespace app
