#pragma once

// Turns the console's video packets into whole coded frames and hands them, in order, to the session's video sample
// callback; reports lost and damaged frames to the console, asks for a key frame after an unrecoverable loss when
// the session says so, and makes HEVC frames that refer to a frame the decoder never got refer to an older one.

#include "rovend/bitstream.h"
#include "rovend/frameprocessor.h"
#include "rovend/log.h"
#include "rovend/packetstats.h"
#include "rovend/takion.h"
#include "rovend/thread.h"

struct rovend_session_t;

// One frame (or a profile's header) for the client: bytes with at least 64 zero bytes behind them, valid only during
// the call; frames lost since the previous call; true when the frame was made to refer to another reference frame.
// Returns true when the client processed the frame.
typedef bool (*rovend_video_sample_cb)(uint8_t *buf, size_t buf_size, int32_t frames_lost, bool frame_recovered,
                                       void *user);

typedef struct rovend_video_profile_t {
  unsigned int width;
  unsigned int height;
  size_t header_size;
  uint8_t *header;  // followed by 64 zero bytes that header_size does not count
} rovend_video_profile_t;

#define ROVEND_VIDEO_PROFILES_MAX 8
#define ROVEND_VIDEO_REFERENCE_FRAMES 16

typedef struct rovend_video_receiver_t {
  struct rovend_session_t *session;
  rovend_log_t *log;
  rovend_video_profile_t profiles[ROVEND_VIDEO_PROFILES_MAX];
  size_t profiles_count;
  int profile_cur;  // -1 until the first packet
  int32_t frame_index_cur;  // -1 until the first packet
  int32_t frame_index_prev;  // last frame flushed one way or another
  int32_t frame_index_prev_complete;  // last frame the callback accepted
  rovend_frame_processor_t frame_processor;
  rovend_packet_stats_t *packet_stats;
  int32_t frames_lost;  // since the callback was last called; stats_mutex
  int32_t frames_lost_total;  // stats_mutex
  int32_t reference_frames[ROVEND_VIDEO_REFERENCE_FRAMES];  // newest at 0, -1 empty
  rovend_bitstream_t bitstream;
  rovend_mutex_t idr_mutex;
  bool waiting_for_idr;  // idr_mutex
  uint64_t last_idr_request_ms;  // idr_mutex
  rovend_mutex_t stats_mutex;
  uint64_t (*clock_ms)(void *user);  // null: the monotonic clock; tests set their own
  void *clock_user;
} rovend_video_receiver_t;

RovendErrorCode rovend_video_receiver_init(rovend_video_receiver_t *receiver, struct rovend_session_t *session,
                                           rovend_packet_stats_t *packet_stats);
void rovend_video_receiver_fini(rovend_video_receiver_t *receiver);
// Takes the stream's profiles and owns their headers from then on; only the first call counts (the headers handed
// to a later call are freed at once).
void rovend_video_receiver_stream_info(rovend_video_receiver_t *receiver, rovend_video_profile_t *profiles,
                                       size_t profiles_count);
void rovend_video_receiver_av_packet(rovend_video_receiver_t *receiver, rovend_takion_av_packet_t *packet);
// 0 when the frame was handled (delivered, skipped or counted as lost), 1 when it could not be completed.
int rovend_video_receiver_flush_frame(rovend_video_receiver_t *receiver);
void rovend_video_receiver_set_waiting_for_idr(rovend_video_receiver_t *receiver, bool waiting);
bool rovend_video_receiver_get_waiting_for_idr(rovend_video_receiver_t *receiver);
int32_t rovend_video_receiver_get_frames_lost_total(rovend_video_receiver_t *receiver);
