// The controller loop on SDL's virtual game controllers, driven pass by pass on the test's thread with the test's
// instants: the merge, the sends and repeats, removal, the controllers switch, vibration, and SDL's start-up faults.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <vector>

#include "xbox/play/xbox_pads.h"
#include "play_support.h"
#include "sdl/hold.h"
#include "sdl_support/virtual_controller.h"

namespace {

using namespace std::chrono_literals;
using play_test::RecordingOutput;
using xbox::transport::PadState;


// Across controllers the buttons are united, each stick axis keeps the value of larger magnitude
// with its sign, and each trigger keeps the largest value. The row name goes into the failure
// text, so a broken rule shows by name.
TEST(MergePads, Table) {
  using R = xbox::play::PadReading;
  struct Case {
    const char* name;
    std::vector<R> pads;
    PadState merged;
  };
  // Negating -32768 does not fit in 16 bits, so sticks are held to -32767..32767 and a raw Y of
  // -32768 comes out as 32767. Triggers stretch from 0..32767 to 0..65535: doubling 32767 would
  // give only 65534, and 16384 * 65535 / 32767 is just over 32768.5, whose fraction is dropped to
  // give 32768.
  const std::vector<Case> cases = {
      {"nothing open", {}, {}},
      {"A on the first, B on the second", {{.buttons = 1 << 4}, {.buttons = 1 << 5}}, {.buttons = 1 << 4 | 1 << 5}},
      {"the larger magnitude wins", {{.lx = -20000}, {.lx = 25000}}, {.lx = 25000}},
      {"a tie keeps the earlier controller", {{.lx = 20000}, {.lx = -20000}}, {.lx = 20000}},
      {"-32768 is raised to -32767", {{.lx = -32768, .rx = -32768}}, {.lx = -32767, .rx = -32767}},
      {"Y is negated: fully down is -32767", {{.ly = 32767, .ry = -32768}}, {.ly = -32767, .ry = 32767}},
      {"triggers 32767, 16384 and -5", {{.lt = 32767, .rt = 16384}}, {.lt = 65535, .rt = 32768}},
      {"a negative trigger counts as 0", {{.lt = -5, .rt = -32768}}, {}},
      {"the largest trigger over the controllers", {{.lt = 100}, {.lt = 16384}, {.lt = 5}}, {.lt = 32768}},
  };
  for (const Case& c : cases) EXPECT_EQ(xbox::play::merge_pads(c.pads), c.merged) << c.name;
}

// Percent times 65535 over 100 with the fraction dropped: 50 gives 32767.5 and so 32767, 1 gives
// 655.35 and so 655.
TEST(MotorStrength, Table) {
  EXPECT_EQ(xbox::play::motor_strength(100), 65535);
  EXPECT_EQ(xbox::play::motor_strength(50), 32767);
  EXPECT_EQ(xbox::play::motor_strength(1), 655);
  EXPECT_EQ(xbox::play::motor_strength(0), 0);
}

// Reports an empty backlog at all times and only counts samples. Clearing leaves the count alone,
// so played is the total handed over since the device was made.
class NullDevice final : public xbox::play::SoundDevice {
 public:
  std::uint32_t queued_bytes() override { return 0; }
  void clear() override {}
  void queue(std::span<const std::int16_t> s) override { played += s.size(); }
  std::size_t played = 0;
};

// One loop on the test's thread, the passes at the instants the test names.
class PadLoop : public ::testing::Test {
 protected:
  // Replaces open_sound in whatever hooks the test passes and leaves the others, such as
  // init_subsystem, as given. The result of start is kept in started so that each test can assert
  // on it.
  void begin(xbox::play::SdlHooks hooks = {}) {
    hooks.open_sound = [this]() -> base::Result<std::unique_ptr<xbox::play::SoundDevice>> {
      auto d = std::make_unique<NullDevice>();
      // The raw pointer is taken before ownership moves to the loop, so it may be used only while
      // the loop keeps the device. It stays null if the loop never asks for one.
      device = d.get();
      return std::unique_ptr<xbox::play::SoundDevice>(std::move(d));
    };
    loop.emplace(shared, flags, out, sound, std::move(hooks));
    started = loop->start(t0);
  }
  // The virtual controllers are destroyed before the loop finishes. The check on loop covers a
  // test that ended without calling begin.
  void TearDown() override {
    pads.clear();
    if (loop) loop->finish();
  }
  // The vector holds pointers, so a reference returned here stays valid when a later add makes the
  // vector grow.
  sdl_test::VirtualController& add() {
    pads.push_back(std::make_unique<sdl_test::VirtualController>(0x045e, 0x0b13, "Virtual Pad"));
    EXPECT_TRUE(pads.back()->ok()) << SDL_GetError();
    return *pads.back();
  }
  // Nothing sleeps: the time is an offset from the instant given to start, so the 100 ms repeat
  // rule is tested to the millisecond.
  void pass(std::chrono::milliseconds at) { loop->pass(t0 + at); }
  // Empties the queue, so each call returns only what was pushed since the previous one. Tests
  // also call it just to discard earlier states.
  std::vector<PadState> sent() {
    std::vector<PadState> s;
    while (auto p = shared->pad_sender->try_pop()) s.push_back(*p);
    return s;
  }

  std::shared_ptr<xbox::transport::XboxStreamShared> shared =
      std::make_shared<xbox::transport::XboxStreamShared>("F1", nullptr, nullptr);
  std::shared_ptr<xbox::transport::XboxLiveFlags> flags = std::make_shared<xbox::transport::XboxLiveFlags>();
  std::shared_ptr<RecordingOutput> out = std::make_shared<RecordingOutput>();
  std::shared_ptr<xbox::play::SoundQueue> sound = std::make_shared<xbox::play::SoundQueue>();
  NullDevice* device = nullptr;
  std::optional<xbox::play::ControllerLoop> loop;
  std::vector<std::unique_ptr<sdl_test::VirtualController>> pads;
  bool started = false;
  const xbox::Instant t0{std::chrono::hours(1)};
};

TEST_F(PadLoop, TwoControllersMergedAndSentOnAChange) {
  begin();
  ASSERT_TRUE(started) << out->lines()[0];
  pass(0ms);
  pass(50ms);
  EXPECT_TRUE(sent().empty()) << "no controller, nothing changed: nothing sent";
  auto& a = add();
  auto& b = add();
  a.SetButton(SDL_CONTROLLER_BUTTON_A, true);
  b.SetButton(SDL_CONTROLLER_BUTTON_B, true);
  a.SetAxis(SDL_CONTROLLER_AXIS_LEFTX, -20000);
  b.SetAxis(SDL_CONTROLLER_AXIS_LEFTX, 25000);
  a.SetAxis(SDL_CONTROLLER_AXIS_LEFTY, 32767);
  b.SetAxis(SDL_CONTROLLER_AXIS_RIGHTX, -32768);
  // Only the last state is compared below, so a partly merged state sent by the first of the two
  // passes is accepted.
  pass(60ms);
  pass(64ms);
  EXPECT_EQ(shared->counters->controllers.load(), 2u);
  const auto s = sent();
  ASSERT_FALSE(s.empty());
  // Each axis is settled on its own: 25000 from b beats -20000 from a, while a's Y of 32767 is
  // negated and b's -32768 is raised by one.
  EXPECT_EQ(s.back(), (PadState{.buttons = 1 << 4 | 1 << 5, .lx = 25000, .ly = -32767, .rx = -32767}));
  EXPECT_EQ(out->lines(), (std::vector<std::string>{"4 controller: Virtual Pad", "4 controller: Virtual Pad"}));
}

TEST_F(PadLoop, RepeatsOnlyWithAControllerAndOneZeroStateAfterTheLastGoes) {
  begin();
  ASSERT_TRUE(started);
  pass(0ms);
  pass(150ms);
  EXPECT_TRUE(sent().empty()) << "without controllers an unchanged state is never repeated";
  auto& a = add();
  a.SetButton(SDL_CONTROLLER_BUTTON_X, true);
  pass(200ms);
  pass(204ms);
  EXPECT_EQ(sent(), (std::vector<PadState>{{.buttons = 1 << 6}})) << "sent once on the change";
  // The state went out at 200 ms, so this pass is exactly 100 ms later and must not repeat it; the
  // one at 305 ms is the first beyond the limit.
  pass(300ms);
  EXPECT_TRUE(sent().empty()) << "100 ms is not more than 100 ms";
  pass(305ms);
  EXPECT_EQ(sent(), (std::vector<PadState>{{.buttons = 1 << 6}})) << "repeated after 100 ms";
  a.Detach();  // with the button held
  pass(310ms);
  pass(314ms);
  EXPECT_EQ(shared->counters->controllers.load(), 0u);
  EXPECT_EQ(sent(), (std::vector<PadState>{{}})) << "one all-zero state";
  // Seven passes 100 ms apart span far more than the repeat limit, so a controller still counted
  // as open would show up as further states.
  for (int ms = 400; ms <= 1000; ms += 100) pass(std::chrono::milliseconds(ms));
  EXPECT_TRUE(sent().empty()) << "then nothing more";
}

TEST_F(PadLoop, TheControllersSwitchHoldsStatesAndVibration) {
  begin();
  ASSERT_TRUE(started);
  auto& a = add();
  pass(0ms);
  pass(4ms);
  (void)sent();
  flags->controllers_on = false;
  a.SetButton(SDL_CONTROLLER_BUTTON_Y, true);
  // The top byte is the high motor's percentage, the next byte the low motor's, and the lower 16
  // bits the duration in milliseconds.
  sound->send(xbox::play::Rumble{100u << 24 | 100u << 16 | 500u});
  pass(10ms);
  pass(14ms);
  pass(200ms);
  EXPECT_TRUE(sent().empty()) << "nothing pushed while controllers are off";
  EXPECT_TRUE(a.rumbles.empty()) << "vibration dropped";
  flags->controllers_on = true;
  // A held send still counts as a send. The press is taken in by 14 ms and its held repeat falls
  // on 200 ms, so 250 ms is only 50 ms later and stays quiet, while 301 ms is 101 ms later and
  // pushes the state.
  pass(250ms);
  EXPECT_TRUE(sent().empty()) << "unchanged since the last (held) send, and not yet 100 ms";
  pass(301ms);
  EXPECT_EQ(sent(), (std::vector<PadState>{{.buttons = 1 << 7}}));

  struct Rumbles {
    std::uint32_t command;
    sdl_test::RumbleCall call;
  };
  const std::vector<Rumbles> cases = {
      {100u << 24 | 100u << 16 | 500u, {65535, 65535}},
      {50u << 24 | 1u << 16 | 40u, {655, 32767}},  // low 1 %, high 50 %
      {0u << 24 | 50u << 16 | 0u, {32767, 0}},      // 0 ms still starts a (1 ms) vibration
  };
  for (const Rumbles& r : cases) {
    // Clearing first makes front() the call this command caused; any further call in the same pass
    // is not compared.
    a.rumbles.clear();
    sound->send(xbox::play::Rumble{r.command});
    pass(400ms);
    ASSERT_FALSE(a.rumbles.empty()) << r.command;
    EXPECT_EQ(a.rumbles.front().low, r.call.low) << r.command;
    EXPECT_EQ(a.rumbles.front().high, r.call.high) << r.command;
  }
}

TEST(PadLoopStart, ASecondSdlUserGetsItsLine) {
  // The hold has to outlive the call to start below, and the name given here is the one that the
  // refusal line reports.
  auto held = platform::sdl::take("the PS5 stream");
  ASSERT_TRUE(held);
  auto shared = std::make_shared<xbox::transport::XboxStreamShared>("F1", nullptr, nullptr);
  auto out = std::make_shared<RecordingOutput>();
  xbox::play::ControllerLoop loop(shared, std::make_shared<xbox::transport::XboxLiveFlags>(), out,
                                  std::make_shared<xbox::play::SoundQueue>());
  EXPECT_FALSE(loop.start({}));
  EXPECT_EQ(out->lines(), (std::vector<std::string>{"1 SDL: SDL is in use by the PS5 stream"}));
}

// A subsystem that fails to start costs only its own part.
TEST_F(PadLoop, AFailingControllerSubsystemLeavesTheSound) {
  // Only the controller flag is refused; every other subsystem goes to the real SDL call, so the
  // audio side starts as usual.
  begin({.init_subsystem = [](std::uint32_t f) -> base::Status {
    if (f == SDL_INIT_GAMECONTROLLER) return base::Error("no controllers here");
    return SDL_InitSubSystem(f) == 0 ? base::Status{} : base::Error(SDL_GetError());
  }});
  ASSERT_TRUE(started);
  EXPECT_EQ(out->lines(), (std::vector<std::string>{"1 controllers: no controllers here"}));
  ASSERT_NE(device, nullptr);
  // Eight samples of value 100, hence the 8 expected in played.
  sound->send(xbox::play::Pcm(8, 100));
  pass(0ms);
  EXPECT_EQ(device->played, 8u);
}

TEST_F(PadLoop, AFailingAudioSubsystemLeavesTheControllers) {
  begin({.init_subsystem = [](std::uint32_t f) -> base::Status {
    if (f == SDL_INIT_AUDIO) return base::Error("no sound here");
    return SDL_InitSubSystem(f) == 0 ? base::Status{} : base::Error(SDL_GetError());
  }});
  ASSERT_TRUE(started);
  // The open_sound hook is what sets device, so null shows that it was not called.
  EXPECT_EQ(device, nullptr) << "no device without the audio subsystem";
  auto& a = add();
  a.SetButton(SDL_CONTROLLER_BUTTON_START, true);
  sound->send(xbox::play::Pcm(8, 100));  // dropped without a device
  pass(0ms);
  pass(4ms);
  EXPECT_EQ(sent(), (std::vector<PadState>{{.buttons = 1 << 2}}));
  // Only the first line is compared, because the controller added after the start logs a line of
  // its own.
  EXPECT_EQ(out->lines().front(), "1 sound: no sound here");
}

}  // namespace
