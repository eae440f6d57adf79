// The pass's area reading: the fingerprint of a full-width subtitle band at 1080p and 2160p beside a memcpy of the
// band (goal: under 0.3 ms at 1080p); the reuse check of the band beside one system OCR read of it; and
// engine::memory_has_line per line on a generated 100k-entry memory (per-line percentiles as counters; goal: p95
// under 50 us).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/area_reading.h"
#include "engine/context.h"
#include "engine/line_predicates.h"
#include "fixtures.h"
#include "memory/keys.h"
#include "memory/memory.h"
#include "ocr_system/windows_ocr.h"
#include "support/corpus.h"

namespace {

// The default subtitle area across the whole width.
config::Area band() {
  config::Area a;
  a.id = "subtitles";
  a.x = 0.0;
  a.y = 0.8;
  a.w = 1.0;
  a.h = 0.118;
  return a;
}

// A frame of the given size with a busy picture (every byte differs from its neighbours).
std::vector<std::uint8_t> busy_frame(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  std::mt19937 rng(5);
  for (auto& b : px) b = static_cast<std::uint8_t>(rng());
  return px;
}

void BM_Fingerprint(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0)), h = static_cast<std::uint32_t>(state.range(1));
  const auto px = busy_frame(w, h);
  for (auto _ : state) benchmark::DoNotOptimize(engine::area_luma_grid(px, w, h, band()));
  state.counters["goal_ms_1080p"] = 0.3;
}
BENCHMARK(BM_Fingerprint)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

// The band's rows copied whole: the least that any look at every pixel of the band costs.
void BM_MemcpyBand(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0)), h = static_cast<std::uint32_t>(state.range(1));
  const auto px = busy_frame(w, h);
  const std::size_t row0 = static_cast<std::size_t>(0.8 * h), rows = static_cast<std::size_t>(0.118 * h);
  std::vector<std::uint8_t> out(rows * w * 4);
  for (auto _ : state) {
    std::memcpy(out.data(), px.data() + row0 * w * 4, out.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyBand)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

const ocr_fixture::Frame& subtitle_frame() {
  static const ocr_fixture::Frame f = ocr_fixture::subtitle_frame();
  return f;
}

// A stored reading of the band asked again on the same frame: found fresh and unchanged.
void BM_ReuseCheck(benchmark::State& state) {
  const auto& f = subtitle_frame().picture;
  engine::EngineContext context;
  engine::remember_area_reading(context, "subtitles", f.rgba, f.width, f.height, band(), {}, true);
  for (auto _ : state) {
    auto r = engine::reuse_area_reading(context, "subtitles", f.rgba, f.width, f.height, band());
    if (!r) state.SkipWithError("the unchanged band was not reused");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ReuseCheck)->Unit(benchmark::kMicrosecond);

// What a reuse spares: the band read with the system OCR.
void BM_RecogniserRead(benchmark::State& state) {
  static ocr::OcrEngines engines = [] {
    auto made = windows_ocr::new_english_engine();
    if (!made.ok()) throw std::runtime_error(made.error().message);
    return std::move(made).value();
  }();
  const auto& f = subtitle_frame().picture;
  const config::Area area = band();
  for (auto _ : state) {
    auto r = engine::read_area_text(engines, f.rgba, f.width, f.height, area, area);
    if (r.words.empty()) state.SkipWithError("nothing read");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RecogniserRead)->Unit(benchmark::kMillisecond)->Iterations(5);

struct MemoryFixture {
  memory::TranslationMemory memory{{}, 3};
  std::vector<std::string> held;
  std::vector<std::string> asked;  // held lines as read (with a speaker or tags), and lines the memory lacks
  MemoryFixture() {
    bench_support::Corpus corpus;
    memory.entries.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
      std::string en = corpus.line();
      memory::add_entry(memory, memory::normalize_key(en), memory::Entry{"", "t", "deepl", std::nullopt, {}});
      if (i % 100 == 0) held.push_back(std::move(en));
    }
    std::mt19937 rng(9);
    for (std::size_t i = 0; i < 1000; ++i) {
      const std::string& l = held[i % held.size()];
      switch (rng() % 4) {
        case 0: asked.push_back(l); break;
        case 1: asked.push_back("JASON: " + l); break;
        case 2: asked.push_back("[laughs] " + l); break;
        default: asked.push_back(corpus.line()); break;
      }
    }
  }
};

void BM_MemoryHasLine(benchmark::State& state) {
  static MemoryFixture f;
  std::vector<double> us;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& line = f.asked[i++ % f.asked.size()];
    const auto t0 = std::chrono::steady_clock::now();
    const bool has = engine::memory_has_line(f.memory, "subtitles", line);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    benchmark::DoNotOptimize(has);
  }
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p95_us"] = at(0.95);
  state.counters["goal_p95_us"] = 50;
}
BENCHMARK(BM_MemoryHasLine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
