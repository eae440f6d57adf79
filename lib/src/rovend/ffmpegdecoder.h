#pragma once

// The client's video decoder: the session's video sample callback feeds H.264 or HEVC samples to an FFmpeg decoder
// (software or through an FFmpeg hardware device), each stamped with a steady presentation time from the measured
// frame pacing; pulls hand out only the newest decoded frame, with the loss accounting of the samples behind it.
// Built with ROVEND_WITH_CODECS (client build only).

#if defined(ROVEND_WITH_CODECS)

#include "rovend/common.h"
#include "rovend/log.h"
#include "rovend/thread.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
}

struct rovend_ffmpeg_decoder_t;
typedef void (*RovendFfmpegFrameAvailable)(struct rovend_ffmpeg_decoder_t *decoder, void *user);

typedef struct rovend_ffmpeg_decoder_t {
  rovend_log_t *log;
  rovend_mutex_t mutex;
  const AVCodec *av_codec;
  AVCodecContext *codec_context;
  enum AVPixelFormat hw_pix_fmt;  // AV_PIX_FMT_NONE in software
  AVBufferRef *hw_device_ctx;
  bool hdr_enabled;
  RovendFfmpegFrameAvailable frame_available_cb;
  void *frame_available_cb_user;
  int32_t frames_lost;  // since the last pull: reported by the library plus dropped here
  bool frame_recovered;
  int64_t frame_pts_us;  // presentation time of the next packet
  AVRational time_base;
  AVRational frame_rate;
  double frame_duration_us;            // current estimate
  double frame_duration_candidate_us;  // an estimate waiting for agreement
  uint64_t last_sample_us;             // 0 before the first sample
  uint8_t agreement_count;
  // The monotonic clock the pacing reads (microseconds); rovend_time_now_monotonic_us unless replaced after init.
  uint64_t (*now_us)(void);
} rovend_ffmpeg_decoder_t;

typedef struct rovend_ffmpeg_frame_t {
  AVFrame *frame;  // the caller's from the pull on; null when nothing was decoded
  double pts;      // seconds
  double duration;  // seconds
  bool recovered;
} rovend_ffmpeg_frame_t;

// frame_rate 0 means 60; hw_decoder_name null decodes in software; hw_device_ctx may be null (the decoder takes its
// own reference). 0 on success, 1 on every FFmpeg failure (logged, nothing left allocated).
RovendErrorCode rovend_ffmpeg_decoder_init(rovend_ffmpeg_decoder_t *decoder, rovend_log_t *log, RovendCodec codec,
                                           unsigned int frame_rate, const char *hw_decoder_name,
                                           AVBufferRef *hw_device_ctx, RovendFfmpegFrameAvailable callback,
                                           void *user);
void rovend_ffmpeg_decoder_fini(rovend_ffmpeg_decoder_t *decoder);
// The library's video sample callback (user = the decoder): true when the decoder took the sample; the
// frame-available callback has then run, outside the decoder's lock.
bool rovend_ffmpeg_decoder_video_sample_cb(uint8_t *buf, size_t buf_size, int32_t frames_lost, bool frame_recovered,
                                           void *user);
rovend_ffmpeg_frame_t rovend_ffmpeg_decoder_pull_frame(rovend_ffmpeg_decoder_t *decoder, int32_t *frames_lost);
void rovend_ffmpeg_frame_get_timing(const AVFrame *frame, AVRational preferred_time_base,
                                    AVRational fallback_time_base, AVRational frame_rate, double *pts,
                                    double *duration);
enum AVPixelFormat rovend_ffmpeg_decoder_get_pixel_format(rovend_ffmpeg_decoder_t *decoder);

#endif
