// The update commands: the found update for every window (update_status), and for the main window the stored or
// found version with the automatic-update choice (tesmir_update_status), the download's progress, the stored
// installers forgotten, automatic updates switched (which may start a background download), and the tasks that check,
// install a stored or found update and restart the program (tesmir_update_check, tesmir_update_install,
// install_update).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/command_table.h"
#include "json/value.h"
#include "shared/event_sink.h"

namespace app {

struct UpdatePorts {
  std::filesystem::path data_folder;
  std::shared_ptr<capture::EventSink> events;
  // Starts the program file at `program` again with this process's arguments, calls `started` (the command's
  // answer goes out there, before the exit is asked) and ends this process with 0. A failed start is the error,
  // `started` is not called and this process goes on.
  std::function<base::Status(const std::filesystem::path& program, const std::function<void()>& started)> restart;
};

// The reply of tesmir_update_status: {"auto", "ready", "version"} of the stored or found version ("" for none);
// "service": false is added in a build without the update service, so the page offers no automatic updates there
// (and "auto" is false).
json::Value update_status_json(const std::string& version, bool ready, bool automatic, bool service);

// The restart of the running program: posix_spawn of the file with the arguments of /proc/self/cmdline, then the
// shell's exit(0). A failed spawn leaves the program running and is the error.
base::Status restart_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                             const std::function<void()>& exit_program);
// This process's arguments after the program name.
std::vector<std::string> process_arguments();

void bind_update_commands(Bindings& b, TaskBindings& t, const AppState& state, UpdatePorts ports);

}  // namespace app
