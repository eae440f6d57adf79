// The client window's placement, icons and closing on a private X server with a window manager, with windows of the
// test helper titled as the client's.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "support/test_clock.h"
#include "tesmir_ps5/client_install.h"
#include "tesmir_ps5/client_process.h"
#include "tesmir_ps5/client_window.h"
#include "windows.h"
#include "xserver.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kStart = test_support::TestClock::kStart;
const std::string kTitle(tesmir_ps5::kClientWindowTitle);

// A watcher thread of one start, ended by a newer start when it goes out of scope, also when a check stopped the test
// early (a thread left running would end the whole program).
class Watcher {
 public:
  Watcher(bool fullscreen, const tesmir_ps5::WindowLimits& limits)
      : generation_(++tesmir_ps5::START_GENERATION),
        thread_([this, fullscreen, limits] { tesmir_ps5::watch_client_window(generation_, fullscreen, limits); }) {}
  ~Watcher() {
    ++tesmir_ps5::START_GENERATION;
    thread_.join();
  }

 private:
  std::uint64_t generation_;
  std::thread thread_;
};

class ClientPlacement : public x11_test::XTest {
 protected:
  void SetUp() override {
    XTest::SetUp();
    c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  }
  void TearDown() override {
    if (dock) xcb_destroy_window(c, dock);
    xcb_flush(c);
    xcb_disconnect(c);
  }
  std::optional<x11_test::Box> box(std::uint32_t id) {
    for (const auto& b : x11_test::windows_titled(c, kTitle)) {
      if (b.id == id) return b;
    }
    return std::nullopt;
  }
  bool at(std::uint32_t id, int x, int y, int w, int h) {
    return x11_test::wait_until(
        [&] {
          const auto b = box(id);
          return b && b->x == x && b->y == y && b->w == w && b->h == h;
        },
        10s);
  }
  std::vector<std::uint32_t> prop32(std::uint32_t w, const std::string& name) {
    const xcb_atom_t a = x11_test::atom(c, name);
    x11_test::Freed<xcb_get_property_reply_t> r{
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, a, XCB_ATOM_ANY, 0, 1 << 20), nullptr)};
    if (!r.p || r.p->format != 32) return {};
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.p));
    return std::vector<std::uint32_t>(v, v + xcb_get_property_value_length(r.p) / 4);
  }
  void wm_state(std::uint32_t w, std::uint32_t action, const std::string& a, const std::string& b) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = x11_test::atom(c, "_NET_WM_STATE");
    ev.data.data32[0] = action;
    ev.data.data32[1] = x11_test::atom(c, a);
    ev.data.data32[2] = x11_test::atom(c, b);
    ev.data.data32[3] = 1;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
  }
  // A panel along the bottom 40 pixels: the work area becomes 1920 x 1040.
  bool bottom_panel() {
    dock = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, dock, root, 0, 1040, 1920, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t type = x11_test::atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, dock, x11_test::atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                        1, &type);
    const std::uint32_t strut[12] = {0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 1919};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, dock, x11_test::atom(c, "_NET_WM_STRUT_PARTIAL"),
                        XCB_ATOM_CARDINAL, 32, 12, strut);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, dock, x11_test::atom(c, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4,
                        strut);
    xcb_map_window(c, dock);
    xcb_flush(c);
    return x11_test::wait_until(
        [&] {
          const auto wa = prop32(root, "_NET_WORKAREA");
          return wa.size() >= 4 && wa[3] == 1040;
        },
        10s);
  }

  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  xcb_window_t dock = 0;
};

TEST_F(ClientPlacement, MaximisedWindowRestoredToHalfTheWorkAreaCentred) {
  ASSERT_TRUE(bottom_panel());
  auto w = x11_test::TestWindow::open({.title = kTitle, .x = 20, .y = 20});
  ASSERT_NE(w, nullptr);
  wm_state(w->id(), 1, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
  ASSERT_TRUE(x11_test::wait_until([&] { return prop32(w->id(), "_NET_WM_STATE").size() >= 2; }, 10s));
  tesmir_ps5::place_window(w->id());
  EXPECT_TRUE(at(w->id(), 480, 260, 960, 520)) << box(w->id())->x << "," << box(w->id())->y << " "
                                               << box(w->id())->w << "x" << box(w->id())->h;
  const auto states = prop32(w->id(), "_NET_WM_STATE");
  for (const char* max : {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}) {
    EXPECT_EQ(std::count(states.begin(), states.end(), x11_test::atom(c, max)), 0) << max;
  }
}

TEST_F(ClientPlacement, WindowedWatchPutsBackDuringTheFirstSecondsOnly) {
  auto w = x11_test::TestWindow::open({.title = kTitle});
  ASSERT_NE(w, nullptr);
  test_support::TestClock clock;
  std::atomic<int> looks{0};  // the watcher's looks at the clock, one a cycle
  tesmir_ps5::WindowLimits limits;
  limits.cycle = 20ms;
  limits.cycles = 1 << 20;
  limits.clock = clock.clock();
  limits.clock.steady = [&] {
    ++looks;
    return clock.steady();
  };
  std::optional<Watcher> watcher(std::in_place, false, limits);
  EXPECT_TRUE(at(w->id(), 480, 270, 960, 540));
  // Icons: 48 x 48, then 16 x 16 (the window manager puts a default icon of one size on a window without one).
  const auto ours = [&](std::uint32_t id) {
    const auto icons = prop32(id, "_NET_WM_ICON");
    return icons.size() == 2u + 48 * 48 + 2 + 16 * 16 && icons[0] == 48 && icons[1] == 48 && icons[2 + 48 * 48] == 16;
  };
  EXPECT_TRUE(x11_test::wait_until([&] { return ours(w->id()); }, 10s));

  clock.set_steady(kStart + 7999ms);  // still within the first 8 s
  ASSERT_TRUE(w->command("move 100 100"));
  EXPECT_TRUE(at(w->id(), 480, 270, 960, 540)) << "put back";
  clock.set_steady(kStart + 8000ms);
  // A look that began before the clock moved may still put the window back: the move comes after two more looks, and
  // the window is taken where the move has put it (the test window answers before the server has moved it).
  const int before_move = looks;
  ASSERT_TRUE(x11_test::wait_until([&] { return looks >= before_move + 2; }, 10s));
  ASSERT_TRUE(w->command("move 100 100"));
  ASSERT_TRUE(x11_test::wait_until(
      [&] {
        const auto b = box(w->id());
        return b && b->x != 480;
      },
      20s))
      << "the move took effect";
  const auto b = box(w->id());
  ASSERT_TRUE(b);
  const int seen = looks;
  ASSERT_TRUE(x11_test::wait_until([&] { return looks >= seen + 5; }, 10s));
  EXPECT_EQ(box(w->id())->x, b->x) << "left where the user put it";

  // A second window of the client gets the icons too.
  auto second = x11_test::TestWindow::open({.title = kTitle});
  ASSERT_NE(second, nullptr);
  w->close();
  EXPECT_TRUE(x11_test::wait_until([&] { return ours(second->id()); }, 10s));

  // A newer start ends this watcher.
  watcher.reset();
}

TEST_F(ClientPlacement, FullScreenFramelessOverTheMonitor) {
  auto w = x11_test::TestWindow::open({.title = kTitle, .x = 50, .y = 50});
  ASSERT_NE(w, nullptr);
  tesmir_ps5::place_fullscreen(w->id());
  EXPECT_TRUE(at(w->id(), 0, 0, 1920, 1080));
  const auto hints = prop32(w->id(), "_MOTIF_WM_HINTS");
  ASSERT_GE(hints.size(), 3u);
  EXPECT_EQ(hints[2], 0u);
  EXPECT_TRUE(x11_test::wait_until([&] { return x11_test::active_window(c) == w->id(); }, 10s));

  // Already in place: left alone, not brought to the front again.
  auto other = x11_test::TestWindow::open({.title = "another program", .x = 100, .y = 100});
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(other->command("activate"));
  ASSERT_TRUE(x11_test::wait_until([&] { return x11_test::active_window(c) == other->id(); }, 10s));
  tesmir_ps5::place_fullscreen(w->id());
  ASSERT_TRUE(other->command("move 120 120"));  // a round trip after the placement
  EXPECT_EQ(x11_test::active_window(c), other->id());

  // The watcher keeps it there, also after the user moved it.
  tesmir_ps5::WindowLimits limits;
  limits.cycle = 20ms;
  limits.cycles = 1 << 20;
  Watcher watcher(true, limits);
  ASSERT_TRUE(w->command("move 300 300"));
  EXPECT_TRUE(at(w->id(), 0, 0, 1920, 1080));
}

TEST_F(ClientPlacement, Closing) {
  tesmir_ps5::WindowLimits limits;
  limits.close_step = 20ms;
  EXPECT_FALSE(tesmir_ps5::close_client_window(limits)) << "no window";

  // A window that closes on the request.
  {
    x11_test::Child closable = *x11_test::Child::spawn({QV_X11_WINDOW_HELPER, "--title", kTitle, "--closable"}, "", true);
    ASSERT_TRUE(x11_test::wait_until([] { return tesmir_ps5::find_client_window().has_value(); }, 10s));
    EXPECT_TRUE(tesmir_ps5::close_client_window(limits));
    EXPECT_TRUE(closable.wait_exit(10s).has_value());
  }
  // A window that ignores it, of a client this program started: ended after the kill limit.
  test_support::TestClock clock;
  limits.clock = clock.clock();
  {
    auto own = tesmir_ps5::ClientProcess::start(QV_X11_WINDOW_HELPER, {"--title", kTitle, "--no-commands"}, {});
    ASSERT_TRUE(own);
    ASSERT_TRUE(x11_test::wait_until([] { return tesmir_ps5::find_client_window().has_value(); }, 10s));
    std::thread ticker([&] {
      while (!own->ended() && clock.now() - kStart < 20s) {
        std::this_thread::sleep_for(5ms);
        clock.advance(100ms);
      }
    });
    EXPECT_TRUE(tesmir_ps5::close_client_window(limits));
    EXPECT_TRUE(own->wait(10s));
    ticker.join();
    EXPECT_LT(clock.now() - kStart, 20s);
  }
  ASSERT_TRUE(x11_test::wait_until([] { return !tesmir_ps5::find_client_window(); }, 10s));
  // A busy machine: the pass after the close request comes only after the give-up limit. The client is still ended.
  {
    auto own = tesmir_ps5::ClientProcess::start(QV_X11_WINDOW_HELPER, {"--title", kTitle, "--no-commands"}, {});
    ASSERT_TRUE(own);
    ASSERT_TRUE(x11_test::wait_until([] { return tesmir_ps5::find_client_window().has_value(); }, 10s));
    tesmir_ps5::WindowLimits late = limits;
    int reads = 0;  // the start, then the first pass: at the start; every later pass 7 s on
    late.clock.steady = [&reads] { return ++reads <= 2 ? kStart : kStart + 7s; };
    EXPECT_TRUE(tesmir_ps5::close_client_window(late));
    EXPECT_TRUE(own->wait(10s)) << "ended although the give-up limit had passed";
  }
  ASSERT_TRUE(x11_test::wait_until([] { return !tesmir_ps5::find_client_window(); }, 10s));
  // A window of another program: never ended; given up after the last limit.
  clock.set_steady(kStart);
  auto other = x11_test::TestWindow::open({.title = kTitle});
  ASSERT_NE(other, nullptr);
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done) {
      std::this_thread::sleep_for(5ms);
      clock.advance(100ms);
    }
  });
  EXPECT_TRUE(tesmir_ps5::close_client_window(limits));
  done = true;
  ticker.join();
  EXPECT_GT(clock.now() - kStart, 6s);
  EXPECT_EQ(::kill(other->pid(), 0), 0) << "still running";
}

}  // namespace
