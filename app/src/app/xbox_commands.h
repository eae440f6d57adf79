// The main window's Xbox commands over the program's one Xbox state: the status, the chosen console, the stream's
// sound and controllers, sign-out, the sign-in's cancel and its link page (synchronous), the two tasks that wait
// on the network: the account's console list (xbox_consoles) and the device-code sign-in (xbox_sign_in), and the
// task that opens Microsoft's web player window (open_xbox). All main only.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/command_table.h"
#include "xbox/lib/context.h"
#include "xbox/xbox_native/state.h"

namespace app {

// What open_xbox answers when the web player cannot open (phrases of the interface dictionaries).
inline constexpr const char* kNoXboxWebPlayer = "This build has no Xbox web player.";
inline constexpr const char* kXboxPlayerNotOpened = "The Xbox player's window could not be opened.";

// `shell` makes the web player window of open_xbox (none: that command fails), whose web data goes under
// `data_folder` (empty: the program's data folder).
void bind_xbox_commands(Bindings& b, TaskBindings& t, const AppState& state, std::shared_ptr<shell::Shell> shell = {},
                        std::filesystem::path data_folder = {});

// The start-up's Xbox step: the web player window opens when the settings' capture window title is the player's
// own, or when one of the program's arguments (its name included) is exactly "--xbox". Its failure is the line
// "[xbox] {error}" on `err`; the start goes on.
void open_xbox_at_start(shell::Shell& sh, const AppState& state, const std::vector<std::string>& args,
                        const std::filesystem::path& data_folder, std::FILE* err = stderr);

// Fills the run's Xbox state from xbox.json of the data folder (once: a second call changes nothing): events to
// "main", the link page opened with the user's browser, the build's service values unless `ctx` is given.
std::shared_ptr<xbox_native::XboxState> init_xbox(const AppState& state,
                                                  const std::shared_ptr<capture::ShellPort>& shell,
                                                  const std::filesystem::path& data_folder,
                                                  std::shared_ptr<const xbox::Context> ctx = nullptr);

}  // namespace app
