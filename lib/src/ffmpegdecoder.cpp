/*
 * Feeds compressed H.264 or H.265 samples to FFmpeg and hands out the newest decoded frame with a
 * time and a duration. Samples carry no time of their own here: the sample callback stamps them
 * from a running microsecond timeline, whose step follows the measured arrival rate. That callback
 * then tells the owner that a frame may be ready, and the pull call drains the codec. Both sides
 * share the codec context, the loss counter and the recovery flag under one mutex, so init must
 * succeed before either runs and both must have ended before fini.
 */
#include "rovend/ffmpegdecoder.h"

#if defined(ROVEND_WITH_CODECS)

#include "rovend/time.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kLongestFrameUs = 1000000.0 / 15.0;  // 15 frames/s

// Unset FFmpeg rationals are often 0/1 or 0/0, so only a strictly positive one is converted. This
// also keeps a zero denominator out of the division.
double rational_or(AVRational r, double fallback) {
  return r.num > 0 && r.den > 0 ? av_q2d(r) : fallback;
}

double frame_pts_seconds(const AVFrame *frame, double tb) {
  int64_t ts = frame->best_effort_timestamp;
  if (ts == AV_NOPTS_VALUE) ts = frame->pts;
  if (ts == AV_NOPTS_VALUE) ts = 0;
  return static_cast<double>(ts) * tb;
}

// Adapts the duration estimate to the interval since the previous sample: it moves only after three consecutive
// intervals that agree within 10 % and differ from it by 20 % or more, and never below the nominal duration.
void update_pacing(rovend_ffmpeg_decoder_t *d, int32_t frames_lost) {
  // Runs with the decoder mutex held, as it reads and writes the pacing fields. The first sample
  // has no predecessor and only records its arrival time.
  const uint64_t now = d->now_us();
  if (d->last_sample_us != 0) {
    const double elapsed = static_cast<double>(now - d->last_sample_us);
    // Lost frames also took up time. With one frame lost and 33333 us elapsed, the interval counts
    // as 33333 / 2, about 16667 us.
    const double interval = frames_lost >= 1 ? elapsed / (frames_lost + 1) : elapsed;
    const double nominal = 1000000.0 / d->frame_rate.num;
    // A burst of samples is raised to the nominal duration and a long stall is cut to
    // kLongestFrameUs, so neither can pull the estimate far away.
    const double sample = nominal > interval ? nominal : std::min(interval, kLongestFrameUs);
    double &c = d->frame_duration_us;
    double &k = d->frame_duration_candidate_us;
    // A sample close to the current estimate ends any run towards another rate, so a few odd
    // intervals spread over time do not add up to a change.
    if (c > 0 && std::fabs(sample - c) / c < 0.2) {
      d->agreement_count = 0;
      k = c;
    } else if (k > 0 && std::fabs(sample - k) / k <= 0.1) {
      // The run is measured against its first sample, and that sample is what gets adopted. At 60
      // frames/s, three samples of 33333 us set the candidate, raise the count to 2 and then to 3,
      // and the estimate moves from 16667 to 33333 us.
      d->agreement_count++;
      if (d->agreement_count > 2) {
        c = k;
        d->agreement_count = 0;
      }
    } else {
      k = sample;
      d->agreement_count = 1;
    }
  }
  d->last_sample_us = now;
}

}  // namespace

// Takes its own reference to hw_device_ctx if one is given, so the caller keeps and releases its
// own. On failure everything made here is released, including the mutex, so fini must not be
// called afterwards.
RovendErrorCode rovend_ffmpeg_decoder_init(rovend_ffmpeg_decoder_t *decoder, rovend_log_t *log, RovendCodec codec,
                                           unsigned int frame_rate, const char *hw_decoder_name,
                                           AVBufferRef *hw_device_ctx, RovendFfmpegFrameAvailable callback,
                                           void *user) {
  RovendErrorCode err = rovend_mutex_init(&decoder->mutex, false);
  if (err != ROVEND_ERR_SUCCESS) return err;
  rovend_mutex_lock(&decoder->mutex);
  decoder->log = log;
  decoder->frame_available_cb = callback;
  decoder->frame_available_cb_user = user;
  decoder->frames_lost = 0;
  decoder->frame_recovered = false;
  decoder->frame_pts_us = 0;
  decoder->hdr_enabled = codec == ROVEND_CODEC_H265_HDR;
  decoder->time_base = AVRational{1, 1000000};
  // A frame rate of 0 becomes 60, which keeps the divisions by frame_rate.num valid here and in
  // update_pacing.
  decoder->frame_rate = AVRational{frame_rate ? static_cast<int>(frame_rate) : 60, 1};
  decoder->frame_duration_us = decoder->frame_duration_candidate_us = 1000000.0 / decoder->frame_rate.num;
  decoder->last_sample_us = 0;
  decoder->agreement_count = 0;
  decoder->now_us = rovend_time_now_monotonic_us;
  decoder->hw_pix_fmt = AV_PIX_FMT_NONE;
  // Both pointers need a value before the first jump to the error label, because the cleanup there
  // releases whatever they hold and accepts null.
  decoder->hw_device_ctx = hw_device_ctx ? av_buffer_ref(hw_device_ctx) : nullptr;
  decoder->codec_context = nullptr;

  const bool hevc = codec == ROVEND_CODEC_H265 || codec == ROVEND_CODEC_H265_HDR;
  decoder->av_codec = avcodec_find_decoder(hevc ? AV_CODEC_ID_H265 : AV_CODEC_ID_H264);
  if (!decoder->av_codec) {
    ROVEND_LOGE(log, "%s Codec not available", rovend_codec_name(codec));
    goto error;
  }
  decoder->codec_context = avcodec_alloc_context3(decoder->av_codec);
  if (!decoder->codec_context) {
    ROVEND_LOGE(log, "Failed to alloc codec context");
    goto error;
  }

  if (hw_decoder_name) {
    ROVEND_LOGI(log, "Trying to use hardware decoder \"%s\"", hw_decoder_name);
    const enum AVHWDeviceType type = av_hwdevice_find_type_by_name(hw_decoder_name);
    if (type == AV_HWDEVICE_TYPE_NONE) {
      ROVEND_LOGE(log, "Hardware decoder \"%s\" not found", hw_decoder_name);
      goto error;
    }
    // FFmpeg returns null once the index is past the last configuration, so the loop ends either
    // with a match for this device type or with an error.
    for (int i = 0;; i++) {
      const AVCodecHWConfig *config = avcodec_get_hw_config(decoder->av_codec, i);
      if (!config) {
        ROVEND_LOGE(log, "avcodec_get_hw_config failed");
        goto error;
      }
      if ((config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) && config->device_type == type) {
        decoder->hw_pix_fmt = config->pix_fmt;
        break;
      }
    }
    if (!decoder->hw_device_ctx && av_hwdevice_ctx_create(&decoder->hw_device_ctx, type, nullptr, nullptr, 0) < 0) {
      ROVEND_LOGE(log, "Failed to create hwdevice context");
      goto error;
    }
    // The codec context gets a separate reference, which avcodec_free_context releases. The
    // decoder's own reference therefore still needs its own unref.
    decoder->codec_context->hw_device_ctx = av_buffer_ref(decoder->hw_device_ctx);
    ROVEND_LOGI(log, "Using hardware decoder \"%s\" with pix_fmt=%s", hw_decoder_name,
                av_get_pix_fmt_name(decoder->hw_pix_fmt));
  }

  // Packets are stamped in microseconds, and pkt_timebase tells the codec so. The pull call reads
  // these values back to turn frame times into seconds.
  decoder->codec_context->time_base = decoder->time_base;
  decoder->codec_context->pkt_timebase = decoder->time_base;
  decoder->codec_context->framerate = decoder->frame_rate;
  if (avcodec_open2(decoder->codec_context, decoder->av_codec, nullptr) < 0) {
    ROVEND_LOGE(log, "Failed to open codec context");
    goto error;
  }
  rovend_mutex_unlock(&decoder->mutex);
  return ROVEND_ERR_SUCCESS;

error:
  av_buffer_unref(&decoder->hw_device_ctx);
  avcodec_free_context(&decoder->codec_context);
  rovend_mutex_unlock(&decoder->mutex);
  rovend_mutex_fini(&decoder->mutex);
  return ROVEND_ERR_UNKNOWN;
}

void rovend_ffmpeg_decoder_fini(rovend_ffmpeg_decoder_t *decoder) {
  rovend_mutex_lock(&decoder->mutex);
  avcodec_free_context(&decoder->codec_context);
  av_buffer_unref(&decoder->hw_device_ctx);
  rovend_mutex_unlock(&decoder->mutex);
  rovend_mutex_fini(&decoder->mutex);
}

// The choice rests on whether a device context is held, not on a decoded frame: semi-planar
// formats with one, planar formats without, and the 10-bit variant of either for HDR.
enum AVPixelFormat rovend_ffmpeg_decoder_get_pixel_format(rovend_ffmpeg_decoder_t *decoder) {
  if (decoder->hw_device_ctx) return decoder->hdr_enabled ? AV_PIX_FMT_P010LE : AV_PIX_FMT_NV12;
  return decoder->hdr_enabled ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
}

bool rovend_ffmpeg_decoder_video_sample_cb(uint8_t *buf, size_t buf_size, int32_t frames_lost, bool frame_recovered,
                                           void *user) {
  auto *decoder = static_cast<rovend_ffmpeg_decoder_t *>(user);
  rovend_mutex_lock(&decoder->mutex);
  decoder->frames_lost += frames_lost;
  decoder->frame_recovered = frame_recovered;
  update_pacing(decoder, frames_lost);

  // At least 1 us per sample keeps the timestamps strictly rising even if the estimate rounds to
  // 0.
  const int64_t duration = std::max<int64_t>(1, std::llround(decoder->frame_duration_us));
  // Lost frames leave a gap on the timeline. With a duration of 16667 us and two frames lost, this
  // sample is stamped 33334 us later than it would have been.
  if (frames_lost > 0) decoder->frame_pts_us += frames_lost * duration;
  const int64_t pts = decoder->frame_pts_us;
  decoder->frame_pts_us += duration;

  AVPacket *packet = av_packet_alloc();
  if (!packet) {
    // refused like any other sample: the timeline has advanced, so it keeps its spacing
    ROVEND_LOGE(decoder->log, "Failed to alloc AVPacket");
    rovend_mutex_unlock(&decoder->mutex);
    return false;
  }
  // refers to the sample's bytes; FFmpeg takes its own copy when it needs one
  packet->data = buf;
  packet->size = static_cast<int>(buf_size);
  packet->pts = packet->dts = pts;
  packet->duration = duration;
  packet->time_base = decoder->time_base;

  bool ok = false;
  for (;;) {
    const int r = avcodec_send_packet(decoder->codec_context, packet);
    if (r == 0) {
      ok = true;
      break;
    }
    // The codec accepts no input until output is taken from it. Each round removes one decoded
    // frame, counts it as lost and tries the same packet again.
    if (r == AVERROR(EAGAIN)) {
      ROVEND_LOGW(decoder->log, "AVCodec internal buffer is full, dropping a decoded frame to push new packet");
      AVFrame *frame = av_frame_alloc();
      if (!frame) {
        ROVEND_LOGE(decoder->log, "Failed to alloc AVFrame");
        break;
      }
      const int rr = avcodec_receive_frame(decoder->codec_context, frame);
      av_frame_free(&frame);
      if (rr != 0) {
        ROVEND_LOGE(decoder->log, "Failed to pull frame from full codec buffer");
        break;
      }
      decoder->frames_lost++;
      continue;
    }
    char errbuf[128];
    av_strerror(r, errbuf, sizeof(errbuf));
    ROVEND_LOGE(decoder->log, "Failed to push frame: %s", errbuf);
    break;
  }
  // Frees only the packet object. Its buf reference was not set, so the sample bytes stay with the
  // caller.
  av_packet_free(&packet);
  rovend_mutex_unlock(&decoder->mutex);
  // Called after the unlock, so the callback may pull a frame directly, which takes the same
  // mutex.
  if (ok && decoder->frame_available_cb) decoder->frame_available_cb(decoder, decoder->frame_available_cb_user);
  return ok;
}

// The caller owns the returned frame and must free it; the frame is null if nothing was ready. The
// loss count is handed over and reset in either case, so a loss is reported once.
rovend_ffmpeg_frame_t rovend_ffmpeg_decoder_pull_frame(rovend_ffmpeg_decoder_t *decoder, int32_t *frames_lost) {
  rovend_ffmpeg_frame_t result = {};
  rovend_mutex_lock(&decoder->mutex);
  const double duration_us = decoder->frame_duration_us;

  // keep only the newest frame; two frame objects take turns
  AVFrame *frame = nullptr;
  AVFrame *next = nullptr;
  for (;;) {
    // Allocates in the first round and again after the first frame, when the swap leaves next
    // null. From then on the two objects alternate. If allocation fails, the newest frame so far
    // is still returned.
    if (!next && !(next = av_frame_alloc())) break;
    const int r = avcodec_receive_frame(decoder->codec_context, next);
    if (r == 0) {
      if (frame) av_frame_unref(frame);
      std::swap(frame, next);
      continue;
    }
    // EAGAIN is the normal end: the codec has no more output until it gets another packet.
    if (r != AVERROR(EAGAIN)) ROVEND_LOGE(decoder->log, "Decoding with FFMPEG failed");
    break;
  }
  av_frame_free(&next);

  *frames_lost = decoder->frames_lost;
  // The recovery flag waits until there is a frame to carry it. It is also set in the frame's
  // error flags, for code that sees only the AVFrame.
  if (frame && decoder->frame_recovered) {
    decoder->frame_recovered = false;
    frame->decode_error_flags |= FF_DECODE_ERROR_INVALID_BITSTREAM;
    result.recovered = true;
  }
  decoder->frames_lost = 0;
  const AVRational pkt_tb = decoder->codec_context->pkt_timebase;
  const AVRational codec_tb = decoder->codec_context->time_base;
  rovend_mutex_unlock(&decoder->mutex);

  if (frame) {
    const double tb = rational_or(pkt_tb, rational_or(codec_tb, 0.000001));
    result.frame = frame;
    result.pts = frame_pts_seconds(frame, tb);
    // Without a duration from the codec, the pacing estimate copied under the lock is used,
    // converted from microseconds to seconds.
    result.duration = frame->pkt_duration > 0 ? static_cast<double>(frame->pkt_duration) * tb : duration_us / 1000000.0;
  }
  return result;
}

// Needs no decoder and no lock. Unlike the pull call, it takes a missing duration from frame_rate,
// so 30/1 gives about 0.0333 s, and falls back to 1/60 s if that rate is not positive.
void rovend_ffmpeg_frame_get_timing(const AVFrame *frame, AVRational preferred_time_base,
                                    AVRational fallback_time_base, AVRational frame_rate, double *pts,
                                    double *duration) {
  const double tb = rational_or(preferred_time_base, rational_or(fallback_time_base, 0.000001));
  *pts = frame_pts_seconds(frame, tb);
  if (frame->pkt_duration > 0)
    *duration = static_cast<double>(frame->pkt_duration) * tb;
  else
    *duration = frame_rate.num > 0 && frame_rate.den > 0 ? 1.0 / av_q2d(frame_rate) : 1.0 / 60.0;
}

#endif
