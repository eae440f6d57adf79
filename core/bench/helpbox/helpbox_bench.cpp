// The help box on a 1080p frame: the probe that runs in every pass beside one bare call of the system recogniser on
// the region the probe answers, and the view built with three icons beside the copy of the cached reading that the
// pass takes when the box has not changed.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "english_engine/english_engine.h"
#include "helpbox/reader.h"
#include "helpbox/view.h"
#include "ocr/engines.h"
#include "ocr/picture.h"

namespace {

struct Scene {
  std::uint32_t W = 1920, H = 1080;
  std::vector<std::uint8_t> px;
  helpbox::HelpBoxRead read;
  Scene() : px(W * H * 4, 120) {
    auto fill = [&](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint8_t v) {
      for (std::uint32_t yy = y; yy < y + h; ++yy)
        for (std::uint32_t xx = x; xx < x + w; ++xx) std::fill_n(&px[(yy * W + xx) * 4], 3, v);
    };
    fill(32, 288, 445, 120, 20);
    // text strokes across the probed band, wide enough that the probe's columns (every third) meet them
    for (std::uint32_t x = 50; x < 400; x += 6) fill(x, 300, 3, 18, 240);
    read.text = "Press \u27E6" "1" "\u27E7 \u27E6" "2" "\u27E7 or \u27E6" "3" "\u27E7 to jump";
    read.lines = {read.text};
    read.icons = {{100, 296, 26, 26}, {150, 296, 26, 26}, {220, 296, 26, 26}};
    read.rect = {32, 288, 445, 60};
    read.pitch = 33;
    read.fg = {240, 240, 240};
  }
  helpbox::Frame frame() const { return {px, W, H}; }
};

void BM_Probe(benchmark::State& state) {
  const Scene s;
  if (!helpbox::probe_box(s.frame())) throw std::runtime_error("the probe finds no box");
  for (auto _ : state) benchmark::DoNotOptimize(helpbox::probe_box(s.frame()));
}
BENCHMARK(BM_Probe);

void BM_BareRecogniserOnTheRegion(benchmark::State& state) {
  const Scene s;
  const auto region = helpbox::probe_box(s.frame());
  if (!region) throw std::runtime_error("no region");
  const auto cut = ocr::crop_area(s.px.data(), s.px.size(), s.W, s.H, static_cast<double>(region->x) / s.W,
                                  static_cast<double>(region->y) / s.H, static_cast<double>(region->w) / s.W,
                                  static_cast<double>(region->h) / s.H);
  if (!cut) throw std::runtime_error("no cut");
  const ocr::Recognizer& recogniser = *ocr::pick_recognizer(ocr_fixture::english_engines()).recognizer;
  for (auto _ : state) benchmark::DoNotOptimize(recogniser.recognize(cut->rgba, cut->width, cut->height));
}
BENCHMARK(BM_BareRecogniserOnTheRegion)->Unit(benchmark::kMillisecond);

void BM_ViewWithThreeIcons(benchmark::State& state) {
  const Scene s;
  for (auto _ : state) benchmark::DoNotOptimize(helpbox::help_view(s.read, s.frame(), "{1} {2} T {3}"));
}
BENCHMARK(BM_ViewWithThreeIcons);

void BM_CachedReadingCopy(benchmark::State& state) {
  const Scene s;
  const std::optional<helpbox::HelpBoxRead> cached = s.read;
  for (auto _ : state) {
    std::optional<helpbox::HelpBoxRead> copy = cached;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CachedReadingCopy);

}  // namespace
BENCHMARK_MAIN();
