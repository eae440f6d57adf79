// The cover channel beside a bare mutex and condition-variable queue (a message sent and received, on one thread and
// between two threads), and one cover-worker cycle with 20 areas and 200 jobs beside the worker's 40 ms tick (goal:
// under 1 % of the tick).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/channel.h"
#include "engine/cover_worker.h"
#include "shared/engine_shared.h"
#include "shared/event_sink.h"

namespace {

// The peer: a deque behind a mutex and a condition variable, nothing else.
template <class T>
struct BareQueue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<T> q;
  void send(T v) {
    {
      std::lock_guard lock(m);
      q.push_back(std::move(v));
    }
    cv.notify_one();
  }
  T recv() {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return !q.empty(); });
    T v = std::move(q.front());
    q.pop_front();
    return v;
  }
};

void BM_ChannelSendRecv(benchmark::State& state) {
  auto [tx, rx] = engine::make_channel<std::uint64_t>();
  std::uint64_t i = 0;
  for (auto _ : state) {
    tx.send(i++);
    benchmark::DoNotOptimize(rx.recv());
  }
}
BENCHMARK(BM_ChannelSendRecv);

void BM_BareQueueSendRecv(benchmark::State& state) {
  BareQueue<std::uint64_t> q;
  std::uint64_t i = 0;
  for (auto _ : state) {
    q.send(i++);
    benchmark::DoNotOptimize(q.recv());
  }
}
BENCHMARK(BM_BareQueueSendRecv);

constexpr std::uint64_t kBatch = 10000;

void BM_ChannelAcrossThreads(benchmark::State& state) {
  for (auto _ : state) {
    auto [tx, rx] = engine::make_channel<std::uint64_t>();
    std::thread producer([tx = std::move(tx)]() mutable {
      for (std::uint64_t i = 0; i < kBatch; ++i) tx.send(i);
    });
    std::uint64_t n = 0;
    while (rx.recv()) ++n;
    producer.join();
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBatch));
}
BENCHMARK(BM_ChannelAcrossThreads)->UseRealTime();

void BM_BareQueueAcrossThreads(benchmark::State& state) {
  for (auto _ : state) {
    BareQueue<std::optional<std::uint64_t>> q;
    std::thread producer([&] {
      for (std::uint64_t i = 0; i < kBatch; ++i) q.send(i);
      q.send(std::nullopt);
    });
    std::uint64_t n = 0;
    while (q.recv()) ++n;
    producer.join();
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBatch));
}
BENCHMARK(BM_BareQueueAcrossThreads)->UseRealTime();

struct NullSink final : capture::EventSink {
  void emit(std::string, json::Value payload) override { benchmark::DoNotOptimize(payload); }
};

// 20 areas on display, each with a gone time; 200 new two-line riding and plain lines (10 per area), boxed, so the
// cycle shows the newest line of every area: 20 shows with slots, tidying, live lines and the shared values.
void BM_CoverCycle20Areas200Jobs(benchmark::State& state) {
  NullSink sink;
  capture::EngineShared shared;
  engine::Clocks clocks;
  const engine::Instant t0 = std::chrono::steady_clock::now();
  engine::CoverTables start;
  for (int a = 0; a < 20; ++a) {
    const std::string area = "area" + std::to_string(a);
    start.showing[area] = {1, t0 - std::chrono::seconds(5), t0 - std::chrono::seconds(5)};
    start.gone[{area, 1}] = t0 - std::chrono::seconds(3);
  }
  // Each job is made in its place from its line: moving a whole job, GCC takes the variant's other alternatives for
  // unset.
  std::vector<engine::CoverJob> jobs;
  jobs.reserve(200);
  for (std::uint64_t n = 0; n < 200; ++n) {
    engine::LineEvent e;
    e.area = "area" + std::to_string(n % 20);
    e.en = "Get in the car, we are late for the meeting " + std::to_string(n);
    e.en_segments = {{"Get in the car,", std::nullopt},
                     {"\n", std::nullopt},
                     {"we are late " + std::to_string(n), std::nullopt}};
    e.segments = {{"اركب السيارة،", std::nullopt}, {"\n", std::nullopt}, {"تأخرنا " + std::to_string(n), "#ffd25a"}};
    e.text_box = engine::BoxFraction{0.2, 0.8, 0.6, 0.1};
    e.line_h = 0.04;
    jobs.emplace_back(engine::CoverJob::Line{std::move(e), t0, n + 2, true, n % 2 == 0});
  }
  for (auto _ : state) {
    state.PauseTiming();
    engine::CoverTables tables = start;
    std::vector<engine::CoverJob> batch = jobs;
    state.ResumeTiming();
    engine::carry_out(tables, engine::cover_cycle(tables, std::move(batch), t0), sink, shared, clocks);
    benchmark::DoNotOptimize(tables);
  }
  state.counters["cycle_share_of_40ms_tick_pct"] =
      benchmark::Counter(0.040 / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CoverCycle20Areas200Jobs)->Unit(benchmark::kMicrosecond);

// The peer of the cycle: the worker's tick, 40 ms.
void BM_Tick40ms(benchmark::State& state) {
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(40));
}
BENCHMARK(BM_Tick40ms)->Unit(benchmark::kMicrosecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
