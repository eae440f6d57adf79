// A line's way through the running engine: from the job sent on the translation channel to its "translation" event
// from the cover worker, with a scripted translator answering at once and after 50 ms, beside the floor of that way
// (the translator's latency plus one 40 ms cover tick, slept). Each run reports its p95 in milliseconds; the goal is a
// p95 within 5 ms of the floor's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/start.h"
#include "memory/memory.h"
#include "shared/engine_shared.h"
#include "shared/event_sink.h"

namespace {

using Clock = std::chrono::steady_clock;

class SleepingTranslator final : public engine::LineTranslator {
 public:
  explicit SleepingTranslator(std::chrono::milliseconds latency) : latency_(latency) {}
  base::Result<std::vector<memory::Segment>> translate_text(const config::Config&, std::string_view text,
                                                            const std::vector<memory::Segment>&,
                                                            const std::vector<std::string>&,
                                                            const engine::StatusCallback&) override {
    if (latency_.count() > 0) std::this_thread::sleep_for(latency_);
    ++lines_;
    return std::vector<memory::Segment>{{"ترجمة " + std::string(text), std::nullopt}};
  }
  std::vector<memory::Segment> translate_segments(const config::Config&, std::vector<memory::Segment> s,
                                                  const std::vector<memory::Segment>&,
                                                  const engine::StatusCallback&) override {
    return s;
  }
  std::uint64_t lines() const override { return lines_; }
  double cost() const override { return 0; }

 private:
  std::chrono::milliseconds latency_;
  std::uint64_t lines_ = 0;
};

// Counts the "translation" events that carry a translation.
struct WaitingSink final : capture::EventSink {
  void emit(std::string name, json::Value payload) override {
    if (name != "translation") return;
    const json::Value* en = payload.find("en");
    if (!en || !en->is_string() || en->str().empty()) return;
    {
      std::lock_guard lock(m);
      ++shown;
    }
    cv.notify_all();
  }
  void wait_for(std::uint64_t n) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return shown >= n; });
  }
  std::mutex m;
  std::condition_variable cv;
  std::uint64_t shown = 0;
};

// Four words of random letters: no two lines of a run look alike to the memory.
std::string random_line(std::uint64_t& seed) {
  std::string line;
  for (int w = 0; w < 4; ++w) {
    if (w) line += ' ';
    for (int c = 0; c < 7; ++c) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      line += static_cast<char>('a' + (seed >> 33) % 26);
    }
  }
  return line;
}

double p95(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(v.size() * 95 / 100))];
}

void BM_JobToTranslationEvent(benchmark::State& state) {
  const auto latency = std::chrono::milliseconds(state.range(0));
  const auto dir = std::filesystem::temp_directory_path() / ("qv-bench-translation-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto sink = std::make_shared<WaitingSink>();
  std::vector<double> ms;
  {
    engine::EngineSetup setup;
    setup.paths = {dir, dir, dir / "settings.json"};
    setup.settings = std::make_shared<engine::SharedSettings>(config::Config{});
    setup.shared = std::make_shared<capture::EngineShared>();
    setup.memory = std::make_shared<memory::MemoryContext>(dir, "ar");
    setup.sink = sink;
    setup.translators = [latency]() -> base::Result<std::unique_ptr<engine::LineTranslator>> {
      return std::unique_ptr<engine::LineTranslator>(std::make_unique<SleepingTranslator>(latency));
    };
    engine::Engine engine = engine::start(std::move(setup));
    std::uint64_t n = 0;
    std::uint64_t seed = 42;
    for (auto _ : state) {
      engine::TranslateJob job;
      // a fresh area and text each time: nothing on display holds the line back, and the memory never answers
      job.area = "area " + std::to_string(n);
      job.text = random_line(seed);
      const auto start = Clock::now();
      job.read_at = start;
      job.number = ++engine.pass->job_counter;
      {
        base::MutexLock lock(engine.latest->m);
        engine.latest->numbers[job.area] = job.number;
      }
      engine.translate.send(std::move(job));
      sink->wait_for(++n);
      const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      ms.push_back(took);
      state.SetIterationTime(took / 1000.0);
    }
  }
  std::filesystem::remove_all(dir);
  state.counters["p95_ms"] = p95(ms);
}
BENCHMARK(BM_JobToTranslationEvent)->Arg(0)->Arg(50)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor: the translator's latency and one cover tick, slept.
void BM_Floor(benchmark::State& state) {
  const auto wait = std::chrono::milliseconds(state.range(0) + 40);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::this_thread::sleep_for(wait);
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ms.push_back(took);
    state.SetIterationTime(took / 1000.0);
  }
  state.counters["p95_ms"] = p95(ms);
}
BENCHMARK(BM_Floor)->Arg(0)->Arg(50)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
