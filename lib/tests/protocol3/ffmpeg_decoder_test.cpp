// The client's video decoder with the real libavcodec: samples of x264 and x265 clips through the sample callback
// and pulls, the pacing of presentation times on an injected clock, loss and recovery accounting, the full-queue
// drop, initialisation failures and the timing helpers.
#include "rovend/ffmpegdecoder.h"

#include "support/video_util.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mem.h>
}

#include <climits>
#include <cmath>

namespace {

using namespace p3;

uint64_t g_now_us = 0;
uint64_t fake_now() { return g_now_us; }

const Clip &h264_clip() {
  static const Clip clip = encode_h264(40, 100);
  return clip;
}
const Clip &hevc_clip() {
  static const Clip clip = encode_hevc(12, 1);
  return clip;
}

// The first frame with its parameter sets in front, as the console's first sample carries them.
Bytes sample(const Clip &clip, size_t i) {
  if (i != 0) return clip.frames[i];
  Bytes s = clip.header;
  s.insert(s.end(), clip.frames[0].begin(), clip.frames[0].end());
  return s;
}

struct DecoderRig {
  LogCapture log;
  rovend_ffmpeg_decoder_t decoder = {};
  int available = 0;
  bool ok = false;
  explicit DecoderRig(RovendCodec codec = ROVEND_CODEC_H264, unsigned fps = 60) {
    ok = rovend_ffmpeg_decoder_init(
             &decoder, &log.log, codec, fps, nullptr, nullptr,
             [](rovend_ffmpeg_decoder_t *, void *user) { static_cast<DecoderRig *>(user)->available++; },
             this) == ROVEND_ERR_SUCCESS;
    EXPECT_TRUE(ok);
    g_now_us = 1000000;
    decoder.now_us = fake_now;
  }
  ~DecoderRig() {
    if (ok) rovend_ffmpeg_decoder_fini(&decoder);
  }
  bool push(Bytes s, int32_t lost = 0, bool recovered = false) {
    return rovend_ffmpeg_decoder_video_sample_cb(s.data(), s.size(), lost, recovered, &decoder);
  }
  rovend_ffmpeg_frame_t pull(int32_t *lost_out = nullptr) {
    int32_t lost = -1;
    rovend_ffmpeg_frame_t f = rovend_ffmpeg_decoder_pull_frame(&decoder, &lost);
    if (lost_out) *lost_out = lost;
    return f;
  }
};

void expect_frame(rovend_ffmpeg_frame_t &f, double pts_us, double duration_us) {
  ASSERT_NE(f.frame, nullptr);
  EXPECT_NEAR(f.pts * 1e6, pts_us, 0.5);
  EXPECT_NEAR(f.duration * 1e6, duration_us, 0.5);
  av_frame_free(&f.frame);
}

TEST(FfmpegDecoder, EveryFrameOfBothClipsDecodes) {
  for (RovendCodec codec : {ROVEND_CODEC_H264, ROVEND_CODEC_H265}) {
    SCOPED_TRACE(rovend_codec_name(codec));
    const Clip &clip = codec == ROVEND_CODEC_H264 ? h264_clip() : hevc_clip();
    DecoderRig rig(codec);
    EXPECT_EQ(rovend_ffmpeg_decoder_get_pixel_format(&rig.decoder), AV_PIX_FMT_YUV420P);
    size_t pulled = 0;
    for (size_t i = 0; i < clip.frames.size(); i++) {
      g_now_us += 16667;
      ASSERT_TRUE(rig.push(sample(clip, i))) << i;
      EXPECT_EQ(rig.available, static_cast<int>(i + 1));
      auto f = rig.pull();
      if (!f.frame) continue;
      EXPECT_EQ(f.frame->width, kClipWidth);
      EXPECT_EQ(f.frame->height, kClipHeight);
      expect_frame(f, static_cast<double>(i) * 16667, 16667);
      pulled++;
    }
    EXPECT_EQ(pulled, clip.frames.size());
    EXPECT_FALSE(rig.log.has("E "));
  }
}

TEST(FfmpegDecoder, PacingTable) {
  const struct {
    const char *name;
    std::vector<uint64_t> intervals_us;  // before each sample after the first
    double estimate_us;
  } cases[] = {
      {"steady 60", {16667, 16667, 16667}, 1000000.0 / 60},
      {"two 33 ms intervals keep the estimate", {33333, 33333}, 1000000.0 / 60},
      {"the third 33 ms interval switches", {33333, 33333, 33333}, 33333},
      {"faster samples never lower it", {5000, 5000, 5000, 5000}, 1000000.0 / 60},
      {"100 ms counts as 15 frames/s", {100000, 100000, 100000}, 1000000.0 / 15},
      {"disagreeing intervals restart the count", {33333, 50000, 33333, 33333}, 1000000.0 / 60},
      {"back within 20 % resets", {33333, 33333, 33333, 30000}, 33333},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    DecoderRig rig;
    ASSERT_TRUE(rig.push(sample(h264_clip(), 0)));
    for (size_t i = 0; i < c.intervals_us.size(); i++) {
      g_now_us += c.intervals_us[i];
      ASSERT_TRUE(rig.push(sample(h264_clip(), i + 1)));
    }
    EXPECT_NEAR(rig.decoder.frame_duration_us, c.estimate_us, 0.01);
  }
}

TEST(FfmpegDecoder, PresentationTimesAndLostFrames) {
  DecoderRig rig;
  int32_t lost = -1;
  ASSERT_TRUE(rig.push(sample(h264_clip(), 0)));
  auto f = rig.pull(&lost);
  expect_frame(f, 0, 16667);
  g_now_us += 16667;
  ASSERT_TRUE(rig.push(sample(h264_clip(), 1)));
  f = rig.pull(&lost);
  expect_frame(f, 16667, 16667);
  EXPECT_EQ(lost, 0);
  // two frames lost before the next sample leave a gap of two durations
  g_now_us += 3 * 16667;
  ASSERT_TRUE(rig.push(sample(h264_clip(), 2), 2));
  f = rig.pull(&lost);
  expect_frame(f, 4 * 16667, 16667);
  EXPECT_EQ(lost, 2);

  // newest only: two samples decoded between pulls give the second (the first is freed)
  g_now_us += 16667;
  ASSERT_TRUE(rig.push(sample(h264_clip(), 3)));
  g_now_us += 16667;
  ASSERT_TRUE(rig.push(sample(h264_clip(), 4)));
  f = rig.pull(&lost);
  expect_frame(f, 6 * 16667, 16667);
}

TEST(FfmpegDecoder, EmptyPullReportsAndResetsTheLostCount) {
  DecoderRig rig;
  // a refused sample (parameter sets alone are no picture) still counts the frames lost before it
  EXPECT_FALSE(rig.push(h264_clip().header, 3));
  EXPECT_TRUE(rig.log.has("E Failed to push frame: Invalid data found when processing input"));
  EXPECT_EQ(rig.available, 0);
  int32_t lost = -1;
  auto f = rig.pull(&lost);
  EXPECT_EQ(f.frame, nullptr);
  EXPECT_EQ(f.pts, 0.0);
  EXPECT_EQ(f.duration, 0.0);
  EXPECT_EQ(lost, 3);
  f = rig.pull(&lost);
  EXPECT_EQ(lost, 0);
}

TEST(FfmpegDecoder, RecoveredSampleMarksTheNextFrameOnce) {
  DecoderRig rig;
  ASSERT_TRUE(rig.push(sample(h264_clip(), 0)));
  g_now_us += 16667;
  ASSERT_TRUE(rig.push(sample(h264_clip(), 1), 0, true));
  auto f = rig.pull();
  ASSERT_NE(f.frame, nullptr);
  EXPECT_TRUE(f.recovered);
  EXPECT_TRUE(f.frame->decode_error_flags & FF_DECODE_ERROR_INVALID_BITSTREAM);
  av_frame_free(&f.frame);
  f = rig.pull();
  EXPECT_EQ(f.frame, nullptr);
  EXPECT_FALSE(f.recovered);
  g_now_us += 16667;
  ASSERT_TRUE(rig.push(sample(h264_clip(), 2)));
  f = rig.pull();
  ASSERT_NE(f.frame, nullptr);
  EXPECT_FALSE(f.recovered) << "marked exactly once";
  EXPECT_FALSE(f.frame->decode_error_flags & FF_DECODE_ERROR_INVALID_BITSTREAM);
  av_frame_free(&f.frame);
}

TEST(FfmpegDecoder, FullQueueDropsOneFramePerFullQueue) {
  DecoderRig rig;
  const Clip &clip = h264_clip();
  for (size_t i = 0; i < clip.frames.size(); i++) {
    g_now_us += 16667;
    ASSERT_TRUE(rig.push(sample(clip, i))) << i;
  }
  const size_t drops = rig.log.count("W AVCodec internal buffer is full, dropping a decoded frame to push new packet");
  EXPECT_GT(drops, 0u);
  int32_t lost = -1;
  auto f = rig.pull(&lost);
  EXPECT_EQ(static_cast<size_t>(lost), drops);
  expect_frame(f, static_cast<double>(clip.frames.size() - 1) * 16667, 16667);
}

TEST(FfmpegDecoder, SampleWithoutAPacketIsRefused) {
  DecoderRig rig;
  ASSERT_TRUE(rig.push(sample(h264_clip(), 0)));
  Bytes s = sample(h264_clip(), 1);
  g_now_us += 16667;
  av_max_alloc(8);  // no packet can be allocated
  const bool ok = rovend_ffmpeg_decoder_video_sample_cb(s.data(), s.size(), 0, false, &rig.decoder);
  av_max_alloc(INT_MAX);
  EXPECT_FALSE(ok);
  EXPECT_EQ(rig.available, 1);
  EXPECT_TRUE(rig.log.has("E Failed to alloc AVPacket"));
  EXPECT_EQ(rig.decoder.frame_pts_us, 2 * 16667) << "the timeline keeps its spacing";
  auto f = rig.pull();
  expect_frame(f, 0, 16667);
}

TEST(FfmpegDecoder, InitFailures) {
  const struct {
    RovendCodec codec;
    const char *hw;
    const char *message;
  } cases[] = {
      {ROVEND_CODEC_H264, "no-such-device", "E Hardware decoder \"no-such-device\" not found"},
      {ROVEND_CODEC_H264, "vulkan", "E avcodec_get_hw_config failed"},
      {ROVEND_CODEC_H265_HDR, "vulkan", "E avcodec_get_hw_config failed"},
      {ROVEND_CODEC_H264, "vdpau", "E Failed to create hwdevice context"},
      {ROVEND_CODEC_H265, "vdpau", "E Failed to create hwdevice context"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.hw);
    LogCapture log;
    rovend_ffmpeg_decoder_t decoder = {};
    EXPECT_EQ(rovend_ffmpeg_decoder_init(&decoder, &log.log, c.codec, 0, c.hw, nullptr, nullptr, nullptr),
              ROVEND_ERR_UNKNOWN);
    EXPECT_TRUE(log.has(std::string("I Trying to use hardware decoder \"") + c.hw + "\""));
    EXPECT_TRUE(log.has(c.message)) << log.text();
    EXPECT_EQ(decoder.codec_context, nullptr);
    EXPECT_EQ(decoder.hw_device_ctx, nullptr);
  }
}

TEST(FfmpegDecoder, PixelFormats) {
  AVBufferRef *device = av_hwdevice_ctx_alloc(AV_HWDEVICE_TYPE_VDPAU);
  ASSERT_NE(device, nullptr);
  const struct {
    bool hdr;
    bool hw;
    AVPixelFormat format;
  } cases[] = {
      {false, false, AV_PIX_FMT_YUV420P},
      {true, false, AV_PIX_FMT_YUV420P10LE},
      {false, true, AV_PIX_FMT_NV12},
      {true, true, AV_PIX_FMT_P010LE},
  };
  for (const auto &c : cases) {
    rovend_ffmpeg_decoder_t decoder = {};
    decoder.hdr_enabled = c.hdr;
    decoder.hw_device_ctx = c.hw ? device : nullptr;
    EXPECT_EQ(rovend_ffmpeg_decoder_get_pixel_format(&decoder), c.format) << c.hdr << c.hw;
  }
  av_buffer_unref(&device);
}

TEST(FfmpegDecoder, FrameTimingTable) {
  const AVRational none = {0, 0}, us = {1, 1000000}, ms = {1, 1000}, fps30 = {30, 1};
  const struct {
    const char *name;
    int64_t best_effort, pts, duration;
    AVRational preferred, fallback, rate;
    double want_pts, want_duration;
  } cases[] = {
      {"preferred base", 2000, 7, 500, ms, us, fps30, 2.0, 0.5},
      {"fallback base", 2000000, 7, 0, none, us, fps30, 2.0, 1.0 / 30},
      {"no base at all", 3000000, 7, 0, {0, 1}, {1, 0}, none, 3.0, 1.0 / 60},
      {"pts without best effort", AV_NOPTS_VALUE, 40, 0, ms, us, fps30, 0.04, 1.0 / 30},
      {"no timestamp", AV_NOPTS_VALUE, AV_NOPTS_VALUE, 16, ms, us, fps30, 0.0, 0.016},
  };
  AVFrame *frame = av_frame_alloc();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    frame->best_effort_timestamp = c.best_effort;
    frame->pts = c.pts;
    frame->pkt_duration = c.duration;
    double pts = -1, duration = -1;
    rovend_ffmpeg_frame_get_timing(frame, c.preferred, c.fallback, c.rate, &pts, &duration);
    EXPECT_NEAR(pts, c.want_pts, 1e-9);
    EXPECT_NEAR(duration, c.want_duration, 1e-9);
  }
  av_frame_free(&frame);
}

}  // namespace
