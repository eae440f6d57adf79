// Video for the receiver tests: small clips encoded at test time with libx264 (and x265 for HEVC), cut into the
// console's units with forward error correction, and libavcodec as the reference decoder of what the client got.
#pragma once

#include "p3_util.h"
#include "rovend/fec.h"
#include "support/annexb.h"
#include "support/av_decode.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <x264.h>
}
#include <x265.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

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
  x264_param_t p;
  x264_param_default_preset(&p, "veryfast", nullptr);
  p.i_width = kClipWidth;
  p.i_height = kClipHeight;
  p.i_csp = X264_CSP_I420;
  p.i_bframe = 0;
  p.i_threads = 1;
  p.b_sliced_threads = 0;
  p.i_frame_reference = 1;
  p.i_keyint_max = keyint;
  p.i_keyint_min = keyint;
  p.i_scenecut_threshold = 0;
  p.b_repeat_headers = 0;
  p.b_annexb = 1;
  p.i_log_level = X264_LOG_NONE;
  x264_param_apply_profile(&p, "high");
  x264_t *enc = x264_encoder_open(&p);
  EXPECT_NE(enc, nullptr);
  if (!enc) return clip;
  x264_nal_t *nals;
  int n;
  x264_encoder_headers(enc, &nals, &n);
  for (int i = 0; i < n; i++) clip_add(clip, nals[i].p_payload, nals[i].i_payload, false);
  Bytes y, u, v;
  x264_picture_t in, out;
  x264_picture_init(&in);
  in.img.i_csp = X264_CSP_I420;
  in.img.i_plane = 3;
  for (int f = 0; f < frames; f++) {
    clip_picture(f, y, u, v);
    in.img.plane[0] = y.data();
    in.img.plane[1] = u.data();
    in.img.plane[2] = v.data();
    in.img.i_stride[0] = kClipWidth;
    in.img.i_stride[1] = in.img.i_stride[2] = kClipWidth / 2;
    in.i_pts = f;
    int bytes = x264_encoder_encode(enc, &nals, &n, &in, &out);
    if (bytes > 0) clip_add(clip, nals[0].p_payload, static_cast<size_t>(bytes), false);
  }
  while (x264_encoder_delayed_frames(enc)) {
    int bytes = x264_encoder_encode(enc, &nals, &n, nullptr, &out);
    if (bytes > 0) clip_add(clip, nals[0].p_payload, static_cast<size_t>(bytes), false);
  }
  x264_encoder_close(enc);
  return clip;
}

// HEVC without B-frames; each P frame lists refs earlier frames in its own reference picture set.
inline Clip encode_hevc(int frames, int refs) {
#if defined(__SANITIZE_ADDRESS__)
  // x265 keeps some of its encoder's allocations after x265_encoder_close; they are not ours to report
  __lsan::ScopedDisabler x265_keeps_allocations;
#endif
  Clip clip;
  x265_param *p = x265_param_alloc();
  x265_param_default_preset(p, "ultrafast", "zerolatency");
  p->sourceWidth = kClipWidth;
  p->sourceHeight = kClipHeight;
  p->fpsNum = 60;
  p->fpsDenom = 1;
  p->internalCsp = X265_CSP_I420;
  p->bframes = 0;
  p->maxNumReferences = refs;
  p->keyframeMax = 100;
  p->bRepeatHeaders = 0;
  p->bAnnexB = 1;
  p->logLevel = X265_LOG_NONE;
  p->frameNumThreads = 1;
  p->bEnableWavefront = 0;
  x265_encoder *enc = x265_encoder_open(p);
  EXPECT_NE(enc, nullptr);
  x265_nal *nals;
  uint32_t n;
  x265_encoder_headers(enc, &nals, &n);
  for (uint32_t i = 0; i < n; i++) clip_add(clip, nals[i].payload, nals[i].sizeBytes, true);
  x265_picture *pic = x265_picture_alloc();
  x265_picture_init(p, pic);
  Bytes y, u, v;
  for (int f = 0; f < frames; f++) {
    clip_picture(f, y, u, v);
    pic->planes[0] = y.data();
    pic->planes[1] = u.data();
    pic->planes[2] = v.data();
    pic->stride[0] = kClipWidth;
    pic->stride[1] = pic->stride[2] = kClipWidth / 2;
    pic->pts = f;
    if (x265_encoder_encode(enc, &nals, &n, pic, nullptr) > 0)
      for (uint32_t i = 0; i < n; i++) clip_add(clip, nals[i].payload, nals[i].sizeBytes, true);
  }
  while (x265_encoder_encode(enc, &nals, &n, nullptr, nullptr) > 0)
    for (uint32_t i = 0; i < n; i++) clip_add(clip, nals[i].payload, nals[i].sizeBytes, true);
  x265_picture_free(pic);
  x265_encoder_close(enc);
  x265_param_free(p);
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
