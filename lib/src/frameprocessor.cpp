/*
 * Rebuilds one frame at a time from units that may arrive in any order, with gaps. The first
 * packet of a frame goes to alloc_frame, which fixes the unit size and lays out equal slots,
 * source units first and FEC units behind them. The frame's units are then stored with put_unit,
 * and flush repairs gaps through FEC if needed and joins the payloads in place. Slot sizes and
 * receive counters tie these steps together: a slot size of 0 means the unit is absent. Statistics
 * for a frame must be read before the next alloc_frame clears its counters.
 */
#include "rovend/frameprocessor.h"

#include "rovend/fec.h"

#include <cstdlib>
#include <cstring>

// Starts with no expected units, so a flush before the first alloc_frame returns FAILED and
// touches no buffer.
void rovend_frame_processor_init(rovend_frame_processor_t *frame_processor, rovend_log_t *log) {
  frame_processor->log = log;
  frame_processor->frame_buf = nullptr;
  frame_processor->frame_buf_size = 0;
  frame_processor->buf_size_per_unit = 0;
  frame_processor->buf_stride_per_unit = 0;
  frame_processor->units_source_expected = 0;
  frame_processor->units_fec_expected = 0;
  frame_processor->units_source_received = 0;
  frame_processor->units_fec_received = 0;
  frame_processor->unit_slots = nullptr;
  frame_processor->unit_slots_size = 0;
  frame_processor->flushed = true;
  rovend_stream_stats_reset(&frame_processor->stream_stats);
}

// Frees the buffer that flush hands out, so a frame pointer obtained from it is invalid after this
// call. With the slot count at 0, put_unit rejects further packets.
void rovend_frame_processor_fini(rovend_frame_processor_t *frame_processor) {
  free(frame_processor->frame_buf);
  frame_processor->frame_buf = nullptr;
  frame_processor->frame_buf_size = 0;
  free(frame_processor->unit_slots);
  frame_processor->unit_slots = nullptr;
  frame_processor->unit_slots_size = 0;
}

// Any packet of the frame will do, since each carries the unit counts and the full unit size can
// be worked out from it. The buffers are reused between frames, which ends the life of the frame
// returned by the last flush.
RovendErrorCode rovend_frame_processor_alloc_frame(rovend_frame_processor_t *frame_processor,
                                                   const rovend_takion_av_packet_t *packet) {
  // Keeps the unsigned subtraction for source_expected from wrapping to a huge count.
  if (packet->units_in_frame_total < packet->units_in_frame_fec) {
    ROVEND_LOGE(frame_processor->log, "Packet has units_in_frame_total < units_in_frame_fec");
    return ROVEND_ERR_INVALID_DATA;
  }

  frame_processor->flushed = false;
  // Until this frame's slots and buffer are in place, no frame: nothing is put or flushed against the last frame's
  // slots and buffer with this frame's counts.
  frame_processor->units_source_expected = 0;
  frame_processor->units_fec_expected = 0;
  // A unit size of 0 makes put_unit refuse any non-empty packet, and a source count of 0 makes
  // flush fail. An early return below therefore leaves the processor closed until a later call
  // succeeds.
  frame_processor->buf_size_per_unit = 0;
  frame_processor->buf_stride_per_unit = 0;
  frame_processor->units_source_received = 0;
  frame_processor->units_fec_received = 0;
  const unsigned int source_expected = packet->units_in_frame_total - packet->units_in_frame_fec;
  // A frame without FEC units still gets one FEC slot: 10 units with 0 FEC gives 10 + 1 slots. The
  // slot count is thus at least 1, and realloc is not asked for 0 bytes.
  const unsigned int fec_expected = packet->units_in_frame_fec ? packet->units_in_frame_fec : 1;

  size_t unit_size = packet->data_size;
  if (packet->is_video && packet->unit_index < source_expected) {
    if (packet->data_size < 2) {
      ROVEND_LOGE(frame_processor->log, "Packet too small to read buf size extension");
      return ROVEND_ERR_BUF_TOO_SMALL;
    }
    // A video source unit may be shorter than the full size, and its first two bytes, high byte
    // first, say by how much. With 1000 bytes of data starting 0x00 0x18, the full size is 1000 +
    // 24 = 1024. FEC units and non-video units count as full size already.
    unit_size += (static_cast<size_t>(packet->data[0]) << 8) | packet->data[1];
  }
  // Rounds up to a multiple of 16, so a unit size of 1000 gives a stride of 1008.
  const size_t stride = (unit_size + 0xf) & ~static_cast<size_t>(0xf);

  // Must come before the overflow check below, which divides by the stride.
  if (unit_size == 0) {
    ROVEND_LOGE(frame_processor->log, "Frame Processor doesn't handle empty units");
    return ROVEND_ERR_BUF_TOO_SMALL;
  }

  const size_t unit_slots_size = static_cast<size_t>(source_expected) + fec_expected;
  if (unit_slots_size > ROVEND_FRAME_PROCESSOR_MAX_UNIT_SLOTS) {
    ROVEND_LOGE(frame_processor->log, "Packet suggests more than %u unit slots", ROVEND_FRAME_PROCESSOR_MAX_UNIT_SLOTS);
    return ROVEND_ERR_INVALID_DATA;
  }
  if (unit_slots_size != frame_processor->unit_slots_size) {
    size_t *slots = static_cast<size_t *>(realloc(frame_processor->unit_slots, unit_slots_size * sizeof(size_t)));
    if (!slots) {
      // A failed realloc leaves the old block allocated, so it is released here. The size goes to
      // 0 with it, so that no index passes the check in put_unit.
      free(frame_processor->unit_slots);
      frame_processor->unit_slots = nullptr;
      frame_processor->unit_slots_size = 0;
      return ROVEND_ERR_MEMORY;
    }
    frame_processor->unit_slots = slots;
    frame_processor->unit_slots_size = unit_slots_size;
  }
  // Marks every slot as not received, also when the array is reused from the last frame.
  memset(frame_processor->unit_slots, 0, frame_processor->unit_slots_size * sizeof(size_t));

  if (frame_processor->unit_slots_size > SIZE_MAX / stride) return ROVEND_ERR_OVERFLOW;
  const size_t needed = frame_processor->unit_slots_size * stride;
  // The padding comes on top of the slots, so that flush can write its zero bytes even behind a
  // frame that fills them. frame_buf_size does not include it.
  if (needed > SIZE_MAX - ROVEND_FRAME_PROCESSOR_BUF_PADDING) return ROVEND_ERR_OVERFLOW;
  if (frame_processor->frame_buf_size < needed) {
    free(frame_processor->frame_buf);
    frame_processor->frame_buf = static_cast<uint8_t *>(malloc(needed + ROVEND_FRAME_PROCESSOR_BUF_PADDING));
    if (!frame_processor->frame_buf) {
      // Without this, the next frame could take the missing buffer for one that is large enough.
      frame_processor->frame_buf_size = 0;
      return ROVEND_ERR_MEMORY;
    }
    frame_processor->frame_buf_size = needed;
  }
  // put_unit copies only the bytes it received. Clearing first means the rest of a short unit is
  // zero, not old frame data, when FEC works on whole units.
  memset(frame_processor->frame_buf, 0, needed + ROVEND_FRAME_PROCESSOR_BUF_PADDING);
  frame_processor->units_source_expected = source_expected;
  frame_processor->units_fec_expected = fec_expected;
  frame_processor->buf_size_per_unit = unit_size;
  frame_processor->buf_stride_per_unit = stride;
  return ROVEND_ERR_SUCCESS;
}

// Needs a successful alloc_frame for the same frame; the packet's frame is not compared here.
// Units must be put before flush, which moves the stored data.
RovendErrorCode rovend_frame_processor_put_unit(rovend_frame_processor_t *frame_processor,
                                                const rovend_takion_av_packet_t *packet) {
  if (packet->unit_index >= packet->units_in_frame_total) {
    ROVEND_LOGE(frame_processor->log, "Packet's unit index is outside frame unit count");
    return ROVEND_ERR_INVALID_DATA;
  }
  // The check above uses the packet's own count, which may differ from the one the slots were made
  // for. This one keeps the index inside the array.
  if (packet->unit_index >= frame_processor->unit_slots_size) {
    ROVEND_LOGE(frame_processor->log, "Packet's unit index is too high");
    return ROVEND_ERR_INVALID_DATA;
  }
  if (!packet->data_size) {
    ROVEND_LOGW(frame_processor->log, "Unit is empty");
    return ROVEND_ERR_INVALID_DATA;
  }
  if (packet->data_size > frame_processor->buf_size_per_unit) {
    ROVEND_LOGW(frame_processor->log, "Unit is bigger than pre-calculated size!");
    return ROVEND_ERR_INVALID_DATA;
  }
  size_t *slot = &frame_processor->unit_slots[packet->unit_index];
  // The first copy wins. Counting a repeat would make the counters disagree with the filled slots,
  // and the FEC step computes its number of gaps from them.
  if (*slot) {
    ROVEND_LOGW(frame_processor->log, "Received duplicate unit");
    return ROVEND_ERR_INVALID_DATA;
  }
  *slot = packet->data_size;
  // Stays inside the buffer: the index is below the slot count and the size is at most one unit,
  // which is at most one stride.
  memcpy(frame_processor->frame_buf + packet->unit_index * frame_processor->buf_stride_per_unit, packet->data,
         packet->data_size);
  if (packet->unit_index < frame_processor->units_source_expected)
    frame_processor->units_source_received++;
  else
    frame_processor->units_fec_received++;
  return ROVEND_ERR_SUCCESS;
}

static RovendFrameProcessorFlushResult frame_processor_fec(rovend_frame_processor_t *frame_processor) {
  ROVEND_LOGI(frame_processor->log, "Frame Processor received %u+%u / %u+%u units, attempting FEC",
              frame_processor->units_source_received, frame_processor->units_fec_received,
              frame_processor->units_source_expected, frame_processor->units_fec_expected);
  const unsigned int k = frame_processor->units_source_expected;
  const unsigned int m = frame_processor->units_fec_expected;
  // With 10 source and 2 FEC units expected and 9 + 1 received, two slots are listed as erasures.
  // The cast makes the sum in size_t.
  const size_t erasures_count = static_cast<size_t>(k) + m - frame_processor->units_source_received -
                                frame_processor->units_fec_received;
  unsigned int *erasures = static_cast<unsigned int *>(calloc(erasures_count ? erasures_count : 1, sizeof(unsigned int)));
  if (!erasures) return ROVEND_FRAME_PROCESSOR_FLUSH_RESULT_FEC_FAILED;

  size_t erasure_index = 0;
  for (size_t i = 0; i < static_cast<size_t>(k) + m; i++) {
    if (frame_processor->unit_slots[i]) continue;
    // Stops before writing past the erasure array if the slots and the counters disagree.
    if (erasure_index >= erasures_count) {
      // more slots empty than expected
      free(erasures);
      return ROVEND_FRAME_PROCESSOR_FLUSH_RESULT_FEC_FAILED;
    }
    erasures[erasure_index++] = static_cast<unsigned int>(i);
  }

  RovendErrorCode err = rovend_fec_decode(frame_processor->frame_buf, frame_processor->buf_size_per_unit,
                                          frame_processor->buf_stride_per_unit, k, m, erasures, erasure_index);
  free(erasures);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(frame_processor->log, "FEC failed");
    return ROVEND_FRAME_PROCESSOR_FLUSH_RESULT_FEC_FAILED;
  }

  ROVEND_LOGI(frame_processor->log, "FEC successful");
  // A restored unit has no recorded size, so sizes are read back from the two-byte header: a unit
  // size of 1024 with padding 24 gives 1000. The stride is at least 16, so both header bytes are
  // in range.
  for (size_t i = 0; i < k; i++) {
    uint8_t *buf_ptr = frame_processor->frame_buf + frame_processor->buf_stride_per_unit * i;
    size_t padding = (static_cast<size_t>(buf_ptr[0]) << 8) | buf_ptr[1];
    if (padding >= frame_processor->buf_size_per_unit) {
      ROVEND_LOGE(frame_processor->log, "Padding in unit (%#x) is larger or equals to the whole unit size (%#llx)",
                  static_cast<unsigned int>(padding), static_cast<unsigned long long>(frame_processor->buf_size_per_unit));
      size_t dump = frame_processor->buf_size_per_unit < 0x50 ? frame_processor->buf_size_per_unit : 0x50;
      rovend_log_hexdump(frame_processor->log, ROVEND_LOG_DEBUG, buf_ptr, dump);
      // The slot keeps its earlier value, so a unit that was missing stays at 0 and flush leaves
      // it out.
      continue;
    }
    frame_processor->unit_slots[i] = frame_processor->buf_size_per_unit - padding;
  }
  return ROVEND_FRAME_PROCESSOR_FLUSH_RESULT_FEC_SUCCESS;
}

// The returned pointer refers to the processor's own buffer and must not be freed by the caller.
// If the result is FAILED, neither output is written.
RovendFrameProcessorFlushResult rovend_frame_processor_flush(rovend_frame_processor_t *frame_processor,
                                                             uint8_t **frame, size_t *frame_size) {
  if (frame_processor->units_source_expected == 0 || frame_processor->flushed)
    return ROVEND_FRAME_PROCESSOR_FLUSH_RESULT_FAILED;

  RovendFrameProcessorFlushResult result = ROVEND_FRAME_PROCESSOR_FLUSH_RESULT_SUCCESS;
  // FEC runs only when a source unit is missing; lost FEC units alone do not matter. If it fails,
  // the units at hand are still joined, and the result tells the caller that the frame has gaps.
  if (frame_processor->units_source_received < frame_processor->units_source_expected)
    result = frame_processor_fec(frame_processor);

  size_t position = 0;
  for (size_t i = 0; i < frame_processor->units_source_expected; i++) {
    uint8_t *buf_ptr = frame_processor->frame_buf + frame_processor->buf_stride_per_unit * i;
    size_t size = frame_processor->unit_slots[i];
    if (!size) {
      ROVEND_LOGW(frame_processor->log, "Missing unit %#llx", static_cast<unsigned long long>(i));
      continue;
    }
    if (size < 2) {
      ROVEND_LOGE(frame_processor->log, "Saved unit has size < 2");
      size_t dump = frame_processor->buf_size_per_unit < 0x50 ? frame_processor->buf_size_per_unit : 0x50;
      rovend_log_hexdump(frame_processor->log, ROVEND_LOG_VERBOSE, buf_ptr, dump);
      continue;
    }
    size_t part_size = size - 2;
    // Source and target can overlap, hence memmove. With units of 1000 bytes and a stride of 1008,
    // unit 1 moves from 1010 to 998. The write position stays behind the unit being read, so
    // ascending order does not overwrite units still to come.
    memmove(frame_processor->frame_buf + position, buf_ptr + 2, part_size);
    position += part_size;
  }

  // the decoder gets zero bytes behind the frame, not what is left of the slots
  memset(frame_processor->frame_buf + position, 0, ROVEND_FRAME_PROCESSOR_BUF_PADDING);
  rovend_stream_stats_frame(&frame_processor->stream_stats, position);
  *frame = frame_processor->frame_buf;
  *frame_size = position;
  return result;
}

// FEC does not change the counters, so a unit it restored still counts as lost. The comparison
// keeps the unsigned difference from wrapping.
void rovend_frame_processor_report_packet_stats(rovend_frame_processor_t *frame_processor,
                                                rovend_packet_stats_t *packet_stats) {
  uint64_t received = static_cast<uint64_t>(frame_processor->units_source_received) + frame_processor->units_fec_received;
  uint64_t expected = static_cast<uint64_t>(frame_processor->units_source_expected) + frame_processor->units_fec_expected;
  rovend_packet_stats_push_generation(packet_stats, received, expected > received ? expected - received : 0);
}
