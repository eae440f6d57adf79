// The client back-end's picture path with a real stream session: an x264 clip from the fake console reaches the
// window in order through the back-end's frame thread, and the pictures lost on the way are told with the next one.
#include "fixture.h"
#include "support/video_util.h"

#include <QThread>

#include <algorithm>
#include <mutex>
#include <vector>

#include "qmlbackend/qmlbackend.h"
#include "support/null_window.h"
#include "support/scripted_discovery.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using p3::FakeConsole;
using stream_test::SessionTest;
using stream_test::SpinUntil;

const p3::Clip& TestClip() {
  static const p3::Clip clip = p3::encode_h264(24, 40);
  return clip;
}

std::vector<uint8_t> Luma(const AVFrame& f) {
  std::vector<uint8_t> y;
  for (int r = 0; r < f.height; r++) y.insert(y.end(), f.data[0] + r * f.linesize[0], f.data[0] + r * f.linesize[0] + f.width);
  return y;
}

// The window's share of the path: each picture's luma and lost count, kept under a lock (it comes on the frame
// thread).
class RecordingWindow : public client_test::NullWindow {
 public:
  struct Picture {
    std::vector<uint8_t> luma;
    int lost;
  };
  void presentFrame(rovend_ffmpeg_frame_t frame, int lost, long long) override {
    std::lock_guard<std::mutex> lock(m);
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) on_gui_thread = true;
    if (frame.frame) pictures.push_back({Luma(*frame.frame), lost});
    av_frame_free(&frame.frame);
  }
  bool isFullScreen() const override { return true; }

  std::mutex m;
  std::vector<Picture> pictures;  // m
  bool on_gui_thread = false;     // m
  size_t count() {
    std::lock_guard<std::mutex> lock(m);
    return pictures.size();
  }
};

class BackendFrames : public SessionTest {};

TEST_F(BackendFrames, ClipArrivesInOrderAndTheLossIsToldWithTheNextPicture) {
  const std::string ip = p3::lo_addr(160);
  FakeConsole console(ip, ROVEND_TARGET_PS5_1, p3::test_morning());
  ASSERT_TRUE(console.ok());
  console.stream.set_resolutions({{p3::kClipWidth, p3::kClipHeight, TestClip().header}});

  RecordingWindow window;
  BackendPorts ports = client_test::QuietPorts();
  QmlBackend backend(settings.get(), &window, nullptr, ports);
  backend.createSession(Info(ip));
  ASSERT_NE(backend.currentSession(), nullptr);
  ASSERT_TRUE(SpinUntil([&] { return backend.currentSession()->IsConnected(); }, 30000)) << LogText();

  // The clip twice; in the first round one picture cannot be recovered (two units gone, one for FEC), and what
  // follows it waits for the second round's key picture.
  const size_t n = TestClip().frames.size();
  uint16_t index = 1;
  for (int round = 0; round < 2; ++round)
    for (size_t f = 0; f < n; ++f) {
      const std::vector<size_t> drop = round == 0 && f == 12 ? std::vector<size_t>{0, 1} : std::vector<size_t>{};
      console.stream.send_video_frame(index++, p3::frame_units(TestClip().frames[f], 300, 1), 1, drop);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  // the last picture of the second round is the clip's last
  std::vector<std::vector<uint8_t>> reference;
  ASSERT_EQ(test_support::av_decode(AV_CODEC_ID_H264, TestClip().header, TestClip().frames,
                                    [&](const AVFrame& f) { reference.push_back(Luma(f)); }),
            0);
  ASSERT_EQ(reference.size(), n);
  ASSERT_TRUE(SpinUntil(
      [&] {
        std::lock_guard<std::mutex> lock(window.m);
        return !window.pictures.empty() && window.pictures.back().luma == reference.back();
      },
      30000))
      << LogText();

  // Each picture is the clip's next one (pulls give the newest only, so some are skipped); the clip starts again once,
  // and the pictures lost before the second round's key picture are told with a later picture.
  {
    std::lock_guard<std::mutex> lock(window.m);
    EXPECT_FALSE(window.on_gui_thread);
    size_t at = 0;
    int restarts = 0, lost = 0;
    for (const auto& picture : window.pictures) {
      lost += picture.lost;
      auto it = std::find(reference.begin() + static_cast<long>(at), reference.end(), picture.luma);
      if (it == reference.end()) {
        ++restarts;
        it = std::find(reference.begin(), reference.end(), picture.luma);
        ASSERT_NE(it, reference.end()) << "a picture that is not the clip's";
      }
      at = static_cast<size_t>(it - reference.begin()) + 1;
    }
    EXPECT_LE(restarts, 1);
    EXPECT_GE(lost, 1);
  }
  // the session ends with the console's disconnect, and the back-end lets it go
  console.stream.send_disconnect("Server shutting down");
  ASSERT_TRUE(SpinUntil([&] { return backend.currentSession() == nullptr; }, 30000));
}

}  // namespace
