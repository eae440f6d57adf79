// Video for the receiver tests: small clips encoded at test time with libx264 (and x265 for HEVC), cut into the
// console's units with forward error correction, and libavcodec as the reference decoder of what the client got.
#pragma once

#include "support/p3_util.h"
#include "rovend/fec.h"
#include "support/annexb.h"
#include "support/av_decode.h"
#include "support/video_encode.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace p3 {

inline constexpr int kClipWidth = 320, kClipHeight = 240;

// Parameter sets (the profile header) and coded frames in the console's form: each unit behind a 4-byte start
// code, a frame holding only its slice units.
struct Clip {
  Bytes header;
  std::vector<Bytes> frames;
  std::vector<bool> intra;
};

using test_support::split_annexb;

inline void clip_add(Clip &clip, const uint8_t *data, size_t size, bool hevc) {
  Bytes frame;
  bool intra = false;
  for (auto &unit : split_annexb(data, size)) {
    if (unit.empty()) continue;
    const unsigned type = hevc ? (unit[0] >> 1) & 0x3f : unit[0] & 0x1f;
    const bool param = hevc ? (type >= 32 && type <= 34) : (type == 7 || type == 8);
    const bool vcl = hevc ? type < 32 : (type == 1 || type == 5);
    Bytes with = {0, 0, 0, 1};
    with.insert(with.end(), unit.begin(), unit.end());
    if (param) clip.header.insert(clip.header.end(), with.begin(), with.end());
    if (vcl) {
      frame.insert(frame.end(), with.begin(), with.end());
      intra = intra || (hevc ? (type >= 16 && type <= 21) : type == 5);
    }
  }
  if (!frame.empty()) {
    clip.frames.push_back(frame);
    clip.intra.push_back(intra);
  }
}

// A moving picture: a sliding gradient with a block crossing it.
inline void clip_picture(int n, Bytes &y, Bytes &u, Bytes &v) {
  y.resize(kClipWidth * kClipHeight);
  u.assign(kClipWidth * kClipHeight / 4, 128);
  v.assign(kClipWidth * kClipHeight / 4, 128);
  for (int r = 0; r < kClipHeight; r++)
    for (int c = 0; c < kClipWidth; c++) {
      int val = (r + c + 3 * n) & 0xff;
      if (r > 60 && r < 140 && c > 10 + 3 * n % 250 && c < 70 + 3 * n % 250) val = 255 - val;
      y[r * kClipWidth + c] = static_cast<uint8_t>(val);
    }
  for (size_t i = 0; i < u.size(); i++) u[i] = static_cast<uint8_t>(100 + ((i + n) & 31));
}

// H.264 as the console sends it: no B-frames, one reference frame (each P frame refers to the one before), an IDR
// frame every keyint frames and nowhere else.
inline Clip encode_h264(int frames, int keyint) {
  Clip clip;
  test_support::encode_x264(
      {.width = kClipWidth, .height = kClipHeight, .frames = frames, .refs = 1, .keyint = keyint, .fixed_keyint = true},
      clip_picture, [&](const uint8_t *data, size_t size, bool) { clip_add(clip, data, size, false); });
  return clip;
}

// HEVC without B-frames; each P frame lists refs earlier frames in its own reference picture set.
inline Clip encode_hevc(int frames, int refs) {
  Clip clip;
  test_support::encode_x265({.width = kClipWidth,
                             .height = kClipHeight,
                             .frames = frames,
                             .refs = refs,
                             .keyint = 100,
                             .x265_tune = "zerolatency",
                             .x265_wavefront = false},
                            clip_picture,
                            [&](const uint8_t *data, size_t size, bool) { clip_add(clip, data, size, true); });
  return clip;
}

// The units of one frame as the console sends them: k source units of unit_size bytes (a 2-byte padding count, then
// the frame's bytes), the last one cut short by its padding, then m coding units over the padded source units.
inline std::vector<Bytes> frame_units(const Bytes &frame, size_t unit_size, unsigned m) {
  const size_t per_unit = unit_size - 2;
  const size_t k = (frame.size() + per_unit - 1) / per_unit;
  const size_t stride = (unit_size + 15) & ~static_cast<size_t>(15);
  Bytes buf((k + m) * stride, 0);
  std::vector<Bytes> units;
  for (size_t i = 0; i < k; i++) {
    const size_t off = i * per_unit;
    const size_t len = std::min(per_unit, frame.size() - off);
    const size_t padding = unit_size - 2 - len;
    uint8_t *slot = buf.data() + i * stride;
    slot[0] = static_cast<uint8_t>(padding >> 8);
    slot[1] = static_cast<uint8_t>(padding);
    memcpy(slot + 2, frame.data() + off, len);
    units.emplace_back(slot, slot + 2 + len);
  }
  EXPECT_EQ(rovend_fec_encode(buf.data(), unit_size, stride, static_cast<unsigned>(k), m), ROVEND_ERR_SUCCESS);
  for (size_t j = 0; j < m; j++) {
    const uint8_t *slot = buf.data() + (k + j) * stride;
    units.emplace_back(slot, slot + unit_size);
  }
  return units;
}

struct DecodeResult {
  int frames = 0;
  int errors = 0;
};

// Decodes the header and the frames in order with libavcodec; decoder errors are counted, not hidden.
inline DecodeResult decode_frames(AVCodecID id, const Bytes &header, const std::vector<Bytes> &frames) {
  DecodeResult r;
  r.errors = test_support::av_decode(id, header, frames, [&](const AVFrame &) { r.frames++; });
  return r;
}

}  // namespace p3
