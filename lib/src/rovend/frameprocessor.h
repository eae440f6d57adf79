#pragma once

// Collects the units of the video frame being received, recovers missing source units from FEC units and joins the
// source units into the coded frame.

#include "rovend/common.h"
#include "rovend/log.h"
#include "rovend/packetstats.h"
#include "rovend/takion.h"

#define ROVEND_FRAME_PROCESSOR_MAX_UNIT_SLOTS 512
#define ROVEND_FRAME_PROCESSOR_BUF_PADDING 64  // zero bytes kept behind the used part for the decoder

typedef struct rovend_frame_processor_t {
  rovend_log_t *log;
  uint8_t *frame_buf;
  size_t frame_buf_size;
  size_t buf_size_per_unit;
  size_t buf_stride_per_unit;
  unsigned int units_source_expected;
  unsigned int units_fec_expected;
  unsigned int units_source_received;
  unsigned int units_fec_received;
  size_t *unit_slots;  // bytes stored per slot; 0 = missing
  size_t unit_slots_size;
  bool flushed;  // true from init until the first frame is prepared
  rovend_stream_stats_t stream_stats;
} rovend_frame_processor_t;

typedef enum RovendFrameProcessorFlushResult : int32_t {
  ROVEND_FRAME_PROCESSOR_FLUSH_RESULT_SUCCESS = 0,
  ROVEND_FRAME_PROCESSOR_FLUSH_RESULT_FEC_SUCCESS = 1,
  ROVEND_FRAME_PROCESSOR_FLUSH_RESULT_FEC_FAILED = 2,
  ROVEND_FRAME_PROCESSOR_FLUSH_RESULT_FAILED = 3,
} RovendFrameProcessorFlushResult;

void rovend_frame_processor_init(rovend_frame_processor_t *frame_processor, rovend_log_t *log);
void rovend_frame_processor_fini(rovend_frame_processor_t *frame_processor);
// Prepares for a new frame from the first packet that arrives of it.
RovendErrorCode rovend_frame_processor_alloc_frame(rovend_frame_processor_t *frame_processor,
                                                   const rovend_takion_av_packet_t *packet);
RovendErrorCode rovend_frame_processor_put_unit(rovend_frame_processor_t *frame_processor,
                                                const rovend_takion_av_packet_t *packet);
// frame and frame_size are set for results 0, 1 and 2 (2: units are missing, not to be decoded).
RovendFrameProcessorFlushResult rovend_frame_processor_flush(rovend_frame_processor_t *frame_processor,
                                                             uint8_t **frame, size_t *frame_size);
void rovend_frame_processor_report_packet_stats(rovend_frame_processor_t *frame_processor,
                                                rovend_packet_stats_t *packet_stats);
