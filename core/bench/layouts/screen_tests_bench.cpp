// The screen tests on a 1920 x 1080 frame, each beside a memcpy of the frame (goal: each under 5 % of the memcpy);
// the row peaks of a full-width strip of 200 rows beside a memcpy of that strip (goal: no slower than the memcpy);
// the closest known word over a 2000-word menu list (goal: under 100 us).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "screens/frame_tests.h"
#include "screens/word_store.h"

namespace {

constexpr std::uint32_t kW = 1920, kH = 1080;

// The static is filled on the first call and then shared by all cases, so references and pointers
// into it stay valid for the whole run.
const std::vector<std::uint8_t>& frame_bytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(std::size_t(kW) * kH * 4);
    // The fixed seed gives the same pixels in every run, which keeps results comparable between
    // runs.
    std::mt19937 rng(1080);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
  }();
  return bytes;
}

// Fetch it before the timed loop: the first call may have to generate all 8,294,400 bytes.
screens::FrameView frame() { return {frame_bytes(), kW, kH}; }

const screens::Rect kRect{0.1, 0.2, 0.5, 0.3};

void BM_MemcpyFrame(benchmark::State& state) {
  const auto& src = frame_bytes();
  // Allocated and zeroed before the loop, so the baseline times the copy alone.
  std::vector<std::uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    // Together with ClobberMemory this makes the copied bytes count as used; otherwise the
    // compiler could drop the memcpy.
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

// Records the target only; nothing is compared here. If BM_MemcpyFrame took 1000 us, a share of
// 0.05 would mean 50 us.
void goal(benchmark::State& state, double share_of_memcpy) { state.counters["goal_share_of_memcpy"] = share_of_memcpy; }

void BM_FrameIsDark(benchmark::State& state) {
  const auto f = frame();
  for (auto _ : state) benchmark::DoNotOptimize(screens::frame_is_dark(f));
  goal(state, 0.05);
}

void BM_CropSmall(benchmark::State& state) {
  const auto f = frame();
  for (auto _ : state) benchmark::DoNotOptimize(screens::crop_small(f, kRect));
  goal(state, 0.05);
}

void BM_CropRegion(benchmark::State& state) {
  const auto f = frame();
  for (auto _ : state) benchmark::DoNotOptimize(screens::crop_region(f, kRect));
  goal(state, 0.05);
}

void BM_RegionMatches(benchmark::State& state) {
  const auto f = frame();
  // The look comes from the same frame and rectangle, so the timed call compares the picture with
  // itself.
  const screens::Look look = screens::crop_small(f, kRect);
  for (auto _ : state) benchmark::DoNotOptimize(screens::region_matches(f, kRect, look));
  goal(state, 0.05);
}

void BM_RegionChanged(benchmark::State& state) {
  const auto f = frame();
  // Taken with crop_region, where BM_RegionMatches uses crop_small; each look is made by a
  // different function.
  const screens::Look look = screens::crop_region(f, kRect);
  for (auto _ : state) benchmark::DoNotOptimize(screens::region_changed(f, kRect, look));
  goal(state, 0.05);
}

// Rows 800 to 999, which lie inside the 1080 rows of the frame.
constexpr std::uint32_t kStripTop = 800, kStripRows = 200;

void BM_MemcpyStrip(benchmark::State& state) {
  const std::size_t bytes = std::size_t(kW) * kStripRows * 4;
  // Skips 800 full rows of 1920 * 4 bytes, so the copy starts at byte 6,144,000 and covers
  // 1,536,000 bytes.
  const std::uint8_t* src = frame_bytes().data() + std::size_t(kW) * kStripTop * 4;
  std::vector<std::uint8_t> dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src, bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_RowPeaksStrip(benchmark::State& state) {
  const auto f = frame();
  // The bounds passed are the last column, 1919, and the last row, 999, not the counts, to match
  // the strip that BM_MemcpyStrip copies.
  for (auto _ : state) benchmark::DoNotOptimize(screens::row_peaks(f, 0, kW - 1, kStripTop, kStripTop + kStripRows - 1));
  // This share refers to BM_MemcpyStrip, not to the whole-frame copy.
  state.counters["goal_share_of_memcpy"] = 1.0;
}

void BM_ClosestKnownWord(benchmark::State& state) {
  // 2000 menu words of 4 to 14 letters, the searched word a misreading that passes the prefix test of many of them
  std::mt19937 rng(2000);
  screens::WordList menu;
  for (int i = 0; i < 2000; ++i) {
    // Every fourth word, 500 in all, starts with "set", close to the beginning of the searched
    // word.
    std::string en = i % 4 == 0 ? "set" : "";
    // The length n is drawn once, from 4 to 14, so even a word that begins with "set" gets at
    // least one random letter.
    for (std::size_t n = 4 + rng() % 11; en.size() < n;) en += static_cast<char>('a' + rng() % 26);
    // Every seventh word gets a capital; where both rules meet, at multiples of 28, the word
    // begins with "Set".
    if (i % 7 == 0) en[0] = static_cast<char>(en[0] - 'a' + 'A');
    menu.push_back({en, "ترجمة"});
  }
  screens::ScreenWords store;
  store.install_words("gta6", "ar", std::move(menu), {}, {});
  // Must name the same pair of keys as install_words above, so that the search runs on this list.
  store.select_words_key("gta6", "ar");
  for (auto _ : state) benchmark::DoNotOptimize(store.closest_known_word("Setings"));
  state.counters["goal_us"] = 100;
}

BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameIsDark)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CropSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CropRegion)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegionMatches)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegionChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyStrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowPeaksStrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClosestKnownWord)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
