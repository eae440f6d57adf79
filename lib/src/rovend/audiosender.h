#pragma once

// Sends the client's microphone to the console: each 40-byte Opus frame goes out in an audio packet together with
// the two frames before it. Built with ROVEND_WITH_MICROPHONE (the client program's
// build only).

#if defined(ROVEND_WITH_MICROPHONE)

#include "rovend/log.h"
#include "rovend/takion.h"
#include "rovend/thread.h"

struct rovend_session_t;

#define ROVEND_AUDIO_SENDER_FRAME_SIZE 40
#define ROVEND_AUDIO_SENDER_PAYLOAD_SIZE 120  // three frames
#define ROVEND_AUDIO_SENDER_PACKET_SIZE_MAX 140
#define ROVEND_AUDIO_SENDER_UNIT_WORD 0x00022821u

typedef struct rovend_audio_sender_t {
  rovend_log_t *log;
  bool ps5;
  rovend_takion_t *takion;
  uint16_t frame_counter;
  size_t frame_size;
  size_t payload_size;
  uint8_t *payload;
  uint8_t *frame_before;  // the frame just before the current one; allocated with the first frame
  uint8_t *frame_two_before;
  uint8_t *packet;
  rovend_mutex_t mutex;
} rovend_audio_sender_t;

RovendErrorCode rovend_audio_sender_init(rovend_audio_sender_t *sender, rovend_log_t *log,
                                         struct rovend_session_t *session);
void rovend_audio_sender_fini(rovend_audio_sender_t *sender);
// Sends one encoded frame; frames of any length but 40 bytes are ignored.
void rovend_audio_sender_opus_data(rovend_audio_sender_t *sender, const uint8_t *frame, size_t length);

#endif
