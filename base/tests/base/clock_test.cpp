// The clock's stop-aware wait on the system's clock, and the test clock's waits and sleeps.
#include "base/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "support/test_clock.h"

namespace {

using namespace std::chrono_literals;
using test_support::TestClock;

TEST(Clock, SystemWaitRunsItsLengthAndAStopCutsItShort) {
  const base::Clock clock;
  const auto before = clock.now();
  EXPECT_TRUE(clock.wait(20ms, {}));
  EXPECT_GE(clock.now() - before, 20ms);
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  // The stop comes about 50 ms into a 30 s wait; the 5 s bound below leaves room for a slow
  // machine yet still tells a cut wait from a full one.
  EXPECT_FALSE(clock.wait(30s, stop.get_token()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(clock.wait(30s, stop.get_token()));  // already stopped: no wait
}

TEST(TestClock, WaitsMoveAtOnceUnlessStoppedAndAreKeptOnRequest) {
  TestClock time;
  int hooks = 0;
  time.on_sleep([&] { ++hooks; });
  const base::Clock clock = time.clock();

  EXPECT_TRUE(clock.wait(4s, {}));  // not kept yet
  time.keep_sleeps();
  EXPECT_TRUE(clock.wait(5s, {}));
  clock.sleep(2s);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(clock.wait(3s, stop.get_token()));  // stopped: the clock stays

  // 4 s + 5 s + 2 s make the 11 s on both clocks; the refused 3 s wait adds nothing, runs no hook
  // and is not kept. The 4 s wait is missing from the list because it came before keep_sleeps().
  EXPECT_EQ(time.now(), TestClock::kStart + 11s);
  EXPECT_EQ(time.wall(), TestClock::kWallStart + 11s);
  EXPECT_EQ(time.sleeps(), (std::vector<std::chrono::nanoseconds>{5s, 2s}));
  EXPECT_EQ(hooks, 3);
}

TEST(TestClock, SharedBindingKeepsTheTestClockAlive) {
  base::Clock clock;
  {
    // This pointer is gone before the wait below, so the clock's binding has to own the test clock
    // itself.
    auto time = std::make_shared<TestClock>();
    clock = TestClock::shared(time);
  }
  EXPECT_TRUE(clock.wait(1s, {}));
  EXPECT_EQ(clock.now(), TestClock::kStart + 1s);
}

}  // namespace
