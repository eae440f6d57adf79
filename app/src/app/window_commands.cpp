/*
 * Binds the page's window, font, quit and shortcut commands to handlers that act on the shell and
 * reach the rest of the system through one WindowPorts. The handlers share the ports by pointer,
 * so the detached thread can still use them after its command has returned. Going full screen
 * takes the shell's own full screen, then a fill through the native window, then a second fill
 * from the thread.
 */
#include "app/window_commands.h"

#include <algorithm>
#include <array>
#include <string>
#include <thread>
#include <utility>

#include "config/load.h"
#include "json/codec.h"
#include "folders/paths.h"
#include "text/text.h"
#include "x11/connection.h"
#include "x11/fill.h"

namespace app {
namespace {

using namespace std::chrono_literals;

}  // namespace

void move_window_to_monitor(shell::Shell& sh, std::string_view label, bool fill, const WindowPorts& ports) {
  auto w = sh.native_window(label);
  if (!w || !ports.fill) return;
  ports.fill(*w, fill);
}

WindowPorts system_window_ports(const AppState& state) {
  WindowPorts p;
  p.fill = [](std::uint64_t window, bool fill) {
    // Each call opens its own connection, so the delayed thread shares none with the main thread.
    // When no connection opens, the window is left as it is.
    auto c = x11::Connection::open();
    if (!c) return;
    const auto w = static_cast<x11::WindowId>(window);
    if (fill) {
      (void)x11::fill_monitor(**c, w);
    } else {
      x11::set_keep_above(**c, w, false);
    }
  };
  p.detach = [](std::function<void()> f) {
    try {
      std::thread(std::move(f)).detach();
    } catch (const std::system_error&) {
      // No thread: the second move is skipped; the first one stands.
    }
  };
  p.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  // The pointer is copied into the lambda, which therefore keeps no reference to `state`.
  p.register_hotkey = [hotkey = state.hotkey](std::string_view keys) { return hotkey->register_snap_hotkey(keys); };
  p.save_settings = [](const config::Config& c) { return config::save(c, config_path()); };
  return p;
}

void fill_screen_thread(const std::shared_ptr<shell::Shell>& sh, std::string label,
                        const std::shared_ptr<const WindowPorts>& ports) {
  ports->detach([sh, label = std::move(label), ports] {
    ports->sleep(400ms);
    // Asked again after the wait, because the user may have left full screen in the meantime. A
    // failed query also skips the second move.
    auto full = sh->is_fullscreen(label);
    if (full && *full) move_window_to_monitor(*sh, label, true, *ports);
  });
}

void bind_window_commands(Bindings& b, const AppState& state, std::shared_ptr<shell::Shell> sh, WindowPorts ports) {
  auto p = std::make_shared<const WindowPorts>(std::move(ports));
  b["list_fonts"] = [p](shell::Call& c, Args&) {
    c.reply_text(json::to_text(font_list::font_entries(p->faces(font_list::font_probe_chars()))));
  };
  b["match_font"] = [p](shell::Call& c, Args& a) { c.reply(json::Value(p->match(a.text(0), a.text(1)))); };
  b["tesmir_fill_screen"] = [p, sh](shell::Call& c, Args& a) {
    static constexpr std::string_view kMain = "main";
    if (!sh || !sh->exists(kMain)) return c.reject("no window");
    if (a.flag(0)) {
      // A refusal here ends the command before any fill or thread is started.
      if (auto st = sh->set_fullscreen(kMain, true); !st) return c.reject(st.error().text());
      move_window_to_monitor(*sh, kMain, true, *p);
      fill_screen_thread(sh, std::string(kMain), p);
      (void)sh->focus(kMain);
      return c.reply_null();
    }
    move_window_to_monitor(*sh, kMain, false, *p);
    if (auto st = sh->set_fullscreen(kMain, false); !st) return c.reject(st.error().text());
    c.reply_null();
  };
  b["tesmir_quit"] = [sh](shell::Call& c, Args&) {
    // The reply goes out first, since ending the program may leave no chance to send it.
    c.reply_null();
    if (sh) end_program(*sh, "the page's quit command (tesmir_quit)");
  };
  b["set_snap_hotkey"] = [p, config = state.config](shell::Call& c, Args& a) {
    const std::string keys(text::trim(a.text(0)));
    if (auto st = p->register_hotkey(keys); !st) {
      // Registering removes the shortcuts in place, so after a refusal the stored one is
      // registered again. The settings have not been changed at this point.
      std::string old;
      config->update([&](config::Config& live) { old = live.snap_hotkey; });
      (void)p->register_hotkey(old);
      return c.reject(st.error().text());
    }
    // Carries a save error out of the update callback, so that the call is answered only after the
    // update has returned.
    std::optional<std::string> save_error;
    config->update([&](config::Config& live) {
      live.snap_hotkey = keys;
      if (auto st = p->save_settings(live); !st) save_error = st.error().text();
    });
    if (save_error) return c.reject(*save_error);
    c.reply_null();
  };
}

}  // namespace app
