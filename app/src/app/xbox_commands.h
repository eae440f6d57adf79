// The main window's Xbox commands over the program's one Xbox state: the status, the chosen console, the stream's
// sound and controllers, sign-out, the sign-in's cancel and its link page (synchronous), and the two tasks that wait
// on the network: the account's console list (xbox_consoles) and the device-code sign-in (xbox_sign_in). All main
// only.
#pragma once

#include <filesystem>
#include <memory>

#include "app/app_state.h"
#include "app/command_table.h"
#include "lib/context.h"
#include "xbox_native/state.h"

namespace app {

void bind_xbox_commands(Bindings& b, TaskBindings& t, const AppState& state);

// Fills the run's Xbox state from xbox.json of the data folder (once: a second call changes nothing): events to
// "main", the link page opened with the user's browser, the build's service values unless `ctx` is given.
std::shared_ptr<xbox_native::XboxState> init_xbox(const AppState& state,
                                                  const std::shared_ptr<capture::ShellPort>& shell,
                                                  const std::filesystem::path& data_folder,
                                                  std::shared_ptr<const xbox::Context> ctx = nullptr);

}  // namespace app
