// The render pass: decoded pictures drawn into the X window with the QML interface over them (direct mapping and the
// frame queue, on both back-ends), the video's placement by mode and zoom, the spatial upscaler choice and the
// display-target overrides.
#include <xcb/xcb.h>

#include <QQuickItem>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "fixture.h"
#include "qmlmainwindow/frametiming.h"
#include "qmlmainwindow/passchoices.h"
#include "ledger.h"

namespace window_test {
namespace {

bool near_grey(std::uint32_t rgb, int level, int tolerance = 4) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((rgb >> shift) & 0xff) - level;
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

struct PassCase {
  RenderBackend backend;
  bool direct;
};

class PassTest : public WindowTest, public ::testing::WithParamInterface<PassCase> {
 protected:
  void TearDown() override {
    EXPECT_TRUE(ledger_.balanced());
    WindowTest::TearDown();
  }
  FrameLedger ledger_;
};

// A 64x36 limited-range picture of luma 128 fills the 640x360 window (same aspect) as grey 130; Main.qml's red
// rectangle stays on top, and an interface with nothing visible is left out of the pass.
TEST_P(PassTest, DrawsThePictureUnderTheInterface) {
  auto s = settings(GetParam().backend);
  PortRecord record;
  {
    QmlMainWindow w(s.get(), false, recording_ports(&record));
    w.direct().setDirectFrameMappingForTesting(GetParam().direct);
    w.show();
    ASSERT_TRUE(pump_until([&] { return w.isExposed() && w.passCounters().passesSubmitted() > 0; }));
    int id = 0;
    auto feed = [&] {
      rovend_ffmpeg_frame_t p = ledger_.picture(id, 1.0 + id / 60.0);
      p.frame->color_range = AVCOL_RANGE_MPEG;
      p.frame->colorspace = AVCOL_SPC_BT709;
      ++id;
      w.presentFrame(p, 0, 0);
    };
    const bool drawn = pump_until(
        [&] {
          if (id < 600) feed();
          return w.passCounters().passesWithVideo() > 0 && near_grey(window_pixel(w.winId(), 320, 200), 130);
        },
        60000);
    EXPECT_TRUE(drawn) << std::hex << window_pixel(w.winId(), 320, 200) << std::dec << " submitted "
                       << w.passCounters().passesSubmitted() << " fed " << id << " passes with video "
                       << w.passCounters().passesWithVideo();
    EXPECT_EQ(window_pixel(w.winId(), 10, 10), 0xff0000u) << "the interface over the video";
    EXPECT_GT(w.passCounters().passesWithOverlay(), 0);

    // An interface with nothing visible is not blended at all; the picture shows where the rectangle was. Shown
    // again, it is blended again.
    w.rootItem()->setVisible(false);
    EXPECT_TRUE(pump_until(
        [&] {
          if (id < 1200) feed();
          return near_grey(window_pixel(w.winId(), 10, 10), 130);
        },
        60000));
    const int blended = w.passCounters().passesWithOverlay(), with_video = w.passCounters().passesWithVideo();
    EXPECT_TRUE(pump_until(
        [&] {
          if (id < 1800) feed();
          return w.passCounters().passesWithVideo() >= with_video + 3;
        },
        60000));
    EXPECT_EQ(w.passCounters().passesWithOverlay(), blended);
    w.rootItem()->setVisible(true);
    EXPECT_TRUE(pump_until(
        [&] {
          if (id < 2400) feed();
          return window_pixel(w.winId(), 10, 10) == 0xff0000u;
        },
        60000));
    EXPECT_GT(w.passCounters().passesWithOverlay(), blended);
    w.drainRenderThread();
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, PassTest,
                         ::testing::Values(PassCase{RenderBackend::Vulkan, true}, PassCase{RenderBackend::Vulkan, false},
                                           PassCase{RenderBackend::OpenGL, true},
                                           PassCase{RenderBackend::OpenGL, false}),
                         [](const auto& info) {
                           return std::string(info.param.backend == RenderBackend::Vulkan ? "Vulkan" : "OpenGL") +
                                  (info.param.direct ? "Direct" : "Queued");
                         });

// Requests that arrived during a pass (three of them) make exactly one follow-up when the pass ends; a pass without
// requests meanwhile and nothing buffered asks for nothing.
TEST_F(WindowTest, RequestsDuringAPassMakeOneFollowUp) {
  auto s = settings(RenderBackend::Vulkan);
  PortRecord record;
  std::vector<int> reasons;
  WindowPorts ports = recording_ports(&record);
  ports.update_requested = [&reasons](bool, int reason) { reasons.push_back(reason); };
  QmlMainWindow w(s.get(), false, std::move(ports));
  auto pass = [&] {
    QMetaObject::invokeMethod(w.renderControlObject(), [&w] { w.render(); }, Qt::BlockingQueuedConnection);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  };
  pass();
  EXPECT_TRUE(reasons.empty());
  w.requests().setRenderScheduledForTesting(true, true);
  pass();
  int follow_ups = 0;
  for (int r : reasons) follow_ups += r == QmlMainWindow::FinalizePending || r == QmlMainWindow::PendingFrame;
  EXPECT_EQ(follow_ups, 1);
  w.drainRenderThread();
}

// Start failures: 60 within less than 3 s keep Vulkan (each asks for a new swapchain); the first failure once 3 s have
// passed with at least 60 counted falls back to OpenGL (relaunch, quit). While the fallback is in progress a pass
// clears the request flags and draws nothing.
TEST_F(WindowTest, StartFailuresFallBackAfterSixtyOverThreeSeconds) {
  auto s = settings(RenderBackend::Vulkan);
  PortRecord record;
  std::atomic<bool> fail{false};
  WindowPorts ports = recording_ports(&record);
  ports.faults.start_frame = [&fail] { return !fail.load(); };
  QmlMainWindow w(s.get(), false, std::move(ports));
  w.show();
  ASSERT_TRUE(pump_until([&] { return w.isExposed() && w.passCounters().passesSubmitted() > 0; }));
  w.drainRenderThread();
  fail = true;
  for (int i = 0; i < 60; ++i) run_pass(w);
  EXPECT_EQ(MessageLog::instance().count("consecutive_failures=60 failure_duration_us=0 surface_renderable=true"), 1);
  EXPECT_FALSE(w.gpu().vulkanFallbackStarted());
  record.clock_us.fetch_add(2999999);
  run_pass(w);
  EXPECT_FALSE(w.gpu().vulkanFallbackStarted()) << "61 failures, but not yet over 3 s";
  record.clock_us.fetch_add(1);
  run_pass(w);
  EXPECT_EQ(MessageLog::instance().count("consecutive_failures=62 failure_duration_us=3000000"), 1);
  EXPECT_TRUE(w.gpu().vulkanFallbackStarted());
  ASSERT_TRUE(pump_until([&] { return record.quits == 1; }));
  ASSERT_EQ(record.starts.size(), 1u);
  EXPECT_EQ(record.starts[0].environment.value("ROVEND_FORCE_VULKAN_FALLBACK"), "1");

  const int submitted = w.passCounters().passesSubmitted();
  w.requests().setRenderScheduledForTesting(true, true);
  run_pass(w);
  bool active = true, scheduled = true, pending = true;
  w.requests().renderFlagsForTesting(active, scheduled, pending);
  EXPECT_FALSE(active);
  EXPECT_FALSE(scheduled);
  EXPECT_FALSE(pending);
  EXPECT_EQ(w.passCounters().passesSubmitted(), submitted);
  w.drainRenderThread();
}

// A start failure while the window is not renderable (not exposed or of no size) resets the count: the failures
// before it no longer add up towards the fallback.
TEST_F(WindowTest, UnrenderableWindowResetsTheStartFailureCount) {
  auto s = settings(RenderBackend::Vulkan);
  PortRecord record;
  std::atomic<bool> fail{false}, renderable{true};
  WindowPorts ports = recording_ports(&record);
  ports.faults.start_frame = [&fail] { return !fail.load(); };
  ports.faults.surface_renderable = [&renderable] { return renderable.load(); };
  QmlMainWindow w(s.get(), false, std::move(ports));
  w.show();
  ASSERT_TRUE(pump_until([&] { return w.isExposed() && w.passCounters().passesSubmitted() > 0; }));
  w.drainRenderThread();
  fail = true;
  for (int i = 0; i < 5; ++i) run_pass(w);
  EXPECT_EQ(MessageLog::instance().count("consecutive_failures=5 "), 1);
  renderable = false;
  run_pass(w);
  EXPECT_EQ(MessageLog::instance().count("consecutive_failures=0 failure_duration_us=0 surface_renderable=false"), 1);
  renderable = true;
  MessageLog::instance().clear();
  record.clock_us.fetch_add(5000000);
  run_pass(w);
  EXPECT_EQ(MessageLog::instance().count("consecutive_failures=1 failure_duration_us=0 surface_renderable=true"), 1)
      << "counting starts again";
  EXPECT_FALSE(w.gpu().vulkanFallbackStarted());
  w.drainRenderThread();
}

// Under load (a session attached, more than one request during the pass and a Qt Quick wait over 1.5 ms) the next
// QML pass is put off by exactly one pass; otherwise a changed scene is drawn by the next pass.
TEST_F(WindowTest, BusyStreamPutsTheQmlPassOffByOnePass) {
  struct Case {
    const char* what;
    bool attached;
    int requests;
    std::int64_t wait_us;
    bool postponed;
  };
  const Case cases[] = {{"busy stream", true, 2, 2000, true},
                        {"a single request", true, 1, 2000, false},
                        {"a wait of 1.5 ms", true, 2, 1500, false},
                        {"no session", false, 2, 2000, false}};
  for (const Case& c : cases) {
    auto s = settings(RenderBackend::Vulkan);
    PortRecord record;
    std::atomic<int> qml_passes{0};
    std::atomic<bool> busy{false};
    QmlMainWindow* window = nullptr;
    WindowPorts ports = recording_ports(&record);
    // Each QML pass waits for its target once; a busy one takes long and sees requests arrive meanwhile.
    ports.faults.semaphore_wait = [&] {
      ++qml_passes;
      if (busy) {
        record.clock_us.fetch_add(c.wait_us);
        for (int i = 0; i < c.requests; ++i) window->update();
      }
      return VK_SUCCESS;
    };
    QmlMainWindow w(s.get(), false, std::move(ports));
    window = &w;
    w.show();
    ASSERT_TRUE(pump_until([&] { return w.isExposed() && w.passCounters().passesSubmitted() > 0; }));
    w.drainRenderThread();
    w.stream().setSessionAttachedForTesting(c.attached);
    // A render is under way, so the requests only count (no pass is posted, no scene sync runs).
    w.requests().setRenderScheduledForTesting(true, false);
    w.armQuickNeedSync("test");
    const int before = qml_passes;
    busy = true;
    run_pass(w);
    busy = false;
    const int after_busy = qml_passes;
    w.requests().setRenderScheduledForTesting(true, false);
    w.armQuickNeedSync("test");
    run_pass(w);
    const int after_next = qml_passes;
    run_pass(w);
    EXPECT_EQ(after_busy - before, 1) << c.what;
    EXPECT_EQ(after_next - after_busy, c.postponed ? 0 : 1) << c.what;
    EXPECT_EQ(qml_passes - after_next, c.postponed ? 1 : 0) << c.what;
    w.requests().setRenderScheduledForTesting(false, false);
    w.stream().setSessionAttachedForTesting(false);
    w.drainRenderThread();
  }
}

// Without a swapchain (a window never shown) a pass draws and submits nothing, and asks for another pass while a
// picture waits in the queue (with nothing queued it asks for none, see above).
TEST_F(WindowTest, NoSwapchainSubmitsNothingAndAsksAgainWhileAPictureWaits) {
  auto s = settings(RenderBackend::Vulkan);
  PortRecord record;
  FrameLedger ledger;
  std::vector<int> reasons;
  WindowPorts ports = recording_ports(&record);
  ports.update_requested = [&reasons](bool, int reason) { reasons.push_back(reason); };
  {
    QmlMainWindow w(s.get(), false, std::move(ports));
    w.direct().setDirectFrameMappingForTesting(false);
    w.presentFrame(ledger.picture(0, 1.0), 0, 0);
    w.drainRenderThread();
    ASSERT_EQ(w.queueState().frames, 1);
    reasons.clear();
    run_pass(w);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_NE(std::find(reasons.begin(), reasons.end(), QmlMainWindow::NoSwapchain), reasons.end());
    EXPECT_EQ(w.passCounters().passesSubmitted(), 0);
    EXPECT_EQ(w.passCounters().passesWithVideo(), 0);
    w.drainRenderThread();
  }
  EXPECT_TRUE(ledger.balanced());
}

// A target without planes: the started frame is submitted but not presented, nothing is drawn and no QML pass runs.
TEST_F(WindowTest, TargetWithoutPlanesIsSubmittedNotPresented) {
  auto s = settings(RenderBackend::Vulkan);
  PortRecord record;
  FrameLedger ledger;
  std::atomic<bool> no_planes{false};
  std::atomic<int> qml_passes{0};
  WindowPorts ports = recording_ports(&record);
  ports.faults.target_frame = [&](pl_frame& target) {
    if (no_planes) target.num_planes = 0;
  };
  ports.faults.semaphore_wait = [&] {
    ++qml_passes;
    return VK_SUCCESS;
  };
  {
    QmlMainWindow w(s.get(), false, std::move(ports));
    w.direct().setDirectFrameMappingForTesting(true);
    w.show();
    ASSERT_TRUE(pump_until([&] { return w.isExposed() && w.passCounters().passesSubmitted() > 0; }));
    w.presentFrame(ledger.picture(0, 1.0), 0, 0);
    ASSERT_TRUE(pump_until([&] { return w.passCounters().passesWithVideo() > 0; }));
    w.drainRenderThread();

    no_planes = true;
    w.armQuickNeedSync("test");
    const int submitted = w.passCounters().passesSubmitted(), swapped = w.passCounters().passesSwapped(),
              qml = qml_passes;
    const int with_video = w.passCounters().passesWithVideo();
    run_pass(w);
    EXPECT_EQ(MessageLog::instance().count("Swapchain frame contains no planes, skipping render"), 1);
    EXPECT_EQ(w.passCounters().passesSubmitted(), submitted + 1);
    EXPECT_EQ(w.passCounters().passesSwapped(), swapped);
    EXPECT_EQ(qml_passes, qml);
    EXPECT_EQ(w.passCounters().passesWithVideo(), with_video);
    no_planes = false;
    w.drainRenderThread();
  }
  EXPECT_TRUE(ledger.balanced());
}

// What the queue path makes of a mix that shows nothing, after the last picture was drawn. A queue update without a
// picture queues the kept picture again; when the update after it still yields none, the started frame is submitted
// but not presented, with no interface over the background either, and the present pacing starts again. A mix holding a
// frame without planes is submitted unrendered too, and asks for a queue reset. Either way a later pass with a real mix
// shows the picture.
struct MixCase {
  const char* name;
  void (*mix)(pl_frame_mix&);
  const char* warning;  // the pass's one warning, or none
  bool reset_queued;
};

void no_frames(pl_frame_mix& mix) { mix.num_frames = 0; }

void frame_without_planes(pl_frame_mix& mix) {
  static const pl_frame bare{};
  static const pl_frame* frames[1] = {&bare};
  static const std::uint64_t signatures[1] = {0};
  static const float timestamps[1] = {0.0f};
  mix.num_frames = 1;
  mix.frames = frames;
  mix.signatures = signatures;
  mix.timestamps = timestamps;
}

class MixTest : public WindowTest, public ::testing::WithParamInterface<MixCase> {};

TEST_P(MixTest, SubmittedNotPresented) {
  const MixCase& c = GetParam();
  auto s = settings(RenderBackend::Vulkan);
  PortRecord record;
  FrameLedger ledger;
  std::atomic<bool> altered{false};
  WindowPorts ports = recording_ports(&record);
  ports.faults.queue_mix = [&](pl_frame_mix& mix) {
    if (altered) c.mix(mix);
  };
  {
    QmlMainWindow w(s.get(), false, std::move(ports));
    w.direct().setDirectFrameMappingForTesting(false);
    w.show();
    ASSERT_TRUE(pump_until([&] { return w.isExposed() && w.passCounters().passesSubmitted() > 0; }));
    rovend_ffmpeg_frame_t p = ledger.picture(0, 1.0, false, 200);
    p.frame->color_range = AVCOL_RANGE_JPEG;
    w.presentFrame(p, 0, 0);
    ASSERT_TRUE(pump_until([&] { return w.loadingTransitionComplete(); }, 60000));
    w.drainRenderThread();
    ASSERT_TRUE(near_grey(window_pixel(w.winId(), 320, 200), 200)) << std::hex << window_pixel(w.winId(), 320, 200);
    ASSERT_FALSE(w.queueState().reset_queued);
    ASSERT_NE(w.presentThrottle().targetUs(), 0) << "presents are paced to the stream";

    altered = true;
    const std::size_t logged = MessageLog::instance().lines().size();
    const PassCounters& counters = w.passCounters();
    const int submitted = counters.passesSubmitted(), swapped = counters.passesSwapped(),
              with_video = counters.passesWithVideo();
    const int resets = w.queueState().reset_count;
    run_pass(w);
    std::vector<std::string> warnings;
    const auto lines = MessageLog::instance().lines();
    for (std::size_t i = logged; i < lines.size(); ++i)
      if (lines[i].first == QtWarningMsg) warnings.push_back(lines[i].second.toStdString());
    EXPECT_EQ(warnings, c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    EXPECT_EQ(w.passCounters().passesSubmitted(), submitted + 1);
    EXPECT_EQ(w.passCounters().passesSwapped(), swapped);
    EXPECT_EQ(w.passCounters().passesWithVideo(), with_video);
    EXPECT_EQ(w.queueState().reset_queued, c.reset_queued);
    EXPECT_EQ(w.presentThrottle().targetUs(), 0) << "an unrendered frame resets the pacing";
    EXPECT_TRUE(near_grey(window_pixel(w.winId(), 320, 200), 200)) << std::hex << window_pixel(w.winId(), 320, 200);

    altered = false;
    run_pass(w);
    EXPECT_EQ(w.passCounters().passesWithVideo(), with_video + 1);
    EXPECT_EQ(w.passCounters().passesSwapped(), swapped + 1);
    EXPECT_EQ(w.queueState().reset_count > resets, c.reset_queued) << "the queued reset ran in this pass";
    EXPECT_FALSE(w.queueState().reset_queued);
    EXPECT_TRUE(near_grey(window_pixel(w.winId(), 320, 200), 200)) << std::hex << window_pixel(w.winId(), 320, 200);
    w.drainRenderThread();
  }
  EXPECT_TRUE(ledger.balanced());
}

INSTANTIATE_TEST_SUITE_P(
    Mixes, MixTest,
    ::testing::Values(MixCase{"EmptyAfterTheKeptPicture", &no_frames, nullptr, false},
                      MixCase{"FrameWithoutPlanes", &frame_without_planes,
                              "Frame mix contains an invalid frame, skipping render", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayFrameDuration, UnknownRatesCountAsSixtyHertz) {
  const std::pair<double, double> table[] = {{0.0, 1.0 / 60}, {1.0, 1.0 / 60}, {-5.0, 1.0 / 60},
                                             {1.5, 1.0 / 1.5}, {60.0, 1.0 / 60}, {144.0, 1.0 / 144}};
  for (const auto& [rate, duration] : table) EXPECT_DOUBLE_EQ(display_frame_duration(rate), duration) << rate;
}

// With direct mapping and no new picture, later passes draw the mapped picture again.
TEST_F(WindowTest, DirectMappingDrawsTheLastPictureAgain) {
  auto s = settings(RenderBackend::Vulkan);
  PortRecord record;
  FrameLedger ledger;
  {
    QmlMainWindow w(s.get(), false, recording_ports(&record));
    w.direct().setDirectFrameMappingForTesting(true);
    w.show();
    ASSERT_TRUE(pump_until([&] { return w.isExposed() && w.passCounters().passesSubmitted() > 0; }));
    rovend_ffmpeg_frame_t p = ledger.picture(0, 1.0, false, 200);
    p.frame->color_range = AVCOL_RANGE_JPEG;
    w.presentFrame(p, 0, 0);
    ASSERT_TRUE(pump_until([&] { return w.passCounters().passesWithVideo() > 0; }));
    w.drainRenderThread();
    const int drawn = w.passCounters().passesWithVideo();
    for (int i = 0; i < 3; ++i) run_pass(w);
    EXPECT_EQ(w.passCounters().passesWithVideo(), drawn + 3);
    EXPECT_TRUE(near_grey(window_pixel(w.winId(), 320, 200), 200)) << std::hex << window_pixel(w.winId(), 320, 200);
    w.drainRenderThread();
  }
  EXPECT_TRUE(ledger.balanced());
}

// The queue at its limit of 2 and a picture from before its origin waiting (it came while a pass held the queue): the
// next pass, backlogged, cannot take it at entry; its queue update moves on a second, which frees room, so it applies
// the picture and restarts the timeline under its own mix. It takes the mix again from the reset queue, never drawing
// the freed pictures of the old one, and draws the rolled-back picture from then on.
TEST_F(WindowTest, ResetDuringABacklogUpdatesTheQueueAgain) {
  auto s = settings(RenderBackend::Vulkan);
  PortRecord record;
  FrameLedger ledger;
  {
    QmlMainWindow w(s.get(), false, recording_ports(&record));
    w.direct().setDirectFrameMappingForTesting(false);
    w.show();
    ASSERT_TRUE(pump_until([&] { return w.isExposed() && w.passCounters().passesSubmitted() > 0; }));
    auto picture = [&](int id, double pts, int grey) {
      rovend_ffmpeg_frame_t p = ledger.picture(id, pts, false, grey);
      p.frame->color_range = AVCOL_RANGE_JPEG;
      return p;
    };
    // Half a second apart on a clock that stands still: the queue keeps them. Each goes in while no pass runs (the
    // one the last picture asked for may still be drawing): a picture that finds the queue held waits in the pending
    // slot, and the pass that takes it in moves the clock on to it (it is far ahead), leaving the older ones behind.
    // Until the test pumps events again no new pass starts.
    for (int id = 0; id < 3; ++id) {
      w.drainRenderThread();
      w.presentFrame(picture(id, 10.0 + id * 0.5, 60), 0, 0);
      ASSERT_EQ(w.queueState().frames, std::min(id + 1, 2)) << id;
      ASSERT_EQ(w.pending().hasFrame(), id == 2) << id;
    }
    ASSERT_TRUE(pump_until([&] { return w.passCounters().passesWithVideo() > 0; }));
    w.drainRenderThread();
    ASSERT_EQ(w.queueState().frames, 2);
    const int resets = w.queueState().reset_count;
    w.frameQueue().setInUseByRender(true);
    w.presentFrame(picture(3, 5.0, 200), 0, 0);
    w.frameQueue().setInUseByRender(false);
    ASSERT_TRUE(w.pending().hasFrame());
    ASSERT_EQ(w.queueState().reset_count, resets) << "held back while a pass holds the queue";
    record.clock_us.fetch_add(1000000);
    run_pass(w);
    EXPECT_EQ(w.queueState().reset_count, resets + 1);
    EXPECT_EQ(w.passCounters().queueRefreshesAfterReset(), 1);
    // The reset pass draws the rolled-back picture, and later passes keep it (the queue starts numbering its pictures
    // again after a reset; the renderer must not show what it drew under the old numbers).
    EXPECT_TRUE(near_grey(window_pixel(w.winId(), 320, 200), 200)) << std::hex << window_pixel(w.winId(), 320, 200);
    for (int i = 0; i < 20; ++i) {
      record.clock_us.fetch_add(1000);
      run_pass(w);
    }
    EXPECT_TRUE(near_grey(window_pixel(w.winId(), 320, 200), 200)) << std::hex << window_pixel(w.winId(), 320, 200);
    EXPECT_EQ(w.queueState().reset_count, resets + 1);
    w.drainRenderThread();
  }
  EXPECT_TRUE(ledger.balanced());
}

// A full-range picture of upright bands: grey 40 up to a quarter of its width, 120 up to the half, 200 beyond.
rovend_ffmpeg_frame_t banded_picture(int width, int height) {
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = width;
  f->height = height;
  f->color_range = AVCOL_RANGE_JPEG;
  f->colorspace = AVCOL_SPC_BT709;
  av_frame_get_buffer(f, 32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      f->data[0][y * f->linesize[0] + x] = x < width / 4 ? 40 : x < width / 2 ? 120 : 200;
  for (int plane = 1; plane < 3; ++plane)
    for (int y = 0; y < height / 2; ++y) std::memset(f->data[plane] + y * f->linesize[plane], 128, width / 2);
  return rovend_ffmpeg_frame_t{f, 1.0, 1.0 / 60, false};
}

// The placement in the window's pixels, with each of the three presets, in the 640x360 window (a third of 1920x1080),
// along the row y = 200. Zoom 1.0 draws a third of 1280x720 (426x240) at twice its size, centred: 852x480 from x -106,
// band edges at x 106 and 320. Stretch fills the window with a 4:3 picture (edges at 160 and 320); Normal fits it
// between black bars (480x360 from x 80; edges at 200 and 320). The last row switches to a second profile, whose
// stored zoom and preset the pass takes (the video mode is the window's own and stays), and whose High Quality preset
// it renders: a custom slider moved there rebuilds no custom set.
TEST_F(WindowTest, PlacementInPixelsWithEachPreset) {
  using W = QmlMainWindow;
  struct Row {
    const char* what;
    W::VideoMode mode;
    float zoom;
    int width, height;
    W::VideoPreset preset;
    std::vector<std::pair<int, int>> samples;  // x, grey
    bool second_profile = false;               // zoom and preset stored in a second profile, then switched to
  };
  const Row table[] = {
      {"zoom 1.0", W::Zoom, 1.0f, 426, 240, W::Default, {{10, 40}, {96, 40}, {116, 120}, {310, 120}, {330, 200}, {630, 200}}},
      {"stretch", W::Stretch, 0.0f, 320, 240, W::HighQuality, {{10, 40}, {150, 40}, {170, 120}, {310, 120}, {330, 200}, {630, 200}}},
      {"normal", W::Normal, 0.0f, 320, 240, W::Fast,
       {{40, 0}, {90, 40}, {190, 40}, {210, 120}, {310, 120}, {330, 200}, {550, 200}, {600, 0}}},
      {"zoom 1.0 of the second profile", W::Zoom, 1.0f, 426, 240, W::HighQuality,
       {{10, 40}, {96, 40}, {116, 120}, {310, 120}, {330, 200}, {630, 200}}, true},
  };
  auto s = settings(RenderBackend::Vulkan);
  std::unique_ptr<Settings> second;
  PortRecord record;
  QmlMainWindow w(s.get(), false, recording_ports(&record));
  w.direct().setDirectFrameMappingForTesting(true);
  w.show();
  ASSERT_TRUE(pump_until([&] { return w.isExposed() && w.passCounters().passesSubmitted() > 0; }));
  for (const Row& r : table) {
    w.setVideoMode(r.mode);
    if (r.second_profile) {
      w.setVideoPreset(W::Custom);  // the first profile's
      second = std::make_unique<Settings>(QStringLiteral("second"));
      second->SetZoomFactor(r.zoom);
      second->SetPlaceboPreset(static_cast<PlaceboPreset>(r.preset));
      int preset_signals = 0;
      const QMetaObject::Connection counting =
          QObject::connect(&w, &W::videoPresetChanged, &w, [&] { ++preset_signals; });
      w.setSettings(second.get());
      QObject::disconnect(counting);
      EXPECT_EQ(w.videoPreset(), r.preset);
      EXPECT_EQ(preset_signals, 1) << "QML hears of the second profile's preset";
      EXPECT_FLOAT_EQ(w.zoomFactor(), r.zoom);
      EXPECT_EQ(w.videoMode(), r.mode);
      MessageLog::instance().clear();
      second->SetPlaceboDebandThreshold(7.0f);
      w.updatePlacebo();
    } else {
      w.setZoomFactor(r.zoom);
      w.setVideoPreset(r.preset);
    }
    w.presentFrame(banded_picture(r.width, r.height), 0, 0);
    std::string seen;
    const bool placed = pump_until(
        [&] {
          w.requestOverlayUpdate();
          seen.clear();
          bool all = true;
          for (const auto& [x, grey] : r.samples) {
            const std::uint32_t px = window_pixel(w.winId(), x, 200);
            all = all && near_grey(px, grey);
            char text[32];
            std::snprintf(text, sizeof text, " x%d=%06x", x, static_cast<unsigned>(px));
            seen += text;
          }
          return all;
        },
        60000);
    EXPECT_TRUE(placed) << r.what << ":" << seen;
    if (r.second_profile)
      EXPECT_EQ(MessageLog::instance().count("Updated custom render parameters"), 0) << "the second profile's preset";
  }
  w.drainRenderThread();
  w.setSettings(s.get());
}

TEST(Placement, ModesAndZoom) {
  const pl_rect2df hd{0, 0, 1280, 720};
  const pl_rect2df target{0, 0, 1920, 1080};
  struct Row {
    QmlMainWindow::VideoMode mode;
    float zoom;
    pl_rect2df source;
    pl_rect2df expected;
  };
  const Row table[] = {
      {QmlMainWindow::Zoom, 1.0f, hd, {-320, -180, 2240, 1260}},  // 2560x1440, centred
      {QmlMainWindow::Zoom, 0.0f, hd, {320, 180, 1600, 900}},     // its own pixel size
      {QmlMainWindow::Stretch, 0.0f, {0, 0, 640, 480}, target},
      {QmlMainWindow::Normal, 0.0f, {0, 0, 640, 480}, {240, 0, 1680, 1080}},  // bars left and right
      {QmlMainWindow::Zoom, -1.0f, {0, 0, 640, 480}, {0, -180, 1920, 1260}},  // filled, cropped
  };
  for (const Row& r : table) {
    const pl_rect2df got = place_video(r.mode, r.zoom, r.source, target);
    EXPECT_NEAR(got.x0, r.expected.x0, 0.5) << r.mode << " " << r.zoom;
    EXPECT_NEAR(got.y0, r.expected.y0, 0.5) << r.mode << " " << r.zoom;
    EXPECT_NEAR(got.x1, r.expected.x1, 0.5) << r.mode << " " << r.zoom;
    EXPECT_NEAR(got.y1, r.expected.y1, 0.5) << r.mode << " " << r.zoom;
  }
}

TEST(SpatialHook, ChoiceByPresetUpscalerAndScale) {
  struct Row {
    QmlMainWindow::VideoPreset preset;
    int upscaler;
    float scale;
    int hook;
    const char* message;
  };
  const Row table[] = {
      {QmlMainWindow::HighQualitySpatial, 0, 1.0f, -1, nullptr},
      {QmlMainWindow::HighQualitySpatial, 0, 1.1f, 0, "Activating spatial upscaler: FSR (small upscale fallback)"},
      {QmlMainWindow::HighQualitySpatial, 0, 1.2f, 1, "Activating spatial upscaler: FSRCNNX x2 8-0-4-1"},
      {QmlMainWindow::HighQualityAdvancedSpatial, 0, 1.5f, 2, "Activating spatial upscaler: FSRCNNX x2 16-0-4-1"},
      {QmlMainWindow::Custom, 11, 2.0f, 0, "Activating custom upscaler: FSR"},
      {QmlMainWindow::Custom, 12, 1.1f, 0, "Activating custom upscaler: FSR"},
      {QmlMainWindow::Custom, 13, 1.2f, 2, "Activating custom upscaler: FSRCNNX x2 16-0-4-1"},
      {QmlMainWindow::Custom, 3, 2.0f, -1, nullptr},
      {QmlMainWindow::HighQuality, 0, 2.0f, -1, nullptr},
  };
  for (const Row& r : table) {
    const char* message = nullptr;
    EXPECT_EQ(choose_spatial_hook(r.preset, r.upscaler, r.scale, &message), r.hook) << r.preset << " " << r.scale;
    EXPECT_STREQ(message, r.message);
  }
}

// Stored transfers and primaries outside 4.208's enumerations count as automatic and never index its tables.
TEST(DisplayTargetOverrides, OutOfRangeIsAutomatic) {
  const DisplayTarget bad = checked_display_target(PL_COLOR_TRC_COUNT + 3, -2, 0, 0);
  EXPECT_EQ(bad.trc, PL_COLOR_TRC_UNKNOWN);
  EXPECT_EQ(bad.primaries, PL_COLOR_PRIM_UNKNOWN);
  const DisplayTarget pq = checked_display_target(PL_COLOR_TRC_PQ, PL_COLOR_PRIM_BT_2020, 1000, 1000);
  pl_color_space csp = pl_color_space_bt709;
  apply_display_target(csp, pq, 0, 0, false);
  EXPECT_EQ(csp.transfer, PL_COLOR_TRC_PQ);
  EXPECT_EQ(csp.primaries, PL_COLOR_PRIM_BT_2020);
  EXPECT_FLOAT_EQ(csp.hdr.max_luma, 1000.0f);
  EXPECT_FLOAT_EQ(csp.hdr.min_luma, 1.0f);
  // On the target (defaults only) a set transfer and primaries replace the swapchain's; peak and black stay its own.
  pl_color_space target = pl_color_space_srgb;
  target.hdr.max_luma = 203;
  target.hdr.min_luma = 0.2f;
  apply_display_target(target, pq, 0.1f, 203, true);
  EXPECT_EQ(target.transfer, PL_COLOR_TRC_PQ);
  EXPECT_EQ(target.primaries, PL_COLOR_PRIM_BT_2020);
  EXPECT_FLOAT_EQ(target.hdr.prim.red.x, pl_raw_primaries_get(PL_COLOR_PRIM_BT_2020)->red.x);
  EXPECT_FLOAT_EQ(target.hdr.max_luma, 203.0f);
  EXPECT_FLOAT_EQ(target.hdr.min_luma, 0.2f);
  pl_color_space inf = pl_color_space_bt709;
  apply_display_target(inf, checked_display_target(0, 0, 0, -1), 0, 0, false);
  EXPECT_FLOAT_EQ(inf.hdr.min_luma, 1e-7f);
}

}  // namespace
}  // namespace window_test
