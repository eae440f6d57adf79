// The bitstream reader on real streams: H.264 from libx264 (no B-frames) and HEVC from x265, cross-checked with
// libavcodec's decoder; HEVC frames whose reference was rewritten still decode.
#include "codec_util.h"
#include "support/video_encode.h"

namespace {

using namespace p2;

// Keyframes come at most 12 frames apart, so 30 frames hold several and the reader has to cope
// with them between P frames. The last argument of add_units marks the data as H.264 (false) or
// HEVC (true).
Stream encode_x264(int frames, int refs) {
  Stream s;
  test_support::encode_x264({.width = kWidth, .height = kHeight, .frames = frames, .refs = refs, .keyint = 12},
                            fill_frame,
                            [&](const uint8_t *data, size_t size, bool) { add_units(s, data, size, false); });
  return s;
}

// The keyframe interval of 100 is beyond the 24 frames the test encodes, so no periodic keyframe
// breaks the run of P frames it rewrites.
Stream encode_x265(int frames, int refs) {
  Stream s;
  test_support::encode_x265({.width = kWidth, .height = kHeight, .frames = frames, .refs = refs, .keyint = 100},
                            fill_frame,
                            [&](const uint8_t *data, size_t size, bool) { add_units(s, data, size, true); });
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
      // Must come before any slice: it stores the frame number width that slice parsing uses to
      // find the later fields.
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
    // Byte 4 is the first after the four-byte start code, with the unit type in bits 1 to 6: 0x02
    // gives 1 and 0x28 gives 20.
    unsigned type = (s.frames[i][4] >> 1) & 0x3f;
    rovend_bitstream_slice_t slice = {};
    bool ok = rovend_bitstream_slice(&bs, s.frames[i].data(), s.frames[i].size(), &slice);
    if (type == 1 || type == 20) {
      ASSERT_TRUE(ok) << "frame " << i;
      // The decoder's own picture type is the independent check on what the reader took from the
      // slice header.
      EXPECT_EQ(av_type(slice.slice_type), d.types[i]) << "frame " << i;
    } else {
      EXPECT_FALSE(ok) << "frame " << i << " type " << type;  // e.g. IDR_W_RADL: not a console unit type
      continue;
    }
    // The first frames are left alone, since a frame needs at least two earlier ones before it can
    // refer to the second one back.
    if (slice.slice_type != ROVEND_BITSTREAM_SLICE_P || i < 4) continue;
    // refer to the frame two before instead
    Bytes &f = rewritten.frames[i];
    // A false result is no failure here, because a frame may list fewer than two references. The
    // count after the loop makes sure enough frames were really changed.
    if (rovend_bitstream_slice_set_reference_frame(&bs, f.data(), f.size(), 1)) {
      rewrites++;
      rovend_bitstream_slice_t after = {};
      ASSERT_TRUE(rovend_bitstream_slice(&bs, f.data(), f.size(), &after));
      EXPECT_EQ(after.reference_frame, 1u);
      EXPECT_EQ(f.size(), s.frames[i].size());
    }
  }
  EXPECT_GT(rewrites, 10);
  // Checks that the changed headers still decode without errors and yield as many pictures. The
  // image content is not compared, as a different reference may change it.
  Decoded r = decode(AV_CODEC_ID_HEVC, rewritten);
  EXPECT_EQ(r.errors, 0);
  EXPECT_EQ(r.types.size(), s.frames.size());
}

}  // namespace
