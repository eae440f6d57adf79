#include "rovend/audioreceiver.h"

#include "rovend/seqnum.h"
#include "rovend/session.h"

#include <cstdlib>
#include <cstring>

RovendErrorCode rovend_audio_receiver_init(rovend_audio_receiver_t *receiver, struct rovend_session_t *session,
                                           rovend_packet_stats_t *packet_stats) {
  receiver->session = session;
  receiver->log = session->log;
  receiver->frame_index_prev = 0;
  receiver->frame_index_next = 0;
  receiver->frame_index_next_valid = false;
  receiver->startup = true;
  receiver->packet_stats = packet_stats;
  for (auto &frame : receiver->frames) frame = {false, 0, nullptr, 0};
  receiver->frames_count = 0;
  return rovend_mutex_init(&receiver->mutex, false);
}

static void audio_receiver_clear_cache(rovend_audio_receiver_t *receiver) {
  for (auto &frame : receiver->frames) {
    free(frame.buf);
    frame = {false, 0, nullptr, 0};
  }
  receiver->frames_count = 0;
}

void rovend_audio_receiver_fini(rovend_audio_receiver_t *receiver) {
  audio_receiver_clear_cache(receiver);
  rovend_mutex_fini(&receiver->mutex);
}

static bool audio_receiver_lock(rovend_audio_receiver_t *receiver) {
  RovendErrorCode err = rovend_mutex_lock(&receiver->mutex);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(receiver->log, "Failed to lock audio receiver mutex: %s", rovend_error_string(err));
    return false;
  }
  return true;
}

static bool audio_receiver_unlock(rovend_audio_receiver_t *receiver) {
  RovendErrorCode err = rovend_mutex_unlock(&receiver->mutex);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(receiver->log, "Failed to unlock audio receiver mutex: %s", rovend_error_string(err));
    return false;
  }
  return true;
}

void rovend_audio_receiver_stream_info(rovend_audio_receiver_t *receiver, rovend_audio_header_t *header) {
  if (!audio_receiver_lock(receiver)) return;
  ROVEND_LOGI(receiver->log, "Audio Header:");
  ROVEND_LOGI(receiver->log, "  channels = %d", header->channels);
  ROVEND_LOGI(receiver->log, "  bits = %d", header->bits);
  ROVEND_LOGI(receiver->log, "  rate = %d", static_cast<int>(header->rate));
  ROVEND_LOGI(receiver->log, "  frame size = %d", static_cast<int>(header->frame_size));
  ROVEND_LOGI(receiver->log, "  unknown = %d", static_cast<int>(header->unknown));
  receiver->frame_index_prev = 0;
  receiver->frame_index_next = 0;
  receiver->frame_index_next_valid = false;
  receiver->startup = true;
  audio_receiver_clear_cache(receiver);
  rovend_audio_sink_t *sink = &receiver->session->audio_sink;
  if (sink->header_cb) sink->header_cb(header, sink->user);
  audio_receiver_unlock(receiver);
}

// The used entry whose index comes before (oldest) or after (newest) all others; -1 when the cache is empty.
static int audio_receiver_extreme(rovend_audio_receiver_t *receiver, bool newest) {
  int found = -1;
  for (int i = 0; i < ROVEND_AUDIO_RECEIVER_CACHE_SIZE; i++) {
    const rovend_audio_receiver_frame_t *f = &receiver->frames[i];
    if (!f->used) continue;
    if (found < 0) {
      found = i;
      continue;
    }
    const uint16_t cur = receiver->frames[found].frame_index;
    if (newest ? seq_num_16_gt(f->frame_index, cur) : seq_num_16_lt(f->frame_index, cur)) found = i;
  }
  return found;
}

// Hands out every frame that is next in order, and gives up on missing ones (mutex held; released around the
// sink's calls).
static void audio_receiver_handout(rovend_audio_receiver_t *receiver) {
  for (;;) {
    if (!receiver->frame_index_next_valid) {
      if (receiver->frames_count < 3) return;
      receiver->frame_index_next = receiver->frames[audio_receiver_extreme(receiver, false)].frame_index;
      receiver->frame_index_next_valid = true;
    }

    uint8_t *buf = nullptr;
    size_t size = 0;
    int entry = -1;
    for (int i = 0; i < ROVEND_AUDIO_RECEIVER_CACHE_SIZE; i++) {
      if (receiver->frames[i].used && receiver->frames[i].frame_index == receiver->frame_index_next) {
        entry = i;
        break;
      }
    }
    if (entry >= 0) {
      buf = receiver->frames[entry].buf;
      size = receiver->frames[entry].size;
      receiver->frames[entry] = {false, 0, nullptr, 0};
      receiver->frames_count--;
    } else {
      if (receiver->frames_count == 0) return;
      const uint16_t oldest = receiver->frames[audio_receiver_extreme(receiver, false)].frame_index;
      const uint16_t newest = receiver->frames[audio_receiver_extreme(receiver, true)].frame_index;
      if (!seq_num_16_lt(receiver->frame_index_next, oldest)) return;
      const bool give_up =
          receiver->frames_count <= 2 ||
          seq_num_16_gt(newest, static_cast<uint16_t>(receiver->frame_index_next + 2));
      if (!give_up) return;
      // handed out as lost: no bytes
    }

    receiver->frame_index_prev = receiver->frame_index_next;
    receiver->frame_index_next = static_cast<uint16_t>(receiver->frame_index_next + 1);
    rovend_audio_sink_t *sink = &receiver->session->audio_sink;
    if (!sink->frame_cb) {
      free(buf);
      return;
    }
    rovend_audio_sink_frame_cb cb = sink->frame_cb;
    void *user = sink->user;
    if (!audio_receiver_unlock(receiver)) {
      free(buf);
      return;
    }
    cb(buf, size, user);
    free(buf);
    if (!audio_receiver_lock(receiver)) return;
  }
}

// Returns with the mutex released when the hand-out loop failed to take it back.
static void audio_receiver_audio_unit(rovend_audio_receiver_t *receiver, uint16_t frame_index, const uint8_t *data,
                                      size_t size) {
  if (!audio_receiver_lock(receiver)) return;
  if (receiver->frame_index_next_valid && seq_num_16_lt(frame_index, receiver->frame_index_next)) goto unlock;
  for (const auto &frame : receiver->frames)
    if (frame.used && frame.frame_index == frame_index) goto unlock;
  {
    int slot = -1;
    for (int i = 0; i < ROVEND_AUDIO_RECEIVER_CACHE_SIZE; i++) {
      if (!receiver->frames[i].used) {
        slot = i;
        break;
      }
    }
    if (slot < 0) {
      // full: a unit older than the newest cached frame takes that frame's place
      const int newest = audio_receiver_extreme(receiver, true);
      if (!seq_num_16_lt(frame_index, receiver->frames[newest].frame_index)) goto unlock;
      free(receiver->frames[newest].buf);
      receiver->frames[newest] = {false, 0, nullptr, 0};
      receiver->frames_count--;
      slot = newest;
    }
    uint8_t *copy = nullptr;
    if (size) {
      copy = static_cast<uint8_t *>(malloc(size));
      if (!copy) goto unlock;
      memcpy(copy, data, size);
    }
    receiver->frames[slot] = {true, frame_index, copy, size};
    receiver->frames_count++;
    audio_receiver_handout(receiver);
  }
unlock:
  audio_receiver_unlock(receiver);
}

static void audio_receiver_haptics_unit(rovend_audio_receiver_t *receiver, uint16_t frame_index, uint8_t *data,
                                        size_t size) {
  if (!audio_receiver_lock(receiver)) return;
  if (!seq_num_16_gt(frame_index, receiver->frame_index_prev)) {
    audio_receiver_unlock(receiver);
    return;
  }
  receiver->frame_index_prev = frame_index;
  audio_receiver_unlock(receiver);
  rovend_audio_sink_t *sink = &receiver->session->haptics_sink;
  if (sink->frame_cb) sink->frame_cb(data, size, sink->user);
}

void rovend_audio_receiver_av_packet(rovend_audio_receiver_t *receiver, rovend_takion_av_packet_t *packet) {
  if (packet->codec != ROVEND_AUDIO_CODEC_OPUS) {
    ROVEND_LOGE(receiver->log, "Received Audio Packet with unknown Codec");
    return;
  }
  if (packet->data_size == 0) {
    ROVEND_LOGE(receiver->log, "Audio AV Packet is empty");
    return;
  }
  const unsigned source_units = packet->units_in_frame_fec & 0xf;
  const unsigned fec_units = (packet->units_in_frame_fec >> 4) & 0xf;
  const size_t unit_size = packet->units_in_frame_fec >> 8;
  if (source_units + fec_units != packet->units_in_frame_total) {
    ROVEND_LOGE(receiver->log, "Source Units + FEC Units != Total Units in Audio AV Packet");
    return;
  }
  if (packet->data_size != static_cast<size_t>(packet->units_in_frame_total) * unit_size) {
    ROVEND_LOGE(receiver->log, "Audio AV Packet size mismatch %#llx vs %#llx",
                static_cast<unsigned long long>(packet->data_size),
                static_cast<unsigned long long>(unit_size * (source_units + fec_units)));
    return;
  }
  if (packet->frame_index > 0x8000) receiver->startup = false;

  for (unsigned i = 0; i < source_units + fec_units; i++) {
    uint16_t frame_index;
    if (i < source_units) {
      frame_index = static_cast<uint16_t>(packet->frame_index + i);
    } else {
      const int64_t redundant = static_cast<int64_t>(packet->frame_index) - fec_units + (i - source_units);
      if (receiver->startup && redundant < 1) continue;
      frame_index = static_cast<uint16_t>(redundant);
    }
    uint8_t *unit = packet->data + i * unit_size;
    if (packet->is_haptics)
      audio_receiver_haptics_unit(receiver, frame_index, unit, unit_size);
    else
      audio_receiver_audio_unit(receiver, frame_index, unit, unit_size);
  }

  if (receiver->packet_stats) rovend_packet_stats_push_seq(receiver->packet_stats, packet->frame_index);
}
