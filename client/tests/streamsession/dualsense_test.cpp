// The console's haptics on a wired DualSense's actuators: a PulseAudio daemon of the test's own with a 4-channel null
// sink named "Wireless Controller" stands in for the controller's audio device (loaded after the session started, so
// the device-added notice connects it), recorded from its monitor as it plays; an SDL2 virtual joystick with the
// DualSense's ids is the controller. Also the retry rules.
#include <QFile>

#include <sys/wait.h>

#include <algorithm>

#include "fixture.h"
#include "probe.h"
#include "pulse_daemon/daemon.h"
#include "sdl_support/virtual_controller.h"

namespace {

using sdl_test::VirtualController;
using stream_test::SessionTest;
using stream_test::Spin;
using stream_test::SpinUntil;

const char* const kSpeakers =
    "load-module module-null-sink sink_name=speakers format=s16le rate=48000 channels=2 "
    "sink_properties=device.description=speakers\n"
    "set-default-sink speakers\n";

// A block of 30 stereo frames, every left sample l and right sample r.
std::vector<uint8_t> Block(int16_t l, int16_t r) {
  std::vector<uint8_t> b(120);
  for (size_t k = 0; k < 30; k++) {
    const int16_t lr[2] = {l, r};
    memcpy(b.data() + 4 * k, lr, 4);
  }
  return b;
}

class DualSense : public SessionTest {
 protected:
  void TearDown() override {
    session.reset();
    pad.reset();
    manager->HandleEvents();
    if (daemon) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    daemon.reset();
    ResetControllerDeviceQueries();
    SessionTest::TearDown();
  }
  // The daemon, and SDL's audio once it is known to notice new devices: SDL lists the devices first and only then
  // starts watching for new ones, so a device added in between would never be listed. A sink of its own, added
  // until SDL lists one, shows that the watching has begun.
  ::testing::AssertionResult StartPulse() {
    daemon = std::make_unique<test_support::PulseDaemon>(root() / "pulse", kSpeakers);
    if (!daemon->ready()) return ::testing::AssertionFailure() << daemon->failure();
    for (int attempt = 0; attempt < 3; attempt++) {
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return ::testing::AssertionFailure() << "SDL audio: " << SDL_GetError();
      const std::string name = "watch_check_" + std::to_string(attempt);
      if (!LoadSink({"sink_name=" + name, "format=s16le", "rate=48000", "channels=2",
                     "sink_properties=device.description=" + name}))
        return ::testing::AssertionFailure() << "pactl load-module failed for " << name;
      if (SpinUntil([&] {
            manager->HandleEvents();
            return SdlListsOutput(name.c_str());
          }, 10000))
        return ::testing::AssertionSuccess();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    return ::testing::AssertionFailure() << "SDL never listed the daemon's new outputs";
  }
  void OpenPad(bool wireless) {
    GetControllerDeviceQueries().power_level = [wireless](SDL_Joystick*) {
      return wireless ? SDL_JOYSTICK_POWER_MEDIUM : SDL_JOYSTICK_POWER_UNKNOWN;
    };
    pad = std::make_unique<VirtualController>(0x054c, 0x0ce6, "DualSense Wireless Controller");
    ASSERT_TRUE(pad->ok());
    manager->HandleEvents();
  }
  void Open(float override_gain = 1.0f) {
    settings->GetSettings()->setValue("settings/haptic_override", override_gain);
    StreamSessionConnectInfo info = Info(p3::lo_addr(154));
    info.enable_dualsense = true;
    StreamSessionEnv env;
    env.timings.greeting_ms = 20;
    env.timings.haptics_retry_ms = {20, 20, 20, 20, 20, 20, 20};
    env.haptics_recorder = [this](const uint8_t* data, size_t size) {
      std::lock_guard<std::mutex> lock(recorded_mutex);
      recorded.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    };
    session = std::make_unique<StreamSession>(info, nullptr, env);
    probe = std::make_unique<StreamSessionProbe>(*session);
  }
  // Whether SDL lists an output whose name holds `part`.
  static bool SdlListsOutput(const char* part) {
    for (int i = 0; i < SDL_GetNumAudioDevices(0); i++) {
      const char* name = SDL_GetAudioDeviceName(i, 0);
      if (name && strstr(name, part)) return true;
    }
    return false;
  }
  static bool SdlListsController() { return SdlListsOutput("Wireless Controller"); }
  // A null sink loaded into the test's daemon with these arguments.
  static bool LoadSink(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"pactl", "load-module", "module-null-sink"};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t p = test_support::spawn(argv);
    if (p <= 0) return false;
    int status = 0;
    waitpid(p, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  static bool LoadControllerSink() {
    return LoadSink({"sink_name=dualsense", "format=s16le", "rate=48000", "channels=4",
                     // SDL's layout of four channels, so nothing is remixed on the way to the monitor
                     "channel_map=front-left,front-right,front-center,lfe",
                     "sink_properties='device.description=\"Wireless Controller\"'"});
  }
  // The level per channel of 4-channel samples: the median of the samples away from silence (0 for a silent channel).
  static std::array<int, 4> Levels(const QByteArray& data) {
    std::array<int, 4> level{};
    const auto* s = reinterpret_cast<const int16_t*>(data.constData());
    std::array<std::vector<int>, 4> loud;
    for (qsizetype i = 0; i + 4 <= data.size() / 2; i += 4)
      for (int c = 0; c < 4; c++)
        if (s[i + c] != 0 && (c < 2 || std::abs(s[i + c]) > 1000)) loud[c].push_back(s[i + c]);
    for (int c = 0; c < 4; c++) {
      if (loud[c].empty()) continue;
      std::nth_element(loud[c].begin(), loud[c].begin() + loud[c].size() / 2, loud[c].end());
      level[c] = loud[c][loud[c].size() / 2];
    }
    return level;
  }

  std::unique_ptr<test_support::PulseDaemon> daemon;
  std::unique_ptr<VirtualController> pad;
  std::unique_ptr<StreamSession> session;
  std::unique_ptr<StreamSessionProbe> probe;
  std::mutex recorded_mutex;
  QByteArray recorded;
};

TEST_F(DualSense, HapticsReachChannelsThreeAndFourUnchangedOrScaled) {
  if (!test_support::on_path("pactl")) GTEST_SKIP() << "no pactl";
  ASSERT_TRUE(StartPulse());
  OpenPad(false);
  for (float gain : {1.0f, 0.5f}) {
    SCOPED_TRACE(gain);
    Open(gain);
    // first round: the sink appears after the session started (the device-added notice); second: it is there when
    // the DualSense is opened
    if (gain == 1.0f) { ASSERT_TRUE(LoadControllerSink()); }
    ASSERT_TRUE(SpinUntil([&] {
      manager->HandleEvents();
      return SdlListsController();
    }, 30000));
    ASSERT_TRUE(SpinUntil([&] {
      manager->HandleEvents();
      return probe->HapticsDevice() != 0;
    }, 30000)) << LogText();
    // the controller's sink as it plays: its monitor recorded in the same channel layout
    const std::string monitor_file = (root() / "monitor.raw").string();
    const pid_t parec = test_support::spawn({"parec", "--device=dualsense.monitor", "--format=s16le", "--rate=48000",
                                             "--channels=4",
                                             "--channel-map=front-left,front-right,front-center,lfe",
                                             "--latency-msec=20"},
                                            monitor_file);
    ASSERT_GT(parec, 0);
    auto monitored = [&] {
      QFile f(QString::fromStdString(monitor_file));
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    ASSERT_TRUE(SpinUntil([&] { return !monitored().isEmpty(); }, 30000)) << "the monitor records";
    {
      std::lock_guard<std::mutex> lock(recorded_mutex);
      recorded.clear();
    }
    // 200 ms of blocks as the console sends them, one every 10 ms
    for (int i = 0; i < 20; i++) {
      probe->PushHaptics(Block(8000, -4000));
      Spin(10);
    }
    {
      std::lock_guard<std::mutex> lock(recorded_mutex);
      EXPECT_EQ(recorded.size(), 20 * 30 * 16 * 8);  // 30 frames a block, 16 times the rate, 4 channels of 2 bytes
    }
    // played (a loaded machine may drop queued blocks by the queue bound, so at least one block's frames)
    auto loud_frames = [&] {
      const QByteArray m = monitored();
      const auto* v = reinterpret_cast<const int16_t*>(m.constData());
      int loud = 0;
      for (qsizetype i = 2; i + 1 < m.size() / 2; i += 4) loud += std::abs(v[i]) > 1000;
      return loud;
    };
    EXPECT_TRUE(SpinUntil([&] { return loud_frames() >= 30 * 16; }, 30000)) << loud_frames();
    Spin(300);
    test_support::stop(parec);
    const std::array<int, 4> level = Levels(monitored());
    EXPECT_EQ(level[0], 0);
    EXPECT_EQ(level[1], 0);
    EXPECT_NEAR(level[2], 8000 * gain, 8000 * gain * 0.03);
    EXPECT_NEAR(level[3], -4000 * gain, 4000 * gain * 0.03);

    // haptics switched off by the console: nothing more is queued to the device
    rovend_event_t off{};
    off.type = ROVEND_EVENT_HAPTIC_INTENSITY;
    off.intensity = 0;
    probe->Event(&off);
    SDL_ClearQueuedAudio(probe->HapticsDevice());
    probe->PushHaptics(Block(8000, -4000));
    EXPECT_EQ(SDL_GetQueuedAudioSize(probe->HapticsDevice()), 0u);
    session.reset();
  }
}

TEST_F(DualSense, RetriesOnlyWithAWiredDualSenseAndTheNoticeStillConnectsAfterThem) {
  if (!test_support::on_path("pactl")) GTEST_SKIP() << "no pactl";
  ASSERT_TRUE(StartPulse());  // no controller sink yet: every attempt fails
  for (bool wireless : {true, false}) {
    SCOPED_TRACE(wireless);
    QFile::remove(QString::fromStdString((root() / "session.log").string()));
    OpenPad(wireless);
    Open();
    // the first attempt one greeting after the pad opened, then (wired only) seven retries 20 ms apart
    const size_t expected = wireless ? 1u : 8u;
    EXPECT_TRUE(SpinUntil([&] { return LogCount("could not find the DualSense audio device") >= expected; }));
    Spin(300);
    EXPECT_EQ(LogCount("could not find the DualSense audio device"), expected);
    if (!wireless) {
      ASSERT_TRUE(LoadControllerSink());
      EXPECT_TRUE(SpinUntil([&] {
        manager->HandleEvents();
        return probe->HapticsDevice() != 0;
      }, 30000));
    }
    session.reset();
    pad.reset();
    manager->HandleEvents();
  }
}

}  // namespace
