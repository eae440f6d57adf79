// The account commands of the main window: the site sign-in (tesmir_login), one in-app sign-in step
// (tesmir_native), the minimum-version notice (tesmir_min), the maker's site in the browser (tesmir_open_site), the
// account as the pages see it (tesmir_account) and the sign-out (tesmir_logout). The sign-in's threads, the requests
// and the stored account are the account module's; these bodies hand them the state and shape the replies.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "account/requests.h"
#include "account/sign_in.h"
#include "app/app_state.h"
#include "app/command_table.h"
#include "webview/shell.h"

namespace app {

struct AccountCommandPorts {
  // Opens an http(s) address in the user's browser: "could not open {}" otherwise.
  tesmir::Opener open;
  std::filesystem::path config_path;
  std::filesystem::path data_dir;
};
// The program's: xdg-open, config.json and the data folder.
AccountCommandPorts program_account_ports();

// The reply of tesmir_min: {"min", "msg"} of the notice and the running version (trimmed) as "version".
json::Value min_notice_reply(const tesmir::MinNotice& notice, std::string_view version);

// What the account reaches of the application.
tesmir::Home account_home(const AppState& state, std::shared_ptr<shell::Shell> shell, const AccountCommandPorts& ports);

void bind_account_commands(Bindings& b, TaskBindings& t, const AppState& state, std::shared_ptr<shell::Shell> shell,
                           AccountCommandPorts ports = program_account_ports());

}  // namespace app
