// The layout merge on a large generated document (200 areas, 5,000 screen texts and 5,000 phrases), beside the
// figure it is measured against in the same run:
//  - how long merge_layout holds the settings lock, seen by a second thread that waits for it, beside
//    config::normalize of the merged record alone (goal: under 3x);
//  - for the breakdown: the same merge of the document without its screen texts and phrases (the profile, the save
//    and the event), and config::save of the merged record alone (the atomic save with its flush).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "config/load.h"
#include "config/normalize.h"
#include "config/types.h"
#include "content_sync/run/merge.h"
#include "json/value.h"
#include "support/lock_wait.h"

namespace {

namespace fs = std::filesystem;

struct NoEvents final : capture::EventSink {
  void emit(std::string, json::Value) override {}
};

json::Value large_document() {
  json::Value areas = json::Value::array();
  for (int i = 0; i < 200; ++i) {
    const double f = 0.001 * i;
    areas.push_back(json::Object{{"id", "area" + std::to_string(i)},
                                 {"name", "Area " + std::to_string(i)},
                                 {"x", 0.1 + f},
                                 {"y", 0.2 + f},
                                 {"w", 0.3},
                                 {"h", 0.05},
                                 {"style", json::Object{{"font_size", 20 + i % 10}}}});
  }
  json::Value menu = json::Value::object(), buttons = json::Value::object(), phrases = json::Value::object();
  for (int i = 0; i < 5000; ++i) {
    const std::string n = std::to_string(i);
    (i % 2 ? menu : buttons)["Menu entry " + n] = "گزینهٔ منو " + n;
    phrases["You earned {0} dollars in mission " + n] = "در مأموریت " + n + " {1} دلار گرفتی";
  }
  json::Value doc = json::Object{{"version", 1},
                                 {"areas", areas},
                                 {"style", json::Object{{"font_size", 28}}},
                                 {"timing", json::Object{{"interval_ms", 400}}}};
  doc["words"]["fa"] = json::Object{{"menu", menu}, {"buttons", buttons}, {"tabs", json::Value::object()}};
  doc["phrases"]["fa"] = phrases;
  return doc;
}

json::Value without_lists(json::Value doc) {
  doc.obj().erase("words");
  doc.obj().erase("phrases");
  return doc;
}

struct Data {
  fs::path folder = fs::temp_directory_path() / ("qv-bench-merge-" + std::to_string(::getpid()));
  json::Value doc = large_document();
  json::Value doc_without_lists = without_lists(doc);
  config::Config start;
  std::optional<config::Config> merged_;
  Data() {
    fs::create_directories(folder);
    start.target_lang = "fa";
    config::normalize(start);
  }
  // The start record with the large document merged, made once.
  const config::Config& merged() {
    if (!merged_) {
      NoEvents events;
      screens::ScreenWords words;
      phrasebook::Phrasebook phrases;
      content_sync::SharedSettings settings(start);
      content_sync::merge_layout({events, settings, words, phrases}, folder / "config-once.json", doc, 1, "fa", "gta6");
      merged_ = settings.get();
    }
    return *merged_;
  }
  ~Data() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

Data& data() {
  static Data d;
  return d;
}

// The longest time a second thread waited for the settings lock while `work` ran (which takes it once).
template <class F>
double longest_wait_ms(content_sync::SharedSettings& settings, F work) {
  return bench_support::longest_wait_ms([&settings] { settings.with([](const config::Config&) { return 0; }); }, work);
}

void BM_SettingsLockHeldByMergeLayout(benchmark::State& state) {
  Data& d = data();
  const json::Value& doc = state.range(0) ? d.doc : d.doc_without_lists;
  NoEvents events;
  screens::ScreenWords words;
  phrasebook::Phrasebook phrases;
  double held = 0;
  for (auto _ : state) {
    state.PauseTiming();
    content_sync::SharedSettings settings(d.start);
    state.ResumeTiming();
    held = longest_wait_ms(settings, [&] {
      content_sync::merge_layout({events, settings, words, phrases}, d.folder / "config.json", doc, 1, "fa", "gta6");
    });
    state.SetIterationTime(held / 1000.0);
  }
  state.counters["held_ms"] = held;
}

void BM_NormalizeOfTheMergedRecordAlone(benchmark::State& state) {
  Data& d = data();
  const config::Config& merged = d.merged();
  for (auto _ : state) {
    state.PauseTiming();
    config::Config c = merged;
    state.ResumeTiming();
    config::normalize(c);
    benchmark::DoNotOptimize(c);
  }
}

void BM_SaveOfTheMergedRecordAlone(benchmark::State& state) {
  Data& d = data();
  const config::Config& merged = d.merged();
  for (auto _ : state) {
    const bool saved = config::save(merged, d.folder / "config-save.json").ok();
    benchmark::DoNotOptimize(saved);
  }
}

BENCHMARK(BM_SettingsLockHeldByMergeLayout)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
BENCHMARK(BM_NormalizeOfTheMergedRecordAlone)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SaveOfTheMergedRecordAlone)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
