/*
 * Tests the global hotkey against a real X server, from the shortcut text to the window that ends
 * up in front. The fixture opens two X windows, one playing the game and one the app's main
 * window, and sends key presses through XTest. A press reaches SnapHotkey's handler, which calls
 * on_snap_hotkey with a fake shell that records events and a desktop that counts activations. Both
 * share one CountingDesktop, so a window raised through the shell is counted like one raised by
 * back_to_game. Window changes and key events arrive asynchronously, so the tests poll for them
 * before reading results.
 */
#include "hotkey/hotkey.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "x11/connection.h"
#include "x11/foreground.h"
#include "x11/hotkey.h"
#include "xserver.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using x11_test::TestWindow;
using x11_test::wait_until;

TEST(ShortcutText, ParsesModifiersAndKeyCodes) {
  struct Case {
    const char* text;
    std::uint16_t mods;
    std::uint32_t keysym;
  };
  // Alt stands for the Mod1 mask and Super for Mod4. Letter keys map to the lower-case keysym even
  // with Shift, so "Control+Shift+KeyS" gives XK_s, and Numpad7 gives the keypad keysym instead of
  // the digit's. A key without modifiers is accepted, with mask 0.
  const Case good[] = {
      {"Control+Shift+KeyS", XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT, XK_s},
      {"Alt+F12", XCB_MOD_MASK_1, XK_F12},
      {"Super+Digit3", XCB_MOD_MASK_4, XK_3},
      {"Control+Alt+Shift+Super+Space", XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4,
       XK_space},
      {"PrintScreen", 0, XK_Print},
      {"Control+Numpad7", XCB_MOD_MASK_CONTROL, XK_KP_7},
      {"Shift+BracketLeft", XCB_MOD_MASK_SHIFT, XK_bracketleft},
  };
  for (const auto& c : good) {
    auto s = x11::parse_shortcut(c.text);
    ASSERT_TRUE(s.ok()) << c.text << ": " << s.error().text();
    EXPECT_EQ(*s, (x11::Shortcut{c.mods, c.keysym})) << c.text;
  }
  // In order: an unknown key, a modifier name that is not accepted, an empty key, a repeated
  // modifier, an empty first part, and a word that is not a key code.
  for (const char* bad : {"Control+Nope", "Ctrl+KeyS", "Control+", "Control+Control+KeyS", "+KeyS", "keys"}) {
    EXPECT_FALSE(x11::parse_shortcut(bad).ok()) << bad;
  }
  // The error has to quote the part that was not understood, not just say that parsing failed.
  EXPECT_NE(x11::parse_shortcut("Control+Nope").error().text().find("\"Nope\""), std::string::npos);
}

// The shell as the hotkey sees it: "main" is an X window of the test support.
class FakeShell final : public shell::Shell {
 public:
  FakeShell(std::uint32_t main_window, std::shared_ptr<Desktop> desktop)
      : main_(main_window), desktop_(std::move(desktop)) {}
  // Guards to_main, which emit_to appends to and events() measures. Tests index to_main after
  // events() has shown that the entry is there.
  std::mutex m;
  std::vector<std::pair<std::string, json::Value>> to_main;

  void set_invoke_handler(shell::InvokeHandler) override {}
  void set_close_handler(std::function<void(const std::string&)>) override {}
  void register_scheme(std::string, shell::SchemeHandler) override {}
  base::Status create_window(const shell::WindowOptions&) override { return {}; }
  bool exists(std::string_view label) override { return label == "main"; }
  std::vector<std::string> labels() override { return {"main"}; }
  base::Status destroy(std::string_view) override { return {}; }
  base::Status set_title(std::string_view, std::string_view) override { return {}; }
  base::Status show(std::string_view) override { return {}; }
  base::Status hide(std::string_view) override { return {}; }
  base::Status place(std::string_view, int, int, int, int) override { return {}; }
  base::Status set_capture_excluded(std::string_view, bool) override { return {}; }
  base::Status focus(std::string_view label) override {
    // Goes through the shared desktop instead of straight to X, so this activation is counted.
    // Other labels succeed without doing anything.
    if (label == "main") desktop_->activate(main_);
    return {};
  }
  base::Status unminimize(std::string_view) override { return {}; }
  base::Status set_fullscreen(std::string_view, bool) override { return {}; }
  base::Result<bool> is_fullscreen(std::string_view) override { return false; }
  base::Result<bool> is_focused(std::string_view label) override {
    if (label != "main") return base::Error("no such window");
    // Compares optionals, so having no foreground window counts as not focused instead of as an
    // error.
    return desktop_->foreground() == std::optional<std::uint64_t>(main_);
  }
  base::Result<std::uint64_t> native_window(std::string_view) override { return std::uint64_t{main_}; }
  // Runs the job at once on the calling thread, so posted work is finished when post returns.
  void post(std::function<void()> fn) override { fn(); }
  void exit(int) override {}
  int run() override { return 0; }
  bool emit_all(std::string_view, const json::Value&) override { return true; }
  bool emit_to(std::string_view label, std::string_view name, const json::Value& payload) override {
    std::lock_guard l(m);
    // Events for other labels are reported as delivered but not kept, so the count covers main
    // alone.
    if (label == "main") to_main.emplace_back(std::string(name), payload);
    return true;
  }
  capture::WindowView window(std::string_view) override { return {true, true, false}; }
  std::size_t events() {
    std::lock_guard l(m);
    return to_main.size();
  }

 private:
  std::uint32_t main_;
  std::shared_ptr<Desktop> desktop_;
};

// The X desktop, counting the windows it brings to the front.
class CountingDesktop final : public Desktop {
 public:
  std::shared_ptr<Desktop> real = x11_desktop();
  // Atomic because the press handler and the test body can both reach it, possibly on different
  // threads.
  std::atomic<int> activations{0};
  std::optional<std::uint64_t> foreground() override { return real->foreground(); }
  bool exists(std::uint64_t w) override { return real->exists(w); }
  // Counts the request, whether or not the window manager then grants it.
  void activate(std::uint64_t w) override {
    ++activations;
    real->activate(w);
  }
};

class SnapHotkeyTest : public x11_test::XTest {
 protected:
  void SetUp() override {
    // The base set-up has to run before the first connection or window is opened.
    x11_test::XTest::SetUp();
    auto c = x11::Connection::open();
    ASSERT_TRUE(c.ok());
    conn_ = std::move(c).value();
    // The two windows do not overlap: the game ends at x 370 and main starts at x 500.
    game_ = TestWindow::open({.title = "Hotkey Game", .w = 320, .h = 240, .x = 50, .y = 50});
    main_ = TestWindow::open({.title = "Tesmir", .w = 300, .h = 200, .x = 500, .y = 300});
    ASSERT_TRUE(game_ && main_);
    desktop_ = std::make_shared<CountingDesktop>();
    shell_ = std::make_unique<FakeShell>(main_->id(), desktop_);
    // The handler captures the fixture and uses the shell and the desktop, so both must exist
    // before a key can be pressed.
    hotkey_.set_press_handler([this] { on_snap_hotkey(*shell_, hotkey_, *desktop_); });
  }

  bool in_front(std::uint32_t w) {
    // Activation takes effect later, through the window manager, so this polls the active window
    // instead of reading it once.
    return wait_until([&] { return x11::active_window(*conn_) == std::optional<x11::WindowId>(w); });
  }
  void bring(std::uint32_t w) {
    x11::activate_window(*conn_, w);
    ASSERT_TRUE(in_front(w));
  }
  // Control+Shift+S pressed and released through XTest.
  void press_control_shift_s() {
    xcb_connection_t* x = conn_->get();
    // XTest takes keycodes, which depend on the server's keyboard mapping, so they are looked up
    // from keysyms.
    const auto ctrl = x11::keycode_of(*conn_, XK_Control_L), shift = x11::keycode_of(*conn_, XK_Shift_L),
               s = x11::keycode_of(*conn_, XK_s);
    ASSERT_TRUE(ctrl && shift && s);
    // The modifiers go down before S, because the grab matches the modifier state at the moment S
    // is pressed. The releases below run in reverse, so no key stays held for the next press.
    for (auto k : {*ctrl, *shift, *s}) xcb_test_fake_input(x, XCB_KEY_PRESS, k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto k : {*s, *shift, *ctrl}) xcb_test_fake_input(x, XCB_KEY_RELEASE, k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // xcb buffers requests; without the flush the fake keys could stay in this process.
    conn_->flush();
  }

  std::unique_ptr<x11::Connection> conn_;
  std::unique_ptr<TestWindow> game_, main_;
  std::shared_ptr<CountingDesktop> desktop_;
  std::unique_ptr<FakeShell> shell_;
  // Declared last and so destroyed first, while the shell and desktop its handler uses are still
  // alive.
  SnapHotkey hotkey_;
};

TEST_F(SnapHotkeyTest, PressInTheGameRemembersItRaisesMainAndBackToGameReturnsOnce) {
  ASSERT_TRUE(hotkey_.register_snap_hotkey("Control+Shift+KeyS").ok());
  bring(game_->id());
  press_control_shift_s();
  ASSERT_TRUE(wait_until([&] { return shell_->events() == 1; }));
  EXPECT_EQ(shell_->to_main[0].first, "snap-hotkey");
  // The payload tells whether main already had the focus at the press: false here, with the game
  // in front.
  EXPECT_EQ(shell_->to_main[0].second, json::Value(false));
  EXPECT_EQ(hotkey_.game_window.load(), game_->id());
  EXPECT_TRUE(in_front(main_->id()));

  // Pressed again while main has the focus: true, nothing remembered over the game.
  press_control_shift_s();
  ASSERT_TRUE(wait_until([&] { return shell_->events() == 2; }));
  EXPECT_EQ(shell_->to_main[1].second, json::Value(true));
  EXPECT_EQ(hotkey_.game_window.load(), game_->id());

  // The presses above raised main through the same counter, so it is cleared before back_to_game
  // is measured.
  desktop_->activations = 0;
  back_to_game(hotkey_, *desktop_);
  EXPECT_TRUE(in_front(game_->id()));
  // The first call raised the game and cleared the remembered window to 0, so this one has nothing
  // to raise and the count stays at 1.
  back_to_game(hotkey_, *desktop_);
  EXPECT_EQ(desktop_->activations.load(), 1);
  EXPECT_EQ(hotkey_.game_window.load(), 0u);
}

TEST_F(SnapHotkeyTest, PressWhileMainHasTheFocusRemembersNothing) {
  ASSERT_TRUE(hotkey_.register_snap_hotkey("Control+Shift+KeyS").ok());
  bring(main_->id());
  press_control_shift_s();
  ASSERT_TRUE(wait_until([&] { return shell_->events() == 1; }));
  EXPECT_EQ(shell_->to_main[0].second, json::Value(true));
  EXPECT_EQ(hotkey_.game_window.load(), 0u);
}

TEST_F(SnapHotkeyTest, BackToGameAfterTheGameClosedRaisesNothing) {
  // Sets the remembered window directly, so this test needs no key press.
  hotkey_.game_window = game_->id();
  game_->close();
  desktop_->activations = 0;
  back_to_game(hotkey_, *desktop_);
  EXPECT_EQ(desktop_->activations.load(), 0);
  // The remembered window is dropped even though it could not be raised.
  EXPECT_EQ(hotkey_.game_window.load(), 0u);
}

TEST_F(SnapHotkeyTest, EmptyTextRemovesEveryGrabAndSucceeds) {
  ASSERT_TRUE(hotkey_.register_snap_hotkey("Control+Shift+KeyS").ok());
  ASSERT_TRUE(hotkey_.register_snap_hotkey("").ok());
  bring(game_->id());
  press_control_shift_s();
  // Nothing is expected to happen, so there is no condition to poll and a fixed wait has to do.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(shell_->events(), 0u);
}

TEST_F(SnapHotkeyTest, ParserErrorAndKeysAnotherClientHolds) {
  const auto bad = hotkey_.register_snap_hotkey("Control+Nope");
  ASSERT_FALSE(bad.ok());
  // The parser's message comes through unchanged, without the hint about another app that a
  // refused grab gets.
  EXPECT_EQ(bad.error().text(), x11::parse_shortcut("Control+Nope").error().text());

  // Another client grabs Control+Alt+K first.
  auto other = x11::Connection::open();
  ASSERT_TRUE(other.ok());
  const auto k = x11::keycode_of(**other, XK_k);
  ASSERT_TRUE(k);
  xcb_connection_t* x = (*other)->get();
  // The checked request waits for the server's verdict. A null error means that the grab is in
  // place before the hotkey tries the same keys.
  x11::Reply<xcb_generic_error_t> err{xcb_request_check(
      x, xcb_grab_key_checked(x, 1, (*other)->root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, *k, XCB_GRAB_MODE_ASYNC,
                              XCB_GRAB_MODE_ASYNC))};
  ASSERT_FALSE(err);
  const auto taken = hotkey_.register_snap_hotkey("Control+Alt+KeyK");
  ASSERT_FALSE(taken.ok());
  const std::string text = taken.error().text();
  // Pins the hint at the end and leaves the first part of the message open.
  EXPECT_TRUE(text.ends_with(" (another app may use these keys)")) << text;
}

TEST_F(SnapHotkeyTest, SetUpWritesALineForAFailingStoredHotkeyOnly) {
  std::vector<std::string> lines;
  const auto keep = [&](const std::string& l) { lines.push_back(l); };
  // An empty stored text means that no shortcut is set, so it is not reported as a failure.
  register_stored_hotkey(hotkey_, "", keep);
  EXPECT_TRUE(lines.empty());
  register_stored_hotkey(hotkey_, "Control+Nope", keep);
  ASSERT_EQ(lines.size(), 1u);
  // The line quotes the stored text and then gives the parser's own message.
  EXPECT_EQ(lines[0], "[hotkey] \"Control+Nope\": " + x11::parse_shortcut("Control+Nope").error().text());
}

TEST_F(SnapHotkeyTest, ARefusedChangeLeavesTheOldShortcutWorking) {
  ASSERT_TRUE(hotkey_.register_snap_hotkey("Control+Shift+KeyS").ok());
  // This connection lives to the end of the test, so its grab on Alt+J is still held while the old
  // shortcut is registered again and pressed.
  auto other = x11::Connection::open();
  ASSERT_TRUE(other.ok());
  const auto k = x11::keycode_of(**other, XK_j);
  ASSERT_TRUE(k);
  xcb_connection_t* x = (*other)->get();
  x11::Reply<xcb_generic_error_t> err{xcb_request_check(
      x, xcb_grab_key_checked(x, 1, (*other)->root(), XCB_MOD_MASK_1, *k, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC))};
  ASSERT_FALSE(err);
  // What set_snap_hotkey does with keys another client holds: the new ones refused, the old ones registered again.
  ASSERT_FALSE(hotkey_.register_snap_hotkey("Alt+KeyJ").ok());
  ASSERT_TRUE(hotkey_.register_snap_hotkey("Control+Shift+KeyS").ok());
  bring(game_->id());
  // A real key press proves that the grab works again; the successful return above would not show
  // that alone.
  press_control_shift_s();
  ASSERT_TRUE(wait_until([&] { return shell_->events() == 1; }));
  EXPECT_EQ(shell_->to_main[0].first, "snap-hotkey");
}

}  // namespace
}  // namespace app
