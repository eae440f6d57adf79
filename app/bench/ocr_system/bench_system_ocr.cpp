// One subtitle area (a 1920 x 200 cut of a rendered 1080p frame) read end to end through the system OCR, beside one
// bare Tesseract call doing the same Tesseract work: the picture the system OCR hands Tesseract (the area prepared,
// grey, and its text cleaned, dark on white, at the model's letter height), made once before timing, read with the
// same settings (a single block, LSTM only, 70 dpi, serial OpenMP). The difference of the two is what the cut, the
// preparation, the pixel conversion, the cleaning, the engine pool and the mapping of the words cost.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>

#include "bare_tesseract.h"
#include "fixtures.h"
#include "ocr/prepare.h"
#include "ocr_system/windows_ocr.h"
#include "tesseract_ocr/game_text.h"

namespace {

constexpr double kY = 0.8, kH = 200.5 / 1080.0;  // rows 864..1063

const ocr_fixture::Frame& frame() {
  static const ocr_fixture::Frame f = ocr_fixture::subtitle_frame();
  return f;
}

ocr::OcrEngines& engines() {
  static ocr::OcrEngines pair = [] {
    auto made = windows_ocr::new_english_engine();
    if (!made.ok()) throw std::runtime_error(made.error().message);
    return std::move(made).value();
  }();
  return pair;
}

// A bare Tesseract engine with the system OCR's settings, given the picture the system OCR gives Tesseract.
struct Bare : bench_support::BareTesseract {
  Bare() {
    const auto& f = frame();
    auto crop = ocr::crop_area(f.picture.rgba.data(), f.picture.rgba.size(), 1920, 1080, 0.0, kY, 1.0, kH);
    if (!crop || crop->width != 1920 || crop->height != 200) {
      problem = "the cut is not 1920 x 200";
      return;
    }
    const auto prep = ocr::prepare_for_recognizer(*crop, ocr::PrepMode::Brightest, 2600);
    const auto grey = bench_support::grey_of(prep);
    const auto clean = tesseract_ocr::clean_game_text(grey.data(), prep.width, prep.height);
    if (!clean.has_text() || !clean.blocks.empty()) {
      problem = "the cleaning found no text, or several blocks";
      return;
    }
    pixels = clean.grey;
    width = static_cast<int>(clean.width);
    height = static_cast<int>(clean.height);
    bytes_per_pixel = 1;
    mode = tesseract::PSM_SINGLE_BLOCK;
    open();
  }
};

std::size_t read_end_to_end() {
  const auto& f = frame();
  auto crop = ocr::crop_area(f.picture.rgba.data(), f.picture.rgba.size(), 1920, 1080, 0.0, kY, 1.0, kH);
  auto read = ocr::recognize_words_prepared(*engines().recognizer, *crop, ocr::PrepMode::Brightest);
  return read.ok() ? read.value().size() : 0;
}

void BM_SubtitleArea_BareTesseract(benchmark::State& state) {
  Bare bare;
  bench_support::time_bare(state, bare);
}

// Both reads in turn within each iteration, so that a change of the machine's load strikes both alike: the
// counters give each one's mean time and our overhead over the bare call in per cent.
void BM_SubtitleArea_Interleaved(benchmark::State& state) {
  Bare bare;
  if (!bare.problem.empty()) {
    state.SkipWithError(bare.problem.c_str());
    return;
  }
  read_end_to_end();  // the engine is loaded before timing
  const auto t = bench_support::time_in_turns(state, [&] { return bare.read(); }, [] { return read_end_to_end(); });
  state.counters["bare_ms"] = 1000.0 * t.bare_s;
  state.counters["ours_ms"] = 1000.0 * t.ours_s;
  state.counters["overhead_pct"] = 100.0 * (t.ours_s - t.bare_s) / t.bare_s;
  state.counters["bare_cpu_ms"] = 1000.0 * t.bare_cpu_s;
  state.counters["ours_cpu_ms"] = 1000.0 * t.ours_cpu_s;
  state.counters["cpu_ratio"] = t.ours_cpu_s / t.bare_cpu_s;
}

// The core's own share alone: the cut and the preparation, without recognition; and the cleaning of the prepared
// grey picture alone.
void BM_SubtitleArea_CleanOnly(benchmark::State& state) {
  const auto& f = frame();
  auto crop = ocr::crop_area(f.picture.rgba.data(), f.picture.rgba.size(), 1920, 1080, 0.0, kY, 1.0, kH);
  const auto prep = ocr::prepare_for_recognizer(*crop, ocr::PrepMode::Brightest, 2600);
  const auto grey = bench_support::grey_of(prep);
  std::uint32_t w = 0, h = 0;
  for (auto _ : state) {
    const auto clean = tesseract_ocr::clean_game_text(grey.data(), prep.width, prep.height);
    w = clean.width;
    h = clean.height;
    benchmark::DoNotOptimize(clean.grey.data());
  }
  state.counters["width"] = w;
  state.counters["height"] = h;
}
BENCHMARK(BM_SubtitleArea_CleanOnly)->Unit(benchmark::kMillisecond);

// The core's own share alone: the cut and the preparation, without recognition.
void BM_SubtitleArea_CutAndPrepareOnly(benchmark::State& state) {
  const auto& f = frame();
  for (auto _ : state) {
    auto crop = ocr::crop_area(f.picture.rgba.data(), f.picture.rgba.size(), 1920, 1080, 0.0, kY, 1.0, kH);
    auto prep = ocr::prepare_for_recognizer(*crop, ocr::PrepMode::Brightest, 2600);
    benchmark::DoNotOptimize(prep.rgba.data());
  }
}

}  // namespace

void BM_SubtitleArea_EndToEnd(benchmark::State& state) {
  std::size_t words = 0;
  for (auto _ : state) words = read_end_to_end();
  state.counters["words"] = static_cast<double>(words);
}

BENCHMARK(BM_SubtitleArea_BareTesseract)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_SubtitleArea_EndToEnd)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_SubtitleArea_Interleaved)->Unit(benchmark::kMillisecond)->MinTime(6.0);
BENCHMARK(BM_SubtitleArea_CutAndPrepareOnly)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
