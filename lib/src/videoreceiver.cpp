/*
 * Assembles video packets into frames and passes them to the session's video callback. A packet
 * with a new frame index first flushes an unfinished frame, then opens its own; a frame is also
 * flushed once enough units or its last unit arrived. The flush reports losses, or checks the
 * frame's reference and hands it over. frame_index_cur is the frame being filled, frame_index_prev
 * the last one dealt with and frame_index_prev_complete the last good one. idr_mutex guards the
 * IDR wait and stats_mutex the loss counters; indices and references have no lock, so packets must
 * come one at a time.
 */
#include "rovend/videoreceiver.h"

#include "rovend/seqnum.h"
#include "rovend/session.h"
#include "rovend/time.h"

#include <cstdlib>
#include <cstring>

static uint64_t receiver_now_ms(rovend_video_receiver_t *receiver) {
  // The IDR timestamp and the check against it use this clock, so a replacement must not run
  // backwards: the difference is unsigned.
  return receiver->clock_ms ? receiver->clock_ms(receiver->clock_user) : rovend_time_now_monotonic_ms();
}

RovendErrorCode rovend_video_receiver_init(rovend_video_receiver_t *receiver, struct rovend_session_t *session,
                                           rovend_packet_stats_t *packet_stats) {
  receiver->session = session;
  receiver->log = session->log;
  memset(receiver->profiles, 0, sizeof(receiver->profiles));
  receiver->profiles_count = 0;
  receiver->profile_cur = -1;
  // Real frame indices fit in 16 bits, so -1 can stand for none.
  receiver->frame_index_cur = -1;
  receiver->frame_index_prev = -1;
  // Starting at 0 makes frame 1 the first one expected; a stream whose first packet is frame 3
  // gets 1 to 2 reported as corrupt.
  receiver->frame_index_prev_complete = 0;
  rovend_frame_processor_init(&receiver->frame_processor, receiver->log);
  receiver->packet_stats = packet_stats;
  receiver->frames_lost = 0;
  receiver->frames_lost_total = 0;
  for (auto &ref : receiver->reference_frames) ref = -1;
  rovend_bitstream_init(&receiver->bitstream, receiver->log, session->video_profile.codec);
  receiver->waiting_for_idr = false;
  receiver->last_idr_request_ms = 0;
  // Init clears the clock hook, so a caller's own clock has to be set afterwards.
  receiver->clock_ms = nullptr;
  receiver->clock_user = nullptr;
  RovendErrorCode err = rovend_mutex_init(&receiver->idr_mutex, false);
  if (err != ROVEND_ERR_SUCCESS) {
    rovend_frame_processor_fini(&receiver->frame_processor);
    return err;
  }
  err = rovend_mutex_init(&receiver->stats_mutex, false);
  if (err != ROVEND_ERR_SUCCESS) {
    // Undoes the earlier steps itself, so fini must not follow a failed init.
    rovend_mutex_fini(&receiver->idr_mutex);
    rovend_frame_processor_fini(&receiver->frame_processor);
    return err;
  }
  return ROVEND_ERR_SUCCESS;
}

void rovend_video_receiver_fini(rovend_video_receiver_t *receiver) {
  for (size_t i = 0; i < receiver->profiles_count; i++) {
    free(receiver->profiles[i].header);
    receiver->profiles[i].header = nullptr;
  }
  receiver->profiles_count = 0;
  rovend_mutex_fini(&receiver->stats_mutex);
  rovend_mutex_fini(&receiver->idr_mutex);
  rovend_frame_processor_fini(&receiver->frame_processor);
}

void rovend_video_receiver_stream_info(rovend_video_receiver_t *receiver, rovend_video_profile_t *profiles,
                                       size_t profiles_count) {
  if (profiles_count > ROVEND_VIDEO_PROFILES_MAX) profiles_count = ROVEND_VIDEO_PROFILES_MAX;
  if (receiver->profiles_count > 0) {
    ROVEND_LOGE(receiver->log, "Video Receiver profiles already set");
    for (size_t i = 0; i < profiles_count; i++) {
      free(profiles[i].header);
      profiles[i].header = nullptr;
    }
    return;
  }
  // Copies the header pointers, not the bytes: they now belong to the receiver, and fini frees
  // them.
  memcpy(receiver->profiles, profiles, profiles_count * sizeof(rovend_video_profile_t));
  receiver->profiles_count = profiles_count;
  ROVEND_LOGI(receiver->log, "Video Profiles:");
  for (size_t i = 0; i < profiles_count; i++)
    ROVEND_LOGI(receiver->log, "  %zu: %ux%u", i, receiver->profiles[i].width, receiver->profiles[i].height);
}

static bool frame_before(uint16_t a, uint16_t b) { return seq_num_16_lt(a, b); }
static bool frame_after(uint16_t a, uint16_t b) { return seq_num_16_gt(a, b); }

static void video_receiver_retry_idr_request(rovend_video_receiver_t *receiver) {
  rovend_mutex_lock(&receiver->idr_mutex);
  const uint64_t now = receiver_now_ms(receiver);
  // Limits repeats to one a second: 999 ms after the last request nothing is sent, at 1000 ms it
  // is.
  if (!receiver->waiting_for_idr || now - receiver->last_idr_request_ms <= 999) {
    rovend_mutex_unlock(&receiver->idr_mutex);
    return;
  }
  // Stamped before the send, so a failed send also waits out the second, and the lock is free
  // while sending.
  receiver->last_idr_request_ms = now;
  rovend_mutex_unlock(&receiver->idr_mutex);
  RovendErrorCode err = stream_connection_send_idr_request(&receiver->session->stream_connection);
  if (err == ROVEND_ERR_SUCCESS)
    ROVEND_LOGI(receiver->log, "Still waiting for IDR frame, requested it again");
  else
    ROVEND_LOGW(receiver->log, "Still waiting for IDR frame and the request could not be sent again: %s",
                rovend_error_string(err));
}

static void video_receiver_add_lost(rovend_video_receiver_t *receiver, int32_t count) {
  rovend_mutex_lock(&receiver->stats_mutex);
  // frames_lost counts up to the next frame handed over, which resets it; frames_lost_total keeps
  // growing.
  receiver->frames_lost += count;
  receiver->frames_lost_total += count;
  rovend_mutex_unlock(&receiver->stats_mutex);
}

static bool video_receiver_is_reference(rovend_video_receiver_t *receiver, int32_t frame_index) {
  for (int32_t ref : receiver->reference_frames)
    if (ref == frame_index) return true;
  return false;
}

static void video_receiver_add_reference(rovend_video_receiver_t *receiver, int32_t frame_index) {
  int32_t *refs = receiver->reference_frames;
  // Slots fill from the end, so an empty slot 0 means there is room. With four slots, frames 1 to
  // 4 end up as 4 3 2 1, and frame 5 makes it 5 4 3 2.
  if (refs[0] == -1) {
    // not full yet: fill from the end towards position 0
    for (int i = ROVEND_VIDEO_REFERENCE_FRAMES - 1; i >= 0; i--) {
      if (refs[i] == -1) {
        refs[i] = frame_index;
        return;
      }
    }
  }
  memmove(refs + 1, refs, (ROVEND_VIDEO_REFERENCE_FRAMES - 1) * sizeof(int32_t));
  refs[0] = frame_index;
}

// After a frame that FEC could not repair: asks for an IDR frame (again, when one is already awaited). Returns
// whether a request is out.
static bool video_receiver_request_idr_after_fec(rovend_video_receiver_t *receiver) {
  rovend_session_t *session = receiver->session;
  rovend_mutex_lock(&receiver->idr_mutex);
  const bool already_waiting = receiver->waiting_for_idr;
  rovend_mutex_unlock(&receiver->idr_mutex);
  if (already_waiting) {
    ROVEND_LOGW(receiver->log, "Video FEC failure, already waiting for requested IDR");
    video_receiver_retry_idr_request(receiver);
    return true;
  }
  RovendErrorCode err = stream_connection_send_idr_request(&session->stream_connection);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGW(receiver->log, "FEC failed and IDR request could not be sent: %s", rovend_error_string(err));
    return false;
  }
  // The wait starts only after a successful send; otherwise P-frames would be skipped for an IDR
  // frame nobody asked for.
  rovend_mutex_lock(&receiver->idr_mutex);
  receiver->waiting_for_idr = true;
  receiver->last_idr_request_ms = receiver_now_ms(receiver);
  rovend_mutex_unlock(&receiver->idr_mutex);
  ROVEND_LOGI(receiver->log, "FEC failed, waiting for IDR frame");
  return true;
}

// A frame FEC could not repair: the console is told which frames are corrupt, an IDR frame is asked for (when the
// session wants that, with an event saying so), and the frames since the last complete one count as lost.
static void video_receiver_fec_failed(rovend_video_receiver_t *receiver, int32_t cur) {
  rovend_session_t *session = receiver->session;
  // With frame 10 complete and 12 failing, 11 to 12 is reported and two frames count as lost. The
  // 16-bit casts keep this right across the wrap: after 65535, start is 0.
  const uint16_t start = static_cast<uint16_t>(receiver->frame_index_prev_complete + 1);
  stream_connection_send_corrupt_frame(&session->stream_connection, start, static_cast<uint16_t>(cur));
  if (session->enable_idr_on_fec_failure) {
    const bool idr_requested = video_receiver_request_idr_after_fec(receiver);
    rovend_event_t event;
    memset(&event, 0, sizeof(event));
    event.type = ROVEND_EVENT_VIDEO_FEC_FAILURE;
    event.video_fec_failure.frame_index = cur;
    event.video_fec_failure.idr_requested = idr_requested;
    rovend_session_send_event(session, &event);
  }
  video_receiver_add_lost(receiver, static_cast<int32_t>(static_cast<uint16_t>(cur - start)) + 1);
  // Marks the frame as dealt with, so the next packet does not flush it again.
  // frame_index_prev_complete stays, as nothing was delivered.
  receiver->frame_index_prev = cur;
  ROVEND_LOGW(receiver->log, "Failed to complete frame %d", cur);
}

// While an IDR frame is awaited, P-frames are skipped (and the request repeated); the I-frame ends the wait.
// Returns false when the frame is skipped.
static bool video_receiver_take_after_idr_wait(rovend_video_receiver_t *receiver,
                                               const rovend_bitstream_slice_t &slice, int32_t cur) {
  rovend_mutex_lock(&receiver->idr_mutex);
  if (!receiver->waiting_for_idr) {
    rovend_mutex_unlock(&receiver->idr_mutex);
    return true;
  }
  if (slice.slice_type != ROVEND_BITSTREAM_SLICE_I) {
    // Unlocked before the retry, which may send: the mutex is recursive, so an outer lock would
    // stay held during the send.
    rovend_mutex_unlock(&receiver->idr_mutex);
    ROVEND_LOGV(receiver->log, "Skipping P-frame %d while waiting for IDR", cur);
    video_receiver_retry_idr_request(receiver);
    return false;
  }
  receiver->waiting_for_idr = false;
  rovend_mutex_unlock(&receiver->idr_mutex);
  ROVEND_LOGI(receiver->log, "Received IDR frame, resuming decode");
  return true;
}

// A P-frame whose reference frame never arrived is pointed at an older reference the decoder has, when there is one
// (recovered is set then). Returns false when there is none and the frame is dropped as lost.
static bool video_receiver_fix_reference(rovend_video_receiver_t *receiver, uint8_t *frame, size_t frame_size,
                                         const rovend_bitstream_slice_t &slice, int32_t cur, bool *recovered) {
  if (slice.slice_type != ROVEND_BITSTREAM_SLICE_P || slice.reference_frame == ROVEND_BITSTREAM_NO_REFERENCE_FRAME)
    return true;
  // reference_frame counts back from the previous frame: for frame 20, 0 means 19 and 2 means 17.
  // The cast wraps, so for frame 0 a value of 0 means 65535.
  const int32_t ref = static_cast<uint16_t>(cur - static_cast<int32_t>(slice.reference_frame) - 1);
  if (video_receiver_is_reference(receiver, ref)) return true;
  bool rewritten = false;
  int32_t new_ref = -1;
  // Tries older frames from the nearest on. If frame 20 wants 19 but only 18 is held, k is 1 and
  // the slice is changed to refer to 18. The search ends at the first frame held, even when
  // rewriting the slice fails.
  for (unsigned k = slice.reference_frame + 1; k < ROVEND_VIDEO_REFERENCE_FRAMES; k++) {
    const int32_t candidate = static_cast<uint16_t>(cur - 1 - static_cast<int32_t>(k));
    if (!video_receiver_is_reference(receiver, candidate)) continue;
    rewritten = rovend_bitstream_slice_set_reference_frame(&receiver->bitstream, frame, frame_size, k);
    new_ref = candidate;
    break;
  }
  if (!rewritten) {
    video_receiver_add_lost(receiver, 1);
    ROVEND_LOGW(receiver->log, "Missing reference frame %d for decoding frame %d", ref, cur);
    return false;
  }
  ROVEND_LOGW(receiver->log, "Missing reference frame %d for decoding frame %d -> changed to %d", ref, cur, new_ref);
  *recovered = true;
  return true;
}

// The complete frame goes to the session's video callback with the count of frames lost since the last one; a frame
// the callback took becomes a reference frame.
static void video_receiver_hand_over(rovend_video_receiver_t *receiver, uint8_t *frame, size_t frame_size,
                                     const rovend_bitstream_slice_t &slice, int32_t cur, bool recovered) {
  rovend_session_t *session = receiver->session;
  if (!session->video_sample_cb) {
    receiver->frame_index_prev = cur;
    receiver->frame_index_prev_complete = cur;
    return;
  }
  rovend_mutex_lock(&receiver->stats_mutex);
  const int32_t frames_lost = receiver->frames_lost;
  // Released during the callback, so other threads can read the counters meanwhile.
  rovend_mutex_unlock(&receiver->stats_mutex);
  const bool accepted = session->video_sample_cb(frame, frame_size, frames_lost, recovered, session->video_sample_cb_user);
  rovend_mutex_lock(&receiver->stats_mutex);
  receiver->frames_lost = 0;
  rovend_mutex_unlock(&receiver->stats_mutex);
  if (!accepted) {
    ROVEND_LOGW(receiver->log, "Video callback did not process frame successfully.");
    // frame_index_prev_complete stays behind: if frame 20 is refused after 19, the arrival of 21
    // reports 20 as corrupt.
    receiver->frame_index_prev = cur;
    return;
  }

  // Later P-frames may be redirected to a frame listed here, so one the callback refused must not
  // get in.
  video_receiver_add_reference(receiver, cur);
  ROVEND_LOGV(receiver->log, "Added reference %c frame %d", slice.slice_type == ROVEND_BITSTREAM_SLICE_I ? 'I' : 'P',
              cur);
  receiver->frame_index_prev = cur;
  receiver->frame_index_prev_complete = cur;
}

// Returns 1 when the frame could not be put together and 0 otherwise, even for a frame skipped or
// dropped over its reference.
int rovend_video_receiver_flush_frame(rovend_video_receiver_t *receiver) {
  const int32_t cur = receiver->frame_index_cur;
  uint8_t *frame = nullptr;
  size_t frame_size = 0;
  const RovendFrameProcessorFlushResult result =
      rovend_frame_processor_flush(&receiver->frame_processor, &frame, &frame_size);

  if (result == ROVEND_FRAME_PROCESSOR_FLUSH_RESULT_FAILED) {
    // frame_index_prev is left alone, so a later packet can flush this frame again.
    ROVEND_LOGW(receiver->log, "Failed to complete frame %d", cur);
    return 1;
  }

  if (result == ROVEND_FRAME_PROCESSOR_FLUSH_RESULT_FEC_FAILED) {
    video_receiver_fec_failed(receiver, cur);
    return 1;
  }

  rovend_bitstream_slice_t slice = {};
  const bool parsed = rovend_bitstream_slice(&receiver->bitstream, frame, frame_size, &slice);
  bool recovered = false;
  // The IDR check comes first, so a frame skipped there is not counted as lost for a missing
  // reference. A frame whose slice cannot be parsed bypasses both checks and is handed over.
  if (parsed && (!video_receiver_take_after_idr_wait(receiver, slice, cur) ||
                 !video_receiver_fix_reference(receiver, frame, frame_size, slice, cur, &recovered))) {
    receiver->frame_index_prev = cur;
    return 0;
  }

  video_receiver_hand_over(receiver, frame, frame_size, slice, cur, recovered);
  return 0;
}

void rovend_video_receiver_av_packet(rovend_video_receiver_t *receiver, rovend_takion_av_packet_t *packet) {
  rovend_session_t *session = receiver->session;
  const uint16_t fi = packet->frame_index;
  const int32_t cur = receiver->frame_index_cur;

  // A late packet must not move the receiver back: its frame has already been replaced by a newer
  // one.
  if (cur >= 0 && fi != cur && frame_before(fi, static_cast<uint16_t>(cur))) {
    ROVEND_LOGW(receiver->log, "Video Receiver received old frame packet");
    return;
  }

  if (receiver->profile_cur < 0 || receiver->profile_cur != packet->adaptive_stream_index) {
    if (packet->adaptive_stream_index >= receiver->profiles_count) {
      ROVEND_LOGE(receiver->log, "Packet has invalid adaptive stream index %u >= %u",
                  static_cast<unsigned>(packet->adaptive_stream_index), static_cast<unsigned>(receiver->profiles_count));
      return;
    }
    receiver->profile_cur = packet->adaptive_stream_index;
    rovend_video_profile_t *profile = &receiver->profiles[receiver->profile_cur];
    ROVEND_LOGI(receiver->log, "Switched to profile %d, resolution: %ux%u", receiver->profile_cur, profile->width,
                profile->height);
    // The profile header goes to the callback as a sample of its own, with no frames lost; the
    // parser gets it too, for reading slices later.
    if (session->video_sample_cb)
      session->video_sample_cb(profile->header, profile->header_size, 0, false, session->video_sample_cb_user);
    if (!rovend_bitstream_header(&receiver->bitstream, profile->header, profile->header_size))
      ROVEND_LOGW(receiver->log, "Failed to parse video header");
  }

  bool same_frame = false;
  if (cur < 0) {
    if (receiver->packet_stats)
      rovend_frame_processor_report_packet_stats(&receiver->frame_processor, receiver->packet_stats);
  } else if (fi == cur || static_cast<uint16_t>(fi - cur) == 0x8000) {
    // A frame index exactly half the range away, such as 32773 against 5, also counts as the same
    // frame.
    same_frame = true;
  } else {
    if (receiver->packet_stats)
      rovend_frame_processor_report_packet_stats(&receiver->frame_processor, receiver->packet_stats);
    if (receiver->frame_index_prev != cur && rovend_video_receiver_flush_frame(receiver) == 1)
      ROVEND_LOGW(receiver->log, "Video receiver could not flush frame.");
  }

  if (!same_frame) {
    // Read after the flush above, which may have completed a frame. With 10 complete and a packet
    // of 13, 11 to 12 is reported; the loss counters are not touched here.
    const uint16_t expected = static_cast<uint16_t>(receiver->frame_index_prev_complete + 1);
    if (fi != expected && frame_after(fi, expected)) {
      ROVEND_LOGW(receiver->log, "Detected missing or corrupt frame(s) from %d to %d", expected, fi);
      if (stream_connection_send_corrupt_frame(&session->stream_connection, expected, static_cast<uint16_t>(fi - 1)) !=
          ROVEND_ERR_SUCCESS)
        ROVEND_LOGW(receiver->log, "Error sending corrupt frame.");
    }
    // Changed after the old frame's flush, because the flush takes its frame number from here.
    receiver->frame_index_cur = fi;
    if (rovend_frame_processor_alloc_frame(&receiver->frame_processor, packet) != ROVEND_ERR_SUCCESS)
      ROVEND_LOGW(receiver->log, "Video receiver could not allocate frame for packet.");
  }

  if (rovend_frame_processor_put_unit(&receiver->frame_processor, packet) != ROVEND_ERR_SUCCESS)
    ROVEND_LOGW(receiver->log, "Video receiver could not put unit.");

  const rovend_frame_processor_t *fp = &receiver->frame_processor;
  // Units arriving after the frame was dealt with cause no second flush. Source and FEC units
  // count alike: with 8 expected, 6 source and 2 FEC units suffice. The last unit triggers a flush
  // even when others are missing, and the frame processor's result then decides.
  if (receiver->frame_index_cur != receiver->frame_index_prev &&
      (fp->units_source_received + fp->units_fec_received >= fp->units_source_expected ||
       packet->unit_index == packet->units_in_frame_total - 1)) {
    if (rovend_video_receiver_flush_frame(receiver) == 1)
      ROVEND_LOGW(receiver->log, "Video receiver could not flush frame.");
  }
}

void rovend_video_receiver_set_waiting_for_idr(rovend_video_receiver_t *receiver, bool waiting) {
  rovend_mutex_lock(&receiver->idr_mutex);
  receiver->waiting_for_idr = waiting;
  // Starts the one-second retry interval now; the request itself is not sent here.
  if (waiting) receiver->last_idr_request_ms = receiver_now_ms(receiver);
  rovend_mutex_unlock(&receiver->idr_mutex);
}

bool rovend_video_receiver_get_waiting_for_idr(rovend_video_receiver_t *receiver) {
  rovend_mutex_lock(&receiver->idr_mutex);
  const bool waiting = receiver->waiting_for_idr;
  rovend_mutex_unlock(&receiver->idr_mutex);
  return waiting;
}

int32_t rovend_video_receiver_get_frames_lost_total(rovend_video_receiver_t *receiver) {
  rovend_mutex_lock(&receiver->stats_mutex);
  const int32_t total = receiver->frames_lost_total;
  rovend_mutex_unlock(&receiver->stats_mutex);
  return total;
}
