// The bodies of the settings, engine-state and translation-memory commands and of the commands the table defines
// itself, with the routines they share.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/command_table.h"
#include "webview/shell_port.h"

namespace app {

// Binds app_version, dev_build, has_offline, list_langs, tesmir_login_cancel, tesmir_pack_now, settings_schema,
// get_config, save_config, tesmir_reset, tesmir_set_offline, get_screen, get_phone, get_buttons, page_options and the
// memory commands. `events` carries "config" to every window (none: no event is sent).
void bind_state_commands(Bindings& b, const AppState& state, std::function<void()> on_main_shown,
                         std::shared_ptr<capture::ShellPort> events);

// The reply of list_langs: the built-in language table, each row by its language writer.
std::string list_langs_json();

// save_config's merge: the sent record takes the live values of the keys a window may not change, the larger
// defaults_version and, when the window read the settings before the native side switched profiles, the live profile;
// then it is normalised.
void merge_sent_settings(config::Config& sent, const config::Config& live);

// Replaces the live settings by `next`, writes config.json, sends "config" with the redacted copy to every window. The
// error is the event's failure when it could not be sent, else the save's; none when both went through. The caller
// holds the settings lock (`live` is the locked record).
std::optional<std::string> store_settings(config::Config& live, config::Config next, const std::filesystem::path& path,
                                          capture::ShellPort* events);

// tesmir_reset on a copy of the settings: "source" also puts the stream's choices back to h264, hardware decoding,
// 1080, 30 frames a second, Xbox resolution 1 and a preview at 30; false for an unknown part.
bool reset_part(config::Config& c, std::string_view section);

// The reply of memory_status: the memory's figures (memory_status_json) with the content pack that could not be read
// at the last load ("unreadable_pack": its file name, or null).
std::string memory_status_reply(std::string figures, const std::string& unreadable_pack);

// The "tesmir-source" event's payload for the main window after the picture source was switched.
json::Value source_changed_payload(const config::Config& c);
void emit_source_changed(capture::ShellPort& events, const config::Config& c);

// A game id that may reach a file name: 1 to 64 ASCII letters, digits, "-" or "_".
bool safe_game_id(std::string_view id);

}  // namespace app
