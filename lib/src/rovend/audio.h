#pragma once

// The audio format record that the console sends in its stream info (and the client sends when it announces its
// microphone), with its 14-byte wire form, and the sink through which the client receives audio and haptics.

#include "rovend/common.h"

typedef struct rovend_audio_header_t {
  uint8_t channels;
  uint8_t bits;
  uint32_t rate;
  uint32_t frame_size;
  uint32_t unknown;
} rovend_audio_header_t;

#define ROVEND_AUDIO_HEADER_SIZE 14

// Wire form: channels, bits, then rate, frame size and the fourth value, each 32-bit big-endian. Save is the exact
// inverse of load.
void rovend_audio_header_load(rovend_audio_header_t *header, const uint8_t *buf);
void rovend_audio_header_save(const rovend_audio_header_t *header, uint8_t *buf);
// Fills the four values; the fourth word is 1.
void rovend_audio_header_set(rovend_audio_header_t *header, uint8_t channels, uint8_t bits, uint32_t rate,
                             uint32_t frame_size);

typedef void (*rovend_audio_sink_header_cb)(rovend_audio_header_t *header, void *user);
// One audio frame (or haptics unit); no bytes and size 0 for a frame that was lost. The bytes are valid only during
// the call.
typedef void (*rovend_audio_sink_frame_cb)(uint8_t *buf, size_t buf_size, void *user);

typedef struct rovend_audio_sink_t {
  void *user;
  rovend_audio_sink_header_cb header_cb;
  rovend_audio_sink_frame_cb frame_cb;
} rovend_audio_sink_t;
