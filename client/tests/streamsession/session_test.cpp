// The stream session end to end against the fake console on loopback: start, the login PIN, connection, decoded
// frames, bitrate, packet loss and lost frames; the console's events reaching the controllers (SDL2 virtual
// joysticks); the early-quit retry; construction failures; destruction while streaming.
#include "fixture.h"
#include "support/video_util.h"
#include "sdl_support/virtual_controller.h"

#include <QElapsedTimer>
#include <QSignalSpy>

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <optional>

namespace {

using sdl_test::VirtualController;
using p3::FakeConsole;
using stream_test::SessionTest;
using stream_test::Spin;
using stream_test::SpinUntil;

constexpr uint16_t kSony = 0x054c, kDualSense = 0x0ce6;
constexpr uint16_t kXbox = 0x045e, kXboxProduct = 0x02ea;

// A spy on a session's signal, declared before the session and attached after it is made. The library's thread
// emits straight into the spies (a spy's connection is direct), so each must outlive the session, which stops and
// joins that thread as it ends: a spy destroyed first can be inside such an emission.
class Spy {
 public:
  template <typename Signal>
  void on(const StreamSession& session, Signal signal) {
    spy_.emplace(&session, signal);
  }
  qsizetype count() const { return spy_->count(); }
  const QList<QVariant>& operator[](qsizetype i) const { return (*spy_)[i]; }

 private:
  std::optional<QSignalSpy> spy_;
};

const p3::Clip& TestClip() {
  static const p3::Clip clip = p3::encode_h264(24, 40);
  return clip;
}

class Session : public SessionTest {
 protected:
  std::unique_ptr<FakeConsole> Console(int host, RovendTarget target = ROVEND_TARGET_PS5_1) {
    ip = p3::lo_addr(host);
    auto console = std::make_unique<FakeConsole>(ip, target, p3::test_morning());
    EXPECT_TRUE(console->ok());
    console->stream.set_resolutions({{p3::kClipWidth, p3::kClipHeight, TestClip().header}});
    return console;
  }
  static StreamSessionTimings Quick() {
    StreamSessionTimings t;
    t.greeting_ms = 100;
    t.statistics_ms = 50;
    return t;
  }
  void SendClip(FakeConsole& console, size_t first = 0) {
    for (size_t f = first; f < TestClip().frames.size(); f++)
      console.stream.send_video_frame(static_cast<uint16_t>(f + 1), p3::frame_units(TestClip().frames[f], 300, 1), 1);
  }
  std::string ip;
};

std::vector<uint8_t> Luma(const AVFrame& f) {
  std::vector<uint8_t> y;
  for (int r = 0; r < f.height; r++) y.insert(y.end(), f.data[0] + r * f.linesize[0], f.data[0] + r * f.linesize[0] + f.width);
  return y;
}

TEST_F(Session, StartPinConnectionFramesBitrateAndLoss) {
  auto console = Console(120);
  console->ctrl.set_expected_pin("4711");
  StreamSessionEnv env;
  env.timings = Quick();
  Spy pin, connected, frames, bitrate, lost, quit;
  StreamSession session(Info(ip), nullptr, env);
  pin.on(session, &StreamSession::LoginPINRequested);
  connected.on(session, &StreamSession::ConnectedChanged);
  frames.on(session, &StreamSession::FfmpegFrameAvailable);
  bitrate.on(session, &StreamSession::MeasuredBitrateChanged);
  lost.on(session, &StreamSession::FramesLostChanged);
  quit.on(session, &StreamSession::SessionQuit);
  EXPECT_EQ(session.GetHost(), QString::fromStdString(ip));
  EXPECT_FALSE(session.IsConnected());
  EXPECT_TRUE(session.GetMuted());

  session.Start();
  ASSERT_TRUE(SpinUntil([&] { return pin.count() == 1; })) << LogText();
  EXPECT_FALSE(pin[0][0].toBool());
  session.SetLoginPIN("4711");
  // the flag is set on the session's thread before its change reaches this thread's event loop
  ASSERT_TRUE(SpinUntil([&] { return session.IsConnected() && connected.count() >= 1; })) << LogText();
  EXPECT_EQ(connected.count(), 1);
  {
    std::lock_guard<std::mutex> lock(console->ctrl.m);
    EXPECT_EQ(console->ctrl.pins, std::vector<std::string>{"4711"});
  }

  // the frame pump's pulls give the clip's pictures in order
  std::vector<std::vector<uint8_t>> pulled;
  QObject::connect(&session, &StreamSession::FfmpegFrameAvailable, &session, [&] {
    int32_t lost_frames = 0;
    rovend_ffmpeg_frame_t f = rovend_ffmpeg_decoder_pull_frame(session.GetFfmpegDecoder(), &lost_frames);
    if (f.frame) pulled.push_back(Luma(*f.frame));
    av_frame_free(&f.frame);
  }, Qt::QueuedConnection);
  SendClip(*console);
  const int n = static_cast<int>(TestClip().frames.size());
  // one announcement per frame the decoder took (the header sample alone may be refused)
  ASSERT_TRUE(SpinUntil([&] { return frames.count() >= n; })) << LogText();
  Spin(50);
  EXPECT_LE(frames.count(), n + 1);
  std::vector<std::vector<uint8_t>> reference;
  EXPECT_EQ(test_support::av_decode(AV_CODEC_ID_H264, TestClip().header, TestClip().frames,
                                    [&](const AVFrame& f) { reference.push_back(Luma(f)); }),
            0);
  ASSERT_FALSE(pulled.empty());
  size_t at = 0;
  for (const auto& picture : pulled) {
    const auto it = std::find(reference.begin() + static_cast<long>(at), reference.end(), picture);
    ASSERT_NE(it, reference.end()) << "a pulled picture that is not the clip's next";
    at = static_cast<size_t>(it - reference.begin()) + 1;
  }
  EXPECT_FALSE(pulled.empty()) << "pulls hand out the newest picture only, so some are skipped";

  // the console reports the connection quality: the bitrate measured since then is published with the next frame
  console->stream.send_connection_quality();
  Spin(100);
  console->stream.send_video_frame(static_cast<uint16_t>(n + 1), p3::frame_units(TestClip().frames[0], 300, 1), 1);
  ASSERT_TRUE(SpinUntil([&] { return bitrate.count() >= 1; })) << LogText();
  EXPECT_GT(session.GetMeasuredBitrate(), 0.0);

  // a frame that cannot be recovered (two units missing, one FEC unit) is counted lost at the next statistics tick
  console->stream.send_video_frame(static_cast<uint16_t>(n + 2), p3::frame_units(TestClip().frames[1], 300, 1), 1,
                                   {0, 1});
  console->stream.send_video_frame(static_cast<uint16_t>(n + 3), p3::frame_units(TestClip().frames[2], 300, 1), 1);
  ASSERT_TRUE(SpinUntil([&] { return session.GetFramesLost() >= 1; })) << LogText();
  EXPECT_GE(lost.count(), 1);
  EXPECT_EQ(quit.count(), 0);
}

// The packet-loss window: at most 11 samples, the oldest dropped first.
TEST_F(Session, PacketLossAverageCoversTheLastElevenSamples) {
  StreamSessionEnv env;
  env.timings = Quick();
  Spy changed;
  StreamSession session(Info(p3::lo_addr(121)), nullptr, env);
  changed.on(session, &StreamSession::AveragePacketLossChanged);
  auto& loss = session.GetRovendSession()->stream_connection.congestion_control.packet_loss;
  std::atomic_ref<double>(loss).store(0.22);
  ASSERT_TRUE(SpinUntil([&] { return std::abs(session.GetAveragePacketLoss() - 0.22) < 1e-9; }, 30000));
  // after eleven ticks of 0 nothing of the earlier value is left
  std::atomic_ref<double>(loss).store(0.0);
  ASSERT_TRUE(SpinUntil([&] { return session.GetAveragePacketLoss() == 0.0; }, 30000));
  EXPECT_GE(changed.count(), 2);
  // one tick of 0.11 among zeros averages to 0.01 at most
  std::atomic_ref<double>(loss).store(0.11);
  ASSERT_TRUE(SpinUntil([&] { return session.GetAveragePacketLoss() > 0.0; }, 30000));
  std::atomic_ref<double>(loss).store(0.0);
  EXPECT_NEAR(session.GetAveragePacketLoss(), 0.01, 1e-9);
}

TEST_F(Session, ConsoleEventsReachTheControllers) {
  auto console = Console(122);
  VirtualController dualsense(kSony, kDualSense);
  VirtualController xbox(kXbox, kXboxProduct);
  ASSERT_TRUE(dualsense.ok() && xbox.ok());
  manager->HandleEvents();
  StreamSessionEnv env;
  env.timings = Quick();
  QSettings* store = settings->GetSettings();
  store->setValue("settings/idr_on_fec_failure", true);
  Spy intensity, nickname, cant, fec;
  StreamSession session(Info(ip), nullptr, env);
  intensity.on(session, &StreamSession::DualSenseIntensityChanged);
  nickname.on(session, &StreamSession::NicknameReceived);
  cant.on(session, &StreamSession::CantDisplayChanged);
  fec.on(session, &StreamSession::FecFailure);
  session.Start();
  ASSERT_TRUE(SpinUntil([&] { return session.IsConnected(); })) << LogText();
  // the greeting: player index and LED colour (both still 0) one moment after opening
  ASSERT_TRUE(SpinUntil([&] { return !xbox.player_indices.empty() && !dualsense.player_indices.empty(); }));

  // nickname (raised on the library's thread)
  std::thread([&] {
    rovend_event_t e = {};
    e.type = ROVEND_EVENT_NICKNAME_RECEIVED;
    strcpy(e.server_nickname.server_nickname, "Living room");
    rovend_session_send_event(session.GetRovendSession(), &e);
  }).join();
  ASSERT_TRUE(SpinUntil([&] { return nickname.count() == 1; }));
  EXPECT_EQ(nickname[0][0].toString(), "Living room");

  // rumble at full intensity, then at medium: halved on the plain controller, raw on the DualSense
  console->stream.send_rumble(100, 200);
  ASSERT_TRUE(SpinUntil([&] { return !xbox.rumbles.empty(); })) << LogText();
  EXPECT_EQ(xbox.rumbles.back().low, 100 << 8);
  EXPECT_EQ(xbox.rumbles.back().high, 200 << 8);
  console->stream.send_pad_info(3, 10, 20, 30, true, 2, 3);
  ASSERT_TRUE(SpinUntil([&] { return intensity.count() == 2; })) << LogText();
  EXPECT_EQ(intensity[0][0].value<uint8_t>(), 0x02);
  EXPECT_EQ(intensity[1][0].value<uint8_t>(), 0x92);
  ASSERT_TRUE(SpinUntil([&] { return manager->GetDualSenseIntensity() == 0x92; }));
  // SDL keeps one controller per player index, so each pad is told 3 in turn
  auto has = [](const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); };
  ASSERT_TRUE(SpinUntil([&] {
    return !dualsense.leds.empty() && dualsense.leds.back() == std::array<uint8_t, 3>{10, 20, 30} &&
           has(xbox.player_indices, 3) && has(dualsense.player_indices, 3);
  })) << LogText();
  EXPECT_EQ(xbox.leds.back(), (std::array<uint8_t, 3>{10, 20, 30}));
  const size_t xbox_rumbles = xbox.rumbles.size(), ds_effects = dualsense.effects.size();
  console->stream.send_rumble(100, 201);
  ASSERT_TRUE(SpinUntil([&] { return xbox.rumbles.size() > xbox_rumbles && dualsense.effects.size() > ds_effects; }));
  EXPECT_EQ(xbox.rumbles.back().low, 50 << 8);
  EXPECT_EQ(xbox.rumbles.back().high, 100 << 8) << "201 * 0.5 truncated";
  EXPECT_EQ(dualsense.effects.back()[3], 100);
  EXPECT_EQ(dualsense.effects.back()[2], 201);

  // trigger effects reach the DualSense
  console->stream.send_trigger_effects(0x21, 0x26, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {11, 12});
  ASSERT_TRUE(SpinUntil([&] { return dualsense.effects.back()[21] == 0x21; })) << LogText();
  EXPECT_EQ(dualsense.effects.back()[10], 0x26);
  EXPECT_EQ(dualsense.effects.back()[22], 1);
  EXPECT_EQ(dualsense.effects.back()[11], 11);

  // haptics off: rumble dropped; then both intensities off give 0xFF
  console->stream.send_pad_info(3, 10, 20, 30, false, 0, 0);
  ASSERT_TRUE(SpinUntil([&] { return intensity.count() == 4; })) << LogText();
  EXPECT_EQ(intensity[2][0].value<uint8_t>(), 0x9F);
  EXPECT_EQ(intensity[3][0].value<uint8_t>(), 0xFF);
  const size_t before_off = xbox.rumbles.size();
  console->stream.send_rumble(90, 90);
  Spin(200);
  EXPECT_EQ(xbox.rumbles.size(), before_off);

  // the console cannot show what is on screen
  ASSERT_TRUE(console->ctrl.send_cant_display());
  ASSERT_TRUE(SpinUntil([&] { return cant.count() == 1; })) << LogText();
  EXPECT_TRUE(cant[0][0].toBool());
  EXPECT_TRUE(session.GetCantDisplay());

  // a frame lost to FEC: the library asks for a key frame, the session reports it
  console->stream.send_video_frame(1, p3::frame_units(TestClip().frames[0], 300, 1), 1);
  console->stream.send_video_frame(2, p3::frame_units(TestClip().frames[1], 300, 1), 1, {0, 1});
  console->stream.send_video_frame(3, p3::frame_units(TestClip().frames[2], 300, 1), 1);
  ASSERT_TRUE(SpinUntil([&] { return fec.count() >= 1; })) << LogText();
  EXPECT_TRUE(p3::wait_until([&] { return console->stream.count(ROVEND_TAKION_MSG_IDR_REQUEST) >= 1; }));
  const int idr_before = console->stream.count(ROVEND_TAKION_MSG_IDR_REQUEST);
  EXPECT_TRUE(session.RequestIDR());
  EXPECT_TRUE(p3::wait_until([&] { return console->stream.count(ROVEND_TAKION_MSG_IDR_REQUEST) > idr_before; }));
}

TEST_F(Session, EarlyQuitRetriesOnAFreshSessionLateOrStoppedQuitIsReported) {
  struct Case {
    int refusal_delay_ms;
    int retry_window_ms;
    bool retried;
  };
  // the refusal 2 s after the start within 20 s, and 25 s after it, both scaled down
  const Case cases[] = {{200, 8000, true}, {1250, 1000, false}};
  int host = 123;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retried ? "retried" : "reported");
    auto console = Console(host++);
    console->ctrl.refuse_session_requests = 1;
    console->ctrl.session_request_delay_ms = c.refusal_delay_ms;
    StreamSessionEnv env;
    env.timings = Quick();
    env.timings.retry_window_ms = c.retry_window_ms;
    Spy quit, connected;
    StreamSession session(Info(ip), nullptr, env);
    quit.on(session, &StreamSession::SessionQuit);
    connected.on(session, &StreamSession::ConnectedChanged);
    session.Start();
    if (c.retried) {
      ASSERT_TRUE(SpinUntil([&] { return session.IsConnected(); }, 30000)) << LogText();
      EXPECT_EQ(quit.count(), 0);
      std::lock_guard<std::mutex> lock(console->ctrl.m);
      EXPECT_EQ(console->ctrl.session_requests, 2);
    } else {
      ASSERT_TRUE(SpinUntil([&] { return quit.count() == 1; }, 30000)) << LogText();
      EXPECT_EQ(quit[0][0].value<RovendQuitReason>(), ROVEND_QUIT_REASON_SESSION_REQUEST_RP_IN_USE);
      EXPECT_EQ(connected.count(), 1);
      EXPECT_FALSE(session.IsConnected());
      Spin(200);
      std::lock_guard<std::mutex> lock(console->ctrl.m);
      EXPECT_EQ(console->ctrl.session_requests, 1);
    }
  }

  // a stop is reported at once, inside the window too, whenever it comes (the library may report a stop during the
  // ctrl connection with another reason)
  host = 160;
  for (int delay_ms : {0, 30, 80}) {
    SCOPED_TRACE(delay_ms);
    auto console = Console(host++);
    StreamSessionEnv env;
    env.timings = Quick();
    Spy quit;
    StreamSession session(Info(ip), nullptr, env);
    quit.on(session, &StreamSession::SessionQuit);
    session.Start();
    Spin(delay_ms);
    session.Stop();
    ASSERT_TRUE(SpinUntil([&] { return quit.count() == 1; })) << LogText();
    Spin(100);
    EXPECT_EQ(quit.count(), 1);
    std::lock_guard<std::mutex> lock(console->ctrl.m);
    EXPECT_LE(console->ctrl.session_requests, 1) << "never started again";
  }
}

// Nothing listens at the console's address: each try is refused at once, so the tries are paced by the doubling
// delay (not a hundred a second) until the window closes, and the refusal is then reported once.
TEST_F(Session, RefusedStartsArePacedThenReported) {
  ip = p3::lo_addr(231);  // no console bound here
  StreamSessionEnv env;
  env.timings = Quick();
  env.timings.retry_window_ms = 2000;
  env.timings.retry_delay_ms = 100;
  env.timings.retry_delay_max_ms = 400;
  Spy quit;
  QElapsedTimer clock;
  clock.start();
  StreamSession session(Info(ip), nullptr, env);
  quit.on(session, &StreamSession::SessionQuit);
  session.Start();
  ASSERT_TRUE(SpinUntil([&] { return quit.count() == 1; }, 30000)) << LogText();
  EXPECT_GE(clock.elapsed(), 2000);
  EXPECT_EQ(quit[0][0].value<RovendQuitReason>(), ROVEND_QUIT_REASON_SESSION_REQUEST_CONNECTION_REFUSED);
  // tries at 0, 100, 300, 700, 1100, 1500, 1900 and one after the window: 8 (a 6 ms pace made hundreds); a loaded
  // machine that makes each try slow fits fewer in the window, but at least the first retry
  const size_t tries = LogCount("Session request connect failed:");
  EXPECT_GE(tries, 2u) << LogText();
  EXPECT_LE(tries, 9u) << LogText();
  Spin(600);
  EXPECT_EQ(quit.count(), 1);
}

TEST_F(Session, ConstructionFailuresThrowTheirText) {
  struct Case {
    std::function<void(StreamSessionConnectInfo&)> adjust;
    std::string text;
    std::string sniffed = {};
  };
  const Case cases[] = {
      {[](StreamSessionConnectInfo& i) { i.regist_key.chop(1); }, "RegistKey invalid"},
      {[](StreamSessionConnectInfo& i) {
         i.regist_key.chop(1);
         i.morning.chop(1);
       },
       "RegistKey invalid"},
      {[](StreamSessionConnectInfo& i) { i.morning.append('x'); }, "Morning invalid"},
      {[](StreamSessionConnectInfo& i) { i.hw_decoder = "nonexistent"; }, "Failed to initialize FFMPEG Decoder:\n",
       "Hardware decoder \"nonexistent\" not found"},
  };
  VirtualController pad(kXbox, kXboxProduct);
  manager->HandleEvents();
  for (const Case& c : cases) {
    StreamSessionConnectInfo info = Info(p3::lo_addr(126));
    c.adjust(info);
    try {
      StreamSession session(info);
      ADD_FAILURE() << "built";
    } catch (const RovendException& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.substr(0, c.text.size()), c.text);
      if (!c.sniffed.empty()) {
        EXPECT_NE(what.find(c.sniffed), std::string::npos) << what;
      }
    }
  }
  // nothing is held: the controller was never opened by a failed session, so a session opens it again
  StreamSession session(Info(p3::lo_addr(126)));
  Spin(20);
  EXPECT_TRUE(manager->GetAvailableControllers().contains(pad.instance_id()));
}

TEST_F(Session, DestructionWhileStreamingJoinsAndResetsTheControllers) {
  auto console = Console(127);
  VirtualController dualsense(kSony, kDualSense);
  VirtualController xbox(kXbox, kXboxProduct);
  manager->HandleEvents();
  StreamSessionEnv env;
  env.timings = Quick();
  auto session = std::make_unique<StreamSession>(Info(ip), nullptr, env);
  int frames = 0;
  QObject::connect(session.get(), &StreamSession::FfmpegFrameAvailable, [&] { frames++; });
  session->Start();
  ASSERT_TRUE(SpinUntil([&] { return session->IsConnected(); })) << LogText();
  console->stream.send_rumble(80, 80);
  ASSERT_TRUE(SpinUntil([&] { return !xbox.rumbles.empty(); }));

  std::atomic<bool> streaming{true};
  std::thread sender([&] {
    for (uint16_t f = 0; streaming && f < 2000; f++) {
      console->stream.send_video_frame(static_cast<uint16_t>(f + 1),
                                       p3::frame_units(TestClip().frames[f % TestClip().frames.size()], 300, 1), 1);
      console->stream.send_rumble(static_cast<uint8_t>(f), 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  ASSERT_TRUE(SpinUntil([&] { return frames >= 3; })) << LogText();
  const auto t0 = std::chrono::steady_clock::now();
  session.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
  Spin(200);  // nothing posted by the session runs any more
  streaming = false;
  sender.join();
  EXPECT_EQ(xbox.rumbles.back().low, 0);
  EXPECT_EQ(xbox.rumbles.back().high, 0);
  // the last effects: trigger effects of type 5 with no force on both sides, then the motors stopped
  const auto& effects = dualsense.effects;
  ASSERT_GE(effects.size(), 2u);
  const std::vector<uint8_t>& triggers = effects[effects.size() - 2];
  EXPECT_EQ(triggers[0] & 0x0c, 0x0c);
  EXPECT_EQ(triggers[21], 5);
  EXPECT_EQ(triggers[10], 5);
  EXPECT_EQ(triggers[22], 0);
  EXPECT_EQ(effects.back()[0] & 0x02, 0x02);
  EXPECT_EQ(effects.back()[2], 0);
  EXPECT_EQ(effects.back()[3], 0);
}

}  // namespace
