// Session tear-down racing the decoded-picture path: sessions whose own thread decodes an x264 clip and announces a
// picture 240 times a second (as the stream session's library thread does) are ended again and again while pictures
// are in flight: by their quit, by a direct tear-down from the GUI thread, and by the back-end's destruction. Built with
// AddressSanitizer like every test, and with ThreadSanitizer as client_teardown_tsan.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qmlbackend/qmlbackend.h"
#include "qmlbackend/session.h"
#include "rovend/ffmpegdecoder.h"
#include "settings/settings.h"
#include "support/config_folder_test.h"
#include "support/null_window.h"
#include "support/scripted_discovery.h"
#include "support/video_util.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using namespace std::chrono_literals;

const p3::Clip& TestClip() {
  static const p3::Clip clip = p3::encode_h264(24, 8);
  return clip;
}

bool SpinUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 60s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// A session whose own thread feeds the clip (header before each key picture) to a real decoder at 240 pictures a
// second; each decoded picture is announced from that thread. Stop asks the thread to report the quit, and it goes on
// feeding until the session is destroyed, which stops and joins it before the decoder goes.
class FeedingSession : public BackendSession {
 public:
  explicit FeedingSession(QObject* parent) : BackendSession(parent) {
    rovend_log_init(&log_, 0, nullptr, nullptr);
    ok_ = rovend_ffmpeg_decoder_init(&decoder_, &log_, ROVEND_CODEC_H264, 240, nullptr, nullptr, &Announce, this) ==
          ROVEND_ERR_SUCCESS;
  }
  ~FeedingSession() override {
    alive_ = false;
    stop_ = true;
    if (feeder_.joinable()) feeder_.join();
    if (ok_) rovend_ffmpeg_decoder_fini(&decoder_);
  }
  void SetInputBlock(InputBlock) override {}
  void SendFeedbackState() override {}
  void Start() override {
    if (!ok_) throw std::runtime_error("no decoder");
    feeder_ = std::thread([this] { Feed(); });
  }
  void Stop() override { quit_ = true; }
  void GoToBed() override {}
  void GoHome() override {}
  void SetLoginPIN(const QString&) override {}
  bool IsConnected() const override { return true; }
  rovend_ffmpeg_decoder_t* Decoder() override { return alive_ ? &decoder_ : nullptr; }

 private:
  static void Announce(rovend_ffmpeg_decoder_t*, void* user) { emit static_cast<FeedingSession*>(user)->FrameAvailable(); }
  void Feed() {
    const p3::Clip& clip = TestClip();
    auto next = std::chrono::steady_clock::now();
    bool quit_told = false;
    for (size_t i = 0; !stop_; ++i) {
      const size_t f = i % clip.frames.size();
      p3::Bytes sample = clip.intra[f] ? clip.header : p3::Bytes();
      sample.insert(sample.end(), clip.frames[f].begin(), clip.frames[f].end());
      rovend_ffmpeg_decoder_video_sample_cb(sample.data(), sample.size(), 0, false, &decoder_);
      if (quit_ && !quit_told) {
        quit_told = true;
        emit SessionQuit(1, QString());  // from this thread, as the library reports it
      }
      next += std::chrono::microseconds(1000000 / 240);
      std::this_thread::sleep_until(next);
    }
  }

  rovend_log_t log_{};
  rovend_ffmpeg_decoder_t decoder_{};
  bool ok_ = false;
  // Read by the frame path on the frame thread, cleared first when the session goes: a frame handler that runs into the
  // session's destruction races here, which ThreadSanitizer reports before the decoder is freed under it.
  bool alive_ = true;
  std::atomic<bool> stop_{false}, quit_{false};
  std::thread feeder_;
};

// A window that takes each picture as the program's does, off the frame thread, and frees it on the GUI thread (the
// pictures wait under a lock the sanitizers see).
class CountingWindow : public client_test::NullWindow {
 public:
  ~CountingWindow() override { Drain(); }
  void presentFrame(rovend_ffmpeg_frame_t frame, int, long long) override {
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) on_gui_thread_ = true;
    // A hand-off slower than the pictures come, so that announcements queue up on the frame thread.
    std::this_thread::sleep_for(6ms);
    std::lock_guard<std::mutex> lock(m_);
    waiting_.push_back(frame.frame);
  }
  bool isFullScreen() const override { return true; }

  // GUI thread: takes the waiting pictures; the number taken so far.
  int Drain() {
    std::vector<AVFrame*> frames;
    {
      std::lock_guard<std::mutex> lock(m_);
      frames.swap(waiting_);
    }
    for (AVFrame* f : frames) {
      if (f && f->width > 0) ++presented_;
      av_frame_free(&f);
    }
    return presented_;
  }
  bool on_gui_thread() const { return on_gui_thread_; }

 private:
  std::mutex m_;
  std::vector<AVFrame*> waiting_;  // m_
  int presented_ = 0;              // GUI thread
  std::atomic<bool> on_gui_thread_{false};
};

class TeardownStress : public client_test::ConfigFolderAppTest {
 protected:
  void SetUp() override {
    ConfigFolderAppTest::SetUp();
    if (HasFatalFailure()) return;
    settings_ = std::make_unique<Settings>();
    ASSERT_FALSE(TestClip().frames.empty());
  }
  void TearDown() override {
    settings_.reset();
    ConfigFolderAppTest::TearDown();
  }
  std::unique_ptr<QmlBackend> MakeBackend() {
    BackendPorts ports = client_test::QuietPorts();
    ports.make_session = [](const StreamSessionConnectInfo&, QObject* parent) -> BackendSession* {
      return new FeedingSession(parent);
    };
    return std::make_unique<QmlBackend>(settings_.get(), &window_, nullptr, ports);
  }
  StreamSessionConnectInfo Info() {
    StreamSessionConnectInfo info(settings_.get(), 1000100, "127.0.0.1", "Den", QByteArray(16, 'r'),
                                  QByteArray(16, 'm'), QString(), QString(), false, false, false, false);
    info.hw_decoder = "none";
    return info;
  }

  std::unique_ptr<Settings> settings_;
  CountingWindow window_;
};

TEST_F(TeardownStress, SessionsEndWhilePicturesAreInFlight) {
  auto backend = MakeBackend();
  for (int cycle = 0; cycle < 12; ++cycle) {
    SCOPED_TRACE(cycle);
    backend->createSession(Info());
    QPointer<BackendSession> session = backend->currentSession();
    ASSERT_NE(session, nullptr);
    const int before = window_.Drain();
    ASSERT_TRUE(SpinUntil([&] { return window_.Drain() >= before + 5; }));
    if (cycle % 2 == 0) {
      // the session's own quit, reported from its thread while it still decodes
      backend->stopSession(false);
      ASSERT_TRUE(SpinUntil([&] { return backend->currentSession() == nullptr; }));
    } else {
      // torn down from the GUI thread at once
      backend->teardownSession();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(session.isNull());
  }
  // the back-end goes while a session streams
  backend->createSession(Info());
  const int before = window_.Drain();
  ASSERT_TRUE(SpinUntil([&] { return window_.Drain() >= before + 5; }));
  backend.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  window_.Drain();
  EXPECT_FALSE(window_.on_gui_thread()) << "pictures are pulled off the GUI thread";
}

}  // namespace
