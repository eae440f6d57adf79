// `__ocr`'s own work (cut, resize, boxes mapped back) beside the bare recogniser reading the same prepared crop, and
// the whole host body, with the real system OCR on a rendered 1080p frame.
#include <benchmark/benchmark.h>

#include "english_engine/english_engine.h"
#include "ocr/multipass.h"
#include "pagescript/frame_ocr.h"
#include "text_render/render.h"

namespace {

struct Scene {
  capture::CapturedFrame frame;
  // Has to enclose the text drawn below: it spans x 560 to 1360 and y 460 to 520, and the string
  // is drawn at (600, 500). Move one and the other must follow.
  pagescript::PxRect rect{560, 460, 800, 60};
  pagescript::OcrOpts opts;
  Scene() {
    text_render::Canvas canvas(1920, 1080, {18, 22, 30});
    text_render::Font font(text_render::dejavu());
    font.draw(canvas, "Mission failed: you abandoned Lucia", 600, 500, 30, {235, 235, 235});
    frame.w = canvas.width;
    frame.h = canvas.height;
    frame.seq = 1;
    frame.pixels = canvas.rgba;
    opts.scale = 2;
  }
};

const Scene& scene() {
  // Rendered once, on the first call. The benchmarks call this before their loops, so the drawing
  // is not timed.
  static const Scene s;
  return s;
}

void BM_OcrOwnWork(benchmark::State& state) {
  const Scene& s = scene();
  // One real read before the loop supplies the words to map, so recognition stays out of the time
  // and the mapping still works on realistic boxes.
  const auto words = ocr::read_area_text(ocr_fixture::english_engines(),
                                         pagescript::ocr_picture(s.frame, s.rect, s.opts)->picture)
                         ->words;
  for (auto _ : state) {
    auto prepared = pagescript::ocr_picture(s.frame, s.rect, s.opts);
    auto mapped = pagescript::words_in_frame(words, *prepared);
    benchmark::DoNotOptimize(mapped);
  }
}

void BM_BareRecogniserOnTheCrop(benchmark::State& state) {
  const Scene& s = scene();
  // Prepared once, outside the loop, so only recognition is timed; `BM_OcrHostBody` starts from
  // the frame in every round instead.
  const auto prepared = pagescript::ocr_picture(s.frame, s.rect, s.opts);
  for (auto _ : state) {
    auto read = ocr::read_area_text(ocr_fixture::english_engines(), prepared->picture);
    benchmark::DoNotOptimize(read);
  }
}

void BM_OcrHostBody(benchmark::State& state) {
  const Scene& s = scene();
  for (auto _ : state) {
    auto answer = pagescript::read_frame_text(s.frame, ocr_fixture::english_engines(), s.rect, s.opts);
    benchmark::DoNotOptimize(answer);
  }
}

// Reported in microseconds, unlike the two below that include recognition, so divide by 1000
// before comparing.
BENCHMARK(BM_OcrOwnWork)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareRecogniserOnTheCrop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OcrHostBody)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
