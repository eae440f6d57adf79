/*
 * Registers the snapshot shortcut, handles its press and returns to the window that was in front
 * before. A press runs the stored handler; on_snap_hotkey puts the front window into the
 * game_window slot, and back_to_game empties it. The X11 desktop and SnapHotkey each guard their
 * state with their own mutex, while the slot is atomic.
 */
#include "hotkey/hotkey.h"

#include <utility>

#include "base/thread_annotations.h"
#include "x11/connection.h"
#include "x11/foreground.h"
#include "x11/hotkey.h"

namespace app {

namespace {

class X11Desktop final : public Desktop {
 public:
  std::optional<std::uint64_t> foreground() override {
    base::MutexLock l(m_);
    if (!connect()) return std::nullopt;
    auto w = x11::active_window(*conn_);
    if (!w) return std::nullopt;
    return *w;
  }
  bool exists(std::uint64_t window) override {
    base::MutexLock l(m_);
    // The cast keeps only 32 bits, so without the range check 4294967301 would be taken for window
    // 5.
    return window != 0 && window <= UINT32_MAX && connect() &&
           x11::window_exists(*conn_, static_cast<x11::WindowId>(window));
  }
  void activate(std::uint64_t window) override {
    base::MutexLock l(m_);
    if (window != 0 && window <= UINT32_MAX && connect()) {
      x11::activate_window(*conn_, static_cast<x11::WindowId>(window));
    }
  }

 private:
  // Opens the connection on first use and replaces it once it is no longer ok. Callers hold m_.
  bool connect() QV_REQUIRES(m_) {
    if (conn_ && conn_->ok()) return true;
    auto c = x11::Connection::open();
    if (!c) return false;
    conn_ = std::move(c).value();
    return true;
  }
  base::Mutex m_;
  std::unique_ptr<x11::Connection> conn_ QV_GUARDED_BY(m_);
};

}  // namespace

std::shared_ptr<Desktop> x11_desktop() { return std::make_shared<X11Desktop>(); }

SnapHotkey::SnapHotkey() = default;
SnapHotkey::~SnapHotkey() = default;

void SnapHotkey::set_press_handler(std::function<void()> on_press) {
  base::MutexLock l(m_);
  on_press_ = std::move(on_press);
}

base::Status SnapHotkey::register_snap_hotkey(std::string_view text) {
  base::MutexLock l(m_);
  // The old shortcut goes before the new text is parsed, so a text that fails to parse leaves none
  // registered.
  if (grabber_) (void)grabber_->ungrab_all();
  if (text.empty()) return {};
  auto shortcut = x11::parse_shortcut(text);
  if (!shortcut) return shortcut.error();
  if (!grabber_) {
    auto opened = x11::HotkeyGrabber::open([this] {
      std::function<void()> f;
      {
        // The handler is copied under the lock and called after its release, so it may itself use
        // functions that take m_.
        base::MutexLock l2(m_);
        f = on_press_;
      }
      if (f) f();
    });
    if (!opened) return base::Error(opened.error().text() + " (another app may use these keys)");
    grabber_ = std::move(opened).value();
  }
  if (auto st = grabber_->grab(*shortcut); !st) {
    return base::Error(st.error().text() + " (another app may use these keys)");
  }
  return {};
}

void on_snap_hotkey(shell::Shell& sh, SnapHotkey& hotkey, Desktop& desktop) {
  if (!sh.exists("main")) return;
  const auto focused = sh.is_focused("main");
  // A failed focus query counts as not focused.
  const bool focus = focused.ok() && focused.value();
  if (!focus) {
    // This must come before main is shown and focused, or main itself could be remembered. With no
    // window in front, 0 replaces the older value.
    hotkey.game_window.store(desktop.foreground().value_or(0));
  }
  (void)sh.unminimize("main");
  (void)sh.show("main");
  (void)sh.focus("main");
  (void)sh.emit_to("main", "snap-hotkey", json::Value(focus));
}

void back_to_game(SnapHotkey& hotkey, Desktop& desktop) {
  // Reading and clearing are one step, so a second call finds 0 and does nothing until another
  // press fills the slot.
  const std::uint64_t w = hotkey.game_window.exchange(0);
  if (w != 0 && desktop.exists(w)) desktop.activate(w);
}

void register_stored_hotkey(SnapHotkey& hotkey, const std::string& text,
                            const std::function<void(const std::string&)>& line) {
  if (auto st = hotkey.register_snap_hotkey(text); !st) line("[hotkey] \"" + text + "\": " + st.error().text());
}

}  // namespace app
