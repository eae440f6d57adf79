#pragma once

// Reads the parts of H.264 and HEVC parameter sets and slice headers (Annex B byte streams) that the video receiver
// needs, and rewrites the short-term reference picture set of an HEVC P slice in place.

#include "rovend/common.h"
#include "rovend/log.h"

typedef struct rovend_bitstream_t {
  rovend_log_t *log;
  RovendCodec codec;
  // H.264: log2_max_frame_num_minus4; HEVC: log2_max_pic_order_cnt_lsb_minus4
  uint32_t log2_max_value_minus4;
} rovend_bitstream_t;

typedef enum RovendBitstreamSliceType : uint32_t {
  ROVEND_BITSTREAM_SLICE_UNKNOWN = 0,
  ROVEND_BITSTREAM_SLICE_I = 1,
  ROVEND_BITSTREAM_SLICE_P = 2,
} RovendBitstreamSliceType;

#define ROVEND_BITSTREAM_NO_REFERENCE_FRAME 255

typedef struct rovend_bitstream_slice_t {
  RovendBitstreamSliceType slice_type;
  // the earlier frame the slice refers to, counted back from the previous frame (0 = the frame just before);
  // ROVEND_BITSTREAM_NO_REFERENCE_FRAME when none is named
  unsigned reference_frame;
} rovend_bitstream_slice_t;

void rovend_bitstream_init(rovend_bitstream_t *bitstream, rovend_log_t *log, RovendCodec codec);
bool rovend_bitstream_header(rovend_bitstream_t *bitstream, const uint8_t *data, size_t size);
bool rovend_bitstream_slice(rovend_bitstream_t *bitstream, const uint8_t *frame, size_t size,
                            rovend_bitstream_slice_t *slice);
// HEVC only: makes the P slice refer to the frame reference_frame + 1 before the current one. The unit keeps its
// length; a rewrite that the escaped bytes cannot carry without a new emulation prevention byte is refused.
bool rovend_bitstream_slice_set_reference_frame(rovend_bitstream_t *bitstream, uint8_t *frame, size_t size,
                                                unsigned reference_frame);
