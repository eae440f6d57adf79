// Reading the phone screen of a rendered 1080p frame, upright and turned by 10 degrees, beside the bare recogniser
// calls that the read makes on the same phone crop (our pixel work is the difference); the piece tracker with 40
// pieces; turning the phone upright beside a plain copy of the frame.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "english_engine/english_engine.h"
#include "ocr/multipass.h"
#include "ocr/prepare.h"
#include "phone/screen_read.h"
#include "phone/tracker.h"
#include "phone_scene/scene.h"

namespace {

const phone_scene::Scene& scene(bool turned) {
  auto make = [](double tilt) {
    phone_scene::Spec spec;
    spec.tilt_deg = tilt;
    return phone_scene::render(spec);
  };
  static const phone_scene::Scene s[2] = {make(0.0), make(10.0)};
  return s[turned ? 1 : 0];
}

phone::PhoneRect rect_of(const phone_scene::Scene& s) {
  const auto& b = s.truth.bounds;
  return {static_cast<std::uint32_t>(b.x), static_cast<std::uint32_t>(b.y), static_cast<std::uint32_t>(b.w),
          static_cast<std::uint32_t>(b.h)};
}

void read_phone_screen(benchmark::State& state, bool turned) {
  const auto& s = scene(turned);
  const auto& engines = ocr_fixture::english_engines();
  for (auto _ : state) {
    auto r = phone::read_phone_screen(engines, s.canvas.rgba, s.canvas.width, s.canvas.height, rect_of(s));
    benchmark::DoNotOptimize(r);
  }
}

// The recogniser calls of the reading: the area read of the crop and the second, dark-on-light read (the screen has
// blue bubbles); for the slanted phone the same again on the crop of its upright copy.
void bare_recogniser(benchmark::State& state, bool turned) {
  const auto& s = scene(turned);
  const auto& engines = ocr_fixture::english_engines();
  const auto r = rect_of(s);
  const double fw = s.canvas.width, fh = s.canvas.height;
  const auto crop = ocr::crop_area(s.canvas.rgba.data(), s.canvas.rgba.size(), s.canvas.width, s.canvas.height,
                                   r.x / fw, r.y / fh, r.w / fw, r.h / fh);
  const auto upright = phone::turn_picture(s.canvas.rgba, s.canvas.width, s.canvas.height, r, 10.0);
  const auto crop2 = ocr::crop_area(upright.data(), upright.size(), s.canvas.width, s.canvas.height, r.x / fw,
                                    r.y / fh, r.w / fw, r.h / fh);
  if (!crop || !crop2) {
    state.SkipWithError("no crop");
    return;
  }
  for (auto _ : state) {
    for (const auto* c : turned ? std::vector{&*crop, &*crop2} : std::vector{&*crop}) {
      auto a = ocr::read_area_text(engines, *c);
      auto b = ocr::recognize_words_prepared(*engines.recognizer, *c, ocr::PrepMode::Darkest);
      benchmark::DoNotOptimize(a);
      benchmark::DoNotOptimize(b);
    }
  }
}

void track_pieces(benchmark::State& state) {
  const phone::PhoneRect phone{780, 170, 380, 720};
  std::vector<phone::PhoneItem> items;
  for (int i = 0; i < 40; ++i) {
    phone::PhoneItem it;
    it.text = "Message number " + std::to_string(i) + " is about the car";
    it.rect = {800u + 10u * static_cast<std::uint32_t>(i % 3), 180u + 17u * static_cast<std::uint32_t>(i), 200, 15};
    items.push_back(it);
  }
  phone::PieceMemory memory;
  auto now = phone::Instant{std::chrono::seconds(100)};
  phone::track_phone_pieces(memory, items, phone, now);
  for (auto _ : state) {
    now += std::chrono::milliseconds(1);
    auto out = phone::track_phone_pieces(memory, items, phone, now);
    benchmark::DoNotOptimize(out);
  }
}

void turn_picture(benchmark::State& state) {
  const auto& s = scene(true);
  for (auto _ : state) {
    auto out = phone::turn_picture(s.canvas.rgba, s.canvas.width, s.canvas.height, rect_of(s), 10.0);
    benchmark::DoNotOptimize(out);
  }
}

void copy_frame(benchmark::State& state) {
  const auto& s = scene(true);
  for (auto _ : state) {
    std::vector<std::uint8_t> out(s.canvas.rgba.begin(), s.canvas.rgba.end());
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK_CAPTURE(read_phone_screen, 1080p_upright, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bare_recogniser, 1080p_upright, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_phone_screen, 1080p_turned_10deg, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bare_recogniser, 1080p_turned_10deg, true)->Unit(benchmark::kMillisecond);
BENCHMARK(track_pieces)->Unit(benchmark::kMicrosecond);
BENCHMARK(turn_picture)->Unit(benchmark::kMillisecond);
BENCHMARK(copy_frame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
