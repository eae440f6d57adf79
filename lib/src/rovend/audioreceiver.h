#pragma once

// Splits the console's audio packets into Opus frames (new ones and redundant copies of earlier ones), puts them
// back in order in a cache of 8 and hands them to the session's audio sink, an empty call standing for a frame that
// never arrived. A second instance passes haptics units straight to the haptics sink.

#include "rovend/audio.h"
#include "rovend/log.h"
#include "rovend/packetstats.h"
#include "rovend/takion.h"
#include "rovend/thread.h"

struct rovend_session_t;

#define ROVEND_AUDIO_RECEIVER_CACHE_SIZE 8
#define ROVEND_AUDIO_CODEC_OPUS 5

typedef struct rovend_audio_receiver_frame_t {
  bool used;
  uint16_t frame_index;
  uint8_t *buf;  // owned; null when the unit size is 0
  size_t size;
} rovend_audio_receiver_frame_t;

typedef struct rovend_audio_receiver_t {
  struct rovend_session_t *session;
  rovend_log_t *log;
  rovend_mutex_t mutex;
  uint16_t frame_index_prev;
  uint16_t frame_index_next;
  bool frame_index_next_valid;
  bool startup;  // receive thread only
  rovend_packet_stats_t *packet_stats;  // receive thread only; null for haptics
  rovend_audio_receiver_frame_t frames[ROVEND_AUDIO_RECEIVER_CACHE_SIZE];
  size_t frames_count;
} rovend_audio_receiver_t;

RovendErrorCode rovend_audio_receiver_init(rovend_audio_receiver_t *receiver, struct rovend_session_t *session,
                                           rovend_packet_stats_t *packet_stats);
void rovend_audio_receiver_fini(rovend_audio_receiver_t *receiver);
void rovend_audio_receiver_stream_info(rovend_audio_receiver_t *receiver, rovend_audio_header_t *header);
void rovend_audio_receiver_av_packet(rovend_audio_receiver_t *receiver, rovend_takion_av_packet_t *packet);
