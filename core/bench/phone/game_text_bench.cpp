// The system OCR's cleaning of game text (the step before Tesseract reads a picture) on the pictures one read of a
// rendered 1080p phone hands it: the phone rectangle's crop prepared bright-on-dark and dark-on-light, and the smaller
// crop of the screen alone; beside it the same pictures read whole by a Tesseract engine (clean, then Tesseract on
// the clean picture). The benchmarks named ..._Program first set the allocator thresholds the program sets at its
// start (blocks under 32 MiB from the heap, which is trimmed only past 512 MiB) and keep them for the rest of the run;
// the others run with the allocator's defaults, so run them first or alone. Run with --benchmark_repetitions to see
// the spread of the times.

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ocr/picture.h"
#include "ocr/prepare.h"
#include "phone_scene/scene.h"
#include "tesseract_ocr/engine.h"
#include "tesseract_ocr/game_text.h"

namespace {

struct Grey {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
};

// The grey picture the recogniser is handed for `crop` prepared in `mode` (its pixels are grey: one channel).
Grey prepared(const ocr::RgbaPicture& crop, ocr::PrepMode mode) {
  const auto p = ocr::prepare_for_recognizer(crop, mode, 4096);
  Grey g{std::vector<std::uint8_t>(static_cast<std::size_t>(p.width) * p.height), p.width, p.height};
  for (std::size_t i = 0; i < g.pixels.size(); ++i) g.pixels[i] = p.rgba[i * 4];
  return g;
}

ocr::RgbaPicture crop_of(const phone_scene::Scene& s, double x, double y, double w, double h) {
  const auto& c = s.canvas;
  return *ocr::crop_area(c.rgba.data(), c.rgba.size(), c.width, c.height, x / c.width, y / c.height, w / c.width,
                         h / c.height);
}

// The three pictures: the phone rectangle's crop in both preparations, and the screen's own box (a smaller picture,
// the size of the crop a turned read takes), bright-on-dark.
const std::vector<Grey>& pictures() {
  static const std::vector<Grey> out = [] {
    std::vector<Grey> v;
    const auto scene = phone_scene::render(phone_scene::Spec{});
    const auto& b = scene.truth.bounds;
    const auto crop = crop_of(scene, b.x, b.y, b.w, b.h);
    v.push_back(prepared(crop, ocr::PrepMode::Brightest));
    v.push_back(prepared(crop, ocr::PrepMode::Darkest));
    const auto& sc = scene.truth.screen;
    v.push_back(prepared(crop_of(scene, sc.x + 2, sc.y + 2, sc.w - 4, sc.h - 4), ocr::PrepMode::Brightest));
    return v;
  }();
  return out;
}

void BM_CleanGameText(benchmark::State& state) {
  const auto& pics = pictures();
  for (auto _ : state) {
    for (const Grey& g : pics) {
      auto out = tesseract_ocr::clean_game_text(g.pixels.data(), g.width, g.height);
      benchmark::DoNotOptimize(out.grey.data());
    }
  }
}

tesseract_ocr::Engine& engine() {
  static const std::unique_ptr<tesseract_ocr::Engine> e = [] {
    const auto dir = tesseract_ocr::find_tessdata(tesseract_ocr::default_tessdata_dirs(), "eng");
    if (!dir) throw std::runtime_error("no eng.traineddata");
    auto made = tesseract_ocr::Engine::open(*dir, "eng");
    if (!made) throw std::runtime_error(made.error().text());
    return std::move(made).value();
  }();
  return *e;
}

void BM_ReadGameText(benchmark::State& state) {
  const auto& pics = pictures();
  engine();  // loaded before the clock runs
  std::size_t words = 0;
  for (auto _ : state) {
    for (const Grey& g : pics) {
      auto read = engine().read_game_text(g.pixels.data(), g.width, g.height);
      if (!read) {
        state.SkipWithError("recognition failed");
        return;
      }
      words += read->size();
    }
  }
  state.counters["words"] = static_cast<double>(words) / static_cast<double>(state.iterations());
}

// The program's own thresholds from here on (see the top).
void program_thresholds() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
}

void BM_CleanGameText_Program(benchmark::State& state) {
  program_thresholds();
  BM_CleanGameText(state);
}
void BM_ReadGameText_Program(benchmark::State& state) {
  program_thresholds();
  BM_ReadGameText(state);
}

}  // namespace

BENCHMARK(BM_CleanGameText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGameText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanGameText_Program)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGameText_Program)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
