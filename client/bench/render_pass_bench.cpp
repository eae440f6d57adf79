// One render pass of the client window on lavapipe (a decoded picture mapped directly, drawn with the QML interface
// over it, submitted and swapped without vsync) at 640x360 and 1280x720 with the Fast, Default and HighQuality presets,
// beside bare libplacebo renders of the same picture with the same parameters on the window's device and render
// thread:
// - BM_BareRenderImage: pl_render_image into an offscreen texture of the same size, waited for with pl_gpu_finish;
// - BM_BareRenderOverlay: the same with the window's QML texture blended over it as the pass does;
// - BM_BarePresent: what showing a picture takes without the window: pl_render_image into a swapchain frame of a plain
//   X window of the same size (immediate present, one image, like the window's), submitted and swapped; the last
//   argument adds the QML overlay. Counters split the time into start, render, submit and swap.
// The program starts its own Xvfb, large enough that no two windows overlap (a covered window would be presented
// cheaper).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavutil/frame.h>
}

#define VK_USE_PLATFORM_XCB_KHR
#include <xcb/xcb.h>
#include <vulkan/vulkan.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSettings>
#include <QQuickItem>
#include <QWindow>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "private_display.h"
#include "placebo/libav.h"
#include "qmlmainwindow/qmlmainwindow.h"
#include "settings/settings.h"

namespace {

using bench_display::start_xvfb;
using bench_display::stop_xvfb;
using bench_display::pump_until;

// Where each window sits on the 2560x1440 screen: the window passes in the top row, the bare swapchains below.
QPoint window_origin(int w, bool bare) { return QPoint(w == 1280 ? 0 : 1280, bare ? 720 : 0); }

AVFrame* picture(int w, int h) {
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = w;
  f->height = h;
  av_frame_get_buffer(f, 32);
  f->color_range = AVCOL_RANGE_MPEG;
  f->colorspace = AVCOL_SPC_BT709;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(16 + (x * 219) / w);
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < h / 2; ++y) std::memset(f->data[p] + y * f->linesize[p], p == 1 ? 90 : 160, w / 2);
  return f;
}

struct Window {
  std::unique_ptr<Settings> settings;
  std::unique_ptr<QmlMainWindow> window;
};
std::filesystem::path g_root;
std::map<int, Window> g_windows;  // by width

QmlMainWindow* window_for(int w, int h) {
  auto it = g_windows.find(w);
  if (it != g_windows.end()) return it->second.window.get();
  Window& entry = g_windows[w];
  entry.settings = std::make_unique<Settings>();
  entry.settings->SetRenderBackend(RenderBackend::Vulkan);
  entry.settings->SetGeometry(QRect(window_origin(w, false), QSize(w, h)));
  entry.settings->SetVSyncEnabled(false);
  entry.settings->Sync();
  WindowPorts ports;
  ports.main_qml = QUrl("qrc:/overlay_scene.qml");
  entry.window = std::make_unique<QmlMainWindow>(entry.settings.get(), false, ports);
  QmlMainWindow* win = entry.window.get();
  win->direct().setDirectFrameMappingForTesting(true);
  win->setStreamMaxFPS(100000);  // pacing out of the way: a 10 us period
  win->show();
  pump_until([&] { return win->passCounters().passesSubmitted() > 0; });
  rovend_ffmpeg_frame_t frame{};
  frame.frame = picture(w, h);
  frame.pts = 1.0;
  // The picture's duration sets the stream's frame interval, which the present throttle paces to: a 60 fps picture
  // would hold every pass to 16.7 ms.
  frame.duration = 1e-5;
  win->presentFrame(frame, 0, 0);
  pump_until([&] { return win->passCounters().passesWithVideo() > 0; });
  return win;
}

const pl_render_params& preset_params(int preset) {
  return preset == QmlMainWindow::Fast      ? pl_render_fast_params
         : preset == QmlMainWindow::Default ? pl_render_default_params
                                            : pl_render_high_quality_params;
}

// The last argument shows the interface (1) or hides all of it (0).
void BM_WindowPass(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = w * 9 / 16;
  const auto preset = static_cast<QmlMainWindow::VideoPreset>(state.range(1));
  const bool interface = state.range(2) != 0;
  QmlMainWindow* win = window_for(w, h);
  win->setVideoPreset(preset);
  if (win->rootItem()->isVisible() != interface) {
    // The scene change reaches the QML target with the next passes.
    win->rootItem()->setVisible(interface);
    const int passes = win->passCounters().passesSubmitted();
    pump_until([&] { return win->passCounters().passesSubmitted() >= passes + 3; });
  }
  QObject* rc = win->renderControlObject();
  const int video_before = win->passCounters().passesWithVideo();
  const int swapped_before = win->passCounters().passesSwapped();
  const int overlay_before = win->passCounters().passesWithOverlay();
  for (auto _ : state) QMetaObject::invokeMethod(rc, [win] { win->render(); }, Qt::BlockingQueuedConnection);
  QCoreApplication::processEvents();
  // Every measured pass drew the picture and swapped (a pass that returned early would not count).
  state.counters["video_passes"] = win->passCounters().passesWithVideo() - video_before;
  state.counters["swapped"] = win->passCounters().passesSwapped() - swapped_before;
  state.counters["blended"] = win->passCounters().passesWithOverlay() - overlay_before;
}

// Runs `task` on the window's render thread and waits for it.
template <typename F>
void on_render_thread(QmlMainWindow* win, F&& task) {
  QMetaObject::invokeMethod(win->renderControlObject(), std::forward<F>(task), Qt::BlockingQueuedConnection);
}

// The picture mapped on the window's device, the renderer and the parameters of a bare render.
struct BareSource {
  QmlMainWindow* win = nullptr;
  pl_gpu gpu = nullptr;
  pl_renderer renderer = nullptr;
  AVFrame* frame = nullptr;
  pl_tex planes[4] = {};
  pl_frame image{};
  pl_render_params params{};
  bool mapped = false;

  BareSource(int w, int h, int preset) {
    win = window_for(w, h);
    gpu = win->placeboGpu();
    frame = picture(w, h);
    params = preset_params(preset);
    params.frame_mixer = nullptr;
    on_render_thread(win, [this] {
      renderer = pl_renderer_create(win->gpu().log, gpu);
      mapped = placebo_compat_map_avframe(gpu, &image, planes, frame);
    });
  }
  ~BareSource() {
    on_render_thread(win, [this] {
      placebo_compat_unmap_avframe(gpu, &image);
      for (pl_tex& t : planes) pl_tex_destroy(gpu, &t);
      pl_renderer_destroy(&renderer);
    });
    av_frame_free(&frame);
  }
};

// The window's QML texture as the pass attaches it: one full-size part, premultiplied sRGB.
struct QuickOverlay {
  pl_overlay_part part{};
  pl_overlay overlay{};
  explicit QuickOverlay(QmlMainWindow* win) {
    const QSize size = win->targets().quickTargetSize();
    const auto w = static_cast<float>(size.width()), h = static_cast<float>(size.height());
    part.src = pl_rect2df{0, 0, w, h};
    part.dst = pl_rect2df{0, 0, w, h};
    overlay.tex = win->targets().quickTexture();
    overlay.mode = PL_OVERLAY_NORMAL;
    overlay.repr = pl_color_repr_rgb;
    overlay.repr.alpha = PL_ALPHA_PREMULTIPLIED;
    overlay.color = pl_color_space_srgb;
    overlay.parts = &part;
    overlay.num_parts = 1;
  }
  void attach(pl_frame& target) const {
    target.overlays = &overlay;
    target.num_overlays = 1;
  }
};

void bare_offscreen(benchmark::State& state, bool with_overlay) {
  const int w = static_cast<int>(state.range(0)), h = w * 9 / 16;
  BareSource src(w, h, static_cast<int>(state.range(1)));
  QuickOverlay quick(src.win);
  pl_tex_params tp{};
  tp.w = w;
  tp.h = h;
  tp.format = pl_find_fmt(src.gpu, PL_FMT_UNORM, 4, 8, 8, PL_FMT_CAP_RENDERABLE);
  tp.renderable = true;
  pl_tex target_tex = nullptr;
  on_render_thread(src.win, [&] { target_tex = pl_tex_create(src.gpu, &tp); });
  pl_frame target{};
  target.num_planes = 1;
  target.planes[0].texture = target_tex;
  target.planes[0].components = 4;
  for (int i = 0; i < 4; ++i) target.planes[0].component_mapping[i] = i;
  target.repr = pl_color_repr_rgb;
  target.color = pl_color_space_monitor;
  if (with_overlay) quick.attach(target);
  if (!src.mapped || !target_tex || (with_overlay && !quick.overlay.tex)) state.SkipWithError("set-up failed");
  for (auto _ : state) {
    on_render_thread(src.win, [&] {
      pl_render_image(src.renderer, &src.image, &target, &src.params);
      pl_gpu_finish(src.gpu);
    });
  }
  on_render_thread(src.win, [&] { pl_tex_destroy(src.gpu, &target_tex); });
}

void BM_BareRenderImage(benchmark::State& state) { bare_offscreen(state, false); }
void BM_BareRenderOverlay(benchmark::State& state) { bare_offscreen(state, true); }

// A plain X window of the given size with a Vulkan swapchain of its own on the window's device.
struct BareSwapchain {
  QmlMainWindow* win;
  QWindow window;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  pl_swapchain swapchain = nullptr;
  PFN_vkDestroySurfaceKHR destroy_surface = nullptr;

  BareSwapchain(QmlMainWindow* owner, int w, int h) : win(owner) {
    window.setSurfaceType(QSurface::VulkanSurface);
    window.setGeometry(QRect(window_origin(w, true), QSize(w, h)));
    window.show();
    pump_until([&] { return window.isExposed(); });
    const pl_vulkan vk = win->gpu().vk;
    const pl_vk_inst inst = win->gpu().vk_inst;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!vk || !inst || !x11) return;
    auto create = reinterpret_cast<PFN_vkCreateXcbSurfaceKHR>(
        inst->get_proc_addr(inst->instance, "vkCreateXcbSurfaceKHR"));
    destroy_surface =
        reinterpret_cast<PFN_vkDestroySurfaceKHR>(inst->get_proc_addr(inst->instance, "vkDestroySurfaceKHR"));
    VkXcbSurfaceCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR;
    info.connection = x11->connection();
    info.window = static_cast<xcb_window_t>(window.winId());
    if (!create || !destroy_surface || create(inst->instance, &info, nullptr, &surface) != VK_SUCCESS) return;
    on_render_thread(win, [&] {
      pl_vulkan_swapchain_params params{};
      params.surface = surface;
      params.present_mode = VK_PRESENT_MODE_IMMEDIATE_KHR;
      params.swapchain_depth = 1;
      swapchain = pl_vulkan_create_swapchain(vk, &params);
      int sw = w, sh = h;
      if (swapchain) pl_swapchain_resize(swapchain, &sw, &sh);
    });
  }
  ~BareSwapchain() {
    on_render_thread(win, [&] { pl_swapchain_destroy(&swapchain); });
    if (surface != VK_NULL_HANDLE) destroy_surface(win->gpu().vk_inst->instance, surface, nullptr);
  }
};

void BM_BarePresent(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = w * 9 / 16;
  const bool with_overlay = state.range(2) != 0;
  BareSource src(w, h, static_cast<int>(state.range(1)));
  QuickOverlay quick(src.win);
  BareSwapchain out(src.win, w, h);
  if (!src.mapped || !out.swapchain || (with_overlay && !quick.overlay.tex)) state.SkipWithError("set-up failed");
  using clock = std::chrono::steady_clock;
  clock::duration start{}, render{}, submit{}, swap{};
  int shown = 0;
  for (auto _ : state) {
    on_render_thread(src.win, [&] {
      const auto t0 = clock::now();
      pl_swapchain_frame frame{};
      if (!pl_swapchain_start_frame(out.swapchain, &frame)) return;
      const auto t1 = clock::now();
      pl_frame target{};
      pl_frame_from_swapchain(&target, &frame);
      if (with_overlay) quick.attach(target);
      const bool ok = pl_render_image(src.renderer, &src.image, &target, &src.params);
      const auto t2 = clock::now();
      pl_swapchain_submit_frame(out.swapchain);
      const auto t3 = clock::now();
      pl_swapchain_swap_buffers(out.swapchain);
      const auto t4 = clock::now();
      start += t1 - t0;
      render += t2 - t1;
      submit += t3 - t2;
      swap += t4 - t3;
      shown += ok ? 1 : 0;
    });
  }
  auto ms = [](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  const auto avg = benchmark::Counter::kAvgIterations;
  state.counters["start_ms"] = benchmark::Counter(ms(start), avg);
  state.counters["render_ms"] = benchmark::Counter(ms(render), avg);
  state.counters["submit_ms"] = benchmark::Counter(ms(submit), avg);
  state.counters["swap_ms"] = benchmark::Counter(ms(swap), avg);
  state.counters["shown"] = shown;
}

void sizes_and_presets(benchmark::internal::Benchmark* b) {
  for (int w : {640, 1280})
    for (int preset : {QmlMainWindow::Fast, QmlMainWindow::Default, QmlMainWindow::HighQuality}) b->Args({w, preset});
}
void with_and_without_overlay(benchmark::internal::Benchmark* b) {
  for (int w : {640, 1280})
    for (int preset : {QmlMainWindow::Fast, QmlMainWindow::Default, QmlMainWindow::HighQuality})
      for (int overlay : {0, 1}) b->Args({w, preset, overlay});
}
// Each case runs for 2 s unless --benchmark_min_time is given (a case's own minimum would override the flag).
void register_cases(bool min_time_given) {
  auto add = [&](const char* name, void (*fn)(benchmark::State&), void (*args)(benchmark::internal::Benchmark*)) {
    auto* b = benchmark::RegisterBenchmark(name, fn)->Apply(args)->Unit(benchmark::kMillisecond)->UseRealTime();
    if (!min_time_given) b->MinTime(2.0);
  };
  add("BM_WindowPass", BM_WindowPass, with_and_without_overlay);
  add("BM_BareRenderImage", BM_BareRenderImage, sizes_and_presets);
  add("BM_BareRenderOverlay", BM_BareRenderOverlay, sizes_and_presets);
  add("BM_BarePresent", BM_BarePresent, with_and_without_overlay);
}

// Ends the X server and the program with the signal's default action (async-signal-safe calls only).
void stop_xvfb_and_die(int sig) {
  if (bench_display::g_xvfb > 0) {
    kill(bench_display::g_xvfb, SIGTERM);
    waitpid(bench_display::g_xvfb, nullptr, 0);
  }
  std::signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

int main(int argc, char** argv) {
  if (!start_xvfb("2560x1440x24")) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  // A crash or a stop from outside (a timeout's SIGTERM) ends the X server too.
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTERM, SIGINT, SIGHUP}) std::signal(sig, stop_xvfb_and_die);
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
  // Without Mesa's shader disk cache: with it, lavapipe more often never finishes a bare case's submission (the render
  // thread waits in pl_gpu_finish for good) or corrupts the heap; without it the stall is rarer but not gone.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QLoggingCategory::setFilterRules("rovend.gui.info=false\nrovend.gui.warning=false");
  QCoreApplication::setOrganizationName("Rovend");
  QCoreApplication::setApplicationName("Rovend");
  std::string tmpl = (std::filesystem::temp_directory_path() / "rovend-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  g_root = tmpl;
  setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (g_root / "data").c_str(), 1);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString((g_root / "config").string()));
  int qt_argc = 1;
  QGuiApplication app(qt_argc, argv);
  bool min_time_given = false;
  for (int i = 1; i < argc; ++i) min_time_given |= std::strncmp(argv[i], "--benchmark_min_time", 20) == 0;
  register_cases(min_time_given);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (auto& [w, entry] : g_windows) {
    entry.window->drainRenderThread();
    entry.window.reset();
  }
  g_windows.clear();
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
  stop_xvfb();
  return 0;
}
