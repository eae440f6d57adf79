// Small H.264 (libx264) and HEVC (x265) streams encoded at test time from synthetic pictures: no B-frames, one
// thread, Annex B output with the parameter sets given once up front.
#pragma once

#include <gtest/gtest.h>

extern "C" {
#include <x264.h>
}
#include <x265.h>

#if defined(QV_SANITIZE_ADDRESS)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace test_support {

struct VideoEncodeSettings {
  int width = 0, height = 0;
  int frames = 0;
  int refs = 1;        // reference frames a P frame may use
  int keyint = 0;      // longest distance between key frames
  // x264: a key frame exactly every keyint frames and nowhere else (no scene cuts)
  bool fixed_keyint = false;
  // x265: the tuning beside the "ultrafast" preset (none by default) and wavefront parallel processing
  const char *x265_tune = nullptr;
  bool x265_wavefront = true;
  // x264: the stream names BT.709 primaries, transfer and matrix at limited range (unset: no colour description)
  bool bt709 = false;
  // x264: the quantiser of every frame (0: rate control by the preset)
  int qp = 0;
};

// Fills the I420 planes of picture n (width x height luma, a quarter of that for each chroma plane).
using FillPicture = std::function<void(int n, std::vector<uint8_t> &y, std::vector<uint8_t> &u, std::vector<uint8_t> &v)>;
// Receives the encoder's output in Annex B form: each parameter set unit on its own (header true), then each
// frame's units together (header false).
using TakeEncoded = std::function<void(const uint8_t *data, size_t size, bool header)>;

// H.264 with the "veryfast" preset and the "high" profile.
inline void encode_x264(const VideoEncodeSettings &s, const FillPicture &fill, const TakeEncoded &take) {
  x264_param_t p;
  x264_param_default_preset(&p, "veryfast", nullptr);
  p.i_width = s.width;
  p.i_height = s.height;
  p.i_csp = X264_CSP_I420;
  p.i_bframe = 0;
  p.i_threads = 1;
  p.b_sliced_threads = 0;
  p.i_frame_reference = s.refs;
  p.i_keyint_max = s.keyint;
  if (s.fixed_keyint) {
    p.i_keyint_min = s.keyint;
    p.i_scenecut_threshold = 0;
  }
  p.b_repeat_headers = 0;
  p.b_annexb = 1;
  p.i_log_level = X264_LOG_NONE;
  if (s.bt709) {
    p.vui.i_colorprim = 1;
    p.vui.i_transfer = 1;
    p.vui.i_colmatrix = 1;
    p.vui.b_fullrange = 0;
  }
  if (s.qp > 0) {
    p.rc.i_rc_method = X264_RC_CQP;
    p.rc.i_qp_constant = s.qp;
  }
  x264_param_apply_profile(&p, "high");
  x264_t *enc = x264_encoder_open(&p);
  EXPECT_NE(enc, nullptr);
  if (!enc) return;
  x264_nal_t *nals;
  int n;
  x264_encoder_headers(enc, &nals, &n);
  for (int i = 0; i < n; i++) take(nals[i].p_payload, static_cast<size_t>(nals[i].i_payload), true);
  std::vector<uint8_t> y, u, v;
  x264_picture_t in, out;
  x264_picture_init(&in);
  in.img.i_csp = X264_CSP_I420;
  in.img.i_plane = 3;
  for (int f = 0; f < s.frames; f++) {
    fill(f, y, u, v);
    in.img.plane[0] = y.data();
    in.img.plane[1] = u.data();
    in.img.plane[2] = v.data();
    in.img.i_stride[0] = s.width;
    in.img.i_stride[1] = in.img.i_stride[2] = s.width / 2;
    in.i_pts = f;
    int bytes = x264_encoder_encode(enc, &nals, &n, &in, &out);
    if (bytes > 0) take(nals[0].p_payload, static_cast<size_t>(bytes), false);
  }
  while (x264_encoder_delayed_frames(enc)) {
    int bytes = x264_encoder_encode(enc, &nals, &n, nullptr, &out);
    if (bytes > 0) take(nals[0].p_payload, static_cast<size_t>(bytes), false);
  }
  x264_encoder_close(enc);
}

// HEVC with the "ultrafast" preset at 60 frames a second. Releases x265's static tables when done, so it must not
// run beside another x265 encoder.
inline void encode_x265(const VideoEncodeSettings &s, const FillPicture &fill, const TakeEncoded &take) {
#if defined(QV_SANITIZE_ADDRESS)
  // x265 3.5 keeps some of its encoder's allocations after x265_encoder_close; they are not ours to report
  __lsan::ScopedDisabler x265_keeps_allocations;
#endif
  x265_param *p = x265_param_alloc();
  x265_param_default_preset(p, "ultrafast", s.x265_tune);
  p->sourceWidth = s.width;
  p->sourceHeight = s.height;
  p->fpsNum = 60;
  p->fpsDenom = 1;
  p->internalCsp = X265_CSP_I420;
  p->bframes = 0;
  p->maxNumReferences = s.refs;
  p->keyframeMax = s.keyint;
  p->bRepeatHeaders = 0;
  p->bAnnexB = 1;
  p->frameNumThreads = 1;
  if (!s.x265_wavefront) p->bEnableWavefront = 0;
  p->logLevel = X265_LOG_NONE;
  x265_encoder *enc = x265_encoder_open(p);
  EXPECT_NE(enc, nullptr);
  if (!enc) {
    x265_param_free(p);
    return;
  }
  x265_nal *nals;
  uint32_t n;
  x265_encoder_headers(enc, &nals, &n);
  for (uint32_t i = 0; i < n; i++) take(nals[i].payload, nals[i].sizeBytes, true);
  x265_picture *pic = x265_picture_alloc();
  x265_picture_init(p, pic);
  std::vector<uint8_t> y, u, v;
  auto frame = [&](int r) {
    if (r <= 0) return;
    std::vector<uint8_t> all;
    for (uint32_t i = 0; i < n; i++) all.insert(all.end(), nals[i].payload, nals[i].payload + nals[i].sizeBytes);
    take(all.data(), all.size(), false);
  };
  for (int f = 0; f < s.frames; f++) {
    fill(f, y, u, v);
    pic->planes[0] = y.data();
    pic->planes[1] = u.data();
    pic->planes[2] = v.data();
    pic->stride[0] = s.width;
    pic->stride[1] = pic->stride[2] = s.width / 2;
    pic->pts = f;
    frame(x265_encoder_encode(enc, &nals, &n, pic, nullptr));
  }
  for (;;) {
    int r = x265_encoder_encode(enc, &nals, &n, nullptr, nullptr);
    if (r <= 0) break;
    frame(r);
  }
  x265_picture_free(pic);
  x265_encoder_close(enc);
  x265_param_free(p);
  x265_cleanup();
}

}  // namespace test_support
