// System-wide shortcuts on X11: a shortcut text ("Control+Shift+KeyS": modifiers, then the key's physical code as the
// web's KeyboardEvent.code names it) parsed into modifiers and a key symbol, grabbed on the root window (XGrabKey), also
// with NumLock and CapsLock held, on a connection and a thread of its own that reports each press.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "x11/connection.h"

namespace x11 {

struct Shortcut {
  std::uint16_t modifiers = 0;  // X modifier mask: Shift, Control, Mod1 (Alt), Mod4 (Super)
  std::uint32_t keysym = 0;
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// "Control", "Alt", "Shift" and "Super" joined by "+" (in any order, each at most once), then one key code: KeyA …
// KeyZ, Digit0 … Digit9, F1 … F24, Numpad0 … Numpad9 and the Numpad operators, the arrows, the editing and
// punctuation keys. Errors name the part that is wrong.
base::Result<Shortcut> parse_shortcut(std::string_view text);

// The grabbing connection and its event thread. Each key press of a grabbed shortcut calls `on_press` on that thread;
// releases are not reported.
class HotkeyGrabber {
 public:
  // Connects to DISPLAY and starts the thread.
  static base::Result<std::unique_ptr<HotkeyGrabber>> open(std::function<void()> on_press);
  ~HotkeyGrabber();  // stops the thread, closes the connection
  HotkeyGrabber(const HotkeyGrabber&) = delete;
  HotkeyGrabber& operator=(const HotkeyGrabber&) = delete;

  // Removes every grab this grabber made.
  base::Status ungrab_all();
  // Grabs the shortcut (with every NumLock and CapsLock combination). Fails when the key has no key code on this
  // keyboard, or when another client holds the keys ("the keys are taken by another X client"); nothing stays
  // grabbed then.
  base::Status grab(const Shortcut& s);

 private:
  struct Impl;
  explicit HotkeyGrabber(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Asks the window manager to bring a window to the front and give it the focus (_NET_ACTIVE_WINDOW, as a pager asks).
void activate_window(Connection& c, WindowId w);

// The key code that produces a key symbol on this keyboard; none when no key does.
std::optional<std::uint8_t> keycode_of(Connection& c, std::uint32_t keysym);

}  // namespace x11
