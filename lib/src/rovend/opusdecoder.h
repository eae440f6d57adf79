#pragma once

// Turns the console's Opus audio into 16-bit PCM: an audio sink for the session that (re)creates its Opus decoder
// with every stream header and hands each decoded frame to its owner. Built with ROVEND_WITH_CODECS (client build
// only).

#if defined(ROVEND_WITH_CODECS)

#include "rovend/audio.h"
#include "rovend/log.h"

struct OpusDecoder;

typedef void (*RovendOpusDecoderSettingsCallback)(uint32_t channels, uint32_t rate, void *user);
typedef void (*RovendOpusDecoderFrameCallback)(int16_t *buf, size_t samples_count, void *user);

typedef struct RovendOpusDecoder {
  rovend_log_t *log;
  struct OpusDecoder *opus_decoder;
  rovend_audio_header_t audio_header;
  int16_t *pcm_buf;
  size_t pcm_buf_size;  // bytes: channels * frame size * 2
  RovendOpusDecoderSettingsCallback settings_cb;
  RovendOpusDecoderFrameCallback frame_cb;
  void *cb_user;
} RovendOpusDecoder;

void rovend_opus_decoder_init(RovendOpusDecoder *decoder, rovend_log_t *log);
void rovend_opus_decoder_fini(RovendOpusDecoder *decoder);
void rovend_opus_decoder_get_sink(RovendOpusDecoder *decoder, rovend_audio_sink_t *sink);
void rovend_opus_decoder_header(rovend_audio_header_t *header, void *user);
// A frame of size 0 stands for a lost frame, which Opus conceals.
void rovend_opus_decoder_frame(uint8_t *buf, size_t buf_size, void *user);

static inline void rovend_opus_decoder_set_cb(RovendOpusDecoder *decoder, RovendOpusDecoderSettingsCallback settings_cb,
                                              RovendOpusDecoderFrameCallback frame_cb, void *user) {
  decoder->settings_cb = settings_cb;
  decoder->frame_cb = frame_cb;
  decoder->cb_user = user;
}

#endif
