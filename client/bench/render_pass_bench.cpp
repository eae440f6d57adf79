// One render pass of the client window on lavapipe (a decoded picture mapped directly, drawn with the QML interface
// over it, submitted and swapped without vsync) at 640x360 and 1280x720 with the Fast, Default and HighQuality presets,
// beside a bare pl_render_image of the same picture into a texture of the same size with the same parameters, waited
// for with pl_gpu_finish so that both sides include the GPU's work. Both run on the window's render thread. The
// program starts its own Xvfb.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSettings>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "private_display.h"
#include "placebo/libav.h"
#include "qmlmainwindow/qmlmainwindow.h"
#include "settings/settings.h"

namespace {

using bench_display::start_xvfb;
using bench_display::stop_xvfb;
using bench_display::pump_until;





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
  entry.settings->SetGeometry(QRect(0, 0, w, h));
  entry.settings->SetVSyncEnabled(false);
  entry.settings->Sync();
  WindowPorts ports;
  ports.main_qml = QUrl("qrc:/overlay_scene.qml");
  entry.window = std::make_unique<QmlMainWindow>(entry.settings.get(), false, ports);
  QmlMainWindow* win = entry.window.get();
  win->setDirectFrameMappingForTesting(true);
  win->setStreamMaxFPS(100000);  // pacing out of the way: a 10 us period
  win->show();
  pump_until([&] { return win->passesSubmitted() > 0; });
  rovend_ffmpeg_frame_t frame{};
  frame.frame = picture(w, h);
  frame.pts = 1.0;
  frame.duration = 1.0 / 60;
  win->presentFrame(frame, 0, 0);
  pump_until([&] { return win->passesWithVideo() > 0; });
  return win;
}

const pl_render_params& preset_params(int preset) {
  return preset == QmlMainWindow::Fast      ? pl_render_fast_params
         : preset == QmlMainWindow::Default ? pl_render_default_params
                                            : pl_render_high_quality_params;
}

void BM_WindowPass(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = w * 9 / 16;
  const auto preset = static_cast<QmlMainWindow::VideoPreset>(state.range(1));
  QmlMainWindow* win = window_for(w, h);
  win->setVideoPreset(preset);
  QObject* rc = win->renderControlObject();
  const int video_before = win->passesWithVideo();
  const int swapped_before = win->passesSwapped();
  for (auto _ : state) QMetaObject::invokeMethod(rc, [win] { win->render(); }, Qt::BlockingQueuedConnection);
  QCoreApplication::processEvents();
  // Every measured pass drew the picture and swapped (a pass that returned early would not count).
  state.counters["video_passes"] = win->passesWithVideo() - video_before;
  state.counters["swapped"] = win->passesSwapped() - swapped_before;
}

void BM_BareRenderImage(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = w * 9 / 16;
  QmlMainWindow* win = window_for(w, h);
  const pl_gpu gpu = win->placeboGpu();
  pl_renderer renderer = pl_renderer_create(win->placeboLog(), gpu);
  AVFrame* f = picture(w, h);
  pl_tex planes[4] = {};
  pl_frame image{};
  pl_tex_params tp{};
  tp.w = w;
  tp.h = h;
  tp.format = pl_find_fmt(gpu, PL_FMT_UNORM, 4, 8, 8, PL_FMT_CAP_RENDERABLE);
  tp.renderable = true;
  pl_tex target_tex = pl_tex_create(gpu, &tp);
  pl_render_params params = preset_params(static_cast<int>(state.range(1)));
  params.frame_mixer = nullptr;
  QObject* rc = win->renderControlObject();
  bool mapped = false;
  QMetaObject::invokeMethod(rc, [&] { mapped = placebo_compat_map_avframe(gpu, &image, planes, f); },
                            Qt::BlockingQueuedConnection);
  pl_frame target{};
  target.num_planes = 1;
  target.planes[0].texture = target_tex;
  target.planes[0].components = 4;
  for (int i = 0; i < 4; ++i) target.planes[0].component_mapping[i] = i;
  target.repr = pl_color_repr_rgb;
  target.color = pl_color_space_monitor;
  if (!mapped || !target_tex) state.SkipWithError("set-up failed");
  for (auto _ : state) {
    QMetaObject::invokeMethod(
        rc,
        [&] {
          pl_render_image(renderer, &image, &target, &params);
          pl_gpu_finish(gpu);
        },
        Qt::BlockingQueuedConnection);
  }
  QMetaObject::invokeMethod(
      rc,
      [&] {
        placebo_compat_unmap_avframe(gpu, &image);
        for (pl_tex& t : planes) pl_tex_destroy(gpu, &t);
        pl_tex_destroy(gpu, &target_tex);
        pl_renderer_destroy(&renderer);
      },
      Qt::BlockingQueuedConnection);
  av_frame_free(&f);
}

void sizes_and_presets(benchmark::internal::Benchmark* b) {
  for (int w : {640, 1280})
    for (int preset : {QmlMainWindow::Fast, QmlMainWindow::Default, QmlMainWindow::HighQuality}) b->Args({w, preset});
}
BENCHMARK(BM_WindowPass)->Apply(sizes_and_presets)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareRenderImage)->Apply(sizes_and_presets)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (!start_xvfb()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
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
