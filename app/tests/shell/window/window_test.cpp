// The real program under a private X server with a temporary APPDATA (its web data inside): its main window is found
// by title and size, its tab panel has the theme's background, and closing it ends the program with 0. A start's
// frames show no white area, and the page is right to left and in Persian from its first frame, the status of the
// window captured too; the preview's full screen lets go of the window; each end of the program says why on standard
// error.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "game_icons/picture_codec.h"
#include "lines.h"
#include "windows.h"
#include "xserver.h"

namespace {

namespace fs = std::filesystem;

// The main window's title: the program starts in Persian, whose title names it «تسمیر» with its version in Persian digits.
constexpr const char* kMainTitle = "تسمیر ۰.۲.۱۶";

using x11_test::Box;

// The first window titled `title`, with its size.
std::optional<Box> find_window(xcb_connection_t* c, const std::string& title) {
  std::vector<Box> all = x11_test::windows_titled(c, title);
  if (all.empty()) return std::nullopt;
  return all.front();
}

// A pixel of the open tab's panel, which shows the page's background (the window's centre holds the preview, black
// until a picture comes), as 0xRRGGBB.
std::optional<std::uint32_t> panel_pixel(xcb_connection_t* c, const Box& f) {
  auto* img = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, f.id, f.w * 7 / 10, f.h * 5 / 8, 1, 1, ~0u), nullptr);
  if (!img) return std::nullopt;
  std::uint32_t px = 0;
  std::memcpy(&px, xcb_get_image_data(img), 4);
  free(img);
  return px & 0xffffffu;
}

// The program's data folder `appdata`, with its web data (the page's local storage, which WebKit keeps under
// XDG_DATA_HOME) inside: a start sees nothing that another run of the program stored.
void use_data_folder(const fs::path& appdata) {
  setenv("APPDATA", appdata.c_str(), 1);
  setenv("XDG_DATA_HOME", (appdata / "web").c_str(), 1);
}

// The program started on the test's X server in the data folder `appdata` (use_data_folder) with the test page script
// `script`; its standard error (the page's console too) goes to a pipe of its own, whose read end lands in `err_fd`.
base::Result<x11_test::Child> start_with_page_script(const fs::path& appdata, const char* script, int& err_fd) {
  use_data_folder(appdata);
  std::ofstream(appdata / "page.js") << script;
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) return base::Error("pipe2 failed");
  setenv("QUORVEL_TEST_PAGE_SCRIPT", (appdata / "page.js").c_str(), 1);
  auto child = x11_test::Child::spawn({QUORVEL_BIN}, x11_test::server()->display(), true, err[1], 2);
  unsetenv("QUORVEL_TEST_PAGE_SCRIPT");
  ::close(err[1]);
  err_fd = err[0];
  return child;
}

class MainWindowTest : public x11_test::XTest, public ::testing::WithParamInterface<std::pair<const char*, std::uint32_t>> {};

TEST_P(MainWindowTest, OpensWithTheThemeAndClosingItEndsTheProgramWithZero) {
  const auto [theme, colour] = GetParam();
  const fs::path appdata = fs::path(std::getenv("APPDATA")) / theme;
  fs::create_directories(appdata / "com.tesmir.pc");
  std::ofstream(appdata / "com.tesmir.pc" / "config.json") << R"({"theme": ")" << theme << R"("})";
  use_data_folder(appdata);

  auto child = x11_test::Child::spawn({QUORVEL_BIN}, x11_test::server()->display(), false);
  ASSERT_TRUE(child) << child.error().text();

  xcb_connection_t* c = xcb_connect(x11_test::server()->display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  std::optional<Box> win;
  ASSERT_TRUE(x11_test::wait_until([&] { return (win = find_window(c, kMainTitle)).has_value(); },
                                   std::chrono::seconds(60)));
  EXPECT_EQ(win->w, 1000);
  EXPECT_EQ(win->h, 640);
  std::optional<std::uint32_t> px;
  EXPECT_TRUE(x11_test::wait_until([&] { return (px = panel_pixel(c, *win)) == colour; }, std::chrono::seconds(60)))
      << std::hex << (px ? *px : 0);

  x11_test::send_close_request(c, win->id);
  const auto status = child->wait_exit(std::chrono::seconds(30));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  xcb_disconnect(c);
}

INSTANTIATE_TEST_SUITE_P(Themes, MainWindowTest,
                         ::testing::Values(std::pair<const char*, std::uint32_t>{"light", 0xf7f3fa},
                                           std::pair<const char*, std::uint32_t>{"dark", 0x0f0b17}),
                         [](const auto& info) { return std::string(info.param.first); });

// The page script of a start: from the document's start on, each animation frame records the document's direction,
// language and whether the page shows (with the header's own texts when it does); once the page has started, the record
// goes to the console ("qv-frames " and JSON). When the test has taken its frames (it points at (7, 7)), where the
// preview notice's text lies ("qv-status-line"); then the preview's full-screen button, and Esc once the window has
// filled the screen for 3 s and the test has seen it do so (it points at (20, 20)) ("qv-escaped").
constexpr const char* kStartScript = R"JS(
(() => {
  const frames = [];
  const t0 = performance.now();
  let started = 0;
  // The test's sign that it has seen what it waits for: the pointer moved to about (p, p) of the window.
  const whenPointedAt = (p, then) => {
    const moved = (e) => {
      if (Math.abs(e.clientX - p) > 2 || Math.abs(e.clientY - p) > 2) return;
      removeEventListener('pointermove', moved);
      then();
    };
    addEventListener('pointermove', moved);
  };
  const frame = () => {
    const d = document.documentElement;
    const b = document.body;
    const shown = !!b && getComputedStyle(b).visibility !== 'hidden';
    const header = shown ? document.getElementById('header') : null;
    frames.push({at: Math.round(performance.now() - t0), dir: d.dir, lang: d.lang, shown,
      header: header ? [...header.querySelectorAll('[data-i18n]:not(#status-text)')].map((e) => e.textContent.trim()).join(' · ') : ''});
    const full = document.getElementById('pv-full');
    if (b && b.dataset.mode && !('starting' in d.dataset) && d.lang === 'fa' && full && full.onclick) started++;
    if (started < 3) return requestAnimationFrame(frame);
    // The next steps change what the window shows: they wait until the test has taken its last frame of the start.
    whenPointedAt(7, next);
    console.log('qv-frames ' + JSON.stringify(frames));
  };
  const next = () => {
    // The preview's notice with the status of a window that is not open: where its text lies against the stage.
    const line = document.getElementById('pv-none-line');
    line.textContent = 'پنجرهٔ «PS Remote Play» باز نیست. آن را باز کنید یا در «منبع» منبع دیگری انتخاب کنید.';
    const text = document.createRange();
    text.selectNodeContents(line);
    const [l, v] = [text, document.getElementById('viewport')].map((e) => e.getBoundingClientRect());
    console.log('qv-status-line ' + JSON.stringify([l.left, l.right, v.left, v.right].map(Math.round)));
    document.getElementById('pv-full').click();
    const filled = Date.now();
    const wait = setInterval(() => {
      if (window.innerWidth < screen.width && Date.now() - filled < 30000) return;
      clearInterval(wait);
      const held = new Promise((done) => setTimeout(done, 3000));
      const seen = new Promise((done) => whenPointedAt(20, done));
      Promise.all([held, seen]).then(() => {
        document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));
        console.log('qv-escaped');
      });
    }, 50);
  };
  requestAnimationFrame(frame);
})();
)JS";

// Points at (at, at) of window `w` and at (at + 1, at + 1) in turn, so that each try moves the pointer, until `done`.
bool point_until(xcb_connection_t* c, xcb_window_t w, std::int16_t at, const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = x11_test::kComesWithin) {
  int moves = 0;
  return x11_test::wait_until(
      [&] {
        const std::int16_t to = static_cast<std::int16_t>(at + (moves++ & 1));
        xcb_warp_pointer(c, XCB_NONE, w, 0, 0, 0, 0, to, to);
        xcb_flush(c);
        return done();
      },
      timeout);
}

// The window manager's state atoms of `w` (_NET_WM_STATE), by name.
std::vector<std::string> wm_state(xcb_connection_t* c, xcb_window_t w) {
  std::vector<std::string> out;
  auto* r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, x11_test::atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr);
  if (!r) return out;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
  const int n = xcb_get_property_value_length(r) / 4;
  for (int i = 0; i < n; ++i) {
    auto* name = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr);
    if (!name) continue;
    out.emplace_back(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name));
    free(name);
  }
  free(r);
  return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// The lines of a child's pipe, kept.
class Lines {
 public:
  explicit Lines(int fd) : reader_(fd, [this](const std::string& l) { take(l); }) {}
  // The first line that holds `mark`, from the mark on (empty when none came yet).
  std::string from(const std::string& mark) {
    std::lock_guard lock(m_);
    for (const std::string& l : lines_)
      if (const std::size_t at = l.find(mark); at != std::string::npos) return l.substr(at);
    return {};
  }
  std::string all() {
    std::lock_guard lock(m_);
    std::string out;
    for (const std::string& l : lines_) out += l.substr(0, 300) + "\n";
    return out;
  }

 private:
  void take(const std::string& l) {
    std::lock_guard lock(m_);
    lines_.push_back(l);
  }
  std::mutex m_;  // guards lines_; written by the reader's thread, read by the test
  std::vector<std::string> lines_;
  x11_test::LineReader reader_;  // last: stops reading before the members above go
};

// One frame of the window as the X server has it: how many of its pixels are near white, and the frame itself.
struct Shot {
  std::chrono::milliseconds at;
  std::size_t white = 0, total = 0;
  std::vector<std::uint8_t> pixels;  // B, G, R, unused
};

bool near_white(const std::uint8_t* bgrx) { return bgrx[0] > 230 && bgrx[1] > 230 && bgrx[2] > 230; }

// Writes a frame as a PNG file; false when it could not.
bool write_png(const fs::path& file, const Shot& s, int w, int h) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(s.pixels.size() / 4 * 3);
  for (std::size_t i = 0; i + 3 < s.pixels.size(); i += 4)
    rgb.insert(rgb.end(), {s.pixels[i + 2], s.pixels[i + 1], s.pixels[i]});
  const auto png = game_icons::encode_png_rgb(rgb, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  if (!png) return false;
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  return static_cast<bool>(out);
}

// A white area of a frame: the top left corner of a kWhiteSide-pixel square (on an 8-pixel grid) of which at least
// nine pixels in ten are near white, or none. The started page in the dark theme has white controls of its own (its
// buttons, fields and tabs, about a tenth of the window, the tabs' column the widest), none of which makes such a
// square; a window or view left white before the page draws does.
constexpr int kWhiteSide = 128;
std::optional<std::pair<int, int>> white_area(const Shot& s, int w, int h) {
  if (w < kWhiteSide || h < kWhiteSide || s.pixels.size() < static_cast<std::size_t>(w) * h * 4) return std::nullopt;
  // sum[y][x]: the near-white pixels above and left of (x, y).
  std::vector<std::uint32_t> sum(static_cast<std::size_t>(w + 1) * (h + 1), 0);
  const auto at = [&](int x, int y) -> std::uint32_t& { return sum[static_cast<std::size_t>(y) * (w + 1) + x]; };
  for (int y = 0; y < h; ++y) {
    std::uint32_t row = 0;
    for (int x = 0; x < w; ++x) {
      row += near_white(&s.pixels[(static_cast<std::size_t>(y) * w + x) * 4]) ? 1 : 0;
      at(x + 1, y + 1) = at(x + 1, y) + row;
    }
  }
  for (int y = 0; y + kWhiteSide <= h; y += 8)
    for (int x = 0; x + kWhiteSide <= w; x += 8) {
      const std::uint32_t n =
          at(x + kWhiteSide, y + kWhiteSide) - at(x, y + kWhiteSide) - at(x + kWhiteSide, y) + at(x, y);
      if (n * 10 >= kWhiteSide * kWhiteSide * 9u) return std::pair{x, y};
    }
  return std::nullopt;
}

class MainWindowStart : public x11_test::XTest {};

TEST_F(MainWindowStart, FirstFramesAreTheThemeRightToLeftInPersianFullScreenLetsGoAndTheEndSaysWhy) {
  const fs::path appdata = fs::path(std::getenv("APPDATA")) / "start";
  fs::create_directories(appdata / "com.tesmir.pc");  // a fresh data folder: no settings file, no stored page state
  int err_fd = -1;
  auto child = start_with_page_script(appdata, kStartScript, err_fd);
  ASSERT_TRUE(child) << child.error().text();
  Lines out(child->out_fd());
  Lines errors(err_fd);  // the page's console too; read until the program has ended

  // Every frame the X server holds of the window, from the moment it is there until the page has started.
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(
      xcb_connect(x11_test::server()->display().c_str(), nullptr), &xcb_disconnect);
  xcb_connection_t* c = connection.get();
  ASSERT_FALSE(xcb_connection_has_error(c));
  const auto t0 = std::chrono::steady_clock::now();
  std::optional<Box> win;
  std::vector<Shot> shots;
  while (errors.from("qv-frames ").empty() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(120)) {
    if (!win) {
      win = find_window(c, kMainTitle);
      if (!win) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
    }
    Shot s;
    s.at = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    s.pixels = x11_test::pixels(c, win->id, 0, 0, win->w, win->h);
    if (s.pixels.empty()) continue;  // not shown yet
    for (std::size_t i = 0; i + 3 < s.pixels.size(); i += 4, ++s.total)
      if (near_white(&s.pixels[i])) ++s.white;
    if (!shots.empty() && shots.back().pixels == s.pixels) continue;  // the same frame again
    shots.push_back(std::move(s));
  }
  const std::string frames = errors.from("qv-frames ");
  ASSERT_FALSE(frames.empty()) << "the page starts; its output:\n" << out.all() << errors.all();
  ASSERT_TRUE(win);
  ASSERT_FALSE(shots.empty());
  // The window's place once the page has started: it carries its title from its first frame, before the window
  // manager placed it.
  win = find_window(c, kMainTitle);
  ASSERT_TRUE(win);
  // Screenshots of the start for a reader, when asked for (QV_TEST_SHOTS names a folder).
  if (const char* dir = std::getenv("QV_TEST_SHOTS"); dir && *dir) {
    fs::create_directories(dir);
    for (std::size_t i = 0; i < shots.size(); ++i)
      write_png(fs::path(dir) / ("start-" + std::to_string(i) + "-" + std::to_string(shots[i].at.count()) + "ms.png"),
                shots[i], win->w, win->h);
  }
  // No frame shows a white area; the first that does is kept beside the test's output.
  std::string seen;
  bool kept = false;
  for (const Shot& s : shots) {
    seen += " " + std::to_string(s.at.count()) + "ms:" + std::to_string(s.white * 100 / std::max<std::size_t>(s.total, 1)) + "%";
    const auto area = white_area(s, win->w, win->h);
    if (!area) continue;
    std::string where;
    if (!kept) {
      const fs::path file = fs::absolute("MainWindowStart-white-" + std::to_string(s.at.count()) + "ms.png");
      kept = write_png(file, s, win->w, win->h);
      where = kept ? "; the frame is kept as " + file.string() : "; the frame could not be kept as " + file.string();
    }
    ADD_FAILURE() << "a frame at " << s.at.count() << " ms is white in the " << kWhiteSide << " px square at ("
                  << area->first << ", " << area->second << ")" << where;
  }
  std::printf("frames of the start (time: share of white pixels):%s\n", seen.c_str());
  // In the page: right to left and Persian from its first frame; while it shows, no English word in the header.
  std::printf("%s\n", frames.substr(0, 2000).c_str());
  const std::string rec = frames.substr(std::strlen("qv-frames "));
  std::size_t at = 0;
  int count = 0;
  while ((at = rec.find("{\"at\":", at)) != std::string::npos) {
    const std::string one = rec.substr(at, rec.find('}', at) - at);
    ++at;
    ++count;
    EXPECT_NE(one.find("\"dir\":\"rtl\""), std::string::npos) << one;
    EXPECT_NE(one.find("\"lang\":\"fa\""), std::string::npos) << one;
    for (const char* word : {"Setup", "Play", "Starting", "Overlays", "Live translations", "Preview"})
      EXPECT_EQ(one.find(word), std::string::npos) << "English in a frame: " << one;
  }
  EXPECT_GT(count, 0);
  // The notice's text inside the stage: [text left, right, stage left, right].
  int tl = 0, tr = 0, vl = 0, vr = 0;
  std::string line;
  // The frames are taken: pointing at (7, 7) lets the page go on.
  EXPECT_TRUE(point_until(c, win->id, 7, [&] { return !(line = errors.from("qv-status-line ")).empty(); }))
      << errors.all();
  ASSERT_EQ(std::sscanf(line.c_str(), "qv-status-line [%d,%d,%d,%d]", &tl, &tr, &vl, &vr), 4) << line;
  EXPECT_TRUE(tl >= vl && tr <= vr) << line;

  // Full screen: the window fills the screen; Esc gives back its size, place and stacking.
  const Box before = *win;
  auto now_box = [&] { return find_window(c, kMainTitle); };
  std::optional<Box> b;
  std::vector<std::string> state;
  EXPECT_TRUE(x11_test::wait_until(
      [&] {
        state = wm_state(c, before.id);
        return (b = now_box()) && b->w == 1920 && b->h == 1080;
      },
      std::chrono::seconds(60)))
      << "full screen: " << (b ? std::to_string(b->w) + "x" + std::to_string(b->h) : "no window") << ", state "
      << testing::PrintToString(state) << "; windows:" << [&] {
           std::string all;
           for (const Box& w : x11_test::windows_titled(c, "تسمیر", true))
             all += " " + std::to_string(w.id) + ":" + x11_test::title_of(c, w.id) + ":" + std::to_string(w.w) + "x" +
                    std::to_string(w.h) + (w.viewable ? "" : "(hidden)");
           return all + " before " + std::to_string(before.id);
         }() << "; the program's output:\n" << errors.all();
  // Seen (or not, at the wait's end): pointing at (20, 20) lets the page press Esc.
  EXPECT_TRUE(
      point_until(c, before.id, 20, [&] { return !errors.from("qv-escaped").empty(); }, std::chrono::seconds(60)));
  EXPECT_TRUE(x11_test::wait_until(
      [&] {
        state = wm_state(c, before.id);
        return (b = now_box()) && b->w == before.w && b->h == before.h && b->x == before.x && b->y == before.y &&
               !has(state, "_NET_WM_STATE_ABOVE") && !has(state, "_NET_WM_STATE_FULLSCREEN");
      },
      std::chrono::seconds(30)))
      << "after Esc: " << (b ? std::to_string(b->w) + "x" + std::to_string(b->h) + "+" + std::to_string(b->x) + "+" +
                                   std::to_string(b->y)
                             : "no window")
      << " (before " << before.w << "x" << before.h << "+" << before.x << "+" << before.y << "), above "
      << has(state, "_NET_WM_STATE_ABOVE") << ", full screen " << has(state, "_NET_WM_STATE_FULLSCREEN");

  // The user's close ends the program with 0, and says so.
  x11_test::send_close_request(c, before.id);
  const auto status = child->wait_exit(std::chrono::seconds(30));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_TRUE(x11_test::wait_until([&] { return !errors.from("[exit] ").empty(); }));
  EXPECT_NE(errors.from("[exit] ").find("the main window was asked to close"), std::string::npos)
      << errors.all();
}

// The page script of a start with a window to capture. The page's start (its DOMContentLoaded) is held until the
// program's first status naming the window has come, as on a machine where the program is quicker than its page;
// from the document's start on, each animation frame records whether the page shows and the texts of the header's
// status pill, of the Play tab's source card and of the Source tab's status line. 60 frames after the pill first
// names the window, the record goes to the console ("qv-pill " and JSON), and the pill's text every 50 ms from the
// frame the page first shows ("qv-film ", for a reader).
constexpr const char* kPillScript = R"JS(
(() => {
  let held = true;
  const go = () => {
    if (!held) return;
    held = false;
    document.dispatchEvent(new Event('DOMContentLoaded'));
  };
  document.addEventListener('DOMContentLoaded', (e) => {
    if (held) e.stopImmediatePropagation();
  });
  window.listen('frame', (f) => {
    if (f && String(f.status).includes('Harbor of Embers')) setTimeout(go, 0);
  });
  setTimeout(go, 30000);
  const frames = [];
  const t0 = performance.now();
  let after = 0;
  const text = (id) => (document.getElementById(id) || {}).textContent || '';
  const frame = () => {
    const b = document.body;
    const shown = !!b && getComputedStyle(b).visibility !== 'hidden';
    frames.push({at: Math.round(performance.now() - t0), shown, pill: text('status-text'), card: text('ps-status'),
      source: text('src-status')});
    if (shown && text('status-text').includes('Harbor of Embers')) after++;
    if (after < 60 && performance.now() - t0 < 90000) return requestAnimationFrame(frame);
    const first = frames.find((f) => f.shown);
    const film = [];
    for (let at = first ? first.at : 0, i = 0; first && at <= frames[frames.length - 1].at; at += 50) {
      while (i + 1 < frames.length && frames[i + 1].at <= at) i++;
      film.push(at - first.at + ' ms: ' + frames[i].pill);
    }
    console.log('qv-film ' + JSON.stringify(film));
    console.log('qv-pill ' + JSON.stringify(frames));
  };
  requestAnimationFrame(frame);
})();
)JS";

TEST_F(MainWindowStart, TheStatusOfTheWindowCapturedIsInPersianFromTheFirstFrameThePageShows) {
  auto game = x11_test::TestWindow::open({.title = "Harbor of Embers", .w = 640, .h = 360, .x = 1200, .y = 600});
  ASSERT_TRUE(game);
  const fs::path appdata = fs::path(std::getenv("APPDATA")) / "pill";
  fs::create_directories(appdata / "com.tesmir.pc");
  std::ofstream(appdata / "com.tesmir.pc" / "config.json") << R"({"window_title": "Harbor of Embers"})";
  int err_fd = -1;
  auto child = start_with_page_script(appdata, kPillScript, err_fd);
  ASSERT_TRUE(child) << child.error().text();
  Lines out(child->out_fd());
  Lines errors(err_fd);
  std::string frames;
  EXPECT_TRUE(x11_test::wait_until([&] { return !(frames = errors.from("qv-pill ")).empty(); }, std::chrono::seconds(120)))
      << out.all() << errors.all();
  std::printf("the status pill every 50 ms from the page's first frame: %s\n", errors.from("qv-film ").c_str());
  // Every frame the page shows: the pill, the card and the Source tab in Persian, the window's title the only Latin
  // text.
  std::size_t at = 0;
  int shown = 0, named = 0;
  while ((at = frames.find("{\"at\":", at)) != std::string::npos) {
    std::string one = frames.substr(at, frames.find('}', at) - at);
    ++at;
    if (one.find("\"shown\":true") == std::string::npos) continue;
    ++shown;
    if (one.find("Harbor of Embers") != std::string::npos) ++named;
    for (std::size_t t; (t = one.find("Harbor of Embers")) != std::string::npos;) one.erase(t, 16);
    // {"at":…,"shown":true,"pill":"…","card":"…","source":"…"
    const std::size_t pill = one.find("\"pill\":\""), card = one.find("\",\"card\":\""),
                      source = one.find("\",\"source\":\"");
    ASSERT_TRUE(pill != std::string::npos && card != std::string::npos && source != std::string::npos) << one;
    for (const std::string& text : {one.substr(pill + 8, card - pill - 8), one.substr(card + 10, source - card - 10),
                                    one.substr(source + 12)})
      EXPECT_EQ(text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), std::string::npos)
          << "English in a frame: " << one;
  }
  EXPECT_GT(shown, 0);
  EXPECT_GT(named, 0) << "the pill names the window captured";
  child->stop();
}

}  // namespace
