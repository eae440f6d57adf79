// One 1080p60 frame through the client's video decoder (sample callback, frame-available callback, newest-frame
// pull) beside bare avcodec_send_packet/avcodec_receive_frame on the same packets with the same (default)
// threading. Both decode a 60-frame clip from its key frame per iteration; the counter frame_ms is the time per
// frame in milliseconds (the reporter appends its own "s" to inverted rates).
#include "rovend/ffmpegdecoder.h"
#include "support/video_encode.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kWidth = 1920, kHeight = 1080, kFrames = 60;

// Frames as the console sends them: the parameter sets in front of the first.
std::vector<Bytes> clip(bool hevc) {
  // Stays empty until the encoder hands over its first non-header chunk, and the take callback
  // uses that emptiness to recognise the first frame.
  std::vector<Bytes> frames;
  Bytes header;
  // Draws picture n in 4:2:0, so each chroma plane has a quarter of the luma samples. The luma is
  // a diagonal ramp that moves 4 columns a frame and wraps at 256: row 10, column 20 of picture 3
  // gets 10 + 20 + 12 = 42. Motion in every picture gives the decoders inter prediction to do.
  auto fill = [](int n, std::vector<uint8_t> &y, std::vector<uint8_t> &u, std::vector<uint8_t> &v) {
    y.resize(kWidth * kHeight);
    u.assign(kWidth * kHeight / 4, 128);
    v.assign(kWidth * kHeight / 4, 128);
    for (int r = 0; r < kHeight; r++)
      for (int c = 0; c < kWidth; c++) y[r * kWidth + c] = static_cast<uint8_t>((r + c + 4 * n) & 0xff);
    // Overwrites the flat 128 of u with bands of seven samples valued 100 to 131; v keeps its 128.
    for (size_t i = 0; i < u.size(); i++) u[i] = static_cast<uint8_t>(100 + ((i / 7 + n) & 31));
  };
  auto take = [&](const uint8_t *d, size_t n, bool is_header) {
    if (is_header) {
      header.insert(header.end(), d, d + n);
      return;
    }
    Bytes f = frames.empty() ? header : Bytes();
    f.insert(f.end(), d, d + n);
    frames.push_back(std::move(f));
  };
  // A key frame interval of 600 is longer than the 60 frames, so the interval never forces a
  // second key frame.
  test_support::VideoEncodeSettings s{.width = kWidth, .height = kHeight, .frames = kFrames, .refs = 1, .keyint = 600};
  if (hevc)
    test_support::encode_x265(s, fill, take);
  else
    test_support::encode_x264(s, fill, take);
  return frames;
}

// Both clips are encoded on the first call, whichever is asked for, and kept until the program
// ends. The benchmarks call this before their timed loops, so encoding is not measured.
const std::vector<Bytes> &clip_of(bool hevc) {
  static const std::vector<Bytes> h264 = clip(false);
  static const std::vector<Bytes> h265 = clip(true);
  return hevc ? h265 : h264;
}

void per_frame(benchmark::State &state, size_t frames) {
  // The library multiplies by the iterations, divides by the time and inverts. If an iteration
  // takes 0.12 s for 60 frames, 0.06 / 0.12 = 0.5 inverts to 2, the milliseconds per frame.
  state.counters["frame_ms"] = benchmark::Counter(static_cast<double>(frames) / 1e3,
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

void BM_DecoderSampleAndPull(benchmark::State &state) {
  const bool hevc = state.range(0) != 0;
  // A private copy, because the shared clip is const and the callback is given non-const pointers.
  std::vector<Bytes> frames = clip_of(hevc);
  rovend_log_t log;
  rovend_log_init(&log, ROVEND_LOG_ERROR | ROVEND_LOG_WARNING, nullptr, nullptr);
  size_t decoded = 0;
  for (auto _ : state) {
    // Each iteration starts with a new decoder, so no reference pictures carry over, and its
    // set-up and teardown count in the time.
    rovend_ffmpeg_decoder_t decoder = {};
    if (rovend_ffmpeg_decoder_init(&decoder, &log, hevc ? ROVEND_CODEC_H265 : ROVEND_CODEC_H264, 60, nullptr,
                                   nullptr, nullptr, nullptr) != ROVEND_ERR_SUCCESS)
      std::abort();
    for (auto &f : frames) {
      rovend_ffmpeg_decoder_video_sample_cb(f.data(), f.size(), 0, false, &decoder);
      int32_t lost = 0;
      rovend_ffmpeg_frame_t out = rovend_ffmpeg_decoder_pull_frame(&decoder, &lost);
      if (out.frame) decoded++;
      // Accepts a null frame, so a pull that returned nothing needs no branch.
      av_frame_free(&out.frame);
    }
    rovend_ffmpeg_decoder_fini(&decoder);
  }
  if (decoded != frames.size() * state.iterations()) state.SkipWithError("not every frame decoded");
  per_frame(state, frames.size());
}

void BM_BareLibavcodec(benchmark::State &state) {
  const bool hevc = state.range(0) != 0;
  std::vector<Bytes> frames = clip_of(hevc);
  const AVCodec *codec = avcodec_find_decoder(hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  size_t decoded = 0;
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  for (auto _ : state) {
    // Opened inside the loop to match the decoder set-up timed in the other benchmark.
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    if (!ctx || avcodec_open2(ctx, codec, nullptr) < 0) std::abort();
    for (auto &f : frames) {
      packet->data = f.data();
      packet->size = static_cast<int>(f.size());
      avcodec_send_packet(ctx, packet);
      // A packet may yield no frame or several, so this reads until the decoder has none ready.
      while (avcodec_receive_frame(ctx, frame) == 0) {
        decoded++;
        av_frame_unref(frame);
      }
    }
    avcodec_free_context(&ctx);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  // No flush packet is sent, so a frame still held back at the end of a clip would show up here as
  // missing.
  if (decoded != frames.size() * state.iterations()) state.SkipWithError("not every frame decoded");
  per_frame(state, frames.size());
}

// Argument 0 runs H.264 and 1 runs H.265. The time column covers a whole 60-frame iteration,
// unlike frame_ms.
BENCHMARK(BM_DecoderSampleAndPull)->ArgName("hevc")->Arg(0)->Arg(1)->MinTime(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibavcodec)->ArgName("hevc")->Arg(0)->Arg(1)->MinTime(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
