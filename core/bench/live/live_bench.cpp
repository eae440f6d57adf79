// The live view document as the TV page's wait (every 20 ms) and every "/state" build it: 20 areas, every engine slot
// filled, built and written as compact JSON (goal: under 1 ms), beside writing the same document already built.
#include <benchmark/benchmark.h>

#include <string>

#include "config/types.h"
#include "json/writer.h"
#include "live/view.h"
#include "shared/engine_shared.h"

namespace {

// The number i goes into the area name, the texts, the position and the time, so events with
// different numbers differ. Each of the three segments is a pair of text and null.
json::Value line_event(int i) {
  json::Array segs;
  for (int s = 0; s < 3; ++s) segs.push_back(json::Array{"نص مترجم للسطر رقم " + std::to_string(i), nullptr});
  return json::Object{{"area", "area" + std::to_string(i)},
                      {"text", "A translated line of moderate length for area " + std::to_string(i)},
                      {"en", "An English line of moderate length for area " + std::to_string(i)},
                      {"segments", std::move(segs)},
                      {"x", 0.1 * i},
                      {"y", 0.2},
                      {"w", 0.5},
                      {"h", 0.1},
                      {"at", json::Value::u64(1'700'000'000'000ULL + static_cast<std::uint64_t>(i))}};
}

// Holds everything build_view reads. Each benchmark makes its own before the timed loop, so
// filling the slots is not measured.
struct Setup {
  capture::Guarded<config::Config> settings;
  capture::EngineShared shared;
  live::RunStamp stamp;

  Setup() {
    settings.update([](config::Config& c) {
      // Whatever areas a default Config may hold are dropped first, which leaves exactly the 20
      // added here.
      c.areas.clear();
      for (int i = 0; i < 20; ++i) {
        config::Area a;
        a.id = "area" + std::to_string(i);
        a.name = "Area " + std::to_string(i);
        c.areas.push_back(a);
        config::AreaFx fx;
        fx.fade_ms = 400;
        // Even areas ride and odd ones do not, so the document carries both settings.
        fx.ride = i % 2 == 0;
        // push_back copied the area, so a.id is still intact here as the key for both effect maps.
        c.area_fx[a.id] = fx;
        c.fx_defaults[a.id] = config::FxDefaults{300};
      }
    });
    std::map<std::string, json::Value> shown, covers;
    for (int i = 0; i < 20; ++i) {
      // The keys repeat the ids given to the areas above, "area0" to "area19"; change both
      // together, or the events and covers no longer belong to a configured area.
      shown["area" + std::to_string(i)] = line_event(i);
      covers["area" + std::to_string(i)] = json::Object{{"x", 0.1}, {"y", 0.2}, {"w", 0.3}, {"h", 0.05}};
    }
    shared.shown.set(shown);
    shared.covers.set(covers);
    json::Array items;
    for (int i = 0; i < 12; ++i) items.push_back(line_event(i));
    // Moving the items hands the array over without copying its 12 events, so it must not be used
    // afterwards.
    shared.phone.set(json::Value(json::Object{{"items", std::move(items)}, {"x", 0.7}}));
    // Numbers from 40 on keep the help, button and layout events distinct from those of the 20
    // areas.
    shared.help.set(line_event(40));
    shared.buttons.set(json::Value(json::Array{line_event(41), line_event(42), line_event(43)}));
    shared.screen_layout.set(json::Value(json::Object{{"items", json::Array{line_event(50), line_event(51)}}}));
    shared.screen_reason.set(json::Array{json::Value(json::Array{"سبب الشاشة", nullptr})});
  }
};

void BM_BuildViewAndWrite(benchmark::State& st) {
  Setup s;
  std::size_t bytes = 0;
  for (auto _ : st) {
    // Building, writing and freeing the document all happen inside the round, as the goal covers
    // the whole job.
    std::string text = json::to_string(live::build_view(s.settings, s.shared, s.stamp));
    // Keeps the size of the latest text, since the string is gone after the round; it is reported
    // once after the loop.
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  st.counters["doc_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuildViewAndWrite)->Unit(benchmark::kMicrosecond);

void BM_WriteBuiltView(benchmark::State& st) {
  Setup s;
  // Built once outside the loop. The gap between this case and BM_BuildViewAndWrite is therefore
  // roughly the cost of building the document.
  json::Value doc = live::build_view(s.settings, s.shared, s.stamp);
  for (auto _ : st) {
    std::string text = json::to_string(doc);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_WriteBuiltView)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
