// The support desk and the poll from the main window: tesmir_support_send (the user's message with the program's
// recent logs, masked, and a diagnostic object), tesmir_support_replies and tesmir_support_history, tesmir_reply_seen
// and tesmir_poll. Each copies the account key under the settings lock and sends its one request on the blocking
// pool; nothing is kept between calls.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/command_table.h"
#include "config/types.h"
#include "json/value.h"
#include "support/support.h"

namespace app {

// What the support commands reach outside the shared state; tests put their own in.
struct SupportPorts {
  tesmir::SupportService service;
  // The status log's lines, masked and joined (capture::log_text).
  std::function<std::string()> log_text;
  // The remote-play client's last session log, none when there is none to send.
  std::function<std::optional<std::string>()> client_session_log = [] { return std::optional<std::string>(); };
  std::filesystem::path data_dir;  // where panics.log is
  std::function<std::string()> os_version;  // windows_version
};
// The program's: the maker's service as the account reaches it, the process's status log, the data folder.
SupportPorts program_support_ports(const AppState& state);

// "Tesmir PC support message\n== app\n" and the status log; then, each only when its source can be read, the client's
// last session ("\n== tesmir-rovend, the last session\n", its last 40,000 bytes masked) and panics.log ("\n== panics\n",
// its last 12,000 bytes, invalid UTF-8 replaced, masked like the others since it leaves the PC too).
std::string support_message_text(const SupportPorts& ports);

// The areas as the support message carries them: [{"box", "h", "id", "on", "w", "x", "y"}...]; none gives [].
json::Value support_payload(const std::vector<config::Area>& areas);

// The diagnostic object: {"areas", "last_read", "on_screen", "os", "outputs": {"overlay", "overlay_window",
// "source_crop"}, "page", "perf", "profile", "source", "status", "stream": {"fps", "ps5_resolution"}}. "page" is the
// "id" of the last screen value, null without one; "perf" the timing report, null before its first figure. Built under
// the settings lock, each engine value taken under its own lock in turn.
json::Value support_diag(const AppState& state, const SupportPorts& ports);

// The five commands, main only.
void bind_support_commands(TaskBindings& t, const AppState& state, SupportPorts ports);

}  // namespace app
