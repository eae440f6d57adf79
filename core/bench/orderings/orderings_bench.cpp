// The pixel orderings from 10^3 to 10^7 colours, each beside std::stable_sort of the same list under the same
// comparison; the page scripts' `__contrast` ordering over a 3840 x 2160 rectangle beside a plain copy of its colour
// list (the memory-bandwidth floor); and the phone's word groups by mean centre beside a sort of precomputed means.
// Colours are drawn from a fixed seed with the spread of a game frame: mostly a few surfaces, some text and noise.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "chat/orderings.h"
#include "pagescript/orderings.h"
#include "phone/orderings.h"
#include "phone_read/orderings.h"
#include "snapshot/orderings.h"

namespace {

// Channel triples: 70 % from four surfaces with a little noise, 30 % anything.
std::vector<std::uint8_t> frame_channels(std::size_t n) {
  // The fixed seed makes every call with the same n return the same channels, so a sort and its
  // std partner are timed on identical colours even though each builds its own list.
  std::mt19937 rng(12345);
  const std::uint8_t surfaces[4][3] = {{20, 24, 30}, {235, 235, 235}, {40, 120, 200}, {90, 60, 30}};
  std::vector<std::uint8_t> out(3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    // Each colour takes exactly five draws, whichever branch is chosen: plain or not, surface,
    // then one per channel. A shorter list is therefore the beginning of a longer one.
    const bool plain = rng() % 10 < 7;
    const auto& s = surfaces[rng() % 4];
    for (int c = 0; c < 3; ++c) {
      // The noise is -4 to 4 per channel. With the present surfaces, whose channels run from 20 to
      // 235, plain values stay within 16 to 239, so the clamp matters only if a surface nearer to
      // 0 or 255 is added.
      const int v = plain ? s[c] + static_cast<int>(rng() % 9) - 4 : static_cast<int>(rng() % 256);
      out[3 * i + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
  }
  return out;
}

// T comes first so that callers name it and leave Make to be deduced. `make` gets the three
// channel bytes of one colour and returns its element.
template <class T, class Make>
std::vector<T> colours(std::size_t n, Make make) {
  const auto ch = frame_channels(n);
  std::vector<T> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(make(ch[3 * i], ch[3 * i + 1], ch[3 * i + 2]));
  return out;
}

// Times `sort` on a fresh copy of `input` each round (the copy is outside the timing).
template <class T, class Sort>
void run(benchmark::State& state, const std::vector<T>& input, Sort sort) {
  std::vector<T> v;
  for (auto _ : state) {
    state.PauseTiming();
    // The previous round left v sorted, so without this copy every round after the first would
    // time an already ordered list.
    v = input;
    state.ResumeTiming();
    sort(v);
    benchmark::DoNotOptimize(v.data());
  }
  // Counts elements rather than rounds, so the reported rate is colours (or groups) per second and
  // can be compared across list sizes.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

// Brace construction cannot itself be passed as `make`, so each colour type gets a small function
// that can.
auto rgb8(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return chat::Rgb8{r, g, b}; }
auto rgb32(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return phone::Rgb{r, g, b}; }
auto colour(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return phone_read::Colour{r, g, b}; }
auto pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return pagescript::PixelColour{r, g, b}; }

// Cmp is named by the comparator object passed in. std::stable_sort usually takes a temporary
// buffer, and that allocation falls inside the timed part.
template <class Cmp, class T>
void stable(std::vector<T>& v, Cmp cmp) {
  std::stable_sort(v.begin(), v.end(), cmp);
}

// ---- chat ----
void chat_brightness(benchmark::State& s) {
  // The list is built while the arguments of `run` are evaluated, before its loop starts, so
  // generating the colours is not timed.
  run(s, colours<chat::Rgb8>(static_cast<std::size_t>(s.range(0)), rgb8), chat::sort_rgb_by_brightness);
}
void chat_brightness_std(benchmark::State& s) {
  run(s, colours<chat::Rgb8>(static_cast<std::size_t>(s.range(0)), rgb8),
      [](auto& v) { stable(v, chat::cmp::rgb_by_brightness{}); });
}
void chat_channel(benchmark::State& s) {
  // The channel index 1 is repeated in the std partner below; both must change together or the two
  // times no longer describe the same ordering.
  run(s, colours<chat::Rgb8>(static_cast<std::size_t>(s.range(0)), rgb8),
      [](auto& v) { chat::sort_rgb_by_channel_l139(v, 1); });
}
void chat_channel_std(benchmark::State& s) {
  run(s, colours<chat::Rgb8>(static_cast<std::size_t>(s.range(0)), rgb8),
      [](auto& v) { stable(v, chat::cmp::rgb_by_channel{1}); });
}

// ---- phone ----
void phone_channel(benchmark::State& s) {
  run(s, colours<phone::Rgb>(static_cast<std::size_t>(s.range(0)), rgb32),
      [](auto& v) { phone::sort_rgb_by_channel_l64(v, 1); });
}
void phone_channel_std(benchmark::State& s) {
  run(s, colours<phone::Rgb>(static_cast<std::size_t>(s.range(0)), rgb32),
      [](auto& v) { stable(v, phone::cmp::rgb_by_channel{1}); });
}
void phone_distance(benchmark::State& s) {
  // The target {40, 120, 200} is also one of the four surfaces in `frame_channels`, so about 17.5
  // % of the list (a quarter of 70 %) lies within 4 of it on every channel. The std partner must
  // keep the same target.
  run(s, colours<phone::Rgb>(static_cast<std::size_t>(s.range(0)), rgb32),
      [](auto& v) { phone::sort_rgb_by_distance(v, {40, 120, 200}); });
}
void phone_distance_std(benchmark::State& s) {
  run(s, colours<phone::Rgb>(static_cast<std::size_t>(s.range(0)), rgb32),
      [](auto& v) { stable(v, phone::cmp::rgb_by_distance{{40, 120, 200}}); });
}

// ---- phone reader (unstable sorts) ----
void read_luma(benchmark::State& s) {
  run(s, colours<phone_read::Colour>(static_cast<std::size_t>(s.range(0)), colour),
      phone_read::sort_colours_by_luma_desc);
}
void read_luma_std(benchmark::State& s) {
  // The baseline keeps equal colours in their input order even here, where the measured sort does
  // not promise to, so the two results may differ among ties.
  run(s, colours<phone_read::Colour>(static_cast<std::size_t>(s.range(0)), colour),
      [](auto& v) { stable(v, phone_read::cmp::colours_by_luma_desc{}); });
}
void read_distance(benchmark::State& s) {
  run(s, colours<phone_read::Colour>(static_cast<std::size_t>(s.range(0)), colour),
      [](auto& v) { phone_read::sort_colours_by_distance(v, {40, 120, 200}); });
}
void read_distance_std(benchmark::State& s) {
  run(s, colours<phone_read::Colour>(static_cast<std::size_t>(s.range(0)), colour),
      [](auto& v) { stable(v, phone_read::cmp::colours_by_distance{{40, 120, 200}}); });
}
void read_tone(benchmark::State& s) {
  run(s,
      colours<phone_read::ToneSample>(static_cast<std::size_t>(s.range(0)),
                                      [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
                                        // The bytes are promoted to int, so nothing wraps: the
                                        // first value is 0 to 2550 and the second -255 to 255.
                                        // {40, 120, 200} gives 120 + 720 + 200 = 1040 and 200 - 40
                                        // = 160.
                                        return phone_read::ToneSample{3 * r + 6 * g + b, b - r};
                                      }),
      phone_read::sort_pairs_desc);
}
void read_tone_std(benchmark::State& s) {
  run(s,
      colours<phone_read::ToneSample>(static_cast<std::size_t>(s.range(0)),
                                      [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
                                        // Must stay the same formula as in `read_tone`, or the two
                                        // would sort different lists.
                                        return phone_read::ToneSample{3 * r + 6 * g + b, b - r};
                                      }),
      [](auto& v) { stable(v, phone_read::cmp::pairs_desc{}); });
}

// ---- snapshot ----
snapshot::PixelSample sample(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // The fourth value is the summed channel distance from {20, 24, 30}, the first surface of
  // `frame_channels`. Plain pixels of that surface get 0 to 12, while {235, 235, 235} gets 215 +
  // 211 + 205 = 631.
  return {r, g, b, std::abs(r - 20) + std::abs(g - 24) + std::abs(b - 30)};
}
void snapshot_samples(benchmark::State& s) {
  run(s, colours<snapshot::PixelSample>(static_cast<std::size_t>(s.range(0)), sample), snapshot::sort_desc_by_i32);
}
void snapshot_samples_std(benchmark::State& s) {
  run(s, colours<snapshot::PixelSample>(static_cast<std::size_t>(s.range(0)), sample),
      [](auto& v) { stable(v, snapshot::cmp::desc_by_i32{}); });
}

// ---- page scripts ----
const pagescript::Rgb kAgainst{235, 235, 235};
void contrast(benchmark::State& s) {
  // kAgainst equals the second surface, so a large share of the list sits close to the colour it
  // is measured against.
  run(s, colours<pagescript::PixelColour>(static_cast<std::size_t>(s.range(0)), pixel),
      [](auto& v) { pagescript::sort_colours_by_distance(v, kAgainst); });
}
void contrast_std(benchmark::State& s) {
  run(s, colours<pagescript::PixelColour>(static_cast<std::size_t>(s.range(0)), pixel),
      [](auto& v) { stable(v, pagescript::cmp::colours_by_distance{kAgainst}); });
}
// The floor: one copy of the 3840 x 2160 colour list.
void contrast_copy(benchmark::State& s) {
  const auto input = colours<pagescript::PixelColour>(static_cast<std::size_t>(s.range(0)), pixel);
  // Sized before the loop, so the rounds time only the copying and no allocation.
  std::vector<pagescript::PixelColour> v(input.size());
  for (auto _ : s) {
    std::copy(input.begin(), input.end(), v.begin());
    benchmark::DoNotOptimize(v.data());
    // Makes the compiler treat the written colours as read, so it cannot drop a copy that the next
    // round overwrites.
    benchmark::ClobberMemory();
  }
  s.SetItemsProcessed(s.iterations() * static_cast<std::int64_t>(input.size()));
}

// ---- phone word groups: 200 lines of 10 words ----
struct Groups {
  std::vector<ocr::OcrWord> words;
  // The groups hold pointers into `words`. Moving a Groups keeps them valid, but a copy's groups
  // would still point into the source's words.
  std::vector<phone::WordGroup> groups;
};
const Groups& groups() {
  static const Groups g = [] {
    Groups out;
    std::mt19937 rng(7);
    // Full size from the start: growing the vector after the groups are filled could move the
    // words and leave the pointers dangling.
    out.words.resize(2000);
    for (std::size_t i = 0; i < out.words.size(); ++i) {
      out.words[i].x = static_cast<std::uint32_t>(rng() % 1000);
      out.words[i].y = static_cast<std::uint32_t>(i / 10 * 30 + rng() % 5);
      out.words[i].h = 20 + static_cast<std::uint32_t>(rng() % 4);
    }
    for (std::size_t l = 0; l < 200; ++l) {
      phone::WordGroup group;
      // Uses the same ten-per-line split as the y values above: group 5 takes words 50 to 59.
      for (std::size_t k = 0; k < 10; ++k) group.push_back(&out.words[l * 10 + k]);
      out.groups.push_back(std::move(group));
    }
    // The groups were pushed from top to bottom, so without the shuffle the sort would be given an
    // ordered list.
    std::shuffle(out.groups.begin(), out.groups.end(), rng);
    return out;
  }();
  return g;
}
void word_groups(benchmark::State& s) { run(s, groups().groups, phone::sort_groups_by_mid_y_l1554); }
void word_groups_precomputed(benchmark::State& s) {
  std::vector<std::uint32_t> means;
  // The means are worked out before `run`, so this time leaves out their cost and shows the price
  // of sorting 200 plain numbers.
  for (const auto& g : groups().groups) means.push_back(phone::group_mean_centre(g));
  run(s, means, [](auto& v) { std::stable_sort(v.begin(), v.end()); });
}

void sizes(benchmark::internal::Benchmark* b) {
  // Gives five sizes, 1000 to 10,000,000, which the benchmarks read back as range(0).
  for (std::int64_t n = 1000; n <= 10'000'000; n *= 10) b->Arg(n);
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(chat_brightness)->Apply(sizes);
BENCHMARK(chat_brightness_std)->Apply(sizes);
BENCHMARK(chat_channel)->Apply(sizes);
BENCHMARK(chat_channel_std)->Apply(sizes);
BENCHMARK(phone_channel)->Apply(sizes);
BENCHMARK(phone_channel_std)->Apply(sizes);
BENCHMARK(phone_distance)->Apply(sizes);
BENCHMARK(phone_distance_std)->Apply(sizes);
BENCHMARK(read_luma)->Apply(sizes);
BENCHMARK(read_luma_std)->Apply(sizes);
BENCHMARK(read_distance)->Apply(sizes);
BENCHMARK(read_distance_std)->Apply(sizes);
BENCHMARK(read_tone)->Apply(sizes);
BENCHMARK(read_tone_std)->Apply(sizes);
BENCHMARK(snapshot_samples)->Apply(sizes);
BENCHMARK(snapshot_samples_std)->Apply(sizes);
BENCHMARK(contrast)->Apply(sizes);
BENCHMARK(contrast_std)->Apply(sizes);
// The same function registered a second time with 8,294,400 colours; the separate name tells it
// apart from the sized runs and pairs it with the copy below.
BENCHMARK(contrast)->Arg(3840 * 2160)->Unit(benchmark::kMillisecond)->Name("contrast_4k");
BENCHMARK(contrast_copy)->Arg(3840 * 2160)->Unit(benchmark::kMillisecond)->Name("contrast_4k_copy");
// No size argument, because the 200 groups are fixed and these two never read range(0).
BENCHMARK(word_groups)->Unit(benchmark::kMicrosecond);
BENCHMARK(word_groups_precomputed)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
