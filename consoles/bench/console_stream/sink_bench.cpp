// One 1080p I420 picture converted as the frame sink does for the main slot: to YUY2 (decode::i420_to_yuy2) and
// on to RGBA (capture::yuy2_to_rgba), BT.709 limited range (BM_SinkConvert) and the whole store through an unthreaded
// sink (BM_SinkPush); beside libswscale's I420 to RGBA of the same picture with the same matrix (BM_Swscale).
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "capture/convert.h"
#include "console_stream/frame_sink.h"
#include "decode/yuy2.h"

namespace {

constexpr std::uint32_t kW = 1920, kH = 1080;

decode::DecodedPicture picture() {
  decode::DecodedPicture p;
  p.width = kW;
  p.height = kH;
  p.luma_stride = kW;
  p.chroma_stride = kW / 2;
  p.y.resize(std::size_t{kW} * kH);
  p.u.resize(std::size_t{kW / 2} * (kH / 2));
  p.v.resize(p.u.size());
  for (std::size_t i = 0; i < p.y.size(); ++i) p.y[i] = static_cast<std::uint8_t>(16 + (i * 7 + i / kW) % 220);
  for (std::size_t i = 0; i < p.u.size(); ++i) {
    p.u[i] = static_cast<std::uint8_t>(16 + (i * 3) % 224);
    p.v[i] = static_cast<std::uint8_t>(240 - (i * 5) % 224);
  }
  return p;
}

void BM_SinkConvert(benchmark::State& state) {
  const auto p = picture();
  for (auto _ : state) {
    auto yuy2 = decode::i420_to_yuy2(p, false);
    auto rgba = capture::yuy2_to_rgba(yuy2, kW, kH, true, false);
    benchmark::DoNotOptimize(rgba.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SinkConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SinkPush(benchmark::State& state) {
  auto cap = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  cap->stream_read_interval_ms = 0;
  cap->capture_interval_ms = 0;
  auto sink = stream::new_frame_sink(cap, true, false, false, false, stream::reset_stats());
  const auto p = picture();
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = p;
    sink->state->last_main = stream::Instant{};  // always due
    state.ResumeTiming();
    stream::push_frame(*sink, std::move(copy));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SinkPush)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Swscale(benchmark::State& state) {
  const auto p = picture();
  SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kW, kH, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
  int *inv = nullptr, *table = nullptr;
  int src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
  sws_getColorspaceDetails(sws, &inv, &src_range, &table, &dst_range, &brightness, &contrast, &saturation);
  // BT.709 limited-range input, as the sink's main slot reads it.
  sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU709), 0, table, 1, brightness, contrast, saturation);
  std::vector<std::uint8_t> out(std::size_t{kW} * kH * 4);
  const std::uint8_t* src[3] = {p.y.data(), p.u.data(), p.v.data()};
  const int src_stride[3] = {int(kW), int(kW / 2), int(kW / 2)};
  std::uint8_t* dst[1] = {out.data()};
  const int dst_stride[1] = {int(kW * 4)};
  for (auto _ : state) {
    sws_scale(sws, src, src_stride, 0, kH, dst, dst_stride);
    benchmark::DoNotOptimize(out.data());
  }
  sws_freeContext(sws);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Swscale)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
