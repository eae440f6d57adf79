// Finding the phone on 1080p and 4K frames: the worst case (no phone, so all 17 scans run), a frame with a phone,
// and, as the floor to compare with, one plain read of the frame's bytes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>

#include "phone/detect.h"
#include "phone_scene/scene.h"

namespace {

const phone_scene::Scene& scene(bool four_k, bool with_phone) {
  auto make = [](bool k4, bool phone) {
    phone_scene::Spec spec;
    spec.phone = phone;
    return phone_scene::render(k4 ? phone_scene::scaled(spec, 2.0) : spec);
  };
  // The first call renders all four scenes, even when only one benchmark is selected. Their order
  // must match the index below: 4K adds 2 and a phone adds 1, so 4K without a phone is s[2].
  static const phone_scene::Scene s[4] = {make(false, false), make(false, true), make(true, false), make(true, true)};
  return s[(four_k ? 2 : 0) + (with_phone ? 1 : 0)];
}

void find_phone(benchmark::State& state, bool four_k, bool with_phone) {
  const auto& s = scene(four_k, with_phone);
  const auto found = phone::find_phone(s.canvas.rgba, s.canvas.width, s.canvas.height);
  // Checked once before timing. A phone found in the empty scene would mean the search could stop
  // early, and the time would not be the worst case; after SkipWithError the loop runs no rounds.
  if (found.has_value() != with_phone) state.SkipWithError("the scene's phone was not found as drawn");
  for (auto _ : state) {
    auto r = phone::find_phone(s.canvas.rgba, s.canvas.width, s.canvas.height);
    benchmark::DoNotOptimize(r);
  }
}

void read_bytes(benchmark::State& state, bool four_k) {
  const auto& s = scene(four_k, false);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    const auto* p = reinterpret_cast<const std::uint64_t*>(s.canvas.rgba.data());
    // Sums eight bytes at a time, so a 1920 x 1080 RGBA frame takes 1,036,800 additions; a
    // remainder under eight bytes would be left out.
    for (std::size_t i = 0; i < s.canvas.rgba.size() / 8; ++i) sum += p[i];
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.canvas.rgba.size()));
}

// The second macro argument is only a label for the report. The booleans after it choose the
// scene, so the two must be kept in agreement by hand.
BENCHMARK_CAPTURE(find_phone, 1080p_no_phone_all_scans, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(find_phone, 1080p_with_phone, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_bytes, 1080p_plain_read, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(find_phone, 4k_no_phone_all_scans, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(find_phone, 4k_with_phone, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_bytes, 4k_plain_read, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
