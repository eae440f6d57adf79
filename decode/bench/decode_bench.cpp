// A 1080p H.264 stream of a busy moving picture (120 pictures, a key picture every 60) decoded unit by unit with
// every picture copied out, by OpenH264 (BM_OpenH264) and by libavcodec on the CPU (BM_Libavcodec): time per picture.
// BM_OpenH264NoCopy decodes the same units without copying the pictures out (the I420 copy's share of the first).
#include <benchmark/benchmark.h>

#include "decode/decoders.h"
#include "support/video_encode.h"

namespace {

constexpr int kW = 1920, kH = 1080, kFrames = 120;

const std::vector<std::vector<std::uint8_t>>& units() {
  static const auto u = [] {
    std::vector<std::vector<std::uint8_t>> out(1);
    test_support::VideoEncodeSettings s;
    s.width = kW;
    s.height = kH;
    s.frames = kFrames;
    s.keyint = 60;
    test_support::encode_x264(
        s,
        [](int n, std::vector<uint8_t>& y, std::vector<uint8_t>& cb, std::vector<uint8_t>& cr) {
          y.resize(std::size_t{kW} * kH);
          for (int r = 0; r < kH; ++r) {
            for (int c = 0; c < kW; ++c) {
              y[std::size_t(r) * kW + c] = static_cast<uint8_t>(16 + (((c + 4 * n) ^ (r + 2 * n)) & 0xff) * 219 / 255);
            }
          }
          cb.assign(std::size_t{kW} * kH / 4, 128);
          cr.assign(cb.size(), 128);
        },
        [&](const uint8_t* d, size_t n, bool header) {
          if (header) {
            out[0].insert(out[0].end(), d, d + n);
          } else {
            out.emplace_back(d, d + n);
          }
        });
    return out;
  }();
  return u;
}

template <class Make>
void run(benchmark::State& state, Make make, bool copy = true) {
  const auto& u = units();
  std::int64_t pictures = 0;
  for (auto _ : state) {
    auto d = make();
    if (!d) {
      state.SkipWithError(d.error().text().c_str());
      return;
    }
    for (const auto& unit : u) {
      auto out = (*d)->decode(unit, copy);
      if (auto* p = std::get_if<decode::DecodedPicture>(&out)) {
        benchmark::DoNotOptimize(p->y.data());
        ++pictures;
      } else if (std::holds_alternative<decode::SizeOnly>(out)) {
        ++pictures;
      }
    }
  }
  state.SetItemsProcessed(pictures);
  state.counters["ms_per_picture"] =
      benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_OpenH264(benchmark::State& state) {
  run(state, [] { return decode::new_openh264(); });
}
BENCHMARK(BM_OpenH264)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_OpenH264NoCopy(benchmark::State& state) {
  run(state, [] { return decode::new_openh264(); }, false);
}
BENCHMARK(BM_OpenH264NoCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_Libavcodec(benchmark::State& state) {
  run(state, [] { return decode::new_libavcodec(false, kW, kH, decode::LibavOptions{false, ""}); });
}
BENCHMARK(BM_Libavcodec)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
