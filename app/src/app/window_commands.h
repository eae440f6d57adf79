// The window, monitor, font and shell commands of the main window: the installed font families with the languages
// each can write (list_fonts), the main window over its whole monitor and back (tesmir_fill_screen), the end of the
// program (tesmir_quit) and the snapshot shortcut's change (set_snap_hotkey). They run on the shell's main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/command_table.h"
#include "base/result.h"
#include "config/types.h"
#include "font_list/font_list.h"
#include "json/value.h"
#include "webview/shell.h"

namespace app {

// What the window commands reach outside the shell; tests put fakes in their place.
struct WindowPorts {
  std::function<std::vector<fonts::Face>(std::span<const char32_t>)> faces = fonts::list_faces;
  // The family a font name is drawn with for a language.
  std::function<std::string(std::string_view family, std::string_view lang)> match = fonts::matched_family;
  // The native window over its monitor (true) or no longer above (false).
  std::function<void(std::uint64_t window, bool fill)> fill;
  // Runs a function on a thread of its own that nobody waits for.
  std::function<void(std::function<void()>)> detach;
  std::function<void(std::chrono::milliseconds)> sleep;
  // Removes the program's shortcuts and registers this one ("" registers none).
  std::function<base::Status(std::string_view keys)> register_hotkey;
  std::function<base::Status(const config::Config&)> save_settings;
};
// The system's: fontconfig, X11 through a connection of its own per call, detached std::threads, the state's
// snapshot hotkey and config.json at the program's settings path.
WindowPorts system_window_ports(const AppState& state);

// The window over its monitor (fill) or no longer kept above (not fill), through its native window and `ports.fill`;
// failures are ignored.
void move_window_to_monitor(shell::Shell& sh, std::string_view label, bool fill, const WindowPorts& ports);

// The thread that tesmir_fill_screen starts: 400 ms later, when the window is still full screen, it is moved over
// its monitor again (the window manager may have placed it after the first move).
void fill_screen_thread(const std::shared_ptr<shell::Shell>& sh, std::string label,
                        const std::shared_ptr<const WindowPorts>& ports);

// list_fonts and match_font (any window); tesmir_fill_screen, tesmir_quit and set_snap_hotkey (main only). Without a shell the
// shell's commands answer "no window".
void bind_window_commands(Bindings& b, const AppState& state, std::shared_ptr<shell::Shell> sh, WindowPorts ports);

}  // namespace app
