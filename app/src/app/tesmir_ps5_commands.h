// The main window's commands of the PS5 box: the PSN account found through the maker's site (tesmir_ps5_account),
// the LAN search and pairing for the client program (tesmir_ps5_find, tesmir_ps5_pair), the two starts of play, in
// the program's own stream (tesmir_ps5_start) or in the client program installed when missing (tesmir_rovend_start,
// tesmir_rovend_get), the console maker's own window as the source (tesmir_use_sony), the choice between the two
// (tesmir_ps5_app), the stream quality (tesmir_ps5_quality), the box's status (tesmir_ps5_status) and unlinking
// (tesmir_ps5_forget). All main only.
//
//   app::TesmirPs5Ports ports = app::program_tesmir_ps5_ports(state, events);
//   app::bind_tesmir_ps5_commands(b, t, state, std::move(ports));
//
// Lock order: the PS5 state's locks are taken and released before the settings lock, except in tesmir_ps5_status,
// which reads the PS5 status view under the settings lock (settings first, then the PS5 state's own).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "account/requests.h"
#include "app/app_state.h"
#include "app/command_table.h"
#include "app_records/prefs.h"
#include "base/result.h"
#include "config/types.h"
#include "json/value.h"
#include "ps5/ps5_native/state.h"
#include "webview/shell_port.h"

namespace app {

// What the commands reach outside the application's state; program_tesmir_ps5_ports gives the program's, tests
// their own.
struct TesmirPs5Ports {
  // "config", "tesmir-source", "tesmir-play" and "tesmir-rovend" go out here (none: not sent).
  std::shared_ptr<capture::ShellPort> events;
  std::filesystem::path data_folder;  // com.tesmir.pc: the client, tesmir-prefs.json, tesmir-ps5.json
  std::filesystem::path config_path;  // config.json
  // The client program's file in the data folder (it may not exist).
  std::function<std::filesystem::path(const std::filesystem::path& data)> client_exe;
  // Downloads and installs the client; whole percentages go to `progress`. The error is a message for the user.
  std::function<base::Status(const std::filesystem::path& data, const std::function<void(unsigned)>& progress)>
      install;
  // Starts a stream in the client: the console's address, or a message for the user.
  std::function<base::Result<std::string>(const std::filesystem::path& data, std::uint32_t height,
                                          std::uint32_t fps, bool fullscreen)>
      start;
  // The pause before a client start that replaces the program's own PS5 stream.
  std::function<void(std::chrono::milliseconds)> sleep;
  // One line of the status log (default: capture::push_log_line).
  std::function<void(std::string_view)> log_line;
};

TesmirPs5Ports program_tesmir_ps5_ports(const AppState& state, std::shared_ptr<capture::ShellPort> events);

void bind_tesmir_ps5_commands(Bindings& b, TaskBindings& t, const AppState& state, TesmirPs5Ports ports);

// The reply of tesmir_ps5_status: the paired console, the PSN account, the stream's quality, the app chosen and the
// last link error's text.
json::Value client_status(const ps5::Ps5Settings& ps, const tesmir::Prefs& prefs, const config::Config& c,
                          const ps5::Status& view);

// tesmir_ps5_account's blocking step: the online id trimmed, then looked up on the maker's site.
base::Result<tesmir::PsnAccount> tesmir_ps5_account_step(const tesmir::AccountContext& ctx, const std::string& token,
                                                         const std::string& online_id);

// tesmir_rovend_start's installation: each percentage that differs from the one before goes to every window as
// "tesmir-rovend"; the first always does (the last value starts at 101, which no report has). Failed sends are
// ignored.
base::Status rovend_install_step(const std::filesystem::path& data, const TesmirPs5Ports& ports);

// tesmir_rovend_start's start: 2 s first when `after_ps5` (the program's own stream was the source and must stop),
// then the client's start.
base::Result<std::string> rovend_start_step(const std::filesystem::path& data, std::uint32_t height,
                                            std::uint32_t fps, bool after_ps5, bool fullscreen,
                                            const TesmirPs5Ports& ports);

// Whether a source text names the program's own PS5 stream: at least the 4 bytes "ps5:".
bool is_ps5_source(std::string_view window_title);

}  // namespace app
