#pragma once

// Counters of received and lost units and packets (shared between the receive thread and congestion control),
// and the frame/byte counts of assembled video frames.

#include "rovend/common.h"
#include "rovend/thread.h"

typedef struct rovend_packet_stats_t {
  rovend_mutex_t mutex;
  // units counted per generation (per video frame)
  uint64_t gen_received;
  uint64_t gen_lost;
  // sequence numbers: the one at the last reset, the newest seen and how many were pushed since the reset
  uint16_t seq_min;
  uint16_t seq_max;
  uint64_t seq_received;
} rovend_packet_stats_t;

RovendErrorCode rovend_packet_stats_init(rovend_packet_stats_t *stats);
void rovend_packet_stats_fini(rovend_packet_stats_t *stats);
void rovend_packet_stats_reset(rovend_packet_stats_t *stats);
void rovend_packet_stats_push_generation(rovend_packet_stats_t *stats, uint64_t received, uint64_t lost);
void rovend_packet_stats_push_seq(rovend_packet_stats_t *stats, uint16_t seq_num);
void rovend_packet_stats_get(rovend_packet_stats_t *stats, bool reset, uint64_t *received, uint64_t *lost);

// Frames and bytes since the last reset.
typedef struct rovend_stream_stats_t {
  uint64_t frames;
  uint64_t bytes;
} rovend_stream_stats_t;

void rovend_stream_stats_reset(rovend_stream_stats_t *stats);
void rovend_stream_stats_frame(rovend_stream_stats_t *stats, uint64_t size);
// Bits per second at the given frame rate: bytes * frame_rate * 8 / frames, 0 without frames.
uint64_t rovend_stream_stats_bitrate(rovend_stream_stats_t *stats, uint64_t frame_rate);
