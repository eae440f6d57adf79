// Frames per second and CPU per frame of capturing a 1920 x 1080 window: the capture's own path (the window's
// picture read through an MIT-SHM segment, then handed over as an RGBA frame) beside the same hand-off after a plain
// GetImage (through XCB) and after Xlib's XGetImage. The X server's CPU per frame is counted too (it does the copy),
// and "core_at_60fps" is the share of one core that 60 frames a second would take (this thread plus the server).
// The goal is 60 fps at 1080p under a quarter of one core.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "capture/frame_handler.h"
#include "capture/state.h"
#include "x11/window_capture.h"

// Xlib last: its macros (Bool, Status) would otherwise change the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

constexpr std::uint16_t kW = 1920, kH = 1080;

// A private Xvfb with one 1080p window showing a pattern, for the whole run.
struct Server {
  pid_t pid = -1;
  std::uint32_t window = 0;
  xcb_connection_t* owner = nullptr;  // keeps the window alive

  Server() {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "+extension", "Composite",
                          "-nolisten", "tcp", "-noreset", nullptr};
    if (posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string number;
    for (int i = 0; i < 100 && number.find('\n') == std::string::npos; ++i) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[16];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.empty()) return;
    std::string display(1, ':');
    display.append(number, 0, number.find('\n'));
    setenv("DISPLAY", display.c_str(), 1);
    owner = xcb_connect(display.c_str(), nullptr);
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(owner)).data;
    window = xcb_generate_id(owner);
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(owner, XCB_COPY_FROM_PARENT, window, s->root, 0, 0, kW, kH, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, XCB_CW_EVENT_MASK, &mask);
    xcb_map_window(owner, window);
    xcb_gcontext_t gc = xcb_generate_id(owner);
    xcb_create_gc(owner, gc, window, 0, nullptr);
    std::vector<std::uint8_t> rows(std::size_t{kW} * 60 * 4);
    for (std::uint16_t y0 = 0; y0 < kH; y0 += 60) {
      for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i * 7 + y0);
      xcb_put_image(owner, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, kW, 60, 0, static_cast<std::int16_t>(y0), 0,
                    s->root_depth, rows.size(), rows.data());
    }
    std::free(xcb_get_input_focus_reply(owner, xcb_get_input_focus(owner), nullptr));
  }
  ~Server() {
    if (owner) xcb_disconnect(owner);
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  // The server's CPU time so far, in seconds.
  double cpu_seconds() const {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close_paren + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
      if (i == 14) utime = std::stoull(f);
      if (i == 15) stime = std::stoull(f);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
};

Server& server() {
  static Server s;
  return s;
}

// The hand-off of every picture as a main frame (a clock that moves a second each time makes every frame due).
struct Sink {
  std::shared_ptr<capture::CaptureState> state = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  std::uint64_t now = 1'000'000;
  capture::FrameHandler handler{state, [this] { return now; }};
  void take(const capture::PixelRows& rows) {
    now += 1000;
    handler.deliver(rows, capture::FrameHandler::Due{true, false}, now);
  }
};

// CPU time of the calling thread, in seconds.
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void report(benchmark::State& st, double own_cpu, double server_cpu) {
  const double frames = static_cast<double>(st.iterations());
  if (frames == 0) return;
  st.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  st.counters["own_ms_per_frame"] = benchmark::Counter(own_cpu * 1000.0 / frames);
  st.counters["server_ms_per_frame"] = benchmark::Counter(server_cpu * 1000.0 / frames);
  st.counters["core_at_60fps"] = benchmark::Counter(60.0 * (own_cpu + server_cpu) / frames);
}

void run_window_source(benchmark::State& st, bool shm) {
  Server& s = server();
  if (s.window == 0) {
    st.SkipWithError("no Xvfb");
    return;
  }
  auto opened = x11::WindowSource::open(s.window, shm);
  if (!opened) {
    st.SkipWithError(opened.error().text().c_str());
    return;
  }
  const std::unique_ptr<x11::WindowSource> src = std::move(opened).value();
  Sink sink;
  const double server0 = s.cpu_seconds();
  const double own0 = thread_cpu_seconds();
  for (auto _ : st) {
    auto v = src->grab();
    if (!v) {
      st.SkipWithError(v.error().text().c_str());
      break;
    }
    sink.take(capture::PixelRows{v->data, v->w, v->h, v->pitch, true});
  }
  report(st, thread_cpu_seconds() - own0, s.cpu_seconds() - server0);
  st.SetLabel(src->uses_shm() ? "shared memory" : "GetImage reply");
}

void BM_WindowCapture_SharedMemory(benchmark::State& st) { run_window_source(st, true); }
void BM_WindowCapture_PlainGetImage(benchmark::State& st) { run_window_source(st, false); }

void BM_WindowCapture_XlibXGetImage(benchmark::State& st) {
  Server& s = server();
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy || s.window == 0) {
    st.SkipWithError("no display");
    return;
  }
  Sink sink;
  const double server0 = s.cpu_seconds();
  const double own0 = thread_cpu_seconds();
  for (auto _ : st) {
    XImage* img = XGetImage(dpy, s.window, 0, 0, kW, kH, AllPlanes, ZPixmap);
    if (!img) {
      st.SkipWithError("XGetImage failed");
      break;
    }
    sink.take(capture::PixelRows{reinterpret_cast<const std::uint8_t*>(img->data), kW, kH,
                                 static_cast<std::size_t>(img->bytes_per_line), true});
    XDestroyImage(img);
  }
  report(st, thread_cpu_seconds() - own0, s.cpu_seconds() - server0);
  XCloseDisplay(dpy);
}

BENCHMARK(BM_WindowCapture_SharedMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_WindowCapture_PlainGetImage)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_WindowCapture_XlibXGetImage)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  server();
  benchmark::RunSpecifiedBenchmarks();
  std::printf("goal: 60 fps at 1080p (fps >= 60) under a quarter of one core (core_at_60fps < 0.25)\n");
  benchmark::Shutdown();
  return 0;
}
