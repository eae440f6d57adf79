// The PS5 source worker, one attempt at a time on the test's thread, over a scripted world: a LAN search whose answers
// the test sets, a recorded wake-up, a scripted decoder and session whose handler the test drives, and a test clock
// on which every wait of the worker passes at once. What the test does "during" an attempt it does from the clock's
// sleep hook, at a chosen time of the attempt, so every case is the same on every run.
#include "ps5/worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/state.h"
#include "ps5_fixture.h"
#include "support/test_clock.h"

namespace {

using namespace std::chrono_literals;
using Instant = test_support::TestClock::Instant;

constexpr const char* kRegistKey = "YzBmZmVlMTIAAAAAAAAAAA==";  // "c0ffee12" and zero bytes: credential 0xc0ffee12
constexpr const char* kRpKey = "AAECAwQFBgcICQoLDA0ODw==";

// Pictures of 16 x 16 for every unit, except a unit "bad", which fails.
class FakeDecoder final : public decode::VideoDecoder {
 public:
  decode::DecodeOutcome decode(std::span<const std::uint8_t> unit, bool want) override {
    if (std::string(unit.begin(), unit.end()) == "bad") return decode::Failed{"broken unit"};
    if (!want) return decode::SizeOnly{16, 16};
    decode::DecodedPicture p;
    p.width = p.height = 16;
    p.luma_stride = 16;
    p.chroma_stride = 8;
    p.y.assign(256, 100);
    p.u.assign(64, 128);
    p.v.assign(64, 128);
    return p;
  }
  std::string_view name() const override { return "fake"; }
};

struct World;

class FakeSession final : public ps::play::SessionPort {
 public:
  FakeSession(World& w, std::unique_ptr<ps::lib::SessionHandler> h) : world(w), handler(std::move(h)) {}
  ~FakeSession() override;
  void set_controller(const ps::play::PadState&) override {}
  void set_login_pin(std::string_view pin) override;
  void request_idr() override {}
  World& world;
  std::unique_ptr<ps::lib::SessionHandler> handler;
};

struct Attempt {
  std::string address;
  ps::lib::VideoProfile profile;
  std::optional<Instant> started, stopped;
  std::vector<std::string> pins;
};

struct World : ps5_test::Ps5Test {
  test_support::TestClock clock;
  capture::StatePtr capture = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<ps5::Ps5State> state;

  // The script.
  std::function<std::vector<ps5::FoundPs5>(Instant)> answers = [](Instant) { return std::vector<ps5::FoundPs5>{}; };
  std::optional<std::string> decoder_error;
  std::optional<std::string> session_error;
  std::multimap<std::chrono::milliseconds, std::function<void()>> at;  // after the attempt's start

  // What happened.
  std::vector<std::pair<Instant, std::string>> statuses;
  std::vector<Instant> searches;
  std::vector<std::pair<std::string, std::uint64_t>> wakeups;
  std::vector<Attempt> attempts;
  FakeSession* session = nullptr;
  Instant start;

  void SetUp() override {
    state = make();
    link("10.0.0.5", "Den");
    clock.on_sleep([this] {
      const auto elapsed = clock.now() - start;
      while (!at.empty() && elapsed >= at.begin()->first) {
        auto action = std::move(at.begin()->second);
        at.erase(at.begin());
        action();
      }
    });
  }

  void link(std::string host, std::string nickname, std::string regist = kRegistKey) {
    auto s = state->settings();
    s.console = ps5::Console{std::move(host), std::move(nickname), std::move(regist), kRpKey, "AQEBAQEB"};
    state->save_settings(std::move(s));
  }

  ps5::WorkerPorts ports() {
    ps5::WorkerPorts p;
    p.clock = clock.clock();
    p.status = [this](capture::CaptureState& c, std::string text) {
      statuses.emplace_back(clock.now(), text);
      capture::set_status(c, std::move(text));
    };
    p.search = [this](ps5::Ps5State&) {
      searches.push_back(clock.now());
      return answers(clock.now());
    };
    p.wakeup = [this](std::string_view host, std::uint64_t credential) {
      wakeups.emplace_back(std::string(host), credential);
      return base::Status{};
    };
    p.open_decoder = [this](const capture::StreamOpts& o, const stream::StatsPtr&,
                            const stream::Notes&) -> base::Result<stream::StreamDecoder> {
      if (decoder_error) return base::Error(*decoder_error);
      return stream::StreamDecoder{std::make_unique<FakeDecoder>(), o.h265};
    };
    p.play.controllers = false;
    p.play.start_session = [this](const ps::play::Stream& s, std::unique_ptr<ps::lib::SessionHandler> h)
        -> base::Result<ps::play::SessionPtr> {
      if (session_error) return base::Error(*session_error);
      attempts.push_back({s.address, s.profile, clock.now(), std::nullopt, {}});
      auto fake = std::make_unique<FakeSession>(*this, std::move(h));
      session = fake.get();
      return ps::play::SessionPtr(std::move(fake));
    };
    return p;
  }

  // One attempt; its start is time 0 of the script.
  void attempt() {
    start = clock.now();
    ps5::run_worker(state, capture, stop, ports());
  }
  std::chrono::milliseconds since_start(Instant t) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - start);
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> t;
    for (const auto& s : statuses) t.push_back(s.second);
    return t;
  }
  std::optional<Instant> status_time(const std::string& text) const {
    for (const auto& s : statuses)
      if (s.second == text) return s.first;
    return std::nullopt;
  }
  // The console ends the stream at that time of the attempt.
  void quit_at(std::chrono::milliseconds t, std::string reason = "Stopped", bool error = false) {
    at.emplace(t, [this, reason, error] {
      if (session) session->handler->event(ps::lib::Quit{reason, error});
    });
  }
  void video_at(std::chrono::milliseconds t, std::string unit = "frame") {
    at.emplace(t, [this, unit] {
      if (session) session->handler->video({reinterpret_cast<const std::uint8_t*>(unit.data()), unit.size()}, 0);
    });
  }
};

FakeSession::~FakeSession() {
  world.attempts.back().stopped = world.clock.now();
  world.session = nullptr;
}
void FakeSession::set_login_pin(std::string_view pin) { world.attempts.back().pins.emplace_back(pin); }

ps5::FoundPs5 found(std::string host, std::string name, bool on) {
  return ps5::found_ps5(std::move(host), std::move(name), on ? ps5::FoundState::Ready : ps5::FoundState::Standby);
}

using Ps5Worker = World;

TEST_F(Ps5Worker, ReadyConsoleIsStreamedAtItsFoundAddressWithoutAWakeUp) {
  answers = [](Instant) { return std::vector<ps5::FoundPs5>{found("10.0.0.9", "Den", true)}; };
  quit_at(2s);
  attempt();
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0].address, "10.0.0.9");
  EXPECT_TRUE(wakeups.empty());
  for (const auto& t : texts()) EXPECT_EQ(t.find("Waking"), std::string::npos) << t;
  EXPECT_TRUE(status_time("Connecting to Den …"));
}

TEST_F(Ps5Worker, ConsoleNotFoundIsStreamedFromItsStoredHost) {
  quit_at(2s);
  attempt();
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0].address, "10.0.0.5");
  EXPECT_TRUE(wakeups.empty());
  EXPECT_EQ(searches.size(), 1u);
}

TEST_F(Ps5Worker, RestingConsoleWaitsUntilWakingIsAllowedThenWakesItWithinOnePoll) {
  state->wake_allowed() = false;
  bool woken = false;
  answers = [&](Instant) { return std::vector<ps5::FoundPs5>{found("10.0.0.5", "Den", woken)}; };
  at.emplace(7400ms, [this] { state->wake_allowed() = true; });  // the wake button of the Source page
  at.emplace(12s, [&] { woken = true; });
  quit_at(20s);
  attempt();
  const auto resting = status_time("Den is resting. Wake the PS5 in Source to play again.");
  const auto waking = status_time("Waking Den …");
  ASSERT_TRUE(resting && waking) << testing::PrintToString(texts());
  EXPECT_LE(since_start(*waking), 7400ms + 3s + 100ms);
  EXPECT_GE(since_start(*waking), 7400ms);
  ASSERT_EQ(wakeups.size(), 1u);
  EXPECT_EQ(wakeups[0], std::make_pair(std::string("10.0.0.5"), std::uint64_t{0xc0ffee12}));
  ASSERT_EQ(attempts.size(), 1u);
  // The wait after the wake-up ended at the first search that saw it ready (every 2 s).
  EXPECT_LE(*attempts[0].started - *waking, 4s);
}

TEST_F(Ps5Worker, AWakeUpNobodyAnswersGoesOnAfterFortySeconds) {
  answers = [](Instant) { return std::vector<ps5::FoundPs5>{found("10.0.0.5", "Den", false)}; };
  quit_at(60s);
  attempt();
  const auto waking = status_time("Waking Den …");
  const auto connecting = status_time("Connecting to Den …");
  ASSERT_TRUE(waking && connecting) << testing::PrintToString(texts());
  EXPECT_GE(*connecting - *waking, 40s);
  EXPECT_LE(*connecting - *waking, 42s);
  EXPECT_EQ(attempts.size(), 1u);
}

// The line is a phrase the pages translate, with the words of the decoder or the library behind it in its place;
// they are the log's next line too.
TEST_F(Ps5Worker, FailuresShowTheirPhraseLogTheirCauseAndWait) {
  struct Case {
    const char* name;
    std::function<void(World&)> script;
    std::string text;
    std::optional<std::string> logged;
    std::chrono::seconds wait;
  };
  const Case cases[] = {
      {"no console", [](World& w) { w.state->forget_console(); }, "PS5: link your PS5 in Source first.", {}, 2s},
      {"damaged keys", [](World& w) { w.link("10.0.0.5", "Den", "AAEC"); },
       "PS5: its saved keys are damaged; link it again.", {}, 2s},
      {"decoder", [](World& w) { w.decoder_error = "video decoder: none"; }, "PS5: video decoder: none",
       "[ps5] video decoder: none", 3s},
      {"bad address", [](World& w) { w.session_error = "bad address"; }, "PS5: bad address", "[ps5] bad address", 3s},
      {"library text", [](World& w) { w.session_error = "Host is down"; }, "PS5: Host is down", "[ps5] Host is down",
       3s},
      // A cause with a placeholder's look is put in as it came.
      {"braces", [](World& w) { w.session_error = "no {name} here"; }, "PS5: no {name} here", "[ps5] no {name} here",
       3s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    statuses.clear();
    link("10.0.0.5", "Den");
    decoder_error.reset();
    session_error.reset();
    c.script(*this);
    const std::size_t logged_before = seen->log_lines().size();
    attempt();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back().second, c.text);
    EXPECT_EQ(clock.now() - statuses.back().first, c.wait);
    EXPECT_TRUE(attempts.empty());
    const auto log = seen->log_lines();
    const std::vector<std::string> added(log.begin() + static_cast<std::ptrdiff_t>(logged_before), log.end());
    if (c.logged) EXPECT_EQ(added, std::vector<std::string>{*c.logged});
    else EXPECT_EQ(added, std::vector<std::string>{});
  }
}

TEST_F(Ps5Worker, QuitEndsTheAttemptWithItsText) {
  struct Case {
    std::string reason;
    bool error;
    std::string text;
  };
  // The library's reason is in the line and in the log; a quit with reason 1 (no error) shows it alone.
  const Case cases[] = {{"Stopped", false, "PS5: Stopped"},
                        {"Remote has disconnected from Stream Connection", true,
                         "PS5: the stream ended (Remote has disconnected from Stream Connection)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    statuses.clear();
    attempts.clear();
    state->set_pin_wanted(true);
    capture->stream_stats_text.set("30/30/30 fps");
    quit_at(1s, c.reason, c.error);
    attempt();
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(statuses.back().second, c.text);
    const auto log = seen->log_lines();
    EXPECT_NE(std::find(log.begin(), log.end(), "[ps5] the stream ended: " + c.reason), log.end());
    EXPECT_EQ(state->pin_wanted(), std::nullopt);
    EXPECT_FALSE(state->wake_allowed().load());
    EXPECT_EQ(capture->stream_stats_text.get(), "");
    // The text stays 3 s before the stream is stopped and the attempt ends.
    EXPECT_GE(*attempts[0].stopped - statuses.back().first, 3s);
    state->wake_allowed() = true;
  }
}

TEST_F(Ps5Worker, PasscodePromptGivesWayToPlayingOnceOtherEventsCame) {
  at.emplace(500ms, [this] { session->handler->event(ps::lib::LoginPinRequest{false}); });
  video_at(600ms);
  at.emplace(3200ms, [this] { session->handler->event(ps::lib::Connected{}); });
  quit_at(6s);
  attempt();
  const auto prompt = status_time("Den: enter your PlayStation login passcode in Source");
  const auto playing = status_time("Playing on Den (0 controller(s))");
  ASSERT_TRUE(prompt && playing) << testing::PrintToString(texts());
  EXPECT_GT(*playing, *prompt);
  EXPECT_GE(since_start(*playing), 3200ms);
  EXPECT_LE(since_start(*playing), 3200ms + 1100ms);  // at the next update, once a second
}

TEST_F(Ps5Worker, PinTypedBeforeTheStreamReachesItOnceItRuns) {
  state->set_login_pin(" 1234 ");
  quit_at(1s);
  attempt();
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0].pins, std::vector<std::string>{"1234"});
  EXPECT_EQ(state->take_login_pin(), std::nullopt);
}

TEST_F(Ps5Worker, ForgettingTheConsoleEndsTheStreamWithin50msAndTheNextAttemptAsksToLink) {
  std::optional<Instant> forgot;
  at.emplace(1234ms, [&] {
    state->forget_console();
    forgot = clock.now();
  });
  attempt();
  ASSERT_EQ(attempts.size(), 1u);
  ASSERT_TRUE(forgot && attempts[0].stopped);
  EXPECT_LE(*attempts[0].stopped - *forgot, 50ms);
  attempt();
  EXPECT_EQ(statuses.back().second, "PS5: link your PS5 in Source first.");
  EXPECT_EQ(attempts.size(), 1u);
}

TEST_F(Ps5Worker, StreamSettingsThatMatterEndTheStreamOthersDoNot) {
  capture->stream_opts.update([](capture::StreamOpts& o) { o.bitrate_kbps = 10000; });
  std::optional<Instant> changed;
  at.emplace(1s, [&] { capture->stream_opts.update([](capture::StreamOpts& o) { o.stats = !o.stats; }); });
  at.emplace(2s, [&] { capture->stream_opts.update([](capture::StreamOpts& o) { o.read_fps = 5; }); });
  at.emplace(3s, [&] {
    capture->stream_opts.update([](capture::StreamOpts& o) { o.bitrate_kbps = 25000; });
    changed = clock.now();
  });
  attempt();
  ASSERT_EQ(attempts.size(), 1u);
  ASSERT_TRUE(changed && attempts[0].stopped);
  EXPECT_GE(*attempts[0].stopped, *changed);  // not ended by the statistics or the read rate
  EXPECT_LE(*attempts[0].stopped - *changed, 50ms);
  EXPECT_EQ(attempts[0].profile.bitrate, 10000u);
  quit_at(1s);
  attempt();
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[1].profile.bitrate, 25000u);
}

TEST_F(Ps5Worker, StopFlagCutsTheRestingWaitShort) {
  state->wake_allowed() = false;
  answers = [](Instant) { return std::vector<ps5::FoundPs5>{found("10.0.0.5", "Den", false)}; };
  at.emplace(4s, [this] { *stop = true; });
  attempt();
  EXPECT_LE(since_start(clock.now()), 4s + 20ms);
  EXPECT_TRUE(attempts.empty());
  EXPECT_TRUE(wakeups.empty());
}

// The supervisor's ports: a worker that ended by itself leaves waking as it was (a console that went to rest at the
// end of a stream is not woken again); one stopped while it ran, and leaving the PS5 source, allow it again.
TEST_F(Ps5Worker, SupervisorPortsAllowWakingAfterAReplacementOnly) {
  capture::SupervisorPorts sp;
  auto ports_for_thread = ports();
  ports_for_thread.status = [](capture::CaptureState& c, std::string text) { capture::set_status(c, std::move(text)); };
  ports_for_thread.search = [](ps5::Ps5State&) { return std::vector<ps5::FoundPs5>{}; };
  ps5::bind_supervisor(sp, state, ports_for_thread);
  const auto wait_finished = [](capture::Worker& w) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!w.finished() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    return w.finished();
  };

  state->forget_console();  // each attempt ends by itself at once (the 2 s pass on the test clock)
  state->wake_allowed() = false;
  auto w = sp.start_ps5(capture);
  ASSERT_TRUE(w && wait_finished(*w));
  w->stop();
  w = sp.start_ps5(capture);
  EXPECT_FALSE(state->wake_allowed().load());
  ASSERT_TRUE(wait_finished(*w));

  // A worker stopped while it waits for a resting console that may not be woken.
  link("10.0.0.5", "Den");
  ports_for_thread.clock = base::Clock{};  // real waits, cut short by the stop
  ports_for_thread.search = [](ps5::Ps5State&) {
    return std::vector<ps5::FoundPs5>{ps5::found_ps5("10.0.0.5", "Den", ps5::FoundState::Standby)};
  };
  ps5::bind_supervisor(sp, state, ports_for_thread);
  w = sp.start_ps5(capture);
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (capture->status.get().find("is resting") == std::string::npos && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(w->finished());
  w->stop();  // cut short, well before the 3 s poll
  EXPECT_FALSE(state->wake_allowed().load());
  w = sp.start_ps5(capture);
  EXPECT_TRUE(state->wake_allowed().load());
  w->stop();

  state->wake_allowed() = false;
  sp.interrupt_ps5();
  EXPECT_TRUE(state->wake_allowed().load());
}

}  // namespace
