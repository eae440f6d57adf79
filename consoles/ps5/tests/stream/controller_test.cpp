// The "ps5-sdl" thread over real SDL: game controllers are SDL virtual joysticks (their rumble recorded), sound goes
// to SDL's "disk" driver and is read back from its file, and the session is a recorder of the states sent.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/system.h"
#include "ps5/play/stream.h"
#include "sdl/hold.h"
#include "sdl_support/virtual_controller.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/test_clock.h"

namespace ps::play {
namespace {

using namespace std::chrono_literals;

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
  return test_support::eventually(done, limit);
}

struct Sent {
  PadState state;
  std::chrono::steady_clock::time_point at;
};

struct RecordingSession final : SessionPort {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::mutex m;
  std::vector<Sent> sent;
  void set_controller(const PadState& s) override {
    std::lock_guard<std::mutex> g(m);
    sent.push_back({s, now()});
  }
  void set_login_pin(std::string_view) override {}
  void request_idr() override {}
  std::vector<Sent> all() {
    std::lock_guard<std::mutex> g(m);
    return sent;
  }
  std::optional<PadState> last() {
    std::lock_guard<std::mutex> g(m);
    if (sent.empty()) return std::nullopt;
    return sent.back().state;
  }
};

struct LogSink final : StreamSink {
  std::mutex m;
  std::vector<std::pair<std::uint32_t, std::string>> lines;
  void on_picture(decode::DecodedPicture) override {}
  void on_event(const ps::lib::Event&) override {}
  void on_log(std::uint32_t level, std::string_view text) override {
    std::lock_guard<std::mutex> g(m);
    lines.emplace_back(level, std::string(text));
  }
  std::vector<std::pair<std::uint32_t, std::string>> all() {
    std::lock_guard<std::mutex> g(m);
    return lines;
  }
};

// One "ps5-sdl" thread with everything it is given kept at hand.
struct Loop {
  std::shared_ptr<SoundQueue> sound = std::make_shared<SoundQueue>();
  std::shared_ptr<SessionSlot> slot = std::make_shared<SessionSlot>();
  std::shared_ptr<std::atomic<bool>> quit = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<LiveSound> live = std::make_shared<LiveSound>();
  std::shared_ptr<LogSink> sink = std::make_shared<LogSink>();
  std::shared_ptr<StreamCounters> counters = std::make_shared<StreamCounters>();
  RecordingSession* session = nullptr;
  std::thread thread;

  explicit Loop(ControllerOptions options = {}) {
    auto s = std::make_unique<RecordingSession>();
    s->now = options.clock.steady;
    session = s.get();
    slot->session = std::move(s);
    thread = std::thread([this, options] { controller_loop(sound, slot, quit, live, sink, counters, options); });
  }
  ~Loop() { end(); }
  void end() {
    *quit = true;
    if (thread.joinable()) thread.join();
  }
  bool sent(const PadState& want) {
    return wait_until([&] { return session->last() == want; });
  }
};

class Ps5SdlThread : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIODELAY", "2", 1);
    // The virtual joysticks need SDL's joystick subsystem, kept by the test for the whole run.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  }
  void SetUp() override {
    file = std::filesystem::temp_directory_path() /
           ("ps5-sdl-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw");
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove(file, ec);
  }
  // The sound file as played so far (the disk driver writes far faster than real time: megabytes a second).
  std::vector<std::int16_t> played() const {
    const std::string bytes = test_support::read_file(file);
    std::vector<std::int16_t> s(bytes.size() / 2);
    if (!s.empty()) std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
  }
  // Whether the played sound holds `n` samples in a row, alternating +v and -v.
  bool played_run(std::int16_t v, std::size_t n = 64) const {
    const auto s = played();
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const std::int16_t want = run % 2 ? static_cast<std::int16_t>(-v) : v;
      run = s[i] == want ? run + 1 : (s[i] == v ? 1 : 0);
      if (run >= n) return true;
    }
    return false;
  }
  static SoundSamples alternating(std::int16_t v, std::size_t n = 4800) {
    SoundSamples s;
    for (std::size_t i = 0; i < n; ++i) s.samples.push_back(i % 2 ? static_cast<std::int16_t>(-v) : v);
    return s;
  }
  std::filesystem::path file;
};

TEST_F(Ps5SdlThread, TwoControllersMergeIntoOneState) {
  Loop loop;
  sdl_test::VirtualController a(0x054c, 0x0ce6, "Pad A");
  sdl_test::VirtualController b(0x054c, 0x0ce6, "Pad B");
  ASSERT_TRUE(a.ok() && b.ok()) << SDL_GetError();
  ASSERT_TRUE(wait_until([&] { return loop.counters->controllers_open == 2; }))
      << testing::PrintToString(loop.sink->all());

  a.SetAxis(SDL_CONTROLLER_AXIS_LEFTX, 1000);
  b.SetAxis(SDL_CONTROLLER_AXIS_LEFTX, -2000);
  a.SetButton(SDL_CONTROLLER_BUTTON_A, true);
  b.SetButton(SDL_CONTROLLER_BUTTON_B, true);
  PadState want;
  want.buttons = 0x0003;
  want.left_x = -2000;  // the larger magnitude, whichever pad has it
  EXPECT_TRUE(loop.sent(want));

  a.SetButton(SDL_CONTROLLER_BUTTON_A, false);
  b.SetButton(SDL_CONTROLLER_BUTTON_B, false);
  b.SetAxis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  a.SetButton(SDL_CONTROLLER_BUTTON_MISC1, true);
  want = {};
  want.buttons = 0x2000;  // the same bit as back
  want.left_x = 1000;
  EXPECT_TRUE(loop.sent(want));
  a.SetButton(SDL_CONTROLLER_BUTTON_MISC1, false);
  a.SetAxis(SDL_CONTROLLER_AXIS_LEFTX, 0);

  // Triggers: each the larger over the pads, the trigger's value shifted right by 7. SDL reports a virtual joystick's
  // full-range axis -32768..32767 as the trigger's 0..32767; trigger_input gives the axis for a trigger value.
  const auto trigger_input = [](int value) {
    int x = 0;
    while (x * 32767 / 65535 < value) ++x;
    return static_cast<std::int16_t>(x - 32768);
  };
  const struct {
    int trigger;
    std::uint8_t value;
  } triggers[] = {{32767, 255}, {127, 0}, {128, 1}, {0, 0}};
  for (const auto& t : triggers) {
    a.SetAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, trigger_input(t.trigger));
    b.SetAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, trigger_input(t.trigger));
    want = {};
    want.l2 = want.r2 = t.value;
    EXPECT_TRUE(loop.sent(want)) << t.trigger;
  }

  b.Detach();
  EXPECT_TRUE(wait_until([&] { return loop.counters->controllers_open == 1; }));
  // Each opened once, however often SDL announced it (the two share one mapping, hence one name).
  const auto logs = loop.sink->all();
  EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                          [](const auto& l) { return l.first == 4 && l.second.rfind("controller: ", 0) == 0; }),
            2);
}

TEST_F(Ps5SdlThread, RumbleDrivesTheMotorsOfEveryController) {
  Loop loop;
  sdl_test::VirtualController a(0x054c, 0x0ce6, "Pad A");
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(wait_until([&] { return loop.counters->controllers_open == 1; }));
  loop.sound->send(SoundRumble{255, 0});
  ASSERT_TRUE(wait_until([&] { return !a.rumbles.empty(); }));
  loop.end();
  EXPECT_EQ(a.rumbles.front().low, 65280);
  EXPECT_EQ(a.rumbles.front().high, 0);
}

TEST_F(Ps5SdlThread, UnchangedStateGoesAgainAfter500msAndNotBefore) {
  struct Case {
    const char* name;
    bool controllers;
  };
  for (const Case c : {Case{"with controllers", true}, Case{"without the game-controller subsystem", false}}) {
    SCOPED_TRACE(c.name);
    test_support::TestClock clock;
    clock.on_sleep([] { std::this_thread::sleep_for(200us); });  // the loop's 4 ms pass at once
    ControllerOptions options;
    options.clock = clock.clock();
    if (!c.controllers)
      options.init_subsystem = [](std::uint32_t flags) -> base::Status {
        if (flags == SDL_INIT_GAMECONTROLLER) return base::Error("no controllers here");
        return SDL_InitSubSystem(flags) == 0 ? base::Status{} : base::Error(SDL_GetError());
      };
    const auto start = clock.now();
    Loop loop(options);
    ASSERT_TRUE(wait_until([&] { return loop.session->all().size() >= 4; }));
    loop.end();
    const auto sent = loop.session->all();
    EXPECT_EQ(sent[0].at, start);  // the first state at once
    for (std::size_t i = 1; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].state, PadState{});
      EXPECT_EQ(sent[i].at - sent[i - 1].at, 504ms);  // the first 4 ms pass after 500 ms
    }
    const auto logs = loop.sink->all();
    EXPECT_EQ(std::count(logs.begin(), logs.end(), std::make_pair(1u, std::string("controllers: no controllers here"))),
              c.controllers ? 0 : 1);
  }
}

TEST_F(Ps5SdlThread, SdlHeldElsewhereLeavesOneLineAndNoThread) {
  auto other = platform::sdl::take("xbox-sdl");
  ASSERT_TRUE(other);
  Loop loop;
  loop.thread.join();  // ends by itself
  const auto logs = loop.sink->all();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], std::make_pair(1u, std::string("SDL: SDL is in use by xbox-sdl")));
  EXPECT_TRUE(loop.session->all().empty());
  loop.sound->send(SoundSamples{{1, 2, 3}});  // dropped: nobody reads them
  EXPECT_TRUE(loop.sound->take_all().empty());
}

// A loop whose passes the test can count: its 4 ms waits are 1 ms of real time on a test clock.
struct CountedLoop {
  test_support::TestClock clock;
  std::atomic<std::uint64_t> passes{0};
  std::unique_ptr<Loop> loop;
  CountedLoop() {
    clock.on_sleep([this] {
      ++passes;
      std::this_thread::sleep_for(1ms);
    });
    ControllerOptions options;
    options.clock = clock.clock();
    loop = std::make_unique<Loop>(options);
  }
  // Once every message sent so far has been taken and the pass that took it is over.
  bool settled() {
    if (!wait_until([&] { return loop->sound->waiting() == 0; })) return false;
    const auto p = passes.load();
    return wait_until([&] { return passes.load() >= p + 2; });
  }
};

TEST_F(Ps5SdlThread, VolumeAndSoundSwitchShapeWhatIsPlayed) {
  CountedLoop c;
  Loop& loop = *c.loop;
  loop.live->volume = 50;
  loop.sound->send(SoundFormat{2, 48000});
  loop.sound->send(alternating(4000));
  EXPECT_TRUE(wait_until([&] { return played_run(1000); }));  // 0.25 of the value
  loop.live->volume = 100;
  loop.sound->send(alternating(1234));
  EXPECT_TRUE(wait_until([&] { return played_run(1234); }));  // untouched
  loop.live->volume = 0;
  loop.sound->send(alternating(777));
  ASSERT_TRUE(c.settled());
  loop.live->volume = 100;
  loop.live->on = false;
  loop.sound->send(alternating(778));
  ASSERT_TRUE(c.settled());
  loop.live->on = true;
  loop.sound->send(alternating(2222));
  EXPECT_TRUE(wait_until([&] { return played_run(2222); }));
  loop.end();
  EXPECT_FALSE(played_run(4000));
  EXPECT_FALSE(played_run(777, 8));
  EXPECT_FALSE(played_run(778, 8));
}

TEST_F(Ps5SdlThread, RefusedRateOpensNoDevice) {
  CountedLoop c;
  Loop& loop = *c.loop;
  loop.sound->send(SoundFormat{2, 48000});
  loop.sound->send(alternating(3000));
  EXPECT_TRUE(wait_until([&] { return played_run(3000); }));
  // A rate Opus refuses closes the device and opens none: its samples go nowhere.
  loop.sound->send(SoundFormat{2, 44100});
  loop.sound->send(alternating(3333));
  ASSERT_TRUE(c.settled());
  EXPECT_TRUE(played_run(3000));  // no device opened the sound file anew
  loop.sound->send(SoundFormat{2, 24000});  // a device again, at the new rate
  loop.sound->send(alternating(3100));
  EXPECT_TRUE(wait_until([&] { return played_run(3100); }));
  loop.end();
  EXPECT_FALSE(played_run(3333, 8));
  EXPECT_TRUE(loop.sink->all().empty());  // the handler says it once; the thread adds nothing
}

TEST_F(Ps5SdlThread, MoreThan150msWaitingIsClearedBeforeNewSamples) {
  // The disk driver takes one 512-frame buffer every 200 ms here, far slower than it plays: the queue grows.
  setenv("SDL_DISKAUDIODELAY", "200", 1);
  CountedLoop c;
  Loop& loop = *c.loop;
  loop.sound->send(SoundFormat{2, 48000});
  loop.sound->send(alternating(1111, 9600));  // 100 ms each
  loop.sound->send(alternating(2222, 9600));
  loop.sound->send(alternating(3333, 9600));  // ~190 ms wait before it: cleared, then this one queued
  ASSERT_TRUE(c.settled());
  EXPECT_TRUE(wait_until([&] { return played_run(3333, 9600); }, 60s));
  loop.end();
  setenv("SDL_DISKAUDIODELAY", "2", 1);
  EXPECT_FALSE(played_run(2222, 9600));  // only what was played before the clear, if anything
}

TEST_F(Ps5SdlThread, CardSoundPlaysOnAcrossAStreamsStartAndEnd) {
  const auto card_file = file.string() + ".card";
  setenv("SDL_DISKAUDIOFILE", card_file.c_str(), 1);
  std::atomic<std::uint64_t> asked{0};
  auto out = audio::pulse_sdl_system()->open_output(
      {2, 48000, audio::SampleFormat::I16},
      [&](void* samples, std::size_t count) {
        std::memset(samples, 0, count * 2);
        asked += count;
      },
      [] {});
  ASSERT_TRUE(out) << out.error().text();
  ASSERT_TRUE((*out)->start());
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  {
    Loop loop;
    loop.sound->send(SoundFormat{2, 48000});
    loop.sound->send(alternating(3000));
    EXPECT_TRUE(wait_until([&] { return played_run(3000); }));
  }
  const auto after_end = asked.load();
  EXPECT_TRUE(wait_until([&] { return asked.load() > after_end + 48000; }));  // still asking, a second later
  EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  out->reset();
  std::error_code ec;
  std::filesystem::remove(card_file, ec);
}

}  // namespace
}  // namespace ps::play
