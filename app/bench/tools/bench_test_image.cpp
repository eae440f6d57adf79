// The OCR stage of `quorvel --test-image` (the multi-pass read of the area, the centred column and the text) on the
// default subtitle area of a rendered 1080p frame, beside one bare Tesseract call on the same cut-out (its RGBA
// pixels as they are, with the system OCR's engine settings: LSTM only, automatic page layout, 70 dpi, serial).
// The stage makes two or three recogniser calls on prepared pictures; the bare call on the raw cut-out reads little
// of the outlined text on the busy scene, so a second bare figure is given on the cut-out already prepared as the
// stage's first pass prepares it (grey, dark text on light). The word counters show what each one read.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <variant>

#include "bare_tesseract.h"
#include "config/defaults.h"
#include "ocr/picture.h"
#include "ocr/prepare.h"
#include "pictures.h"
#include "tools/setup.h"
#include "tools/test_image.h"

namespace {

struct Fixture {
  config::Area area;
  ocr::RgbaPicture crop;
  ocr::OcrEngines engines;

  Fixture() {
    const auto frame = tools_fixture::subtitle_frame(
        {"Where have you been all this time?", "We waited for hours at the old station."});
    const auto settings = config::default_config();
    for (const auto& a : settings.areas)
      if (a.id == "subtitles") area = a;
    auto cut = ocr::crop_area(frame.pixels.data(), frame.pixels.size(), 1920, 1080, area.x, area.y, area.w, area.h);
    if (!cut) throw std::runtime_error("empty crop");
    crop = std::move(*cut);
    auto made = app::system_recognizers();
    if (!made) throw std::runtime_error(made.error().text());
    engines = std::move(made).value();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

std::size_t ocr_stage() {
  auto& f = fixture();
  auto stage = app::test_image_ocr(f.engines, f.crop, f.area, 1920);
  if (stage) return stage->words.size();
  return 0;
}

// The bare engine on the raw cut-out, or on the cut-out prepared as the first pass prepares it.
struct Bare : bench_support::BareTesseract {
  explicit Bare(bool prepared) {
    const auto& c = fixture().crop;
    if (prepared) {
      const auto prep = ocr::prepare_for_recognizer(c, ocr::PrepMode::Brightest, 2600);
      pixels = bench_support::grey_of(prep);
      width = static_cast<int>(prep.width);
      height = static_cast<int>(prep.height);
      bytes_per_pixel = 1;
    } else {
      pixels = c.rgba;
      width = static_cast<int>(c.width);
      height = static_cast<int>(c.height);
    }
    open();
  }
};

void BM_TestImage_OcrStage(benchmark::State& state) {
  std::size_t words = 0;
  for (auto _ : state) words = ocr_stage();
  state.counters["words"] = static_cast<double>(words);
}

// state.range(0): 0 the raw cut-out, 1 the cut-out prepared as the first pass prepares it.
void BM_TestImage_BareTesseract(benchmark::State& state) {
  Bare bare(state.range(0) == 1);
  bench_support::time_bare(state, bare);
}

// Both in turn within each iteration, so that a change of the machine's load strikes both alike.
void BM_TestImage_Interleaved(benchmark::State& state) {
  Bare bare(state.range(0) == 1);
  if (!bare.problem.empty()) {
    state.SkipWithError(bare.problem.c_str());
    return;
  }
  ocr_stage();  // engines loaded before timing
  const auto t = bench_support::time_in_turns(state, [&] { return bare.read(); }, [] { return ocr_stage(); });
  state.counters["bare_ms"] = 1000.0 * t.bare_s;
  state.counters["stage_ms"] = 1000.0 * t.ours_s;
  state.counters["stage_per_bare"] = t.ours_s / t.bare_s;
}

}  // namespace

BENCHMARK(BM_TestImage_BareTesseract)->ArgName("prepared")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_TestImage_OcrStage)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_TestImage_Interleaved)->ArgName("prepared")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(6.0);

BENCHMARK_MAIN();
