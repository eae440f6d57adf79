// The overlay manager with the real WebKit shell over a test game window of known pattern: where the windows lie,
// that they stay above the game and let clicks through, what the page hears, and that a monitor capture never sees
// them while they are kept out of it.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>
#ifdef QV_NO_COMPOSITOR
#include <xcb/shape.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "app/app_state.h"
#include "capture_x11/wiring.h"
#include "capture_x11/windows.h"
#include "json/reader.h"
#include "overlay/manager.h"
#include "pattern.h"
#include "webkit_shell/webkit_shell.h"
#include "x11/screen_capture.h"
#include "xserver.h"

namespace {

using namespace std::chrono_literals;
using capture::ScreenRect;

// The drawing library's modules for the tests, in place of the real ones: each gives the names the overlay page imports
// from it, none of them set, so the page's own script draws nothing; the first reports every "geom" it hears, the
// area "paint" fills its window with opaque red, and in the area "fade" a red box at 20, 30 (60 x 40) fades in.
const std::map<std::string, std::string, std::less<>> kLibraryStandIns = {
    {"/draw_text.js", R"JS(
export const STEADY = undefined, anchor = undefined, loadBoxFonts = undefined, setLang = undefined;
listen('geom', (g) => invoke('report_geom', {area: window.__AREA__, geom: g}));
if (window.__AREA__ === 'paint') document.body.style.background = 'rgb(255, 0, 0)';
if (window.__AREA__ === 'fade') {
  const d = document.createElement('div');
  d.style.cssText = 'position: fixed; left: 20px; top: 30px; width: 60px; height: 40px; background: rgb(255, 0, 0); opacity: 0';
  document.body.appendChild(d);
  void d.offsetWidth;
  d.style.transition = 'opacity 300ms linear';
  d.style.opacity = '1';
}
)JS"},
    {"/draw_lines.js", "export const coverLook = undefined, drawLine = undefined, followLook = undefined, fxOf = undefined,"
                       " measureBox = undefined, ridePlace = undefined;\n"},
    {"/draw_screens.js", "export const renderButtons = undefined, renderScreen = undefined;\n"},
    {"/draw_phones.js", "export const renderHelp = undefined, renderPhone = undefined;\n"},
};

// A connection of the test's own for looking at the screen.
class Screen {
 public:
  Screen() : c_(xcb_connect(nullptr, nullptr)) { root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }
  ~Screen() { xcb_disconnect(c_); }

  // The window's outer rectangle on the screen, none when it is gone.
  std::optional<ScreenRect> rect_of(xcb_window_t w) {
    auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
    auto* t = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr);
    std::optional<ScreenRect> r;
    if (g && t) r = ScreenRect{t->dst_x, t->dst_y, g->width, g->height};
    std::free(g);
    std::free(t);
    return r;
  }
  bool viewable(xcb_window_t w) {
    auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    const bool v = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return v;
  }
  // The place of the window's top-level ancestor in the stacking order (higher is nearer the viewer); -1 if none.
  int stack_place(xcb_window_t w) {
    xcb_window_t top = w;
    for (int i = 0; i < 16; ++i) {
      auto* q = xcb_query_tree_reply(c_, xcb_query_tree(c_, top), nullptr);
      if (!q) return -1;
      const xcb_window_t parent = q->parent;
      std::free(q);
      if (parent == root_) break;
      top = parent;
    }
    auto* q = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
    int place = -1;
    if (q) {
      const xcb_window_t* ch = xcb_query_tree_children(q);
      for (int i = 0; i < xcb_query_tree_children_length(q); ++i)
        if (ch[i] == top) place = i;
    }
    std::free(q);
    return place;
  }
  // The screen's pixels (blue, green, red, unused) of a rectangle, as the X server shows them.
  std::vector<std::uint8_t> pixels(const ScreenRect& r) {
    auto* img = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(r.x),
                          static_cast<std::int16_t>(r.y), static_cast<std::uint16_t>(r.w),
                          static_cast<std::uint16_t>(r.h), ~0u),
        nullptr);
    std::vector<std::uint8_t> out;
    if (img) out.assign(xcb_get_image_data(img), xcb_get_image_data(img) + xcb_get_image_data_length(img));
    std::free(img);
    return out;
  }
  void click(std::int16_t x, std::int16_t y) {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, x, y, 0);
    xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c_);
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_;
};

// Pixels (blue, green, red, unused) of `r` on the screen that differ from the game window's pattern; the game's
// client area starts at `game`.
int pattern_misses(const std::vector<std::uint8_t>& px, const ScreenRect& r, const ScreenRect& game,
                   std::uint32_t seed) {
  if (px.size() < std::size_t(r.w) * r.h * 4) return r.w * r.h;
  int misses = 0;
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x) {
      const std::uint8_t* p = &px[(std::size_t(y) * r.w + x) * 4];
      const x11_test::Rgb want = x11_test::pattern_pixel(static_cast<std::uint32_t>(r.x + x - game.x),
                                                         static_cast<std::uint32_t>(r.y + y - game.y), seed);
      if (p[2] != want.r || p[1] != want.g || p[0] != want.b) ++misses;
    }
  return misses;
}

bool is_red(const std::vector<std::uint8_t>& px, std::size_t i) {
  return px.size() >= (i + 1) * 4 && px[i * 4 + 2] == 255 && px[i * 4 + 1] == 0 && px[i * 4] == 0;
}

ScreenRect on_screen(const ScreenRect& game, const overlay::WinRect& r) {
  return ScreenRect{game.x + r.x, game.y + r.y, r.w, r.h};
}

config::Area make_area(std::string id, std::string placement) {
  config::Area a;
  a.id = std::move(id);
  a.placement = std::move(placement);
  a.x = 0.1, a.y = 0.2, a.w = 0.5, a.h = 0.1;
  a.out_x = 0.25, a.out_y = 0.25, a.out_w = 0.25, a.out_h = 0.25, a.out_valign = "top";
  return a;
}

class OverlayWindows : public x11_test::XTest {
 protected:
  void SetUp() override {
    x11_test::XTest::SetUp();
    setenv("DISPLAY", x11_test::server()->display().c_str(), 1);
    sh = shell::make_webkit_shell([this](std::string_view path) -> std::optional<shell::PageFile> {
      if (const auto stand_in = kLibraryStandIns.find(path); stand_in != kLibraryStandIns.end() && !real_pages) {
        return shell::PageFile{stand_in->second, "text/javascript", ""};
      }
      if (path == "/draw_phones.js" && !extra_script.empty()) {
        auto f = app::page_file(path);
        if (f) f->bytes += "\n" + extra_script;
        return f;
      }
      return app::page_file(path);
    });
    ASSERT_NE(sh, nullptr);
    sh->set_invoke_handler([this](shell::InvokeMessage& m) {
      if (m.name == "get_config" && page_config) {
        ++configs_asked;
        m.responder.resolve(*page_config);
        return true;
      }
      if (m.name == "get_screen") {  // no game page up when the page window loads
        m.responder.resolve(json::Value());
        return true;
      }
      if (m.name == "report_boxes") {
        std::lock_guard lock(mu);
        boxes = std::get<json::Value>(m.payload)["boxes"];
        m.responder.resolve(json::Value());
        return true;
      }
      if (m.name != "report_geom") return false;
      const json::Value& a = std::get<json::Value>(m.payload);
      std::lock_guard lock(mu);
      if (a["area"].is_string()) geoms[a["area"].str()] = a["geom"];
      m.responder.resolve(json::Value());
      return true;
    });
    config::Config c;
    c.area_fx.clear();
    c.profile_opts.more.clear();
    settings = std::make_shared<capture::SharedSettings>(std::move(c));
  }

  // Runs the shell's loop on this thread and `scenario` beside it, with a manager on the real shell.
  void run(const std::function<void(overlay::Manager&)>& scenario) {
    std::thread t([&] {
      overlay::ShellWindows windows(sh);
      overlay::Manager m({settings, cap, [c = cap] { return capture::game_rect_on_screen(*c); }}, windows);
      scenario(m);
      sh->exit(0);
    });
    sh->run();
    t.join();
  }

  // Cycles every 150 ms, as the manager's thread does, until pred() holds (at most `limit`). Every caller waits for
  // something that comes: the limit is only for a failure, and a loaded two-core machine has taken over 10 s to load
  // and draw a game page in the web view for the first time.
  static bool cycle_until(overlay::Manager& m, const std::function<bool()>& pred,
                          std::chrono::milliseconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      m.cycle();
      if (pred()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(150ms);
    }
  }

  // Opens the game window and brings it to the front; its client area on the screen.
  std::optional<ScreenRect> open_game(std::uint32_t seed, int x, int y) {
    game = x11_test::TestWindow::open({.title = "qv overlay game", .w = 640, .h = 480, .x = x, .y = y, .seed = seed});
    if (!game || !game->command("activate")) return std::nullopt;
    if (!x11_test::wait_until([&] { return capture_windows::foreground_window() == game->id(); }))
      return std::nullopt;
    cap->overlay_window = game->id();
    return capture_windows::client_rect_on_screen(game->id());
  }

  std::optional<json::Value> geom_of(const std::string& area) {
    std::lock_guard lock(mu);
    auto it = geoms.find(area);
    if (it == geoms.end()) return std::nullopt;
    return it->second;
  }

  // The real pages with one subtitle area (60-80 % down the picture, its translation placed above it) drawn as 30 px
  // text in a solid blue box, in the pages' settings and the program's alike.
  void use_the_subtitle_area() {
    real_pages = true;
    auto cfg = json::parse(R"({"target_lang": "fa", "areas": [{"id": "subtitles", "enabled": true, "placement": "above",
      "x": 0.1, "y": 0.6, "w": 0.8, "h": 0.2}], "style": {"font_size": 30, "bg_color": "#2040c0", "bg_opacity": 1,
      "padding": 20, "line_height": 1.3, "text_color": "#ffffff"}, "profile_opts": {"more": {}}, "area_fx": {}})");
    ASSERT_TRUE(cfg);
    page_config = *cfg;
    config::Area sub = make_area("subtitles", "above");
    sub.x = 0.1, sub.y = 0.6, sub.w = 0.8, sub.h = 0.2;
    settings->update([&](config::Config& c) { c.areas = {sub}; });
  }

  bool real_pages = false;                  // the real drawing library instead of the stand-ins
  std::optional<json::Value> page_config;  // what the pages' get_config answers; none: not answered
  std::atomic<int> configs_asked{0};       // how often a page asked for it (once a page window has loaded)
  std::string extra_script;                // appended to the real drawing library's last module
  std::optional<json::Value> boxes;        // what the page reported with "report_boxes"
  std::shared_ptr<shell::Shell> sh;
  std::shared_ptr<capture::SharedSettings> settings;
  std::shared_ptr<capture::CaptureState> cap = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  std::unique_ptr<x11_test::TestWindow> game;
  std::mutex mu;
  std::map<std::string, json::Value> geoms;
};

// Built a second time for a server without a compositing manager (QV_NO_COMPOSITOR), where the shell cuts each
// overlay window to what its page draws: the tests of what the screen shows run on both.
TEST_F(OverlayWindows, LieOverTheGameStayAboveLetClicksThroughAndHideBehindOthers) {
  const config::Area talk = make_area("talk", "below");
  settings->update([&](config::Config& c) { c.areas = {talk}; });
  run([&](overlay::Manager& m) {
    const std::uint32_t seed = 7;
    const auto gr = open_game(seed, 200, 150);
    ASSERT_TRUE(gr);
    Screen screen;
    const overlay::WinRect inside = overlay::overlay_rect(talk, gr->w, gr->h);
    const ScreenRect want = on_screen(*gr, inside);
    std::uint32_t xid = 0;
    ASSERT_TRUE(cycle_until(m, [&] {
      auto id = sh->native_window("ov-talk");
      if (!id) return false;
      xid = static_cast<std::uint32_t>(*id);
      return screen.viewable(xid) && screen.rect_of(xid) == want;
    })) << "the window did not come to " << want.x << "," << want.y << " " << want.w << "x" << want.h;
    EXPECT_GT(screen.stack_place(xid), screen.stack_place(game->id()));

    // The page heard where it lies.
    ASSERT_TRUE(cycle_until(m, [&] { return geom_of("talk").has_value(); })) << "no geom reached the page";
    const json::Value g = *geom_of("talk");
    EXPECT_EQ(g["placement"].str(), "below");
    EXPECT_EQ(g["client_w"].as_i64(), gr->w);
    EXPECT_EQ(g["client_h"].as_i64(), gr->h);
    EXPECT_EQ(g["win_x"].as_i64(), inside.x);
    EXPECT_EQ(g["win_y"].as_i64(), inside.y);

    // Where the page draws nothing, the screen shows the game's own picture.
    EXPECT_TRUE(x11_test::wait_until([&] { return pattern_misses(screen.pixels(*gr), *gr, *gr, seed) == 0; }))
        << pattern_misses(screen.pixels(*gr), *gr, *gr, seed) << " pixels differ from the game's picture";

    // A click inside the overlay reaches the game, which stays the window in front, and the overlay stays above
    // the game that the window manager raised on the click.
    const auto before = game->presses();
    ASSERT_TRUE(before);
    screen.click(static_cast<std::int16_t>(want.x + want.w / 2), static_cast<std::int16_t>(want.y + want.h / 2));
    std::optional<x11_test::TestWindow::Presses> after;
    EXPECT_TRUE(x11_test::wait_until([&] { return (after = game->presses()) && after->count > before->count; }));
    if (after) {
      EXPECT_EQ(after->x, inside.x + want.w / 2);
      EXPECT_EQ(after->y, inside.y + want.h / 2);
    }
    EXPECT_EQ(capture_windows::foreground_window(), game->id());
    for (int i = 0; i < 3; ++i) m.cycle();
    EXPECT_GT(screen.stack_place(xid), screen.stack_place(game->id()));
    EXPECT_TRUE(screen.viewable(xid));

    // Another window in front hides the overlays within a cycle; they come back with the game.
    auto other =
        x11_test::TestWindow::open({.title = "qv other", .w = 300, .h = 200, .x = 0, .y = 0, .solid = 0x00ff00});
    ASSERT_TRUE(other && other->command("activate"));
    ASSERT_TRUE(x11_test::wait_until([&] { return capture_windows::foreground_window() == other->id(); }));
    m.cycle();
    EXPECT_TRUE(x11_test::wait_until([&] { return !screen.viewable(xid); }));
    ASSERT_TRUE(game->command("activate"));
    ASSERT_TRUE(x11_test::wait_until([&] { return capture_windows::foreground_window() == game->id(); }));
    m.cycle();
    EXPECT_TRUE(x11_test::wait_until([&] { return screen.viewable(xid) && screen.rect_of(xid) == want; }));
    EXPECT_GT(screen.stack_place(xid), screen.stack_place(game->id()));
  });
}

TEST_F(OverlayWindows, MonitorCaptureNeverContainsThemWhileTheyAreKeptOut) {
  config::Area paint = make_area("paint", "custom");
  settings->update([&](config::Config& c) { c.areas = {paint}; });
  cap->screen_source = true;  // a monitor source: the overlays are kept out of capture
  run([&](overlay::Manager& m) {
    const std::uint32_t seed = 3;
    const auto gr = open_game(seed, 100, 100);
    ASSERT_TRUE(gr);
    Screen screen;
    // The server draws the grab into shared memory (source), or this process puts it together from plain reads
    // (read_source, as with a server on another machine).
    std::unique_ptr<x11::ScreenSource> source, read_source;
    // The captured game rectangle (the overlay and the game around it) against the game's pattern. Grabbed alone,
    // the game's window covers all of it; grabbed with a margin of desktop around it, the grab is put together from
    // the screen and the game's picture under the overlay.
    auto captured_misses_by = [&](x11::ScreenSource& from, int margin) {
      from.pump();
      const x11::Rect wide{gr->x - margin, gr->y - margin, gr->w + 2 * margin, gr->h + 2 * margin};
      auto v = from.grab(wide);
      if (!v) return -1;
      std::vector<std::uint8_t> px(std::size_t(gr->w) * gr->h * 4);
      for (int y = 0; y < gr->h; ++y)
        std::memcpy(&px[std::size_t(y) * gr->w * 4], v->data + std::size_t(y + margin) * v->pitch + margin * 4,
                    std::size_t(gr->w) * 4);
      return pattern_misses(px, *gr, *gr, seed);
    };
    auto captured_misses_in = [&](int margin) { return captured_misses_by(*source, margin); };
    auto captured_misses = [&] {
      const int alone = captured_misses_in(0), with_desktop = captured_misses_in(40);
      EXPECT_EQ(alone, with_desktop);
      EXPECT_EQ(captured_misses_by(*read_source, 0), alone);
      EXPECT_EQ(captured_misses_by(*read_source, 40), alone);
      return alone;
    };
    auto shows_red_at = [&](const ScreenRect& r) {
      return is_red(screen.pixels({r.x + r.w / 2, r.y + r.h / 2, 1, 1}), 0);
    };

    ScreenRect at = on_screen(*gr, overlay::overlay_rect(paint, gr->w, gr->h));
    ASSERT_TRUE(cycle_until(m, [&] { return shows_red_at(at); })) << "the red overlay never showed";
    EXPECT_TRUE(m.exclusion());
    // The capture starts while the overlay is shown. Without a compositing manager it redirects the windows then,
    // and the game's picture starts as a copy of the screen, overlay included, until the game draws again.
    auto opened = x11::ScreenSource::open(false);
    ASSERT_TRUE(opened);
    source = std::move(opened).value();
    auto opened_read = x11::ScreenSource::open(false, false);
    ASSERT_TRUE(opened_read);
    read_source = std::move(opened_read).value();
    ASSERT_FALSE(read_source->uses_shm());
    EXPECT_TRUE(x11_test::wait_until([&] { return captured_misses_in(0) == 0 && captured_misses_in(40) == 0; }));
    EXPECT_EQ(captured_misses(), 0);

    // Moved: still not in the capture, at its new place or its old one.
    paint.out_x = 0.6;
    settings->update([&](config::Config& c) { c.areas = {paint}; });
    const ScreenRect old = at;
    at = on_screen(*gr, overlay::overlay_rect(paint, gr->w, gr->h));
    ASSERT_TRUE(cycle_until(m, [&] { return shows_red_at(at) && !shows_red_at(old); }));
    EXPECT_EQ(captured_misses(), 0);

    // With the exclusion lifted, the capture sees the overlay.
    cap->screen_source = false;
    m.cycle();
    EXPECT_FALSE(m.exclusion());
    EXPECT_TRUE(x11_test::wait_until([&] { return captured_misses() >= at.w * at.h; }))
        << captured_misses() << " pixels differ";
  });
}

// The real overlay page and drawing library: a "translation" for the subtitles puts its box where the riding
// subtitles go (a line and its margin above the bottom of the area, centred on it), over the game's own picture;
// an empty one takes it away at once.
TEST_F(OverlayWindows, ATranslationShowsItsBoxOverTheGameAndAnEmptyOneRemovesIt) {
  ASSERT_NO_FATAL_FAILURE(use_the_subtitle_area());
  run([&](overlay::Manager& m) {
    const std::uint32_t seed = 11;
    const auto gr = open_game(seed, 150, 100);
    ASSERT_TRUE(gr);
    ASSERT_EQ(gr->w, 640);
    ASSERT_EQ(gr->h, 480);
    Screen screen;
    // A riding area's window covers the whole picture; with no English block known, the box's bottom is at
    // (y + h) * H - 2.2 lh - 0.35 lh with lh = 0.025 * H: 353.4 px, centred on the area at x 320.
    const ScreenRect inside_box{gr->x + 320, gr->y + 350, 1, 1};
    const ScreenRect above_box{gr->x, gr->y, gr->w, 250};
    const ScreenRect below_box{gr->x, gr->y + 360, gr->w, gr->h - 360};
    auto box_colour = [&] {
      const auto px = screen.pixels(inside_box);
      return px.size() >= 4 && std::abs(px[2] - 0x20) <= 2 && std::abs(px[1] - 0x40) <= 2 &&
             std::abs(px[0] - 0xc0) <= 2;
    };
    auto game_shows = [&](const ScreenRect& r) { return pattern_misses(screen.pixels(r), r, *gr, seed) == 0; };
    const json::Value line =
        *json::parse(R"({"area": "subtitles", "segments": [["سلام دوست من", null]], "line_h": 0})");
    ASSERT_TRUE(cycle_until(m, [&] {
      sh->emit_to("ov-subtitles", "translation", line);
      return box_colour();
    })) << "the box never showed";
    EXPECT_TRUE(game_shows(above_box)) << "the game's picture above the box";
    EXPECT_TRUE(game_shows(below_box)) << "the game's picture below the box";

    const json::Value empty = *json::parse(R"({"area": "subtitles", "segments": []})");
    ASSERT_TRUE(sh->emit_to("ov-subtitles", "translation", empty));
    EXPECT_TRUE(x11_test::wait_until([&] { return game_shows(inside_box); })) << "the box stayed";
  });
}

// The overlays show only while the game is the window in front. A line that comes while another window (the main
// window, just after the game was picked in it) covers the game is not lost: the hidden window's page keeps it and
// draws it as soon as the game comes to the front, with no new event.
TEST_F(OverlayWindows, ALineThatCameWhileTheGameWasBehindIsDrawnWhenTheGameComesToTheFront) {
  ASSERT_NO_FATAL_FAILURE(use_the_subtitle_area());
  run([&](overlay::Manager& m) {
    const auto gr = open_game(13, 150, 100);
    ASSERT_TRUE(gr);
    Screen screen;
    // The main window comes up over the game (away from the box's place, so that the screen would show it).
    auto main_window =
        x11_test::TestWindow::open({.title = "qv main window", .w = 300, .h = 200, .x = 0, .y = 0, .solid = 0x00ff00});
    ASSERT_TRUE(main_window && main_window->command("activate"));
    ASSERT_TRUE(x11_test::wait_until([&] { return capture_windows::foreground_window() == main_window->id(); }));
    // The area's window is made hidden, and its page loads.
    ASSERT_TRUE(cycle_until(m, [&] { return configs_asked > 0; })) << "the hidden window's page never loaded";
    const ScreenRect inside_box{gr->x + 320, gr->y + 350, 1, 1};
    auto box_colour = [&] {
      const auto px = screen.pixels(inside_box);
      return px.size() >= 4 && std::abs(px[2] - 0x20) <= 2 && std::abs(px[1] - 0x40) <= 2 &&
             std::abs(px[0] - 0xc0) <= 2;
    };
    // The engine's first line comes while the game is behind: nothing is drawn over the game.
    const json::Value line =
        *json::parse(R"({"area": "subtitles", "segments": [["سلام دوست من", null]], "line_h": 0})");
    ASSERT_TRUE(sh->emit_to("ov-subtitles", "translation", line));
    for (int i = 0; i < 6; ++i) {
      m.cycle();
      std::this_thread::sleep_for(150ms);
    }
    if (const auto id = sh->native_window("ov-subtitles")) {  // none while the window was never shown
      EXPECT_FALSE(screen.viewable(static_cast<std::uint32_t>(*id))) << "no overlay while another window is in front";
    }
    EXPECT_FALSE(box_colour());
    // The user clicks the game: the line is drawn over it.
    ASSERT_TRUE(game->command("activate"));
    ASSERT_TRUE(x11_test::wait_until([&] { return capture_windows::foreground_window() == game->id(); }));
    EXPECT_TRUE(cycle_until(m, box_colour, 20s)) << "the line that came while the game was behind is drawn";
  });
}

// The page window shows a game page from a "screen" event: a tab's translation in the tab's own colour inside the
// tab's rectangle, over the game's picture, which shows everywhere else.
std::string source_file(const std::string& rel) {
  std::ifstream in(std::string(QV_SOURCE_ROOT) + "/" + rel);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The pause page that the drawing library's page tests draw, as the engine's layout writer wrote it.
TEST_F(OverlayWindows, APageLayoutShowsItsTabInTheTabsColourOverTheGame) {
  real_pages = true;
  page_config = *json::parse(R"({"target_lang": "fa", "areas": [], "profile_opts": {"more": {}}, "area_fx": {}})");
  settings->update([&](config::Config& c) { c.areas = {}; });
  ASSERT_TRUE(cap->shared);
  cap->shared->screen_shown.store(true);
  run([&](overlay::Manager& m) {
    const std::uint32_t seed = 17;
    const auto gr = open_game(seed, 130, 90);
    ASSERT_TRUE(gr);
    ASSERT_EQ(gr->w, 640);
    ASSERT_EQ(gr->h, 480);
    Screen screen;
    // Its first tab covers x 64..96 and y 24..43 of the picture, in #3a6ea5; a point near its corner is clear of the
    // words. Nothing is drawn left of x 64 under the tabs.
    const ScreenRect in_tab{gr->x + 66, gr->y + 26, 1, 1};
    const ScreenRect left_strip{gr->x, gr->y + 60, 56, gr->h - 60};
    auto tab_colour = [&] {
      const auto px = screen.pixels(in_tab);
      return px.size() >= 4 && std::abs(px[2] - 0x3a) <= 2 && std::abs(px[1] - 0x6e) <= 2 &&
             std::abs(px[0] - 0xa5) <= 2;
    };
    const auto pages = json::parse(source_file("ui/tests/screen_layouts.json"));
    ASSERT_TRUE(pages.ok());
    const json::Value layout = (*pages)["pause"];
    ASSERT_TRUE(layout.is_object());
    ASSERT_TRUE(cycle_until(m, [&] {
      sh->emit_to("ov-screen", "screen", layout);
      return tab_colour();
    })) << "the tab never showed";
    EXPECT_TRUE(pattern_misses(screen.pixels(left_strip), left_strip, *gr, seed) == 0) << "the game's picture beside the page";
  });
}

#ifndef QV_NO_COMPOSITOR
// WebKitGTK draws the fixture lines (balancing, the embedded fonts, Latin runs) where Chromium does: within 2 px of
// the boxes that the Chromium page test is held to.
TEST_F(OverlayWindows, WebKitDrawsTheFixtureLinesWhereChromiumDoes) {
  real_pages = true;
  // The fixtures draw with the library as one object `AS` on window, as the page tests have it.
  extra_script = "import * as qvText from './draw_text.js';\nimport * as qvLines from './draw_lines.js';\n"
                 "window.AS = {...qvText, ...qvLines};\n" + source_file("ui/tests/engine_fixtures.js") +
                 "\nlisten('draw-fixtures', async () =>\n"
                 "  invoke('report_boxes', {boxes: await drawEngineFixtures()}));\n";
  page_config = *json::parse(R"({"target_lang": "fa", "areas": [], "profile_opts": {"more": {}}, "area_fx": {}})");
  auto want = json::parse(source_file("ui/tests/engine_boxes.json"));
  ASSERT_TRUE(want && want->is_array() && !want->arr().empty());
  // A window over the whole 640 x 480 picture, whose page draws nothing of its own.
  config::Area whole = make_area("fixture", "custom");
  whole.out_x = 0, whole.out_y = 0, whole.out_w = 1, whole.out_h = 1;
  settings->update([&](config::Config& c) { c.areas = {whole}; });
  run([&](overlay::Manager& m) {
    const auto gr = open_game(5, 120, 80);
    ASSERT_TRUE(gr);
    ASSERT_EQ(gr->w, 640);
    ASSERT_EQ(gr->h, 480);
    auto reported = [&] {
      std::lock_guard lock(mu);
      return boxes.has_value();
    };
    ASSERT_TRUE(cycle_until(m, [&] {
      if (!reported()) sh->emit_to("ov-fixture", "draw-fixtures", json::Value());
      return reported();
    })) << "the page never drew the fixtures";
    std::lock_guard lock(mu);
    ASSERT_TRUE(boxes->is_array());
    ASSERT_EQ(boxes->arr().size(), want->arr().size());
    for (std::size_t i = 0; i < want->arr().size(); ++i) {
      const json::Value& g = boxes->arr()[i];
      const json::Value& w = want->arr()[i];
      EXPECT_EQ(g["name"].str(), w["name"].str());
      for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(*g["box"][j].as_f64(), *w["box"][j].as_f64(), 2.0) << w["name"].str() << " [" << j << "]";
    }
  });
}

#endif  // QV_NO_COMPOSITOR

#ifdef QV_NO_COMPOSITOR
// Whether the X server holds a bounding shape for the window (it shows only part of itself).
bool bounding_shaped(std::uint32_t w) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  auto* r = xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, w), nullptr);
  const bool shaped = r && r->bounding_shaped;
  std::free(r);
  xcb_disconnect(c);
  return shaped;
}

// What the screen shows of the game's client area with a line's box over it: the box (its pixels of the box's own
// colour and their bounding rectangle), the white pixels of the words inside it, and the pixels around the box (more
// than `margin` away from it) that are not the game's own.
struct BoxLook {
  int box_pixels = 0;
  ScreenRect box{};
  int text_pixels = 0;
  int around = 0;
  int around_misses = 0;
};
BoxLook look_at(const std::vector<std::uint8_t>& px, const ScreenRect& game, std::uint32_t seed, int margin) {
  BoxLook l;
  if (px.size() < std::size_t(game.w) * game.h * 4) return l;
  auto at = [&](int x, int y) { return &px[(std::size_t(y) * game.w + x) * 4]; };
  int x0 = game.w, y0 = game.h, x1 = -1, y1 = -1;
  for (int y = 0; y < game.h; ++y)
    for (int x = 0; x < game.w; ++x) {
      const std::uint8_t* p = at(x, y);
      if (std::abs(p[2] - 0x20) <= 2 && std::abs(p[1] - 0x40) <= 2 && std::abs(p[0] - 0xc0) <= 2) {
        ++l.box_pixels;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    }
  if (x1 >= 0) l.box = ScreenRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  for (int y = 0; y < game.h; ++y)
    for (int x = 0; x < game.w; ++x) {
      const std::uint8_t* p = at(x, y);
      const bool inside = x1 >= 0 && x >= x0 && x <= x1 && y >= y0 && y <= y1;
      if (inside && p[0] > 200 && p[1] > 200 && p[2] > 200) ++l.text_pixels;
      if (x1 >= 0 && x >= x0 - margin && x <= x1 + margin && y >= y0 - margin && y <= y1 + margin) continue;
      ++l.around;
      const x11_test::Rgb want = x11_test::pattern_pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), seed);
      if (p[2] != want.r || p[1] != want.g || p[0] != want.b) ++l.around_misses;
    }
  return l;
}

// With no compositing manager, the window of a line is cut to the line's box: the screen shows the game's own
// picture around the box and the translation inside it. A compositing manager started afterwards gets the window
// whole again, see-through around the box all the same; when it ends, the window is cut again. The shell says which
// each time.
TEST_F(OverlayWindows, WithoutACompositorTheWindowIsCutToTheLineAndACompositorGetsItWholeAgain) {
  ASSERT_NO_FATAL_FAILURE(use_the_subtitle_area());
  run([&](overlay::Manager& m) {
    EXPECT_FALSE(sh->composited());
    const std::uint32_t seed = 19;
    const auto gr = open_game(seed, 150, 100);
    ASSERT_TRUE(gr);
    Screen screen;
    constexpr int kMargin = 4;
    auto looks_right = [&](BoxLook& l) {
      l = look_at(screen.pixels(*gr), *gr, seed, kMargin);
      // The box's bottom is at 353.4 px, centred at x 320 (as in the test with a compositor above).
      return l.box_pixels > 1000 && l.text_pixels > 50 && l.around_misses == 0 && l.box.x < 320 &&
             l.box.x + l.box.w > 320 && std::abs(l.box.y + l.box.h - 354) <= 2;
    };
    auto say = [&](const char* when, const BoxLook& l) {
      std::printf("%s: box %d px at %d,%d %dx%d, words %d px, around the box %d of %d px not the game's\n", when,
                  l.box_pixels, l.box.x, l.box.y, l.box.w, l.box.h, l.text_pixels, l.around_misses, l.around);
    };
    const json::Value line =
        *json::parse(R"({"area": "subtitles", "segments": [["سلام دوست من", null]], "line_h": 0})");
    BoxLook l;
    EXPECT_TRUE(cycle_until(m, [&] {
      sh->emit_to("ov-subtitles", "translation", line);
      return looks_right(l);
    })) << "without a compositor";
    say("without a compositor", l);
    const auto id = sh->native_window("ov-subtitles");
    ASSERT_TRUE(id);
    const auto xid = static_cast<std::uint32_t>(*id);
    EXPECT_TRUE(bounding_shaped(xid));

    ASSERT_TRUE(x11_test::server()->start_compositing_manager());
    EXPECT_TRUE(x11_test::wait_until([&] { return sh->composited() && !bounding_shaped(xid); }))
        << "the shape stayed with a compositor";
    EXPECT_TRUE(x11_test::wait_until([&] { return looks_right(l); })) << "with a compositor";
    say("with a compositor started afterwards", l);

    ASSERT_TRUE(x11_test::server()->stop_compositing_manager());
    EXPECT_TRUE(x11_test::wait_until([&] { return !sh->composited() && bounding_shaped(xid); }))
        << "no shape when the compositor ended";
    EXPECT_TRUE(x11_test::wait_until([&] { return looks_right(l); })) << "after the compositor ended";
    say("after the compositor ended", l);
  });
}

// Without a compositing manager, a box that fades in over nothing else the page paints is shown once it is no
// longer fully transparent, and stays; around it the screen shows the game's own picture.
TEST_F(OverlayWindows, WithoutACompositorABoxThatFadesInIsShown) {
  const config::Area fade = make_area("fade", "custom");
  settings->update([&](config::Config& c) { c.areas = {fade}; });
  run([&](overlay::Manager& m) {
    const std::uint32_t seed = 23;
    const auto gr = open_game(seed, 100, 100);
    ASSERT_TRUE(gr);
    Screen screen;
    const ScreenRect at = on_screen(*gr, overlay::overlay_rect(fade, gr->w, gr->h));
    const ScreenRect in_box{at.x + 50, at.y + 50, 1, 1};
    EXPECT_TRUE(cycle_until(m, [&] { return is_red(screen.pixels(in_box), 0); })) << "the box never showed";
    // Left of the box and above it (beyond the shape's pixel of margin), the game's picture.
    const ScreenRect left{gr->x, gr->y, at.x + 18 - gr->x, gr->h};
    const ScreenRect above{gr->x, gr->y, gr->w, at.y + 28 - gr->y};
    EXPECT_TRUE(x11_test::wait_until([&] {
      return pattern_misses(screen.pixels(left), left, *gr, seed) == 0 &&
             pattern_misses(screen.pixels(above), above, *gr, seed) == 0;
    }, 5s)) << pattern_misses(screen.pixels(left), left, *gr, seed) << " and "
            << pattern_misses(screen.pixels(above), above, *gr, seed) << " pixels differ from the game's picture";
    for (int i = 0; i < 4; ++i) m.cycle();
    EXPECT_TRUE(is_red(screen.pixels(in_box), 0)) << "the box went away";
  });
}
#endif  // QV_NO_COMPOSITOR

}  // namespace
