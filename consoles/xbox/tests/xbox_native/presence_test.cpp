// The presence thread on scripted answers: what it prints, the waits between its requests, the signals it leaves
// for the source thread, the pause in requests while a controller is in use outside Home, and its end on a drop.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_sink.h"
#include "support/test_clock.h"
#include "xbox_fixture.h"
#include "xbox/xbox_native/presence.h"

namespace {

using namespace std::chrono_literals;
using Answer = xbox::Result<std::optional<std::string>>;

// A test clock whose waits pass at once (each also yields a moment of real time to the test).
base::Clock instant_clock() {
  auto time = std::make_shared<test_support::TestClock>();
  time->on_sleep([] { std::this_thread::sleep_for(200us); });
  return test_support::TestClock::shared(time);
}

// The requests as the test answers them, one at a time; each request's instant is kept.
struct ScriptedAsks {
  struct Reply {
    Answer answer;
    bool switch_to_presence = false;
  };
  std::mutex m;
  std::condition_variable cv;
  std::deque<Reply> replies;
  std::vector<xbox::Instant> asked;
  std::vector<std::string> printed;
  base::Clock clock;
  bool immediate = false;  // answer every request with a failure at once

  Answer ask(bool& presence_mode) {
    std::unique_lock g(m);
    asked.push_back(clock.now());
    cv.notify_all();
    if (immediate) return xbox::XboxError::msg("network: down");
    cv.wait(g, [&] { return !replies.empty(); });
    Reply r = std::move(replies.front());
    replies.pop_front();
    if (r.switch_to_presence) presence_mode = true;
    return std::move(r.answer);
  }
  void answer(Answer a, bool presence = false) {
    std::lock_guard g(m);
    replies.push_back({std::move(a), presence});
    cv.notify_all();
  }
  // Waits until the thread made `n` requests in all.
  bool requests(std::size_t n) {
    std::unique_lock g(m);
    return cv.wait_for(g, 20s, [&] { return asked.size() >= n; });
  }
  std::size_t count() {
    std::lock_guard g(m);
    return asked.size();
  }
  // Seconds between request i and i + 1.
  long gap(std::size_t i) {
    std::lock_guard g(m);
    return std::chrono::duration_cast<std::chrono::seconds>(asked.at(i + 1) - asked.at(i)).count();
  }
  std::vector<std::string> lines() {
    std::lock_guard g(m);
    return printed;
  }
  xbox_native::PresencePorts ports() {
    return {.ask = [this](bool& pm, std::stop_token) { return ask(pm); },
            .clock = clock,
            .print = [this](std::string_view l) {
              std::lock_guard g(m);
              printed.emplace_back(l);
            }};
  }
};

Answer title(const std::string& t) { return std::optional<std::string>(t); }
Answer no_title() { return std::optional<std::string>(); }
Answer failure() { return xbox::XboxError::msg("network: down"); }
const std::string kHome = "Xbox.Dashboard_8wekyb3d8bbwe!Xbox.Dashboard.Application";

struct PresenceRun {
  ScriptedAsks asks;
  std::optional<xbox_native::PresenceHandle> handle;
  explicit PresenceRun(base::Clock clock = instant_clock()) {
    asks.clock = std::move(clock);
    auto h = xbox_native::spawn_presence(nullptr, "F1", asks.ports());
    EXPECT_TRUE(h);
    handle.emplace(std::move(*h));
  }
  ~PresenceRun() {
    auto cells = handle->cells();
    handle.reset();
    asks.answer(failure());  // a request in progress returns, and its result is dropped
    EXPECT_TRUE(test_support::eventually([&] { return cells->ended.load(); }));
  }
  // Answers the current request and waits for the next one.
  void step(Answer a, bool presence = false) {
    const std::size_t n = asks.count();
    asks.answer(std::move(a), presence);
    ASSERT_TRUE(asks.requests(n + 1));
  }
};

TEST(Presence, PrintsEachChangeOfTheTitleInFront) {
  PresenceRun run;
  ASSERT_TRUE(run.asks.requests(1)) << "the first request goes out at once";
  run.step(no_title());  // nothing printed: the last printed title starts as none
  run.step(title("Forza (title 2)"));
  run.step(title("Forza (title 2)"));
  run.step(failure());  // failures print nothing and keep the last title
  run.step(title("Forza (title 2)"));
  run.step(no_title());
  run.step(title("Halo (title 3)"), true);  // the routine switched to the presence service
  run.step(no_title());
  EXPECT_EQ(run.asks.lines(), (std::vector<std::string>{"[xbox] in front: Forza (title 2)\n", "[xbox] in front: ?\n",
                                                      "[xbox] in front: presence: Halo (title 3)\n",
                                                      "[xbox] in front: presence: ?\n"}));
}

TEST(Presence, WaitsGrowWithMissesAndPresenceModeAddsASecond) {
  PresenceRun run;
  ASSERT_TRUE(run.asks.requests(1));
  run.step(title("Forza (title 2)"));  // 0 misses
  for (int i = 0; i < 6; ++i) run.step(failure());  // misses 1 … 6
  run.step(no_title(), true);  // 7 misses, presence mode from now on
  run.step(title("Forza (title 2)"));  // 0 misses in presence mode
  run.step(no_title());  // 1 miss in presence mode
  const std::vector<long> expected = {3, 3, 10, 10, 10, 30, 30, 30, 4, 4};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(run.asks.gap(i), expected[i]) << "after request " << i;
}

TEST(Presence, HomeSignalsAtOnceAndAGameResumesAfterThreeSeconds) {
  PresenceRun run;
  auto cells = run.handle->cells();
  ASSERT_TRUE(run.asks.requests(1));
  run.step(title("Forza (title 2)"));
  EXPECT_EQ(cells->focus_signal.load(), 0);
  run.step(title(kHome));
  EXPECT_EQ(run.handle->take_signal(), 1) << "a system app on the first observation";
  run.step(title("Forza (title 2)"));
  EXPECT_EQ(cells->focus_signal.load(), 0) << "the game was only just seen";
  run.step(title("Forza (title 2)"));
  EXPECT_EQ(run.handle->take_signal(), 2) << "seen 3 s after it was first seen";

  run.step(title(kHome));
  EXPECT_EQ(run.handle->take_signal(), 1);
  // no information while Home is shown: 2 after 60 s (waits 3, 10, 10, 10, then 30 s each)
  xbox::Instant first_miss{};
  {
    std::lock_guard g(run.asks.m);
    first_miss = run.asks.asked.back();
  }
  while (cells->focus_signal.load() == 0) {
    run.step(failure());
    std::lock_guard g(run.asks.m);
    ASSERT_LT(run.asks.asked.back() - first_miss, 200s);
  }
  std::lock_guard g(run.asks.m);
  const auto at = run.asks.asked[run.asks.asked.size() - 2];  // the request whose failure signalled
  EXPECT_GE(at - first_miss, 60s);
  EXPECT_LT(at - first_miss, 90s);
  EXPECT_EQ(cells->focus_signal.load(), 2);
}

TEST(Presence, NoRequestWhileAControllerIsUsedOutsideHome) {
  PresenceRun run;
  ASSERT_TRUE(run.asks.requests(1));
  run.handle->set_controllers_in_use(true);
  const base::Clock clock = run.asks.clock;
  const xbox::Instant from = clock.now();
  run.asks.answer(title("Forza (title 2)"));
  ASSERT_TRUE(test_support::eventually([&] { return clock.now() - from > 120s; }));
  EXPECT_EQ(run.asks.count(), 1u) << "two minutes of waits and no request";
  run.handle->set_controllers_in_use(false);
  ASSERT_TRUE(run.asks.requests(2));
  // with Home shown the requests go on even with a controller open
  run.step(title(kHome));
  run.handle->set_controllers_in_use(true);
  run.step(title(kHome));
  run.step(title(kHome));
}

// On a clock whose waits pass one at a time: the drop during a 30 s wait ends the thread at its next 200 ms check.
TEST(Presence, ADropDuringALongWaitEndsTheThreadAtItsNextCheck) {
  auto clock = std::make_shared<xbox_test::GateClock>();
  ScriptedAsks asks;
  asks.clock = clock->clock();
  asks.immediate = true;
  auto h = xbox_native::spawn_presence(nullptr, "F1", asks.ports());
  ASSERT_TRUE(h);
  auto cells = h->cells();
  std::optional<xbox_native::PresenceHandle> handle(std::move(*h));
  // five failures in a row: the wait after the fifth is 30 s
  std::size_t passes = 0;
  while (asks.count() < 5) {
    ASSERT_TRUE(clock->pass());
    ++passes;
  }
  for (int i = 0; i < 20; ++i, ++passes) ASSERT_TRUE(clock->pass());  // 4 s into the 30 s wait
  ASSERT_TRUE(test_support::eventually([&] { return clock->waits().size() == passes + 1; })) << "in its next check";
  handle.reset();
  EXPECT_FALSE(cells->ended.load());
  ASSERT_TRUE(clock->pass());  // the 200 ms sleep in progress
  ASSERT_TRUE(test_support::eventually([&] { return cells->ended.load(); }));
  EXPECT_EQ(clock->waits().size(), passes + 1) << "no further wait after the drop";
  EXPECT_EQ(asks.count(), 5u);
  for (auto w : clock->waits()) EXPECT_EQ(w, 200ms);
}

// The default requests against the scripted services: the console's focus service takes 15 s to answer, and the
// drop of the handle cuts that request at once instead of leaving the thread waiting for it.
TEST(Presence, ADropCutsTheRequestInFlight) {
  xbox_test::Env env("presence_cut");
  env.write(std::string(R"({"refresh":")") + test_support::kRefreshMarker + R"("})");
  env.fake.script_chain();
  env.fake.script("GET /control/consoles/F1", {{.body = R"({"focusAppAumid":"Forza"})", .stall = 15s}});
  auto st = env.make();
  auto api = st->api();
  ASSERT_NE(api, nullptr);
  auto h = xbox_native::spawn_presence(api, "F1", {.clock = instant_clock(), .print = [](std::string_view) {}});
  ASSERT_TRUE(h);
  auto cells = h->cells();
  std::optional<xbox_native::PresenceHandle> handle(std::move(*h));
  ASSERT_TRUE(test_support::eventually([&] { return env.fake.count("GET /control/consoles/F1") == 1; }));
  const auto dropped = std::chrono::steady_clock::now();
  handle.reset();
  ASSERT_TRUE(test_support::eventually([&] { return cells->ended.load(); }, 14s));
  EXPECT_LT(std::chrono::steady_clock::now() - dropped, 5s) << "the request was waited for";
  EXPECT_EQ(env.fake.count("GET /presence/users/me"), 0u) << "nothing asked after the drop";
}

TEST(Presence, AThreadTheSystemRefusesIsAnError) {
  auto r = xbox_native::spawn_presence(nullptr, "F1", {.ask = [](bool&, std::stop_token) { return no_title(); },
                                                       .spawn = [](std::function<void()>) { return false; }});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "failed to spawn thread");
}

}  // namespace
