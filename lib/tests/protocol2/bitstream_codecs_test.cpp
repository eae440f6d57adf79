// The bitstream reader on real streams: H.264 from libx264 (no B-frames) and HEVC from x265, cross-checked with
// libavcodec's decoder; HEVC frames whose reference was rewritten still decode.
#include "codec_util.h"

extern "C" {
#include <x264.h>
}
#include <x265.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using namespace p2;

Stream encode_x264(int frames, int refs) {
  Stream s;
  x264_param_t p;
  x264_param_default_preset(&p, "veryfast", nullptr);
  p.i_width = kWidth;
  p.i_height = kHeight;
  p.i_csp = X264_CSP_I420;
  p.i_bframe = 0;
  p.i_threads = 1;
  p.b_sliced_threads = 0;
  p.i_frame_reference = refs;
  p.i_keyint_max = 12;
  p.b_repeat_headers = 0;
  p.b_annexb = 1;
  p.i_log_level = X264_LOG_NONE;
  x264_param_apply_profile(&p, "high");
  x264_t *enc = x264_encoder_open(&p);
  EXPECT_NE(enc, nullptr);
  if (!enc) return s;
  x264_nal_t *nals;
  int n;
  x264_encoder_headers(enc, &nals, &n);
  for (int i = 0; i < n; i++) add_units(s, nals[i].p_payload, nals[i].i_payload, false);
  std::vector<uint8_t> y, u, v;
  x264_picture_t in, out;
  x264_picture_init(&in);
  in.img.i_csp = X264_CSP_I420;
  in.img.i_plane = 3;
  for (int f = 0; f < frames; f++) {
    fill_frame(f, y, u, v);
    in.img.plane[0] = y.data();
    in.img.plane[1] = u.data();
    in.img.plane[2] = v.data();
    in.img.i_stride[0] = kWidth;
    in.img.i_stride[1] = in.img.i_stride[2] = kWidth / 2;
    in.i_pts = f;
    int bytes = x264_encoder_encode(enc, &nals, &n, &in, &out);
    if (bytes > 0) add_units(s, nals[0].p_payload, static_cast<size_t>(bytes), false);
  }
  while (x264_encoder_delayed_frames(enc)) {
    int bytes = x264_encoder_encode(enc, &nals, &n, nullptr, &out);
    if (bytes > 0) add_units(s, nals[0].p_payload, static_cast<size_t>(bytes), false);
  }
  x264_encoder_close(enc);
  return s;
}

Stream encode_x265(int frames, int refs) {
#if defined(__SANITIZE_ADDRESS__)
  // x265 3.5 keeps some of its encoder's allocations after x265_encoder_close; they are not ours to report
  __lsan::ScopedDisabler x265_keeps_allocations;
#endif
  Stream s;
  x265_param *p = x265_param_alloc();
  x265_param_default_preset(p, "ultrafast", nullptr);
  p->sourceWidth = kWidth;
  p->sourceHeight = kHeight;
  p->fpsNum = 60;
  p->fpsDenom = 1;
  p->internalCsp = X265_CSP_I420;
  p->bframes = 0;
  p->maxNumReferences = refs;
  p->keyframeMax = 100;
  p->bRepeatHeaders = 0;
  p->bAnnexB = 1;
  p->frameNumThreads = 1;
  p->logLevel = X265_LOG_NONE;
  x265_encoder *enc = x265_encoder_open(p);
  EXPECT_NE(enc, nullptr);
  if (!enc) {
    x265_param_free(p);
    return s;
  }
  x265_nal *nals;
  uint32_t n;
  x265_encoder_headers(enc, &nals, &n);
  for (uint32_t i = 0; i < n; i++) add_units(s, nals[i].payload, nals[i].sizeBytes, true);
  x265_picture *pic = x265_picture_alloc();
  x265_picture_init(p, pic);
  std::vector<uint8_t> y, u, v;
  auto take = [&](int r) {
    if (r <= 0) return;
    Bytes all;
    for (uint32_t i = 0; i < n; i++) all.insert(all.end(), nals[i].payload, nals[i].payload + nals[i].sizeBytes);
    add_units(s, all.data(), all.size(), true);
  };
  for (int f = 0; f < frames; f++) {
    fill_frame(f, y, u, v);
    pic->planes[0] = y.data();
    pic->planes[1] = u.data();
    pic->planes[2] = v.data();
    pic->stride[0] = kWidth;
    pic->stride[1] = pic->stride[2] = kWidth / 2;
    pic->pts = f;
    take(x265_encoder_encode(enc, &nals, &n, pic, nullptr));
  }
  for (;;) {
    int r = x265_encoder_encode(enc, &nals, &n, nullptr, nullptr);
    if (r <= 0) break;
    take(r);
  }
  x265_picture_free(pic);
  x265_encoder_close(enc);
  x265_param_free(p);
  x265_cleanup();
  return s;
}

TEST(BitstreamCodecs, X264) {
  for (int refs : {1, 3}) {
    Stream s = encode_x264(30, refs);
    check_h264_stream(s, refs == 1 ? "x264 ref 1" : "x264 ref 3");
    if (refs == 1) {
      // a single reference: every P frame names the frame just before
      p2::LogCapture log;
      rovend_bitstream_t bs;
      rovend_bitstream_init(&bs, &log.log, ROVEND_CODEC_H264);
      ASSERT_TRUE(rovend_bitstream_header(&bs, s.header.data(), s.header.size()));
      for (auto &f : s.frames) {
        rovend_bitstream_slice_t slice = {};
        ASSERT_TRUE(rovend_bitstream_slice(&bs, f.data(), f.size(), &slice));
        if (slice.slice_type == ROVEND_BITSTREAM_SLICE_P) {
          EXPECT_EQ(slice.reference_frame, 0u);
        }
      }
    }
  }
}

TEST(BitstreamCodecs, X265AndRewrittenReferences) {
  Stream s = encode_x265(24, 3);
  ASSERT_FALSE(s.header.empty());
  ASSERT_GE(s.frames.size(), 20u);
  p2::LogCapture log;
  rovend_bitstream_t bs;
  rovend_bitstream_init(&bs, &log.log, ROVEND_CODEC_H265);
  ASSERT_TRUE(rovend_bitstream_header(&bs, s.header.data(), s.header.size()));
  EXPECT_EQ(bs.log2_max_value_minus4, 4u);  // x265's 8-bit picture order count lsb

  Decoded d = decode(AV_CODEC_ID_HEVC, s);
  EXPECT_EQ(d.errors, 0);
  ASSERT_EQ(d.types.size(), s.frames.size());

  Stream rewritten = s;
  int rewrites = 0;
  for (size_t i = 0; i < s.frames.size(); i++) {
    unsigned type = (s.frames[i][4] >> 1) & 0x3f;
    rovend_bitstream_slice_t slice = {};
    bool ok = rovend_bitstream_slice(&bs, s.frames[i].data(), s.frames[i].size(), &slice);
    if (type == 1 || type == 20) {
      ASSERT_TRUE(ok) << "frame " << i;
      EXPECT_EQ(av_type(slice.slice_type), d.types[i]) << "frame " << i;
    } else {
      EXPECT_FALSE(ok) << "frame " << i << " type " << type;  // e.g. IDR_W_RADL: not a console unit type
      continue;
    }
    if (slice.slice_type != ROVEND_BITSTREAM_SLICE_P || i < 4) continue;
    // refer to the frame two before instead
    Bytes &f = rewritten.frames[i];
    if (rovend_bitstream_slice_set_reference_frame(&bs, f.data(), f.size(), 1)) {
      rewrites++;
      rovend_bitstream_slice_t after = {};
      ASSERT_TRUE(rovend_bitstream_slice(&bs, f.data(), f.size(), &after));
      EXPECT_EQ(after.reference_frame, 1u);
      EXPECT_EQ(f.size(), s.frames[i].size());
    }
  }
  EXPECT_GT(rewrites, 10);
  Decoded r = decode(AV_CODEC_ID_HEVC, rewritten);
  EXPECT_EQ(r.errors, 0);
  EXPECT_EQ(r.types.size(), s.frames.size());
}

}  // namespace
