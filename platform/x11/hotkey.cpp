/*
 * Turns shortcut text into a global key grab and reports presses from a thread of its own.
 * parse_shortcut gives a keysym and modifiers, keycode_of finds the key that carries the keysym,
 * and HotkeyGrabber::grab claims that key on the root window. The grabber has its own X
 * connection, whose events Impl::run reads until the destructor wakes it through a pipe. The list
 * of grabs is shared between callers and kept under a mutex; the thread doesn't touch it.
 * activate_window stands apart and works on the caller's connection.
 */
#include "x11/hotkey.h"

#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/thread_annotations.h"

namespace x11 {

namespace {

const std::map<std::string, std::uint32_t, std::less<>>& key_table() {
  // Built once, on the first call; the language makes that initialisation thread-safe.
  static const auto table = [] {
    std::map<std::string, std::uint32_t, std::less<>> t;
    // Letters map to the lower-case keysyms, those of the key without Shift: "KeyD" is XK_a + 3,
    // which is XK_d.
    for (char c = 'A'; c <= 'Z'; ++c) t[std::string("Key") + c] = XK_a + static_cast<std::uint32_t>(c - 'A');
    for (int d = 0; d <= 9; ++d) {
      t["Digit" + std::to_string(d)] = XK_0 + static_cast<std::uint32_t>(d);
      t["Numpad" + std::to_string(d)] = XK_KP_0 + static_cast<std::uint32_t>(d);
    }
    for (int f = 1; f <= 24; ++f) t["F" + std::to_string(f)] = XK_F1 + static_cast<std::uint32_t>(f - 1);
    const std::pair<const char*, std::uint32_t> named[] = {
        {"Space", XK_space},           {"Enter", XK_Return},         {"Escape", XK_Escape},
        {"Tab", XK_Tab},               {"Backspace", XK_BackSpace},  {"Delete", XK_Delete},
        {"Insert", XK_Insert},         {"Home", XK_Home},            {"End", XK_End},
        {"PageUp", XK_Prior},          {"PageDown", XK_Next},        {"ArrowUp", XK_Up},
        {"ArrowDown", XK_Down},        {"ArrowLeft", XK_Left},       {"ArrowRight", XK_Right},
        {"Minus", XK_minus},           {"Equal", XK_equal},          {"BracketLeft", XK_bracketleft},
        {"BracketRight", XK_bracketright}, {"Backslash", XK_backslash}, {"Semicolon", XK_semicolon},
        {"Quote", XK_apostrophe},      {"Backquote", XK_grave},      {"Comma", XK_comma},
        {"Period", XK_period},         {"Slash", XK_slash},          {"PrintScreen", XK_Print},
        {"ScrollLock", XK_Scroll_Lock}, {"Pause", XK_Pause},         {"NumpadAdd", XK_KP_Add},
        {"NumpadSubtract", XK_KP_Subtract}, {"NumpadMultiply", XK_KP_Multiply}, {"NumpadDivide", XK_KP_Divide},
        {"NumpadDecimal", XK_KP_Decimal}, {"NumpadEnter", XK_KP_Enter},
    };
    for (const auto& [name, sym] : named) t[name] = sym;
    return t;
  }();
  return table;
}

// Zero means the part is no modifier, which parse_shortcut turns into an error. The names are
// case-sensitive.
std::uint16_t modifier_of(std::string_view part) {
  if (part == "Control") return XCB_MOD_MASK_CONTROL;
  if (part == "Alt") return XCB_MOD_MASK_1;
  if (part == "Shift") return XCB_MOD_MASK_SHIFT;
  if (part == "Super") return XCB_MOD_MASK_4;
  return 0;
}

// The lock keys a grab must not depend on: CapsLock and NumLock (Mod2 on the usual keyboard maps).
constexpr std::uint16_t kLockCombos[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

}  // namespace

base::Result<Shortcut> parse_shortcut(std::string_view text) {
  const std::string whole(text);
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t plus = text.find('+', start);
    // At least one part is pushed even for empty text, so parts.back() below is valid.
    // "Control+Shift+KeyA" gives three parts, and "Control+" gives "Control" and an empty key.
    parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  Shortcut s;
  // Every part but the last must be a modifier; a lone key such as "F5" skips the loop and is
  // accepted without modifiers.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::uint16_t m = modifier_of(parts[i]);
    if (m == 0) {
      return base::Error("\"" + std::string(parts[i]) + "\" is not a modifier (Control, Alt, Shift or Super) in the shortcut \"" + whole + "\"");
    }
    if (s.modifiers & m) return base::Error("\"" + std::string(parts[i]) + "\" appears twice in the shortcut \"" + whole + "\"");
    s.modifiers |= m;
  }
  const std::string_view key = parts.back();
  if (key.empty()) return base::Error("the shortcut \"" + whole + "\" names no key");
  const auto& table = key_table();
  const auto it = table.find(key);
  if (it == table.end()) {
    return base::Error("\"" + std::string(key) + "\" is not a key this program knows, in the shortcut \"" + whole + "\"");
  }
  s.keysym = it->second;
  return s;
}

std::optional<std::uint8_t> keycode_of(Connection& c, std::uint32_t keysym) {
  xcb_connection_t* x = c.get();
  const xcb_setup_t* setup = xcb_get_setup(x);
  const std::uint8_t lo = setup->min_keycode, hi = setup->max_keycode;
  Reply<xcb_get_keyboard_mapping_reply_t> map(
      xcb_get_keyboard_mapping_reply(x, xcb_get_keyboard_mapping(x, lo, static_cast<std::uint8_t>(hi - lo + 1)), nullptr));
  if (!map) return std::nullopt;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
  const int per = map->keysyms_per_keycode;
  const int n = xcb_get_keyboard_mapping_keysyms_length(map.get());
  for (int i = 0; per > 0 && i < n; ++i) {
    // The reply is one flat list with `per` keysyms for each key code. With lo 8 and per 7, index
    // 211 belongs to key code 8 + 211 / 7 = 38. Any column may match, and the lowest key code
    // wins.
    if (syms[i] == keysym) return static_cast<std::uint8_t>(lo + i / per);
  }
  return std::nullopt;
}

// Lives on the heap so that the thread's raw pointer stays good when the unique_ptr to it is
// moved.
struct HotkeyGrabber::Impl {
  std::unique_ptr<Connection> conn;
  std::function<void()> on_press;
  base::Mutex m;
  std::vector<std::pair<std::uint8_t, std::uint16_t>> grabs QV_GUARDED_BY(m);  // key code, full modifier set
  int wake[2] = {-1, -1};
  std::thread thread;

  void run() {
    pollfd fds[2] = {{conn->fd(), POLLIN, 0}, {wake[0], POLLIN, 0}};
    for (;;) {
      // XCB may already have read events into its own queue, where poll on the descriptor can't
      // see them, so the queue is emptied before each wait.
      while (xcb_generic_event_t* e = xcb_poll_for_event(conn->get())) {
        // The top bit only marks events sent by another client and is masked off before the type
        // is compared.
        const bool press = (e->response_type & 0x7f) == XCB_KEY_PRESS;
        std::free(e);
        // Runs on this thread, so a slow callback delays the next press. It must not destroy the
        // grabber, because the destructor joins this thread.
        if (press && on_press) on_press();
      }
      // A lost connection ends the thread here; without this check poll would keep returning at
      // once for the dead descriptor.
      if (!conn->ok()) return;
      // An interrupted wait leaves nothing valid in revents, so the loop starts over.
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
    }
  }
};

HotkeyGrabber::HotkeyGrabber(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

base::Result<std::unique_ptr<HotkeyGrabber>> HotkeyGrabber::open(std::function<void()> on_press) {
  auto conn = Connection::open();
  if (!conn) return conn.error();
  auto impl = std::make_unique<Impl>();
  impl->conn = std::move(conn).value();
  impl->on_press = std::move(on_press);
  if (::pipe(impl->wake) != 0) return base::Error("no pipe for the shortcut thread");
  Impl* raw = impl.get();
  // Started last, because run reads the connection, the callback and the pipe without a lock.
  raw->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<HotkeyGrabber>(new HotkeyGrabber(std::move(impl)));
}

HotkeyGrabber::~HotkeyGrabber() {
  if (!impl_) return;
  (void)ungrab_all();
  // The byte ends the endless poll. The pipe is closed and the connection freed only after the
  // join, as the thread uses both until then.
  const char b = 1;
  (void)!::write(impl_->wake[1], &b, 1);
  if (impl_->thread.joinable()) impl_->thread.join();
  ::close(impl_->wake[0]);
  ::close(impl_->wake[1]);
}

base::Status HotkeyGrabber::ungrab_all() {
  base::MutexLock l(impl_->m);
  xcb_connection_t* x = impl_->conn->get();
  for (const auto& [code, mods] : impl_->grabs) xcb_ungrab_key(x, code, impl_->conn->root(), mods);
  impl_->grabs.clear();
  // Ungrab requests have no reply and would otherwise wait in the output buffer. The status tells
  // only whether the connection still stands, not whether each key was released.
  impl_->conn->flush();
  if (!impl_->conn->ok()) return base::Error("the connection to the X server is lost");
  return {};
}

base::Status HotkeyGrabber::grab(const Shortcut& s) {
  // The grab is tied to the key code found in the mapping at this moment.
  const auto code = keycode_of(*impl_->conn, s.keysym);
  if (!code) return base::Error("no key of this keyboard gives that key");
  base::MutexLock l(impl_->m);
  xcb_connection_t* x = impl_->conn->get();
  std::vector<xcb_void_cookie_t> cookies;
  // The server compares the modifier state exactly, so a grab for Control alone would miss the
  // press while CapsLock is on. Control (4) is therefore grabbed as 4, 6, 20 and 22.
  for (const std::uint16_t lock : kLockCombos) {
    // The asynchronous modes keep keyboard and pointer events flowing during the grab.
    cookies.push_back(xcb_grab_key_checked(x, 1, impl_->conn->root(), s.modifiers | lock, *code,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  }
  bool taken = false;
  // Each cookie is checked even after a failure, so that every grab that succeeded gets into the
  // list and can be undone below. Cookie i belongs to kLockCombos[i].
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    if (Reply<xcb_generic_error_t> err{xcb_request_check(x, cookies[i])}) {
      taken = true;
    } else {
      impl_->grabs.emplace_back(*code, s.modifiers | kLockCombos[i]);
    }
  }
  if (taken) {
    // A shortcut that worked only in some lock states is not kept: after a failure the list is
    // empty and the releases are flushed.
    for (const auto& [c, mods] : impl_->grabs) xcb_ungrab_key(x, c, impl_->conn->root(), mods);
    impl_->grabs.clear();
    impl_->conn->flush();
    return base::Error("the keys are taken by another X client");
  }
  return {};
}

void activate_window(Connection& c, WindowId w) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = w;
  ev.type = c.atom("_NET_ACTIVE_WINDOW");
  ev.data.data32[0] = 2;  // a pager's request: window managers honour it without focus-stealing rules
  ev.data.data32[1] = XCB_CURRENT_TIME;
  // The request goes to the root for the window manager to act on, and nothing here waits to learn
  // whether the window came to the front.
  xcb_send_event(c.get(), 0, c.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
  c.flush();
}

}  // namespace x11
