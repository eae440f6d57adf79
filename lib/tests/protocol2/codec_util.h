// Shared by the bitstream tests on real encoder output: synthetic pictures, streams in the console's form and
// libavcodec as the reference decoder.
#pragma once

#include "bitstream_util.h"
#include "p2_util.h"
#include "rovend/bitstream.h"
#include "support/av_decode.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstring>

namespace p2 {

using Bytes = std::vector<uint8_t>;

inline constexpr int kWidth = 320, kHeight = 240;

// A moving picture: a diagonal gradient sliding by a few pixels a frame, with a block crossing it.
inline void fill_frame(int n, std::vector<uint8_t> &y, std::vector<uint8_t> &u, std::vector<uint8_t> &v) {
  y.resize(kWidth * kHeight);
  u.assign(kWidth * kHeight / 4, 128);
  v.assign(kWidth * kHeight / 4, 128);
  for (int r = 0; r < kHeight; r++)
    for (int c = 0; c < kWidth; c++) {
      int val = (r + c + 3 * n) & 0xff;
      if (r > 60 && r < 120 && c > 10 + 5 * n && c < 70 + 5 * n) val = 255 - val;
      y[r * kWidth + c] = static_cast<uint8_t>(val);
    }
  for (int i = 0; i < kWidth * kHeight / 4; i++) u[i] = static_cast<uint8_t>(100 + ((i + n) & 31));
}

// Parameter sets and coded frames in the console's form: each unit behind a four-byte start code; a frame holds
// only its slice units.
struct Stream {
  Bytes header;
  std::vector<Bytes> frames;
};

inline bool h264_vcl(uint8_t first) { return (first & 0x1f) == 1 || (first & 0x1f) == 5; }
inline bool h264_param(uint8_t first) { return (first & 0x1f) == 7 || (first & 0x1f) == 8; }
inline bool hevc_vcl(uint8_t first) { return ((first >> 1) & 0x3f) < 32; }
inline bool hevc_param(uint8_t first) { unsigned t = (first >> 1) & 0x3f; return t >= 32 && t <= 34; }

inline void add_units(Stream &s, const uint8_t *data, size_t size, bool hevc) {
  Bytes frame;
  for (auto &unit : p2::split_annexb(data, size)) {
    if (unit.empty()) continue;
    auto with = p2::with_start_code(unit);
    if (hevc ? hevc_param(unit[0]) : h264_param(unit[0]))
      s.header.insert(s.header.end(), with.begin(), with.end());
    else if (hevc ? hevc_vcl(unit[0]) : h264_vcl(unit[0]))
      frame.insert(frame.end(), with.begin(), with.end());
  }
  if (!frame.empty()) s.frames.push_back(frame);
}

struct Decoded {
  std::vector<AVPictureType> types;
  std::vector<bool> keys;
  int errors = 0;
};

// Decodes header + frames with libavcodec, stopping at the first error (errors are fatal).
inline Decoded decode(AVCodecID id, const Stream &s) {
  Decoded d;
  d.errors = test_support::av_decode(id, s.header, s.frames, [&](const AVFrame &frame) {
    d.types.push_back(frame.pict_type);
    d.keys.push_back(frame.key_frame != 0);
  });
  return d;
}

inline AVPictureType av_type(RovendBitstreamSliceType t) {
  return t == ROVEND_BITSTREAM_SLICE_I ? AV_PICTURE_TYPE_I
                                       : t == ROVEND_BITSTREAM_SLICE_P ? AV_PICTURE_TYPE_P : AV_PICTURE_TYPE_NONE;
}

// Slice types of our parse per frame, checked against the decoder's picture types.
inline void check_h264_stream(const Stream &s, const char *name) {
  SCOPED_TRACE(name);
  ASSERT_FALSE(s.header.empty());
  ASSERT_GE(s.frames.size(), 20u);
  p2::LogCapture log;
  rovend_bitstream_t bs;
  rovend_bitstream_init(&bs, &log.log, ROVEND_CODEC_H264);
  ASSERT_TRUE(rovend_bitstream_header(&bs, s.header.data(), s.header.size()));
  Decoded d = decode(AV_CODEC_ID_H264, s);
  EXPECT_EQ(d.errors, 0);
  ASSERT_EQ(d.types.size(), s.frames.size());
  int p_frames = 0;
  for (size_t i = 0; i < s.frames.size(); i++) {
    rovend_bitstream_slice_t slice = {};
    bool ok = rovend_bitstream_slice(&bs, s.frames[i].data(), s.frames[i].size(), &slice);
    ASSERT_TRUE(ok) << "frame " << i;
    EXPECT_EQ(av_type(slice.slice_type), d.types[i]) << "frame " << i;
    bool idr = (s.frames[i][4] & 0x1f) == 5;
    EXPECT_EQ(idr, d.keys[i]) << "frame " << i;
    if (idr) {
      EXPECT_EQ(slice.reference_frame, 255u);
    }
    if (slice.slice_type == ROVEND_BITSTREAM_SLICE_P) {
      p_frames++;
      EXPECT_LT(slice.reference_frame, 16u) << "frame " << i;
    }
  }
  EXPECT_GT(p_frames, 10);
}

}  // namespace p2
