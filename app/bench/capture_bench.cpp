// The capture module's hot paths beside their peers, in one run: storing and reading a 1080p picture against a plain
// copy of its bytes, YUY2 to RGBA and the downscale against OpenCV, and the preview JPEG against a bare libjpeg-turbo
// encode. Everything runs on one core (OpenCV with one thread).
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "capture/convert.h"
#include "game_icons/picture_codec.h"
#include "capture/state.h"

namespace {

// A full picture at this size is 1920 * 1080 * 4 = 8,294,400 bytes as RGBA and 4,147,200 bytes as
// YUY2.
constexpr std::uint32_t kW = 1920, kH = 1080;

// The generator's sequence depends only on the seed, so two benchmarks that pass the same size and
// seed work on identical bytes.
std::vector<std::uint8_t> noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// A picture like a game frame: smooth areas with some detail.
std::vector<std::uint8_t> scene(std::uint32_t w, std::uint32_t h) {
  // The width is widened before multiplying, so the byte count is computed in size_t rather than
  // in 32 bits.
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  // The fixed seed gives the same picture for the same size on each call, which lets a benchmark
  // and its peer be compared on equal pixels.
  std::mt19937 rng(7);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      // A left-to-right ramp with 0 to 7 of noise; the cast keeps the low eight bits, so at x =
      // 1919 a ramp of 254 plus 7 is 261 and is stored as 5.
      p[0] = static_cast<std::uint8_t>((x * 255 / w + (rng() & 7)));
      // A top-to-bottom ramp with a checkerboard of 64-pixel squares over it: x = 64, y = 0 gives
      // (1 + 0) % 2 = 1 and adds 40, while x = 64, y = 64 adds nothing.
      p[1] = static_cast<std::uint8_t>((y * 255 / h + ((x / 64 + y / 64) % 2) * 40));
      // Fine texture between 96 and 159, so this channel does not wrap.
      p[2] = static_cast<std::uint8_t>(((x ^ y) & 0x3F) + 96);
      p[3] = 255;
    }
  return px;
}

// ---- store and read back ----

void BM_StoreAndLatest_1080p(benchmark::State& s) {
  capture::CaptureState state{capture::new_shared_state()};
  const bool crop = s.range(0) != 0;
  if (crop) state.crop.set(capture::CropRect{0.25, 0.25, 0.5, 0.5});
  const auto src = scene(kW, kH);
  for (auto _ : s) {
    s.PauseTiming();
    // A fresh copy is needed in each iteration because the vector is moved into store_frame below;
    // src itself must stay intact for the next round.
    std::vector<std::uint8_t> px(src);  // the producer's picture, made outside the timing
    s.ResumeTiming();
    capture::store_frame(state, kW, kH, std::move(px));
    // The reported time covers one store and six reads, not a single pair.
    for (int reader = 0; reader < 6; ++reader) benchmark::DoNotOptimize(capture::latest_frame(state));
  }
  // Counts the picture once per iteration despite the six reads, so the rate lines up with the
  // memcpy peer's.
  s.SetBytesProcessed(s.iterations() * std::int64_t(src.size()));
}
BENCHMARK(BM_StoreAndLatest_1080p)->Arg(0)->Arg(1)->ArgName("crop")->Unit(benchmark::kMicrosecond);

void BM_Peer_Memcpy_1080p(benchmark::State& s) {
  const auto src = scene(kW, kH);
  // Allocated once before the loop, so the peer's time holds the copy alone and no allocation.
  std::vector<std::uint8_t> dst(src.size());
  for (auto _ : s) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  s.SetBytesProcessed(s.iterations() * std::int64_t(src.size()));
}
BENCHMARK(BM_Peer_Memcpy_1080p)->Unit(benchmark::kMicrosecond);

// ---- YUY2 to RGBA ----

void BM_Yuy2ToRgba_1080p(benchmark::State& s) {
  // Two bytes a pixel; size and seed must match the OpenCV peer's for both to convert the same
  // input.
  const auto yuy2 = noise(std::size_t(kW) * kH * 2, 1);
  for (auto _ : s) benchmark::DoNotOptimize(capture::yuy2_to_rgba(yuy2, kW, kH, false, false));
  s.SetItemsProcessed(s.iterations() * kW * kH);
}
BENCHMARK(BM_Yuy2ToRgba_1080p)->Unit(benchmark::kMicrosecond);

void BM_Peer_OpenCvYuy2ToRgba_1080p(benchmark::State& s) {
  cv::setNumThreads(1);
  auto yuy2 = noise(std::size_t(kW) * kH * 2, 1);
  // The Mat only wraps the vector's memory, so yuy2 must outlive src and keep its size.
  const cv::Mat src(kH, kW, CV_8UC2, yuy2.data());
  for (auto _ : s) {
    cv::Mat dst;  // a new picture each time, as ours returns one
    cv::cvtColor(src, dst, cv::COLOR_YUV2RGBA_YUY2);
    benchmark::DoNotOptimize(dst.data);
  }
  s.SetItemsProcessed(s.iterations() * kW * kH);
}
BENCHMARK(BM_Peer_OpenCvYuy2ToRgba_1080p)->Unit(benchmark::kMicrosecond);

// ---- downscale 3840 x 2160 to 1920 x 1080 ----

void BM_Downscale_4k(benchmark::State& s) {
  // downscale_frame is given no target size, so the limit has to be set before the loop for the
  // output to match the peer's 1920 x 1080.
  capture::set_picture_width_limit(1920);
  const auto src = scene(3840, 2160);
  for (auto _ : s) benchmark::DoNotOptimize(capture::downscale_frame(src, 3840, 2160, 3840 * 4, false));
  // Items are output pixels, 2,073,600 an iteration, a quarter of those read; the peer counts the
  // same way.
  s.SetItemsProcessed(s.iterations() * 1920 * 1080);
}
BENCHMARK(BM_Downscale_4k)->Unit(benchmark::kMicrosecond);

void BM_Peer_OpenCvResizeLinear_4k(benchmark::State& s) {
  cv::setNumThreads(1);
  auto px = scene(3840, 2160);
  const cv::Mat src(2160, 3840, CV_8UC4, px.data());
  for (auto _ : s) {
    cv::Mat dst;
    cv::resize(src, dst, cv::Size(1920, 1080), 0, 0, cv::INTER_LINEAR);
    benchmark::DoNotOptimize(dst.data);
  }
  s.SetItemsProcessed(s.iterations() * 1920 * 1080);
}
BENCHMARK(BM_Peer_OpenCvResizeLinear_4k)->Unit(benchmark::kMicrosecond);

// ---- preview JPEG ----

void BM_PreviewJpeg_1080p(benchmark::State& s) {
  const auto px = scene(kW, kH);
  // Built outside the loop, so its construction is not timed and one encoder serves all
  // iterations.
  game_icons::JpegEncoder enc;
  std::size_t bytes = 0;
  for (auto _ : s) {
    auto jpeg = enc.encode(px, kW, kH, 85);
    // A failed encode gives 0, so a jpeg_kB of 0 means the last encode failed.
    bytes = jpeg ? jpeg->size() : 0;
    benchmark::DoNotOptimize(jpeg);
  }
  s.counters["jpeg_kB"] = double(bytes) / 1024;
}
BENCHMARK(BM_PreviewJpeg_1080p)->Unit(benchmark::kMillisecond);

void BM_Peer_BareTurboJpeg_1080p(benchmark::State& s) {
  const auto px = scene(kW, kH);
  tjhandle h = tjInitCompress();
  // Starting from null lets tjCompress2 allocate the buffer itself; later iterations hand the same
  // one back, and it must be released with tjFree.
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  for (auto _ : s) {
    tjCompress2(h, px.data(), kW, kW * 4, kH, TJPF_RGBA, &buf, &size, TJSAMP_420, 85, 0);
    benchmark::DoNotOptimize(buf);
  }
  s.counters["jpeg_kB"] = double(size) / 1024;
  tjFree(buf);
  tjDestroy(h);
}
BENCHMARK(BM_Peer_BareTurboJpeg_1080p)->Unit(benchmark::kMillisecond);

// ---- one 60 fps frame: store, full picture, preview JPEG (limit: 16 ms) ----

void BM_StoreAndPreview_1080p(benchmark::State& s) {
  capture::set_picture_width_limit(1920);
  capture::CaptureState state{capture::new_shared_state()};
  const auto src = scene(kW, kH);
  game_icons::JpegEncoder enc;
  for (auto _ : s) {
    s.PauseTiming();
    std::vector<std::uint8_t> px(src);
    s.ResumeTiming();
    capture::store_frame(state, kW, kH, std::move(px));
    const capture::FramePtr f = capture::latest_frame(state);
    // Reads the picture stored just above, so the order matters: f is dereferenced without a null
    // check.
    capture::store_full_frame(state, capture::downscale_frame(f->pixels, f->w, f->h, std::size_t(f->w) * 4, false));
    const capture::FramePtr full = state.full.get();
    // The encoder reads the stored full picture, not f, and a failed encode stores no preview for
    // that iteration.
    if (auto jpeg = enc.encode(full->pixels, full->w, full->h, 85)) capture::store_preview_jpeg(state, std::move(*jpeg));
  }
  // Only printed beside the measured time; exceeding it does not fail the run.
  s.counters["limit_ms"] = 16.0;
}
BENCHMARK(BM_StoreAndPreview_1080p)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
