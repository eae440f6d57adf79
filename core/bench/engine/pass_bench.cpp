// One reading pass with no areas and no page script (settings copy, memory check, set-up steps) beside a bare copy
// of the same settings, in one run. Goal: under 0.2 ms a pass.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "config/defaults.h"
#include "engine/pass.h"
#include "shared/engine_shared.h"
#include "shared/event_sink.h"

namespace {

// Times run_pass on an engine built by hand in a temporary folder, beside a clone of a default
// configuration read through Guarded. The benchmark keeps the receiving ends of both engine
// channels itself and starts no worker, so cover jobs wait until the loop takes them out.
struct NullSink final : capture::EventSink {
  void emit(std::string, json::Value) override {}
};

void BM_ReadingPass(benchmark::State& st) {
  // Google Benchmark may call this function several times to settle the iteration count, so each
  // call builds its folder and engine anew; the process id keeps parallel runs apart.
  const auto dir = std::filesystem::temp_directory_path() / ("qv-pass-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "db");
  engine::EngineSetup setup;
  setup.paths = {dir, dir / "db", dir / "settings.json"};
  setup.settings = std::make_shared<engine::SharedSettings>(config::default_config());
  setup.shared = std::make_shared<capture::EngineShared>();
  setup.memory = std::make_shared<memory::MemoryContext>(dir / "db", "ar");
  setup.sink = std::make_shared<NullSink>();
  setup.context = std::make_shared<engine::EngineContext>();
  // trx is never read, but holding it keeps the receiving end alive for all passes.
  auto [tx, trx] = engine::make_channel<engine::TranslateJob>();
  auto [cx, crx] = engine::make_channel<engine::CoverJob>();
  engine::Engine e{{}, std::move(tx), std::move(cx), std::nullopt, std::move(setup),
                   std::make_shared<engine::LatestJobs>(), 0};
  // setup has been moved into e, so the context is reached through e.setup.
  e.pass = engine::load_text_sizes(dir, *e.setup.context);
  auto frame = std::make_shared<capture::CapturedFrame>();
  frame->w = 1920;
  frame->h = 1080;
  const engine::PassInput input = engine::FrameInput{frame, nullptr};
  // Run before the loop to keep its one-off work out of the timing.
  engine::run_pass(e, input);  // the first pass takes the language
  for (auto _ : st) {
    benchmark::DoNotOptimize(engine::run_pass(e, input));
    std::optional<engine::CoverJob> drained;
    // Emptied after each pass so that jobs don't pile up; this draining is part of the measured
    // time.
    while (crx.try_recv(drained) == engine::RecvStatus::Message) {
    }
  }
  // With the error_code overload a failed removal doesn't throw.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_ReadingPass)->Unit(benchmark::kMicrosecond);

void BM_BareSettingsCopy(benchmark::State& st) {
  const capture::Guarded<config::Config> settings(config::default_config());
  for (auto _ : st) {
    // The clone is made inside the callback, so the figure includes the access through Guarded.
    config::Config copy = settings.with([](const config::Config& c) { return config::clone_config_in_core(c); });
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_BareSettingsCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
