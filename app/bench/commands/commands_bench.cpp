// save_config on a full settings record (argument read, merge, normalise, save, the redacted "config" event written
// out) beside a bare config::save of the same record; the get_config reply of the main window beside the compact writer
// alone. Each call is timed on its own so that the p95 of single calls is printed (the interface thread's budget is 16
// ms).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>

#include "app/app_state.h"
#include "config/load.h"
#include "config/records.h"
#include "json/codec.h"
#include "json/writer.h"
#include "folders/paths.h"
#include "support/full_settings.h"

namespace {

namespace fs = std::filesystem;

// Writes every event out as the webview would receive it, and keeps nothing.
class TextEvents : public capture::ShellPort {
 public:
  bool emit_all(std::string_view, const json::Value& payload) override {
    benchmark::DoNotOptimize(json::to_string(payload));
    return true;
  }
  bool emit_to(std::string_view, std::string_view, const json::Value& payload) override {
    return emit_all("", payload);
  }
  capture::WindowView window(std::string_view) override { return {}; }
};

struct Fixture {
  Fixture() {
    const fs::path dir = fs::temp_directory_path() / ("qv-bench-commands-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ::setenv("APPDATA", dir.c_str(), 1);
    state.config = std::make_shared<capture::SharedSettings>(bench::full_settings());
    state.capture = std::make_shared<capture::CaptureState>(capture::new_shared_state());
    dispatcher =
        std::make_unique<shell::Dispatcher>(app::commands(state, nullptr, std::make_shared<TextEvents>()), runtime);
    json::Value args = json::Value::object();
    args.set("config", json::to_value(state.config->get()));
    save_args = std::move(args);
  }

  // One call; the reply's text.
  std::string call(const char* name, const json::Value& payload) {
    std::string reply;
    shell::InvokeMessage m;
    m.name = name;
    m.payload = payload;
    m.label = "main";
    m.responder = shell::Responder([&](bool, std::string text) { reply = std::move(text); });
    dispatcher->handle(m);
    return reply;
  }

  app::AppState state;
  shell::Runtime runtime{1, 1};
  std::unique_ptr<shell::Dispatcher> dispatcher;
  json::Value save_args;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double p95(const std::vector<double>& v) {
  std::vector<double> s = v;
  std::sort(s.begin(), s.end());
  return s.empty() ? 0.0 : s[std::min(s.size() - 1, static_cast<std::size_t>(0.95 * static_cast<double>(s.size())))];
}

void record_bytes(benchmark::State& state) {
  const std::string text = config::config_to_text(fixture().state.config->get());
  state.counters["record_bytes"] = static_cast<double>(text.size());
}

void BM_SaveConfigCommand(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    json::Value payload = f.save_args;  // what the bridge hands over: the parsed arguments
    const std::string reply = f.call("save_config", payload);
    if (reply != "null") state.SkipWithError(reply.c_str());
  }
  record_bytes(state);
}

void BM_BareSave(benchmark::State& state) {
  const config::Config c = fixture().state.config->get();
  const fs::path path = app::config_path();
  for (auto _ : state) {
    if (auto st = config::save(c, path); !st) state.SkipWithError(st.error().text().c_str());
  }
  record_bytes(state);
}

void BM_GetConfigReply(benchmark::State& state) {
  Fixture& f = fixture();
  const json::Value none = json::Value::object();
  for (auto _ : state) benchmark::DoNotOptimize(f.call("get_config", none));
  record_bytes(state);
}

void BM_CompactWriterAlone(benchmark::State& state) {
  const config::Config c = fixture().state.config->get();
  for (auto _ : state) benchmark::DoNotOptimize(json::to_text(c));
  record_bytes(state);
}

// One call a repetition, so that the statistics are over single calls.
#define QV_SINGLE_CALLS(fn)           \
  BENCHMARK(fn)                       \
      ->Unit(benchmark::kMillisecond) \
      ->Iterations(1)                 \
      ->Repetitions(200)              \
      ->ReportAggregatesOnly(true)    \
      ->ComputeStatistics("p95", p95)
QV_SINGLE_CALLS(BM_SaveConfigCommand);
QV_SINGLE_CALLS(BM_BareSave);
BENCHMARK(BM_GetConfigReply)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompactWriterAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
