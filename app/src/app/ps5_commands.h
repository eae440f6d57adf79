// The main window's PS5 commands over the program's one PS5 state: its status, sound, account id, sign-out, the linked
// console's removal, the login PIN of a running stream and the wake-up (ps5_status, ps5_set_sound, ps5_set_account,
// ps5_sign_out, ps5_forget, ps5_login_pin, ps5_wake), and the two tasks whose work blocks on the network: the LAN
// search (ps5_find) and linking by PIN (ps5_link); the PSN sign-in's address (ps5_login_url), its opening in the
// browser (ps5_browser_sign_in), its window (ps5_sign_in) and the pasted address it ended on (ps5_sign_in_address).
// All main only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/command_table.h"
#include "base/result.h"
#include "ps5/ps5_native/state.h"
#include "webview/shell.h"

namespace app {

// The reply of a PS5 command before the set-up hook installed the PS5 state.
inline constexpr std::string_view kPs5NotReady = "the PS5 state is not ready";

// The body of a synchronous row over the installed PS5 state: f(state, call, args).
template <class F>
Body with_ps5_state(std::shared_ptr<ps5::Ps5Cell> cell, F f) {
  return [cell, f](shell::Call& c, Args& a) {
    auto st = cell->get();
    if (!st) return c.reject(std::string(kPs5NotReady));
    f(*st, c, a);
  };
}

// The task of an asynchronous row over the installed PS5 state: f(call, state, args) makes the task.
template <class F>
TaskBody task_with_ps5_state(std::shared_ptr<ps5::Ps5Cell> cell, F f) {
  return [cell, f](shell::Call c, Args a) -> shell::CommandTask {
    auto st = cell->get();
    if (!st) {
      c.reject(std::string(kPs5NotReady));
      return {};
    }
    return f(std::move(c), std::move(st), std::move(a));
  };
}

// ps5_link's blocking step: the linked console's nickname, or the link's error text.
base::Result<std::string> ps5_link_step(ps5::Ps5State& state, const std::string& host, const std::string& pin);

// ps5_sign_in_address's blocking step: the account of the pasted address stored, or the error text.
base::Status ps5_sign_in_address_step(ps5::Ps5State& state, const std::string& address);

// `launch` starts the browser of ps5_browser_sign_in (program, arguments; false when it could not); none: a detached
// process.
using Ps5Launcher = std::function<bool(const std::string& program, const std::vector<std::string>& args)>;
// `shell` makes the sign-in window of ps5_sign_in (none: that command fails), whose web data goes under
// `data_folder` (empty: the program's data folder).
void bind_ps5_commands(Bindings& b, TaskBindings& t, const AppState& state, Ps5Launcher launch = {},
                       std::shared_ptr<shell::Shell> shell = {}, std::filesystem::path data_folder = {});

// The PS5 state of the run, made once by the set-up hook with the data folder: events to "main", its resolution and
// the Xbox's handed to the settings' first fill of the stream resolutions (saved when that changed them).
std::shared_ptr<ps5::Ps5State> init_ps5(const AppState& state, const std::shared_ptr<capture::ShellPort>& shell,
                                        const std::filesystem::path& data_folder, std::uint32_t xbox_resolution = 0);

}  // namespace app
