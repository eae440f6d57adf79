// The X11 layer against a private Xvfb with openbox: window listing, window and screen pictures, monitors, the
// window in front.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "capture_x11/windows.h"
#include "pattern.h"
#include "x11/foreground.h"
#include "x11/monitors.h"
#include "x11/fill.h"
#include "x11/screen_capture.h"
#include "x11/window_capture.h"
#include "x11/window_list.h"
#include "xserver.h"

namespace {

using namespace std::chrono_literals;
using x11_test::TestWindow;
using x11_test::wait_until;

using X11Platform = x11_test::XTest;

// Counts the pixels of a BGRX view that differ from the window's known picture.
std::size_t pattern_mismatches(const x11::ImageView& v, std::uint32_t seed) {
  std::size_t bad = 0;
  // Checking each pixel on its own gives a count, which lets a caller demand 0 or wait until the
  // count drops to 0.
  for (std::uint32_t y = 0; y < v.h; ++y)
    for (std::uint32_t x = 0; x < v.w; ++x) {
      // Rows start `pitch` bytes apart, which need not equal `w * 4`, so the row step uses the
      // pitch and the column step 4 bytes. With a pitch of 2560, pixel (3, 2) lies at 2 * 2560 +
      // 12 = 5132.
      const std::uint8_t* p = v.data + y * v.pitch + x * 4;
      const x11_test::Rgb e = x11_test::window_pixel(x, y, seed);
      // The bytes are in the order blue, green, red. The fourth carries no colour and is not
      // compared.
      if (p[0] != e.b || p[1] != e.g || p[2] != e.r) ++bad;
    }
  // A view with no pixels gives 0 as well, so 0 by itself says nothing about the picture's size.
  return bad;
}

// A connection of the test's own; null, with the failure recorded, when none can be opened.
std::unique_ptr<x11::Connection> open_connection() {
  auto c = x11::Connection::open();
  if (!c) {
    // The ASSERT macros return without a value and so cannot be used in a function that returns a
    // pointer. ADD_FAILURE marks the test as failed and lets the function go on to return null.
    ADD_FAILURE() << c.error().text();
    return nullptr;
  }
  return std::move(c).value();
}

// Grabs the window's picture whenever it changed until `pred` holds for one.
bool wait_picture(x11::WindowSource& s, const std::function<bool(const x11::ImageView&)>& pred) {
  return wait_until([&] {
    pollfd p{s.fd(), POLLIN, 0};
    // Sleeps up to 5 ms for traffic on the source's connection. The result is ignored on purpose:
    // events may already sit in the library's own queue, where poll() does not see them, so pump()
    // runs either way.
    poll(&p, 1, 5);
    s.pump();
    // Without a reported change `pred` is not asked. A picture that was right before the call
    // therefore does not end the wait, and a caller has to check the one it already holds itself.
    if (!s.changed()) return false;
    auto v = s.grab();
    // A failed grab counts as "not yet" and the next round tries again.
    return v && pred(*v);
  });
}

TEST_F(X11Platform, ListsShownTopLevelWindowsOnlyWithTheirProcess) {
  auto game = TestWindow::open({.title = "  Alpha Game  ", .w = 200, .h = 150});
  auto tool = TestWindow::open({.title = "Tool Game", .type = "utility"});
  auto hidden = TestWindow::open({.title = "Hidden Game", .unmapped = true});
  auto parent = TestWindow::open({.title = "Parent Game", .child_title = "Child Game"});
  ASSERT_TRUE(game && tool && hidden && parent);
  auto c = open_connection();
  ASSERT_TRUE(c);
  std::vector<std::string> titles;
  // The windows appear asynchronously, so the list is read again until the window opened last is
  // in it. `titles` is cleared each round; otherwise the titles of earlier rounds would add up and
  // the count would pass 1.
  ASSERT_TRUE(wait_until([&] {
    titles.clear();
    for (const auto& w : x11::list_windows(*c)) titles.push_back(w.title);
    return std::count(titles.begin(), titles.end(), "Parent Game") == 1;
  }, 3000ms));
  // The title is expected with its outer spaces: listing does not trim, that is left to the search
  // for a title.
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "  Alpha Game  "), 1);
  for (const char* never : {"Tool Game", "Hidden Game", "Child Game"})
    EXPECT_EQ(std::count(titles.begin(), titles.end(), never), 0) << never;
  for (const auto& w : x11::list_windows(*c)) {
    // Matched by id rather than title, so the process name is checked on exactly the window the
    // test opened.
    if (w.id != game->id()) continue;
    ASSERT_TRUE(w.process);
    EXPECT_EQ(*w.process, "qv_x11_window");
  }
  // The most recently raised window comes first.
  ASSERT_TRUE(game->command("activate"));
  // Raising goes through the window manager and takes time, hence the polling. The empty check has
  // to come first because front() on an empty vector is undefined.
  ASSERT_TRUE(wait_until([&] {
    auto l = x11::list_windows(*c);
    return !l.empty() && l.front().id == game->id();
  }));
}

TEST_F(X11Platform, TheProgramsOwnWindowsAreNoPictureSource) {
  auto game = TestWindow::open({.title = "Other Program Game", .w = 200, .h = 150});
  ASSERT_TRUE(game);
  // A window of this process, as the program's main window is one of its own.
  auto c = open_connection();
  ASSERT_TRUE(c);
  // This only reserves an id on the client's side; the window exists once the server has handled
  // the create request.
  const xcb_window_t own = xcb_generate_id(c->get());
  xcb_create_window(c->get(), XCB_COPY_FROM_PARENT, own, c->root(), 0, 0, 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    c->screen().root_visual, 0, nullptr);
  const std::string title = "Tesmir 0.2.16";
  // With format 8 the length counts bytes, so the title goes over without a terminating zero.
  xcb_change_property(c->get(), XCB_PROP_MODE_REPLACE, own, c->atom("_NET_WM_NAME"), c->atom("UTF8_STRING"), 8,
                      static_cast<std::uint32_t>(title.size()), title.data());
  const auto pid = static_cast<std::uint32_t>(::getpid());
  // With format 32 the length counts 32-bit values, hence 1 and not 4. The pid is that of the test
  // itself, which makes this window one of the program's own.
  xcb_change_property(c->get(), XCB_PROP_MODE_REPLACE, own, c->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  // Mapped after its properties are set, so title and pid are already there when the window shows
  // up in a list.
  xcb_map_window(c->get(), own);
  // xcb buffers requests. Without the flush they could stay in this process, and the wait below
  // would run out without the window ever appearing.
  xcb_flush(c->get());
  auto count = [](const std::vector<capture_windows::WindowEntry>& l, const std::string& t) {
    return std::count_if(l.begin(), l.end(), [&](const auto& w) { return w.title == t; });
  };
  // Listed as a window of the desktop...
  ASSERT_TRUE(wait_until([&] {
    const auto all = capture_windows::list_windows();
    return count(all, title) == 1 && count(all, "Other Program Game") == 1;
  }, 3000ms));
  // ... but not among the sources, where the other program's window stays.
  const auto sources = capture_windows::list_source_windows();
  EXPECT_EQ(count(sources, title), 0);
  EXPECT_EQ(count(sources, "Other Program Game"), 1);
  xcb_destroy_window(c->get(), own);
  xcb_flush(c->get());
}

TEST_F(X11Platform, WindowPictureIsExactAndKeptWhileCovered) {
  auto game = TestWindow::open({.title = "Covered Game", .w = 640, .h = 480, .x = 100, .y = 100, .seed = 7});
  ASSERT_TRUE(game);
  auto opened = x11::WindowSource::open(game->id());
  ASSERT_TRUE(opened) << opened.error().text();
  const auto src = std::move(opened).value();
  EXPECT_TRUE(src->uses_shm());
  auto first = src->grab();
  ASSERT_TRUE(first) << first.error().text();
  // The size is settled before the pixels are compared, since the mismatch count covers just the
  // pixels the view has.
  ASSERT_EQ(first->w, 640u);
  ASSERT_EQ(first->h, 480u);
  // The redirect made the client paint again; the picture is exact once that arrived.
  EXPECT_TRUE(pattern_mismatches(*first, 7) == 0 ||
              wait_picture(*src, [](const x11::ImageView& v) { return pattern_mismatches(v, 7) == 0; }));

  // A window over it, then a new picture drawn underneath.
  auto cover = TestWindow::open({.title = "Cover", .w = 800, .h = 600, .x = 50, .y = 50, .solid = 0xff0000});
  ASSERT_TRUE(cover);
  // The cover reaches from 50 to 850 across and from 50 to 650 down. The game's area, 100 to 740
  // by 100 to 580, lies wholly beneath it once the cover is raised.
  ASSERT_TRUE(cover->command("activate"));
  // A seed other than the first 7: a match with 9 can only come from drawing done under the cover,
  // not from a picture kept from before.
  ASSERT_TRUE(game->command("seed 9"));
  EXPECT_TRUE(wait_picture(*src, [](const x11::ImageView& v) {
    return v.w == 640 && v.h == 480 && pattern_mismatches(v, 9) == 0;
  }));
}

TEST_F(X11Platform, WindowSourceFollowsResizeMinimiseAndClose) {
  auto game = TestWindow::open({.title = "Resized Game", .w = 300, .h = 200, .seed = 3});
  ASSERT_TRUE(game);
  auto opened = x11::WindowSource::open(game->id());
  ASSERT_TRUE(opened) << opened.error().text();
  const auto src = std::move(opened).value();
  const auto first = src->grab();
  ASSERT_TRUE(first) << first.error().text();
  ASSERT_TRUE(game->command("resize 400 260"));
  // The source stays the same object through the resize; its later pictures take the new size
  // without opening it again.
  EXPECT_TRUE(wait_picture(*src, [](const x11::ImageView& v) { return v.w == 400 && v.h == 260; }));

  ASSERT_TRUE(game->command("minimize"));
  // pump() has to stay true here while mapped() turns false: a minimised window is still there, it
  // just has no picture.
  ASSERT_TRUE(wait_until([&] { return src->pump() && !src->mapped(); }));
  // A minimised window gives an error, not its last picture.
  EXPECT_FALSE(src->grab());

  game->close();
  // pump() returning false is how the source reports that its window is gone.
  EXPECT_TRUE(wait_until([&] { return !src->pump(); }));
}

TEST_F(X11Platform, ScreenSourceSeesDrawingInAnyWindow) {
  auto opened = x11::ScreenSource::open();
  ASSERT_TRUE(opened) << opened.error().text();
  const auto screen = std::move(opened).value();
  EXPECT_EQ(screen->bounds(), (x11::Rect{0, 0, 1920, 1080}));
  auto game = TestWindow::open({.title = "Screen Game", .w = 200, .h = 100, .x = 300, .y = 400, .seed = 5});
  ASSERT_TRUE(game);
  // The screen's picture shows whatever is on top, so the window is raised before its area is
  // compared.
  ASSERT_TRUE(game->command("activate"));
  auto c = open_connection();
  auto r = x11::window_rect_on_screen(*c, game->id());
  ASSERT_TRUE(r);
  // Takes in the events caused by opening and raising the window, so that they are not still
  // waiting when changed() is checked after the grab.
  screen->pump();
  auto v = screen->grab(*r);
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(pattern_mismatches(*v, 5), 0u);
  // The grab has used up the change. The next true must therefore come from the drawing that the
  // new seed causes.
  EXPECT_FALSE(screen->changed());
  ASSERT_TRUE(game->command("seed 6"));
  EXPECT_TRUE(wait_until([&] {
    pollfd p{screen->fd(), POLLIN, 0};
    poll(&p, 1, 5);
    screen->pump();
    return screen->changed();
  }));
  // 1900 + 40 = 1940 passes the right edge at 1920. The rectangle is refused as a whole, not cut
  // down to the 20 columns that fit.
  EXPECT_FALSE(screen->grab({1900, 0, 40, 10})) << "a rectangle leaving the screen is refused";
}

TEST_F(X11Platform, MonitorsSetWithXrandrAreListedInOrder) {
  // The geometry is in xrandr's form: width in pixels/millimetres, x, height in
  // pixels/millimetres, then the offset. "960/254x1080/286+960+0" is thus 960x1080 pixels starting
  // at x = 960.
  x11_test::ScopedMonitors set({{"LEFT", "960/254x1080/286+0+0"}, {"RIGHT", "960/254x1080/286+960+0"}});
  ASSERT_TRUE(set.ok());
  auto c = open_connection();
  auto m = x11::list_monitors(*c);
  ASSERT_TRUE(m);
  // Two monitors are set but three are listed: the last entry covers the whole 1920x1080 screen
  // and follows the named halves.
  ASSERT_EQ(m->size(), 3u);
  EXPECT_EQ((*m)[0].name, "LEFT");
  EXPECT_EQ((*m)[0].rect, (x11::Rect{0, 0, 960, 1080}));
  EXPECT_EQ((*m)[1].name, "RIGHT");
  EXPECT_EQ((*m)[1].rect, (x11::Rect{960, 0, 960, 1080}));
  EXPECT_EQ((*m)[2].rect, (x11::Rect{0, 0, 1920, 1080}));
}

TEST_F(X11Platform, FillsTheMonitorItOverlapsMostKeptAboveAndLetsGo) {
  x11_test::ScopedMonitors set({{"LEFT", "960/254x1080/286+0+0"}, {"RIGHT", "960/254x1080/286+960+0"}});
  ASSERT_TRUE(set.ok());
  // From x = 1100 to 1400 the window lies entirely in the right half, which begins at 960, so
  // RIGHT is the one to be filled.
  auto w = TestWindow::open({.title = "To fill", .w = 300, .h = 200, .x = 1100, .y = 300});
  ASSERT_TRUE(w);
  auto c = open_connection();
  const xcb_atom_t above = c->atom("_NET_WM_STATE_ABOVE");
  auto kept_above = [&] {
    // The window manager keeps this list of states on the window. A property that cannot be read
    // counts as not kept above.
    auto states = x11::get_property32(*c, w->id(), c->atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
    return states && std::find(states->begin(), states->end(), above) != states->end();
  };
  // A window never filled: taking it down from above is harmless.
  x11::set_keep_above(*c, w->id(), false);
  EXPECT_FALSE(kept_above());
  // Success means the request was made; the window manager carries it out later, so position and
  // state are polled below.
  ASSERT_TRUE(x11::fill_monitor(*c, w->id()));
  // The test's window manager draws no frames: the window's area is the whole monitor.
  EXPECT_TRUE(wait_until([&] { return x11::window_rect_on_screen(*c, w->id()) == x11::Rect{960, 0, 960, 1080}; }))
      << "the right monitor's whole rectangle";
  EXPECT_TRUE(wait_until(kept_above));
  x11::set_keep_above(*c, w->id(), false);
  EXPECT_TRUE(wait_until([&] { return !kept_above(); }));
  // Leaving the "above" state does not bring back the 300x200 window: letting go changes the
  // stacking and nothing else.
  EXPECT_EQ(x11::window_rect_on_screen(*c, w->id()), (x11::Rect{960, 0, 960, 1080})) << "not moved when let go";
  EXPECT_FALSE(x11::fill_monitor(*c, 0x7fffff)) << "no such window";
}

TEST(NearestMonitor, LargestSharedAreaElseShortestDistance) {
  const std::vector<x11::Rect> monitors = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  struct Case {
    const char* what;
    x11::Rect window;
    std::optional<x11::Rect> want;
  };
  // Shared area decides first: a window from x = 1800 to 2200 has 120 columns left of 1920 and 280
  // right of it. With no overlap the gap decides: {2000, 1050, 100, 100} is 26 px below the right
  // monitor, which ends at 1024, but 80 px beside the left one. {1910, -30, 20, 20} is 10 px above
  // both, and the first in the list wins.
  const Case cases[] = {
      {"120 px left, 280 px right", {1800, 100, 400, 300}, monitors[1]},
      {"220 px left, 180 px right", {1700, 100, 400, 300}, monitors[0]},
      {"a tie of areas keeps the first", {1820, 0, 200, 10}, monitors[0]},
      {"below the right one only", {2000, 1050, 100, 100}, monitors[1]},
      {"far right, below the right one's bottom", {4000, 1100, 10, 10}, monitors[1]},
      {"left of the first, above nothing", {-500, 200, 100, 100}, monitors[0]},
      {"touching the first's right edge from outside", {1920, 1030, 50, 50}, monitors[0]},
      {"a tie of distances keeps the first", {1910, -30, 20, 20}, monitors[0]},
  };
  for (const Case& c : cases) EXPECT_EQ(x11::nearest_monitor(c.window, monitors), c.want) << c.what;
  EXPECT_EQ(x11::nearest_monitor({5000, 5000, 10, 10}, {}), std::nullopt) << "no monitors";
}

TEST_F(X11Platform, ActiveWindowFollowsActivation) {
  auto a = TestWindow::open({.title = "First"});
  auto b = TestWindow::open({.title = "Second"});
  ASSERT_TRUE(a && b);
  auto c = open_connection();
  // The first window is activated although the second was opened later, so the result cannot come
  // from opening order alone.
  ASSERT_TRUE(a->command("activate"));
  EXPECT_TRUE(wait_until([&] { return x11::active_window(*c) == a->id(); }));
  ASSERT_TRUE(b->command("activate"));
  EXPECT_TRUE(wait_until([&] { return x11::active_window(*c) == b->id(); }));
  // Checked before minimising, so the later true is known to come from the command.
  EXPECT_FALSE(x11::window_iconic(*c, b->id()));
  ASSERT_TRUE(b->command("minimize"));
  EXPECT_TRUE(wait_until([&] { return x11::window_iconic(*c, b->id()); }));
  // Iconic and existing are separate questions: a minimised window still exists until it is
  // closed.
  EXPECT_TRUE(x11::window_exists(*c, b->id()));
  b->close();
  EXPECT_TRUE(wait_until([&] { return !x11::window_exists(*c, b->id()); }));
}

}  // namespace
