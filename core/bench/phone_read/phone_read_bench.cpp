// The measurements that run on every engine pass, each beside a plain read of the pixels it looks at: the phone's ink
// profile beside one read of the phone rectangle, the chat panel search beside one read of its search area (the
// frame's bottom-right 30 %); and the phone cut-out with its enlargement, which runs once per reading.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "chat/panel.h"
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

BENCHMARK(ink_profile)->Unit(benchmark::kMicrosecond);
BENCHMARK(phone_plain_read)->Unit(benchmark::kMicrosecond);
BENCHMARK(find_chat_panel)->Unit(benchmark::kMicrosecond);
BENCHMARK(panel_area_plain_read)->Unit(benchmark::kMicrosecond);
BENCHMARK(cut_out_phone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
