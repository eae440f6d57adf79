#pragma once

// Encodes the microphone into 40-byte Opus frames (constant bitrate) and sends each through the audio sender it
// owns. Built with ROVEND_WITH_CODECS (client build only).

#if defined(ROVEND_WITH_CODECS)

#include "rovend/audio.h"
#include "rovend/audiosender.h"
#include "rovend/log.h"

struct OpusEncoder;
struct rovend_session_t;

#define ROVEND_OPUS_ENCODER_FRAME_BYTES 40

typedef struct RovendOpusEncoder {
  rovend_log_t *log;
  struct OpusEncoder *opus_encoder;
  rovend_audio_header_t audio_header;
  uint8_t *opus_buf;
  size_t opus_buf_size;  // 40 when ready
  rovend_audio_sender_t *audio_sender;
} RovendOpusEncoder;

void rovend_opus_encoder_init(RovendOpusEncoder *encoder, rovend_log_t *log);
void rovend_opus_encoder_fini(RovendOpusEncoder *encoder);
void rovend_opus_encoder_header(rovend_audio_header_t *header, RovendOpusEncoder *encoder,
                                struct rovend_session_t *session);
// One frame of the header's frame size, interleaved signed 16-bit samples.
void rovend_opus_encoder_frame(const int16_t *pcm_buf, RovendOpusEncoder *encoder);

#endif
