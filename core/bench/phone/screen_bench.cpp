// Reading the phone screen of a rendered 1080p frame, upright and turned by 10 degrees, beside the bare recogniser
// calls that the read makes on the same phone crop (our pixel work is the difference); the piece tracker with 40
// pieces; turning the phone upright beside a plain copy of the frame.
//
// Both sides read through a wrapper that counts the recogniser's calls and the time spent in them (counters ocr_calls
// and ocr_ms per iteration), so that the same recogniser work shows on both sides and the time outside it is the
// difference. The allocator's thresholds are fixed at start: glibc otherwise moves them with the sizes of the blocks
// freed so far, and the recogniser's large buffers then either stay in the heap or are given back to the system and
// faulted in again on every read, which made the same four calls two to three times slower on one side than on the
// other depending only on what the benchmark had allocated before its loop.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "english_engine/english_engine.h"
#include "ocr/multipass.h"
#include "ocr/prepare.h"
#include "phone/screen_read.h"
#include "phone/tracker.h"
#include "phone_scene/scene.h"

namespace {

// The system OCR with a count of its calls and of the time they took.
class CountingRecognizer final : public ocr::Recognizer {
 public:
  explicit CountingRecognizer(const ocr::Recognizer& inner) : inner_(inner) {}
  ocr::WordsResult recognize(ocr::PictureBytes bgra, std::uint32_t width, std::uint32_t height) const override {
    const auto start = std::chrono::steady_clock::now();
    auto out = inner_.recognize(bgra, width, height);
    spent_ += std::chrono::steady_clock::now() - start;
    ++calls_;
    return out;
  }
  std::uint32_t max_side() const override { return inner_.max_side(); }
  ocr::LinesResult recognize_lines(ocr::PictureBytes bgra, std::uint32_t width, std::uint32_t height) const override {
    const auto start = std::chrono::steady_clock::now();
    auto out = inner_.recognize_lines(bgra, width, height);
    spent_ += std::chrono::steady_clock::now() - start;
    ++calls_;
    return out;
  }
  bool is_ready() const override { return inner_.is_ready(); }

  // Calls and milliseconds in the recogniser per iteration.
  void report(benchmark::State& state) const {
    const double n = static_cast<double>(state.iterations());
    state.counters["ocr_calls"] = static_cast<double>(calls_) / n;
    state.counters["ocr_ms"] = std::chrono::duration<double, std::milli>(spent_).count() / n;
  }

 private:
  const ocr::Recognizer& inner_;
  // Touched by the benchmark's one thread only.
  mutable std::chrono::steady_clock::duration spent_{};
  mutable std::uint64_t calls_ = 0;
};

// The English system OCR behind a fresh counting wrapper.
struct Counted {
  ocr::OcrEngines engines;
  const CountingRecognizer* counter = nullptr;
};

Counted counted() {
  Counted c;
  auto r = std::make_unique<CountingRecognizer>(*ocr_fixture::english_engines().recognizer);
  c.counter = r.get();
  c.engines.recognizer = std::move(r);
  return c;
}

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
  const Counted c = counted();
  for (auto _ : state) {
    auto r = phone::read_phone_screen(c.engines, s.canvas.rgba, s.canvas.width, s.canvas.height, rect_of(s));
    benchmark::DoNotOptimize(r);
  }
  c.counter->report(state);
}

// The recogniser calls of the reading, on the crops the reading makes: the area read of the phone crop and the
// second, dark-on-light read (the screen has blue bubbles); for the slanted phone the same again on the crop that the
// second read takes from the upright copy (inside the turned screen's corners, two pixels in, turned by the measured
// tilt), both found by one reading before the loop.
void bare_recogniser(benchmark::State& state, bool turned) {
  const auto& s = scene(turned);
  const Counted counting = counted();
  const auto& engines = counting.engines;
  const auto r = rect_of(s);
  const double fw = s.canvas.width, fh = s.canvas.height;
  auto crop_of = [&](const std::vector<std::uint8_t>& picture, const phone::PhoneRect& a) {
    return ocr::crop_area(picture.data(), picture.size(), s.canvas.width, s.canvas.height, a.x / fw, a.y / fh,
                          a.w / fw, a.h / fh);
  };
  std::vector<std::optional<ocr::RgbaPicture>> crops{crop_of(s.canvas.rgba, r)};
  if (turned) {
    const auto once =
        phone::read_phone_screen(ocr_fixture::english_engines(), s.canvas.rgba, s.canvas.width, s.canvas.height, r);
    if (!once.turned || !once.read_quad) {
      state.SkipWithError("the slanted phone was not read turned");
      return;
    }
    const phone::Rect q = phone::quad_rect(*once.read_quad);
    const std::uint32_t x0 = std::max(q.x + 2, r.x), y0 = std::max(q.y + 2, r.y);
    const std::uint32_t x1 = std::min(q.x + q.w - 2, r.x + r.w), y1 = std::min(q.y + q.h - 2, r.y + r.h);
    crops.push_back(crop_of(*once.turned, {x0, y0, x1 - x0, y1 - y0}));
  }
  for (const auto& c : crops) {
    if (!c) {
      state.SkipWithError("no crop");
      return;
    }
  }
  for (auto _ : state) {
    for (const auto& c : crops) {
      auto a = ocr::read_area_text(engines, *c);
      auto b = ocr::recognize_words_prepared(*engines.recognizer, *c, ocr::PrepMode::Darkest);
      benchmark::DoNotOptimize(a);
      benchmark::DoNotOptimize(b);
    }
  }
  counting.counter->report(state);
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

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Fixed thresholds: blocks under 32 MiB come from the heap, which is never trimmed.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The engines load their language data before the first timed read.
  ocr_fixture::english_engines();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
