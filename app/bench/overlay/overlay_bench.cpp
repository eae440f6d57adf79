// The overlay figures.
// - A 1920 x 1080 monitor capture with three overlays kept out of it (painted again from the game window's own
//   picture), with the game on the whole screen and in a window on the desktop, beside a plain grab of the same
//   screen through the same shared-memory reader; with the X server's CPU time per grab. Goal: under 1.5x.
// - One idle cycle of the overlay manager with 10 areas and the three whole-picture windows: CPU time per cycle and
//   window operations handed over (0 expected outside the "geom" resend of every 13th cycle), beside the 150 ms
//   period.
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <array>
#include <ctime>
#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "overlay/manager.h"
#include "x11/image.h"
#include "x11/screen_capture.h"
#include "xserver.h"

namespace {

constexpr std::uint16_t kW = 1920, kH = 1080;

// A private Xvfb with xcompmgr, a full-screen game window with a pattern and three overlays (override-redirect,
// marked as kept out of capture) over it, for the whole run.
struct Scene {
  std::unique_ptr<x11_test::XServer> server;
  xcb_connection_t* owner = nullptr;
  xcb_window_t game = 0;
  std::string problem;

  Scene() {
    auto started = x11_test::XServer::start({.composite = true, .window_manager = false, .compositing_manager = true});
    if (!started) {
      problem = started.error().text();
      return;
    }
    server = std::move(started).value();
    setenv("DISPLAY", server->display().c_str(), 1);
    owner = xcb_connect(nullptr, nullptr);
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(owner)).data;
    game = window(s, 0, 0, kW, kH, false);
    xcb_gcontext_t gc = xcb_generate_id(owner);
    xcb_create_gc(owner, gc, game, 0, nullptr);
    std::vector<std::uint8_t> rows(std::size_t{kW} * 60 * 4);
    for (std::uint16_t y0 = 0; y0 < kH; y0 += 60) {
      for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i * 7 + y0);
      xcb_put_image(owner, XCB_IMAGE_FORMAT_Z_PIXMAP, game, gc, kW, 60, 0, static_cast<std::int16_t>(y0), 0, 24,
                    static_cast<std::uint32_t>(rows.size()), rows.data());
    }
    // Three translation windows of the sizes the overlays have over a 1080p game.
    const xcb_atom_t mark = atom(x11::kNoCaptureProperty);
    const std::uint32_t one = 1;
    for (auto [x, y, w, h] : {std::array<int, 4>{192, 648, 1536, 432}, {100, 80, 672, 432}, {1300, 100, 576, 432}}) {
      const xcb_window_t ov = window(s, x, y, w, h, true);
      xcb_change_property(owner, XCB_PROP_MODE_REPLACE, ov, mark, XCB_ATOM_CARDINAL, 32, 1, &one);
      const std::uint32_t red = 0xff0000;
      xcb_change_window_attributes(owner, ov, XCB_CW_BACK_PIXEL, &red);
      xcb_clear_area(owner, 0, ov, 0, 0, 0, 0);
    }
    free(xcb_get_input_focus_reply(owner, xcb_get_input_focus(owner), nullptr));
  }
  ~Scene() {
    if (owner) xcb_disconnect(owner);
  }

  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(owner, xcb_intern_atom(owner, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(r);
    return a;
  }
  xcb_window_t window(xcb_screen_t* s, int x, int y, int w, int h, bool override_redirect) {
    const xcb_window_t win = xcb_generate_id(owner);
    const std::uint32_t values[] = {override_redirect ? 1u : 0u};
    xcb_create_window(owner, XCB_COPY_FROM_PARENT, win, s->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(owner, win);
    return win;
  }
};

// The X server's CPU time so far (user and system), in milliseconds: the copies are the server's work.
double server_cpu_ms(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return 0;
  char buf[1024];
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* p = std::strrchr(buf, ')');
  unsigned long ut = 0, st = 0;
  if (p) std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ut, &st);
  return static_cast<double>(ut + st) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

Scene& scene() {
  static Scene s;
  return s;
}

// The peer: the screen read once through the same shared-memory reader, nothing kept out.
void BM_PlainRootGrab(benchmark::State& state) {
  Scene& sc = scene();
  if (!sc.problem.empty()) return state.SkipWithError(sc.problem.c_str());
  auto c = x11::Connection::open();
  if (!c) return state.SkipWithError("no display");
  x11::ImageReader reader(**c);
  const double s0 = server_cpu_ms(sc.server->server_pid());
  for (auto _ : state) {
    auto v = reader.read((*c)->root(), 0, 0, kW, kH);
    if (!v) return state.SkipWithError("the screen could not be read");
    benchmark::DoNotOptimize(v->data[0]);
  }
  state.counters["server_ms"] = (server_cpu_ms(sc.server->server_pid()) - s0) / state.iterations();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainRootGrab)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ours: the monitor capture's grab with the three overlays kept out. Arg 0: the game fills the screen (its picture
// alone is the grab); arg 1: the game is 1600 x 900 in the middle of the desktop (the screen around it, the game's
// picture under the overlays).
void BM_MonitorCaptureWithThreeExcludedOverlays(benchmark::State& state) {
  Scene& sc = scene();
  if (!sc.problem.empty()) return state.SkipWithError(sc.problem.c_str());
  auto place_game = [&](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    const std::uint32_t g[] = {x, y, w, h};
    xcb_configure_window(sc.owner, sc.game,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         g);
    free(xcb_get_input_focus_reply(sc.owner, xcb_get_input_focus(sc.owner), nullptr));
  };
  if (state.range(0) == 1) place_game(160, 90, 1600, 900);
  auto src = x11::ScreenSource::open(false);
  if (!src) return state.SkipWithError("no display");
  const double s0 = server_cpu_ms(sc.server->server_pid());
  for (auto _ : state) {
    auto v = (*src)->grab(x11::Rect{0, 0, kW, kH});
    if (!v) return state.SkipWithError("the screen could not be read");
    benchmark::DoNotOptimize(v->data[0]);
  }
  state.counters["server_ms"] = (server_cpu_ms(sc.server->server_pid()) - s0) / state.iterations();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (state.range(0) == 1) place_game(0, 0, kW, kH);
}
BENCHMARK(BM_MonitorCaptureWithThreeExcludedOverlays)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Counts what the manager hands over; every window exists.
class CountingWindows : public overlay::WindowPort {
 public:
  std::vector<std::string> overlay_labels() override { return labels; }
  std::vector<std::string> run(const std::vector<overlay::WindowOp>& ops) override {
    for (const auto& op : ops) {
      if (op.kind == overlay::WindowOp::Kind::Create) labels.push_back(op.label);
    }
    return {};
  }
  std::vector<std::string> labels;
};

// One idle cycle (nothing changed) with 10 areas and the three whole-picture windows; the period is 150 ms.
void BM_IdleCycle10Areas3Specials(benchmark::State& state) {
  config::Config c;
  c.areas.clear();
  for (int i = 0; i < 10; ++i) {
    config::Area a;
    a.id = "area" + std::to_string(i);
    a.placement = i % 2 ? "below" : "custom";
    a.x = 0.05 * i, a.y = 0.5;
    c.areas.push_back(a);
  }
  auto settings = std::make_shared<capture::SharedSettings>(std::move(c));
  auto cap = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  CountingWindows windows;
  const std::optional<capture::ScreenRect> game = capture::ScreenRect{0, 0, 1920, 1080};
  overlay::Manager m({settings, cap, [game] { return game; }}, windows);
  // Make all three whole-picture windows once, then settle on the phone and buttons shown.
  cap->shared->screen_shown = true;
  m.cycle();
  cap->shared->screen_shown = false;
  cap->shared->phone_shown = true;
  cap->shared->buttons_shown = true;
  m.cycle();
  std::uint64_t cycles = 2, plain_ops = 0, plain_cycles = 0;
  const double cpu_start = thread_cpu_seconds();
  for (auto _ : state) {
    const std::uint64_t before = m.ops_posted();
    m.cycle();
    ++cycles;
    if (cycles % 13 != 0) {
      plain_ops += m.ops_posted() - before;
      ++plain_cycles;
    }
  }
  const double cpu_per_cycle = (thread_cpu_seconds() - cpu_start) / static_cast<double>(state.iterations());
  state.counters["cpu_us_per_cycle"] = cpu_per_cycle * 1e6;
  state.counters["period_us"] = 150000;
  state.counters["percent_of_period"] = cpu_per_cycle / 0.150 * 100;
  state.counters["ops_per_idle_cycle"] = plain_cycles ? static_cast<double>(plain_ops) / plain_cycles : 0.0;
  state.counters["windows"] = static_cast<double>(windows.labels.size());
}
BENCHMARK(BM_IdleCycle10Areas3Specials)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
