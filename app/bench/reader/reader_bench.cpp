// The reader on the real clock over a fake engine whose pass only notes when it started.
//
// BM_StoreToPassStart: a picture is stored at a random moment while the reader waits; the time until the pass on it
// starts, with p50/p95 over the run. BM_PollStep: one bare 2 ms sleep, the step that bounds that wait.
// BM_IdleReader: the reader with one unchanging picture (a paused video) for a second; its thread's CPU time as a
// share of one core, beside BM_IdleSleeper: a thread that only sleeps the engine's 16 ms rest in a loop.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "capture/state.h"
#include "reader/reader.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

struct NullSink final : capture::EventSink {
  void emit(std::string, json::Value) override {}
};

struct RunningReader {
  capture::CaptureState capture{capture::new_shared_state()};
  app::ReaderFlags flags;
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> seen_seq{0};
  std::atomic<std::int64_t> seen_at_ns{0};
  std::atomic<clockid_t> cpu_clock{0};
  nanoseconds rest;
  std::thread thread;

  explicit RunningReader(nanoseconds r) : rest(r) {
    thread = std::thread([this] {
      clockid_t id;
      pthread_getcpuclockid(pthread_self(), &id);
      cpu_clock = id;
      app::ReaderPorts p;
      p.new_english_engine = [] { return ocr::OcrResult<ocr::OcrEngines>(ocr::OcrEngines{}); };
      p.start_engine = [this](const engine::EngineSetup&) -> app::PassFn {
        return [this](const engine::PassInput& in) {
          if (const auto* f = std::get_if<engine::FrameInput>(&in)) {
            seen_at_ns = Clock::now().time_since_epoch().count();
            seen_seq = f->frame->seq;
          }
          return rest;
        };
      };
      p.clock.keep_going = [this] { return !stop.load(); };
      app::run_reader(std::make_shared<NullSink>(), engine::EngineSetup{}, capture, flags, p);
    });
  }
  ~RunningReader() {
    stop = true;
    thread.join();
  }
  std::uint64_t store() {
    capture::store_frame(capture, 2, 2, std::vector<std::uint8_t>(16, 1));
    return capture::latest_frame(capture)->seq;
  }
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void BM_StoreToPassStart(benchmark::State& state) {
  RunningReader r(nanoseconds(0));
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> gap_us(3000, 9000);
  std::vector<double> ms;
  for (auto _ : state) {
    // Let the reader settle into its wait for a new picture, at a random phase of its poll step.
    std::this_thread::sleep_for(std::chrono::microseconds(gap_us(rng)));
    const auto t0 = Clock::now();
    const std::uint64_t seq = r.store();
    while (r.seen_seq.load() != seq) std::this_thread::yield();
    const double d = static_cast<double>(r.seen_at_ns.load() - t0.time_since_epoch().count()) / 1e6;
    ms.push_back(d);
    state.SetIterationTime(d / 1000.0);
  }
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p95_ms"] = percentile(ms, 0.95);
}
BENCHMARK(BM_StoreToPassStart)->UseManualTime()->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_PollStep(benchmark::State& state) {
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(app::kPollStep);
    const double d = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    ms.push_back(d);
    state.SetIterationTime(d / 1000.0);
  }
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p95_ms"] = percentile(ms, 0.95);
}
BENCHMARK(BM_PollStep)->UseManualTime()->Iterations(400)->Unit(benchmark::kMillisecond);

double thread_cpu_s(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void BM_IdleReader(benchmark::State& state) {
  RunningReader r(std::chrono::milliseconds(16));
  r.store();
  while (r.cpu_clock.load() == 0) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  double share = 0;
  for (auto _ : state) {
    const double c0 = thread_cpu_s(r.cpu_clock);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    share = (thread_cpu_s(r.cpu_clock) - c0) / std::chrono::duration<double>(Clock::now() - t0).count();
  }
  state.counters["core_percent"] = share * 100.0;
}
BENCHMARK(BM_IdleReader)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_IdleSleeper(benchmark::State& state) {
  std::atomic<bool> stop{false};
  std::atomic<clockid_t> id{0};
  std::thread t([&] {
    clockid_t c;
    pthread_getcpuclockid(pthread_self(), &c);
    id = c;
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(16));
  });
  while (id.load() == 0) std::this_thread::yield();
  double share = 0;
  for (auto _ : state) {
    const double c0 = thread_cpu_s(id);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    share = (thread_cpu_s(id) - c0) / std::chrono::duration<double>(Clock::now() - t0).count();
  }
  stop = true;
  t.join();
  state.counters["core_percent"] = share * 100.0;
}
BENCHMARK(BM_IdleSleeper)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
