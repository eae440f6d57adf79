// How late the present throttle lets a frame go: 10,000 throttled presents at a 2 ms interval with no stage lead, each
// return's lateness against its wake-up time (p50 and p99 as counters), beside clock_nanosleep to the same absolute
// deadlines (the throttle's deadlines replayed from a new start) on the monotonic clock.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "qmlmainwindow/presentpacing.h"
#include "rovend/time.h"

namespace {

constexpr int kPresents = 10000;
constexpr double kIntervalS = 0.002;

std::int64_t now_us() { return static_cast<std::int64_t>(rovend_time_now_monotonic_us()); }

void sleep_us(std::int64_t us) {
  const timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
}

void report(benchmark::State& state, std::vector<std::int64_t> late) {
  std::sort(late.begin(), late.end());
  state.counters["p50_late_us"] = static_cast<double>(late[late.size() / 2]);
  state.counters["p99_late_us"] = static_cast<double>(late[late.size() * 99 / 100]);
}

// The throttle's wake-up times relative to the first, for the replay.
std::vector<std::int64_t> g_offsets;

void BM_PresentThrottle(benchmark::State& state) {
  submit_swap_estimate_us().store(0);
  std::vector<std::int64_t> late;
  late.reserve(kPresents);
  for (auto _ : state) {
    PresentThrottle throttle(microsecond_clock(&now_us, &sleep_us));
    late.clear();
    g_offsets.clear();
    std::int64_t first = 0;
    for (int i = 0; i < kPresents; ++i) {
      const PresentThrottle::Decision d = throttle.throttle(kIntervalS);
      const std::int64_t back = now_us();
      if (i == 0) first = d.wakeup_us;
      g_offsets.push_back(d.wakeup_us - first);
      late.push_back(back - d.wakeup_us);
    }
  }
  submit_swap_estimate_us().store(1500);
  report(state, late);
}
BENCHMARK(BM_PresentThrottle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClockNanosleepSameDeadlines(benchmark::State& state) {
  std::vector<std::int64_t> late;
  late.reserve(kPresents);
  for (auto _ : state) {
    late.clear();
    const std::int64_t start = now_us() + 2000;
    for (std::int64_t offset : g_offsets) {
      const std::int64_t deadline = start + offset;
      const timespec ts{static_cast<time_t>(deadline / 1000000), static_cast<long>(deadline % 1000000) * 1000};
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
      late.push_back(now_us() - deadline);
    }
  }
  if (!late.empty()) report(state, late);
}
BENCHMARK(BM_ClockNanosleepSameDeadlines)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
