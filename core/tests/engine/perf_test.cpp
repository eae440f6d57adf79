/*
 * Checks the rolling timing statistics kept in an engine context. Samples are recorded on a clock
 * the test moves by hand, then read back through the whole report or through the window filter
 * alone. A row covers the last 60 s, and one without samples there reports null.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "engine/context.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;

json::Value summary(double avg, double max, std::uint64_t n) {
  json::Value v = json::Value::object();
  v["avg"] = avg;
  v["max"] = max;
  v["n"] = json::Value::u64(n);
  return v;
}

TEST(PerfCounters, Report) {
  test_support::TestClock clock;
  engine::EngineContext context(clock.clock());
  EXPECT_TRUE(perf::report(context.perf).is_null());

  for (double v : {10.4, 10.5, 10.6}) perf::record(context.perf, perf::kRead, v);
  perf::record(context.perf, perf::kTranslate, 1);
  perf::record(context.perf, perf::kTranslate, 2);
  perf::record(context.perf, 3, 99);  // no such row
  json::Value r = perf::report(context.perf);
  EXPECT_EQ(r["minutes"], json::Value::u64(0));
  // The mean 10.5 and the maximum 10.6 both round to 11.
  EXPECT_EQ(r["read"], summary(11, 11, 3));
  EXPECT_EQ(r["translate"], summary(2, 2, 2));  // 1.5 rounds up
  EXPECT_TRUE(r["ready"].is_null());

  // Negative values: "max" stays at 0, halves round away from zero.
  clock.advance(1s);
  perf::record(context.perf, perf::kReady, -2.5);
  EXPECT_EQ(perf::report(context.perf)["ready"], summary(-3, 0, 1));

  // 61 s after the first samples their rows are gone; the "ready" sample, exactly 60 s old, still counts.
  clock.advance(60s);
  perf::record(context.perf, perf::kTranslate, 7);
  r = perf::report(context.perf);
  EXPECT_TRUE(r["read"].is_null());
  EXPECT_EQ(r["ready"], summary(-3, 0, 1));
  EXPECT_EQ(r["translate"], summary(7, 7, 1));
  EXPECT_EQ(r["minutes"], json::Value::u64(1));

  // The clock stands at 61 s, so this puts it at 59 min 59 s: minutes are cut to whole ones, not
  // rounded up to 60.
  clock.set_steady(clock.steady() + 59min + 59s - 61s);
  EXPECT_EQ(perf::report(context.perf)["minutes"], json::Value::u64(59));
}

TEST(PerfCounters, CapAndWindowEdge) {
  test_support::TestClock clock;
  engine::EngineContext context(clock.clock());
  for (int i = 0; i < 6000; ++i) {
    perf::record(context.perf, perf::kRead, 1);
    clock.advance(100us);
  }
  // All 6000 samples fall within 0.6 s, so the cap of 5000 limits the count, not the window.
  EXPECT_EQ(perf::report(context.perf)["read"]["n"], json::Value::u64(5000));

  const engine::Instant now = clock.steady();
  // One nanosecond past 60 s is dropped, exactly 60 s stays, and a sample dated after now is kept.
  const std::deque<perf::Sample> row = {{now - 60s - 1ns, 1}, {now - 60s, 2}, {now, 3}, {now + 5s, 4}};
  EXPECT_EQ(perf::collect_rows(row, now), (std::vector<double>{2, 3, 4}));
}

}  // namespace
