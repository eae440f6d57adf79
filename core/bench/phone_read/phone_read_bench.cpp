// The measurements that run on every engine pass, each beside a plain read of the pixels it looks at: the phone's ink
// profile beside one read of the phone rectangle, the chat panel search beside one read of its search area (the
// frame's bottom-right 30 %); the phone cut-out with its enlargement, which runs once per reading; and one whole
// conversation reading (cut-out, enlargement, line recognition by the system OCR, the probes and the reader) beside
// the bare line recognition of the same cut-out, whose difference is our share of a reading.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "chat/panel.h"
#include "english_engine/english_engine.h"
#include "ocr/prepare.h"
#include "phone_read/conversation.h"
#include "phone_read/cutout.h"
#include "phone_scene/scene.h"

namespace {

const phone_scene::Scene& scene() {
  static const phone_scene::Scene s = [] {
    auto scene = phone_scene::render(phone_scene::Spec{});
    // a chat panel of the usual size in the bottom-right corner, with rules standing for its text lines
    scene.canvas.fill(1600, 900, 300, 120, {236, 236, 238});
    for (int k = 0; k < 5; ++k) scene.canvas.fill(1620, 910 + 24 * k, 230, 1, {30, 30, 36});
    return scene;
  }();
  return s;
}

// Sums the bytes of a rectangle of the frame, row by row.
std::uint64_t read_rect(const phone_scene::Scene& s, int x, int y, int w, int h) {
  std::uint64_t sum = 0;
  for (int r = y; r < y + h; ++r) {
    const std::uint8_t* p = s.canvas.rgba.data() + (std::size_t(r) * s.canvas.width + std::size_t(x)) * 4;
    for (int i = 0; i < w * 4; ++i) sum += p[i];
  }
  return sum;
}

phone_read::PhoneQuad quad_of(const phone_scene::Box& b) {
  return {{{double(b.x), double(b.y)},
           {double(b.x + b.w), double(b.y)},
           {double(b.x + b.w), double(b.y + b.h)},
           {double(b.x), double(b.y + b.h)}}};
}

void ink_profile(benchmark::State& state) {
  const auto& s = scene();
  const auto quad = quad_of(s.truth.screen);
  const auto first = phone_read::ink_profile(s.canvas.rgba, s.canvas.width, s.canvas.height, quad);
  if (first.bands.size() != 96 || first.edge_density < 0.018) state.SkipWithError("the phone shows no text");
  for (auto _ : state) {
    auto p = phone_read::ink_profile(s.canvas.rgba, s.canvas.width, s.canvas.height, quad);
    benchmark::DoNotOptimize(p);
  }
}

void phone_plain_read(benchmark::State& state) {
  const auto& s = scene();
  const auto& b = s.truth.screen;
  for (auto _ : state) benchmark::DoNotOptimize(read_rect(s, b.x, b.y, b.w, b.h));
}

void find_chat_panel(benchmark::State& state) {
  const auto& s = scene();
  if (!chat::find_chat_panel(s.canvas.rgba, s.canvas.width, s.canvas.height)) {
    state.SkipWithError("the scene's chat panel was not found");
  }
  for (auto _ : state) {
    auto p = chat::find_chat_panel(s.canvas.rgba, s.canvas.width, s.canvas.height);
    benchmark::DoNotOptimize(p);
  }
}

void panel_area_plain_read(benchmark::State& state) {
  const auto& s = scene();
  const int fx = int(s.canvas.width * 7 / 10), fy = int(s.canvas.height * 7 / 10);
  for (auto _ : state) {
    benchmark::DoNotOptimize(read_rect(s, fx, fy, int(s.canvas.width) - fx, int(s.canvas.height) - fy));
  }
}

void cut_out_phone(benchmark::State& state) {
  const auto& s = scene();
  const auto& b = s.truth.screen;
  const phone_read::PhoneRect rect{std::uint32_t(b.x), std::uint32_t(b.y), std::uint32_t(b.w), std::uint32_t(b.h)};
  for (auto _ : state) {
    auto c = phone_read::cut_out_phone(s.canvas.rgba, s.canvas.width, s.canvas.height, rect);
    benchmark::DoNotOptimize(c);
  }
}

phone_read::PhoneRect screen_rect(const phone_scene::Scene& s) {
  const auto& b = s.truth.screen;
  return {std::uint32_t(b.x), std::uint32_t(b.y), std::uint32_t(b.w), std::uint32_t(b.h)};
}

void conversation_reading(benchmark::State& state) {
  const auto& s = scene();
  const auto& engines = ocr_fixture::english_engines();
  std::size_t items = 0;
  for (auto _ : state) {
    auto cut = phone_read::cut_out_phone(s.canvas.rgba, s.canvas.width, s.canvas.height, screen_rect(s));
    if (!cut) {
      state.SkipWithError("no cut-out");
      return;
    }
    auto lines = ocr::recognize_lines_prepared(*engines.recognizer, {cut->pixels, cut->width, cut->height},
                                               ocr::PrepMode::Contrast);
    if (!lines) {
      state.SkipWithError("no lines");
      return;
    }
    auto reading = phone_read::read_phone(std::move(lines).value(), cut->left, cut->right, cut->bottom,
                                          phone_read::cutout_probes(*cut));
    items = reading.items.size();
    benchmark::DoNotOptimize(reading);
  }
  state.counters["items"] = static_cast<double>(items);
}

void bare_line_recognition(benchmark::State& state) {
  const auto& s = scene();
  const auto& engines = ocr_fixture::english_engines();
  const auto cut = phone_read::cut_out_phone(s.canvas.rgba, s.canvas.width, s.canvas.height, screen_rect(s));
  if (!cut) {
    state.SkipWithError("no cut-out");
    return;
  }
  const ocr::RgbaPicture picture{cut->pixels, cut->width, cut->height};
  for (auto _ : state) {
    auto lines = ocr::recognize_lines_prepared(*engines.recognizer, picture, ocr::PrepMode::Contrast);
    benchmark::DoNotOptimize(lines);
  }
}

// Our part of a reading alone: the cut-out with its enlargement, the probes and the reader, on lines recognised once
// beforehand.
void reading_without_recognition(benchmark::State& state) {
  const auto& s = scene();
  const auto& engines = ocr_fixture::english_engines();
  const auto first = phone_read::cut_out_phone(s.canvas.rgba, s.canvas.width, s.canvas.height, screen_rect(s));
  if (!first) {
    state.SkipWithError("no cut-out");
    return;
  }
  const auto lines = ocr::recognize_lines_prepared(*engines.recognizer, {first->pixels, first->width, first->height},
                                                   ocr::PrepMode::Contrast);
  if (!lines) {
    state.SkipWithError("no lines");
    return;
  }
  for (auto _ : state) {
    auto cut = phone_read::cut_out_phone(s.canvas.rgba, s.canvas.width, s.canvas.height, screen_rect(s));
    auto reading = phone_read::read_phone(lines.value(), cut->left, cut->right, cut->bottom,
                                          phone_read::cutout_probes(*cut));
    benchmark::DoNotOptimize(reading);
  }
}

BENCHMARK(ink_profile)->Unit(benchmark::kMicrosecond);
BENCHMARK(phone_plain_read)->Unit(benchmark::kMicrosecond);
BENCHMARK(find_chat_panel)->Unit(benchmark::kMicrosecond);
BENCHMARK(panel_area_plain_read)->Unit(benchmark::kMicrosecond);
BENCHMARK(cut_out_phone)->Unit(benchmark::kMillisecond);
BENCHMARK(conversation_reading)->Unit(benchmark::kMillisecond);
BENCHMARK(bare_line_recognition)->Unit(benchmark::kMillisecond);
BENCHMARK(reading_without_recognition)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
