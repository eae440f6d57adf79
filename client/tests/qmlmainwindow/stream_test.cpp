// A console's stream shown in the window: the fake console sends an H.264 clip of colour bars over loopback, the
// stream session decodes it, a "frame" thread of the test pulls each announced picture and hands it to the window's
// presentFrame, as the client's frame pump does; the window's pixels inside each bar match libswscale's conversion of
// the decoded picture. Direct mapping and the frame queue with its frame mixer, on lavapipe and on llvmpipe.
extern "C" {
#include <libavutil/frame.h>
}

#include <QThread>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controllermanager/controllermanager.h"
#include "fixture.h"
#include "pictures.h"
#include "settings/settings.h"
#include "streamsession/connectinfo.h"
#include "streamsession/streamsession.h"
#include "support/fake_console3.h"
#include "support/session_util.h"
#include "support/video_util.h"

namespace window_test {
namespace {

constexpr int kW = 640, kH = 360, kBars = 8, kBarW = kW / kBars;

// 75 % bars (white, yellow, cyan, green, magenta, red, blue, black) as BT.709 limited-range Y, Cb, Cr; each bar 80
// pixels wide, so that every macroblock holds one colour.
std::array<int, 3> bar_yuv(int bar) {
  static constexpr double kRgb[kBars][3] = {{0.75, 0.75, 0.75}, {0.75, 0.75, 0}, {0, 0.75, 0.75}, {0, 0.75, 0},
                                            {0.75, 0, 0.75},    {0.75, 0, 0},    {0, 0, 0.75},    {0, 0, 0}};
  const double* c = kRgb[bar];
  const double y = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
  const double cb = (c[2] - y) / 1.8556, cr = (c[0] - y) / 1.5748;
  return {int(std::lround(16 + y * 219)), int(std::lround(128 + cb * 224)), int(std::lround(128 + cr * 224))};
}

const p3::Clip& BarsClip() {
  static const p3::Clip clip = [] {
    p3::Clip c;
    test_support::encode_x264(
        {.width = kW, .height = kH, .frames = 30, .refs = 1, .keyint = 30, .fixed_keyint = true, .bt709 = true,
         .qp = 12},
        [](int, std::vector<uint8_t>& y, std::vector<uint8_t>& u, std::vector<uint8_t>& v) {
          y.resize(kW * kH);
          u.resize(kW * kH / 4);
          v.resize(kW * kH / 4);
          for (int r = 0; r < kH; ++r)
            for (int x = 0; x < kW; ++x) y[r * kW + x] = static_cast<uint8_t>(bar_yuv(x / kBarW)[0]);
          for (int r = 0; r < kH / 2; ++r)
            for (int x = 0; x < kW / 2; ++x) {
              u[r * kW / 2 + x] = static_cast<uint8_t>(bar_yuv(2 * x / kBarW)[1]);
              v[r * kW / 2 + x] = static_cast<uint8_t>(bar_yuv(2 * x / kBarW)[2]);
            }
        },
        [&](const uint8_t* data, size_t size, bool) { p3::clip_add(c, data, size, false); });
    return c;
  }();
  return clip;
}

// Lives on the test's "frame" thread: each announcement pulls the newest decoded picture and queues it to the window,
// keeping a copy of the first as the reference.
class FramePuller : public QObject {
 public:
  FramePuller(rovend_ffmpeg_decoder_t* decoder, QmlMainWindow* window) : decoder_(decoder), window_(window) {}
  ~FramePuller() override { av_frame_free(&first_); }
  void pull() {
    int32_t lost = 0;
    rovend_ffmpeg_frame_t f = rovend_ffmpeg_decoder_pull_frame(decoder_, &lost);
    if (!f.frame) return;
    {
      std::lock_guard lock(mutex_);
      if (!first_) first_ = av_frame_clone(f.frame);
    }
    pulled_.fetch_add(1);
    QMetaObject::invokeMethod(window_, [w = window_, f, lost] { w->presentFrame(f, lost, 0); }, Qt::QueuedConnection);
  }
  int pulled() const { return pulled_.load(); }
  AVFrame* takeFirst() {
    std::lock_guard lock(mutex_);
    return std::exchange(first_, nullptr);
  }

 private:
  rovend_ffmpeg_decoder_t* decoder_;
  QmlMainWindow* window_;
  std::atomic<int> pulled_{0};
  std::mutex mutex_;
  AVFrame* first_ = nullptr;  // under mutex_
};

struct StreamCase {
  RenderBackend backend;
  bool direct;
};

class WindowStreamTest : public WindowTest, public ::testing::WithParamInterface<StreamCase> {
 protected:
  static void SetUpTestSuite() {
    WindowTest::SetUpTestSuite();
    qputenv("SDL_AUDIODRIVER", QByteArray("dummy"));
    rovend_lib_init();
  }
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(p3::load_test_keys());
    rovend_net_config_reset();
    rovend_net_config()->stream_heartbeat_ms = 200;
    ControllerManager::GetInstance();
  }
  void TearDown() override {
    rovend_net_config_reset();
    rovend_keys_clear();
    WindowTest::TearDown();
  }
};

TEST_P(WindowStreamTest, ConsolePicturesReachTheWindowPixels) {
  const StreamCase& p = GetParam();
  const std::string ip = p3::lo_addr(210 + static_cast<int>(p.backend) * 2 + (p.direct ? 1 : 0));
  p3::FakeConsole console(ip, ROVEND_TARGET_PS5_1, p3::test_morning());
  ASSERT_TRUE(console.ok());
  console.stream.set_resolutions({{kW, kH, BarsClip().header}});

  auto s = settings(p.backend);
  if (!p.direct) {
    s->SetPlaceboFrameMixer(FrameMixerOversample);
    s->Sync();
  }
  PortRecord record;
  WindowPorts ports = recording_ports(&record);
  ports.clock = nullptr;  // the real clock: the frame queue's timeline follows the stream
  ports.sleep_us = nullptr;
  auto window = std::make_unique<QmlMainWindow>(s.get(), false, std::move(ports));
  QmlMainWindow& w = *window;
  w.direct().setDirectFrameMappingForTesting(p.direct);
  w.show();
  ASSERT_TRUE(pump_until([&] { return w.isExposed() && w.passCounters().passesSubmitted() > 0; }));
  auto* stand_in = new FakeSession();  // the window in its streaming state (input and statistics are not used here)
  stand_in->setParent(record.backend);
  record.backend->attach(stand_in);
  if (!p.direct) EXPECT_TRUE(w.effectiveFrameMixerEnabled()) << "the queue path mixes frames";

  QByteArray key("c0ffee12", 8);
  key.append(8, '\0');
  StreamSessionConnectInfo info(s.get(), ROVEND_TARGET_PS5_1, QString::fromStdString(ip), "Console", key,
                                QByteArray(reinterpret_cast<const char*>(p3::test_morning()), 16), QString(), QString(),
                                false, false, false, false);
  info.hw_decoder.clear();
  info.video_profile.codec = ROVEND_CODEC_H264;
  info.log_file = QString::fromStdString((root() / "session.log").string());
  StreamSessionEnv env;
  env.timings.greeting_ms = 100;
  auto session = std::make_unique<StreamSession>(info, nullptr, env);

  QThread frame_thread;
  frame_thread.setObjectName("frame");
  auto* puller = new FramePuller(session->GetFfmpegDecoder(), &w);
  puller->moveToThread(&frame_thread);
  QObject::connect(&frame_thread, &QThread::finished, puller, &QObject::deleteLater);
  QObject::connect(session.get(), &StreamSession::FfmpegFrameAvailable, puller, [puller] { puller->pull(); },
                   Qt::QueuedConnection);
  frame_thread.start();

  session->Start();
  ASSERT_TRUE(pump_until([&] { return session->IsConnected(); }, 30000));

  // The clip once, then its P frames again and again at about 60 a second until the bars are in the window.
  AVFrame* reference_picture = nullptr;
  ReferenceRgb expected;
  std::vector<std::pair<int, int>> points;
  for (int bar = 0; bar < kBars; ++bar)
    for (int dx : {-20, 0, 20})
      for (int y : {120, 200, 280}) points.emplace_back(bar * kBarW + kBarW / 2 + dx, y);
  const auto& frames = BarsClip().frames;
  std::size_t sent = 0;
  auto next_send = std::chrono::steady_clock::now();
  const bool shown = pump_until(
      [&] {
        if (std::chrono::steady_clock::now() >= next_send && sent < 3000) {
          const std::size_t f = sent < frames.size() ? sent : 1 + sent % (frames.size() - 1);
          console.stream.send_video_frame(static_cast<uint16_t>(sent + 1), p3::frame_units(frames[f], 1000, 1), 1);
          ++sent;
          next_send += std::chrono::milliseconds(16);
        }
        if (!reference_picture) {
          reference_picture = puller->takeFirst();
          if (!reference_picture) return false;
          expected = swscale_rgb(reference_picture);
        }
        return w.passCounters().passesWithVideo() > 0 && worst_difference(w.winId(), points, expected) <= 3;
      },
      90000);
  std::string where;
  const int worst = reference_picture ? worst_difference(w.winId(), points, expected, &where) : -1;
  EXPECT_TRUE(shown) << "largest difference " << worst << " at " << where << "; sent " << sent << ", pulled "
                     << puller->pulled() << ", passes with video " << w.passCounters().passesWithVideo();
  if (reference_picture) {
    EXPECT_EQ(reference_picture->width, kW);
    EXPECT_EQ(reference_picture->colorspace, AVCOL_SPC_BT709) << "the stream's colour description reaches the window";
  }
  av_frame_free(&reference_picture);
  EXPECT_EQ(window_pixel(w.winId(), 10, 10), 0xff0000u) << "the interface over the stream";

  // Down in order: the session (no more announcements), the frame thread, the pictures it queued, the window.
  session.reset();
  frame_thread.quit();
  frame_thread.wait();
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
  w.drainRenderThread();
  window.reset();
}

INSTANTIATE_TEST_SUITE_P(Paths, WindowStreamTest,
                         ::testing::Values(StreamCase{RenderBackend::Vulkan, true},
                                           StreamCase{RenderBackend::Vulkan, false},
                                           StreamCase{RenderBackend::OpenGL, true},
                                           StreamCase{RenderBackend::OpenGL, false}),
                         [](const auto& info) {
                           return std::string(info.param.backend == RenderBackend::Vulkan ? "Vulkan" : "OpenGL") +
                                  (info.param.direct ? "Direct" : "QueuedWithFrameMixer");
                         });

}  // namespace
}  // namespace window_test
