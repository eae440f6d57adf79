// The console's haptics as rumble on a controller that is no DualSense (an SDL2 virtual joystick recording what is
// driven back to it): the block's loudness by intensity, the 30 ms ticks averaging up to three strengths, the bounded
// queue, and the blocks refused by size.
#include "fixture.h"
#include "probe.h"
#include "sdl_support/virtual_controller.h"

namespace {

using sdl_test::VirtualController;
using stream_test::SessionTest;

// A block of n stereo frames, every left sample l and right sample r (signs alternating: loudness counts magnitudes).
std::vector<uint8_t> Block(int16_t l, int16_t r, size_t n = 30) {
  std::vector<uint8_t> b(n * 4);
  for (size_t k = 0; k < n; k++) {
    const int16_t lr[2] = {static_cast<int16_t>(k % 2 ? -l : l), static_cast<int16_t>(k % 2 ? -r : r)};
    memcpy(b.data() + 4 * k, lr, 4);
  }
  return b;
}

class Haptics : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    pad = std::make_unique<VirtualController>(0x045e, 0x02ea);
    ASSERT_TRUE(pad->ok());
    manager->HandleEvents();
  }
  void TearDown() override {
    session.reset();
    pad.reset();
    manager->HandleEvents();
    SessionTest::TearDown();
  }
  void Open(RumbleHapticsIntensity intensity) {
    settings->SetRumbleHapticsIntensity(intensity);
    StreamSessionConnectInfo info = Info(p3::lo_addr(152));
    info.enable_dualsense = true;
    StreamSessionEnv env;
    env.timings.rumble_tick_ms = 1000000;  // ticks come from the test
    session = std::make_unique<StreamSession>(info, nullptr, env);
    probe = std::make_unique<StreamSessionProbe>(*session);
  }
  // The strengths the pad received since the last call (low and high motor are always the same).
  std::vector<int> Rumbles() {
    std::vector<int> out;
    for (const auto& r : pad->rumbles) {
      EXPECT_EQ(r.low, r.high);
      out.push_back(r.low);
    }
    pad->rumbles.clear();
    return out;
  }

  std::unique_ptr<VirtualController> pad;
  std::unique_ptr<StreamSession> session;
  std::unique_ptr<StreamSessionProbe> probe;
};

TEST_F(Haptics, BlockLoudnessBecomesOneStrength) {
  struct Case {
    RumbleHapticsIntensity intensity;
    int16_t l, r;  // loudness is twice the magnitude
    int strength;  // -1: dropped
  };
  using I = RumbleHapticsIntensity;
  const Case cases[] = {
      {I::Normal, 30, 1500, 3000},   // L 60, R 3000
      {I::Normal, 75, 25, 512},      // L 150 raised to 512, R 50 ignored
      {I::Normal, 40, 45, -1},       // both at most 100
      {I::VeryWeak, 1000, 0, 512},   // 2000 / 5 = 400, raised
      {I::VeryStrong, 10000, 0, 65535},
      {I::Weak, 2000, 3000, 3000},   // max of 2000 and 3000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.intensity) << " " << c.l << " " << c.r);
    Open(c.intensity);
    Rumbles();
    probe->PushHaptics(Block(c.l, c.r));
    probe->PushHaptics(Block(c.l, c.r));
    probe->PushHaptics(Block(c.l, c.r));
    probe->RumbleTick();
    EXPECT_EQ(Rumbles(), c.strength < 0 ? std::vector<int>{} : std::vector<int>{c.strength});
    session.reset();
  }
}

TEST_F(Haptics, TicksAverageThreeStrengthsThenSendOneZero) {
  Open(RumbleHapticsIntensity::Normal);
  Rumbles();
  for (int i = 0; i < 3; i++) probe->PushHaptics(Block(450, 0));  // 900 each
  probe->RumbleTick();
  EXPECT_EQ(Rumbles(), std::vector<int>{900});
  probe->PushHaptics(Block(450, 0));
  probe->RumbleTick();  // a lone 900 counts as a third
  EXPECT_EQ(Rumbles(), std::vector<int>{300});
  probe->RumbleTick();  // silence: one zero...
  probe->RumbleTick();  // ...then nothing
  EXPECT_EQ(Rumbles(), std::vector<int>{0});
}

TEST_F(Haptics, TheConsoleSwitchingHapticsOffLeavesTheRumblePath) {
  Open(RumbleHapticsIntensity::Normal);
  Rumbles();
  rovend_event_t off{};
  off.type = ROVEND_EVENT_HAPTIC_INTENSITY;
  off.intensity = 0;
  probe->Event(&off);
  for (int i = 0; i < 3; i++) probe->PushHaptics(Block(450, 0));
  probe->RumbleTick();
  EXPECT_EQ(Rumbles(), std::vector<int>{900});
}

TEST_F(Haptics, TheRumbleQueueKeepsTheNewestTwenty) {
  Open(RumbleHapticsIntensity::Normal);
  Rumbles();
  for (int i = 0; i < 25; i++) probe->PushHaptics(Block(static_cast<int16_t>(1000 + 100 * i), 0));
  EXPECT_EQ(probe->RumbleQueue(), 20u);
  probe->RumbleTick();
  // the first five are gone: 2000 + 100 * (5, 6, 7) * 2
  EXPECT_EQ(Rumbles(), std::vector<int>{(3000 + 3200 + 3400) / 3});
}

TEST_F(Haptics, BlocksOfNoOrBrokenSizeAreRefused) {
  Open(RumbleHapticsIntensity::Normal);
  Rumbles();
  std::vector<uint8_t> odd = Block(5000, 5000);
  odd.resize(122);
  probe->PushHaptics(odd);
  probe->PushHaptics({});
  probe->RumbleTick();
  EXPECT_TRUE(Rumbles().empty());
  EXPECT_EQ(LogCount("Haptics audio has invalid size: 122"), 1u);
  EXPECT_EQ(LogCount("Received empty haptics frame"), 1u);
}

TEST_F(Haptics, NothingIsQueuedWithRumbleOffOrWithoutAController) {
  Open(RumbleHapticsIntensity::Off);
  probe->PushHaptics(Block(5000, 5000));
  EXPECT_EQ(probe->RumbleQueue(), 0u);
  session.reset();
  pad.reset();
  manager->HandleEvents();
  Open(RumbleHapticsIntensity::Normal);
  probe->PushHaptics(Block(5000, 5000));
  EXPECT_EQ(probe->RumbleQueue(), 0u);
}

}  // namespace
