#pragma once
// The snapshot hotkey: a system-wide shortcut that, pressed in the game, brings the main window to the front and tells
// its page to translate the picture; pressed again in the main window, tells the page to close the snapshot. The
// window that was in front at the press is kept in one slot until back_to_game takes it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "webview/shell.h"

namespace x11 {
class HotkeyGrabber;
}

// In namespace app: one of the main program's own pieces, which name each other without a prefix.
namespace app {

// The window system calls of the hotkey and of back_to_game.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // The window in front of the desktop; none when no window is.
  virtual std::optional<std::uint64_t> foreground() = 0;
  virtual bool exists(std::uint64_t window) = 0;
  // Brings the window to the front with the focus.
  virtual void activate(std::uint64_t window) = 0;
};

// The desktop on X11 (EWMH _NET_ACTIVE_WINDOW), over a connection of its own opened on first use; none without a
// display.
std::shared_ptr<Desktop> x11_desktop();

// The system-wide shortcut and the window slot, one per run (in the application state).
class SnapHotkey {
 public:
  SnapHotkey();
  ~SnapHotkey();
  SnapHotkey(const SnapHotkey&) = delete;
  SnapHotkey& operator=(const SnapHotkey&) = delete;

  // What a press does (called on the grabbing thread; the program posts it to the main thread). Set before the first
  // registration.
  void set_press_handler(std::function<void()> on_press);

  // Removes every shortcut registered here; then, for a non-empty text, parses it (the parser's error as it stands)
  // and registers it ("{} (another app may use these keys)" when that fails). An empty text leaves none registered.
  base::Status register_snap_hotkey(std::string_view text);

  // The window that was in front at the last press and is not taken yet (0: none).
  std::atomic<std::uint64_t> game_window{0};

 private:
  base::Mutex m_;
  std::function<void()> on_press_ QV_GUARDED_BY(m_);
  std::unique_ptr<x11::HotkeyGrabber> grabber_ QV_GUARDED_BY(m_);
};

// A press: with the window "main" present, when it has the focus the flag is true and nothing is remembered;
// otherwise the flag is false and the window in front goes into the slot. Then main leaves the minimised state, shows
// itself and takes the focus (errors ignored), and "snap-hotkey" with the flag goes to main only.
void on_snap_hotkey(shell::Shell& sh, SnapHotkey& hotkey, Desktop& desktop);

// Takes the remembered window out of the slot and, when it still exists, brings it to the front. Answers null always.
void back_to_game(SnapHotkey& hotkey, Desktop& desktop);

// The set-up's registration of the stored shortcut: on failure one line "[hotkey] \"{text}\": {error}" to `line`.
void register_stored_hotkey(SnapHotkey& hotkey, const std::string& text,
                            const std::function<void(const std::string&)>& line);

}  // namespace app
