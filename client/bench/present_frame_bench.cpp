// Picture intake under a busy render side: 5,000 `presentFrame` calls (1280x720 yuv420p pictures, queued mode) while a
// render-side thread holds the frame queue's mutex in 5 ms bursts (a queue update, then the pending picture applied),
// each call's duration as p50 and p99; beside bare `pl_queue_push` of the same pictures into a queue nobody else
// touches. The program starts its own Xvfb (the window needs an X display for its Vulkan device on lavapipe).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSettings>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "private_display.h"
#include "qmlmainwindow/qmlmainwindow.h"
#include "rovend/time.h"
#include "settings/settings.h"

namespace {

using bench_display::start_xvfb;
using bench_display::stop_xvfb;

constexpr int kCalls = 5000;

QmlMainWindow* g_window = nullptr;


std::int64_t now_us() { return static_cast<std::int64_t>(rovend_time_now_monotonic_us()); }

// The buffers are reference-counted and their pixels stay unwritten, since only the hand-over of a
// picture is timed. The caller frees the frame; av_frame_clone on it adds a reference and copies
// no pixels.
AVFrame* make_picture() {
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = 1280;
  f->height = 720;
  av_frame_get_buffer(f, 32);
  return f;
}

// Sorts in place and needs at least one sample: of 5,000, p50 is entry 2500, p99 entry 4950 and
// the maximum entry 4999.
void report(benchmark::State& state, std::vector<std::int64_t>& us) {
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = static_cast<double>(us[us.size() / 2]);
  state.counters["p99_us"] = static_cast<double>(us[us.size() * 99 / 100]);
  state.counters["max_us"] = static_cast<double>(us.back());
}

// One iteration is the whole series of calls. The render thread is joined before the iteration
// ends, because its lambda holds `done` by reference.
void BM_PresentFrameUnderRenderBursts(benchmark::State& state) {
  QmlMainWindow* w = g_window;
  AVFrame* source = make_picture();
  std::vector<std::int64_t> took;
  took.reserve(kCalls);
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::thread render([&] {
      float t = 0;
      while (!done.load()) {
        {
          // The inner scope drops the lock before the pending picture is applied and the 1 ms gap
          // begins. A round lasts about 6 ms, 5 of them locked, so a call that needs this mutex
          // can wait about 5 ms for it.
          std::lock_guard lock(w->frameQueue().mutex);
          pl_queue_params params{};
          params.pts = t;
          params.vsync_duration = 1.0f / 60;
          pl_queue_update(w->frameQueue().placebo, nullptr, &params);
          std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the burst: the pass holds the queue
        }
        w->applyPendingFrameIfQueueHasCapacity();
        t += 1.0f / 60;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    took.clear();
    for (int i = 0; i < kCalls; ++i) {
      // Timestamps start at 1 s and step by 1/60 s, so call 60 carries 2.0. The clone is made
      // before the clock is read, which keeps its cost out of the sample.
      rovend_ffmpeg_frame_t p{av_frame_clone(source), 1.0 + i / 60.0, 1.0 / 60, false};
      const std::int64_t start = now_us();
      w->presentFrame(p, 0, 0);
      took.push_back(now_us() - start);
      if (i % 16 == 0) QCoreApplication::processEvents();
      // Spreads the calls over the render thread's rounds, at most about 24 to a 6 ms round.
      std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    done.store(true);
    render.join();
  }
  av_frame_free(&source);
  report(state, took);
}
BENCHMARK(BM_PresentFrameUnderRenderBursts)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// libplacebo calls this for a pushed frame that leaves the queue without having been mapped. The
// bare queue is never updated, so its clones are freed this way.
void discard(const pl_source_frame* src) {
  auto* f = static_cast<AVFrame*>(src->frame_data);
  av_frame_free(&f);
}

void BM_BarePlQueuePush(benchmark::State& state) {
  pl_queue queue = pl_queue_create(g_window->placeboGpu());
  AVFrame* source = make_picture();
  std::vector<std::int64_t> took;
  took.reserve(kCalls);
  for (auto _ : state) {
    took.clear();
    for (int i = 0; i < kCalls; ++i) {
      pl_source_frame src{};
      // 0 for an even call and 1/60 s for an odd one, so timestamps rise within a pair. The reset
      // after the odd call discards both; 5,000 being even, the queue is empty when it is
      // destroyed.
      src.pts = static_cast<float>(i % 2) / 60.0f;
      src.frame_data = av_frame_clone(source);
      src.discard = discard;
      const std::int64_t start = now_us();
      pl_queue_push(queue, &src);
      took.push_back(now_us() - start);
      if (i % 2 == 1) pl_queue_reset(queue);  // two in the queue at most, as with the window's limit
      std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
  }
  pl_queue_destroy(&queue);
  av_frame_free(&source);
  report(state, took);
}
BENCHMARK(BM_BarePlQueuePush)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!start_xvfb()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QLoggingCategory::setFilterRules("rovend.gui.info=false");
  QCoreApplication::setOrganizationName("Rovend");
  QCoreApplication::setApplicationName("Rovend");
  const std::filesystem::path root = std::filesystem::temp_directory_path() / ("rovend-present-bench-" +
                                                                                std::to_string(getpid()));
  std::filesystem::create_directories(root / "config");
  std::filesystem::create_directories(root / "data");
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  // Qt sees the program name alone, which leaves the benchmark flags for benchmark::Initialize. Qt
  // keeps a reference to this variable, so it has to outlive `app`.
  int qt_argc = 1;
  QGuiApplication app(qt_argc, argv);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString((root / "config").string()));
  int rc = 0;
  {
    // The window is given a pointer to the settings, so they are declared first and destroyed
    // last. The scope ends both before the directory is removed and the X server stopped.
    Settings settings;
    settings.SetRenderBackend(RenderBackend::Vulkan);
    QmlMainWindow window(&settings, false);
    window.direct().setDirectFrameMappingForTesting(false);
    g_window = &window;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_window = nullptr;
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  stop_xvfb();
  return rc;
}
