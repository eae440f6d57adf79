// How late the buffered playback pacer wakes: 10,000 arms 500 us ahead, each wake's lateness against its deadline
// (p50 and p99 as counters), beside clock_nanosleep to the same kind of absolute deadline on the monotonic clock.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "qmlmainwindow/pacer.h"
#include "rovend/time.h"

namespace {

constexpr int kArms = 10000;
constexpr std::int64_t kAheadUs = 500;

std::int64_t now_us() { return static_cast<std::int64_t>(rovend_time_now_monotonic_us()); }

void report(benchmark::State& state, std::vector<std::int64_t>& late) {
  std::sort(late.begin(), late.end());
  state.counters["p50_late_us"] = static_cast<double>(late[late.size() / 2]);
  state.counters["p99_late_us"] = static_cast<double>(late[late.size() * 99 / 100]);
}

void BM_PacerWake(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable woke;
  long long fired = 0;
  BufferedPlaybackPacerThread pacer(&now_us, [&](long long t) {
    std::lock_guard lock(mutex);
    fired = t;
    woke.notify_one();
  });
  pacer.start();
  std::vector<std::int64_t> late;
  late.reserve(kArms);
  for (auto _ : state) {
    late.clear();
    for (int i = 0; i < kArms; ++i) {
      const std::int64_t deadline = now_us() + kAheadUs;
      std::unique_lock lock(mutex);
      fired = 0;
      pacer.armWake(deadline);
      woke.wait(lock, [&] { return fired != 0; });
      late.push_back(fired - deadline);
    }
  }
  pacer.requestStop();
  pacer.wait();
  report(state, late);
}
BENCHMARK(BM_PacerWake)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClockNanosleep(benchmark::State& state) {
  std::vector<std::int64_t> late;
  late.reserve(kArms);
  for (auto _ : state) {
    late.clear();
    for (int i = 0; i < kArms; ++i) {
      const std::int64_t deadline = now_us() + kAheadUs;
      timespec ts{};
      ts.tv_sec = deadline / 1000000;
      ts.tv_nsec = (deadline % 1000000) * 1000;
      // rovend_time_now_monotonic_us reads CLOCK_MONOTONIC, so the deadline is absolute on the same clock.
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
      late.push_back(now_us() - deadline);
    }
  }
  report(state, late);
}
BENCHMARK(BM_ClockNanosleep)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
