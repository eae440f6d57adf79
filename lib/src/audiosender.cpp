#include "rovend/audiosender.h"

#if defined(ROVEND_WITH_MICROPHONE)

#include "rovend/byteorder.h"
#include "rovend/session.h"

#include <cstdlib>
#include <cstring>

RovendErrorCode rovend_audio_sender_init(rovend_audio_sender_t *sender, rovend_log_t *log,
                                         struct rovend_session_t *session) {
  sender->log = log;
  sender->ps5 = session->ps5;
  sender->takion = &session->stream_connection.takion;
  sender->frame_counter = 0;
  sender->frame_size = ROVEND_AUDIO_SENDER_FRAME_SIZE;
  sender->payload_size = ROVEND_AUDIO_SENDER_PAYLOAD_SIZE;
  sender->frame_before = nullptr;
  sender->frame_two_before = nullptr;
  sender->payload = static_cast<uint8_t *>(malloc(sender->payload_size));
  if (!sender->payload) return ROVEND_ERR_MEMORY;
  sender->packet = static_cast<uint8_t *>(malloc(ROVEND_AUDIO_SENDER_PACKET_SIZE_MAX));
  if (!sender->packet) {
    free(sender->payload);
    sender->payload = nullptr;
    return ROVEND_ERR_MEMORY;
  }
  RovendErrorCode err = rovend_mutex_init(&sender->mutex, false);
  if (err != ROVEND_ERR_SUCCESS) {
    free(sender->packet);
    free(sender->payload);
    sender->packet = sender->payload = nullptr;
  }
  return err;
}

void rovend_audio_sender_fini(rovend_audio_sender_t *sender) {
  free(sender->payload);
  free(sender->packet);
  free(sender->frame_before);
  free(sender->frame_two_before);
  sender->payload = sender->packet = sender->frame_before = sender->frame_two_before = nullptr;
  rovend_mutex_fini(&sender->mutex);
}

void rovend_audio_sender_opus_data(rovend_audio_sender_t *sender, const uint8_t *frame, size_t length) {
  if (length != sender->frame_size) return;
  RovendErrorCode err = rovend_mutex_lock(&sender->mutex);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(sender->log, "Failed to lock audio sender mutex: %s", rovend_error_string(err));
    return;
  }
  if (!sender->frame_before) {
    sender->frame_before = static_cast<uint8_t *>(malloc(sender->frame_size));
    sender->frame_two_before = static_cast<uint8_t *>(malloc(sender->frame_size));
    if (!sender->frame_before || !sender->frame_two_before) {
      ROVEND_LOGE(sender->log, "Error allocating audio frame history");
      free(sender->frame_before);
      free(sender->frame_two_before);
      sender->frame_before = sender->frame_two_before = nullptr;
      rovend_mutex_unlock(&sender->mutex);
      return;
    }
    memcpy(sender->frame_before, frame, sender->frame_size);
    memcpy(sender->frame_two_before, frame, sender->frame_size);
  }

  // this frame, the one two before it, the one before it
  memcpy(sender->payload, frame, sender->frame_size);
  memcpy(sender->payload + sender->frame_size, sender->frame_two_before, sender->frame_size);
  memcpy(sender->payload + 2 * sender->frame_size, sender->frame_before, sender->frame_size);
  uint8_t *older = sender->frame_two_before;
  sender->frame_two_before = sender->frame_before;
  sender->frame_before = older;
  memcpy(sender->frame_before, frame, sender->frame_size);

  uint8_t *p = sender->packet;
  p[0] = ROVEND_TAKION_PACKET_TYPE_AUDIO;
  put_be16(p + 1, sender->frame_counter);
  put_be16(p + 3, static_cast<uint16_t>(sender->frame_counter + 1));
  put_be16(p + 5, static_cast<uint16_t>(ROVEND_AUDIO_SENDER_UNIT_WORD >> 16));
  put_be16(p + 7, static_cast<uint16_t>(ROVEND_AUDIO_SENDER_UNIT_WORD));
  p[9] = 5;
  memset(p + 10, 0, 8);  // MAC and key position, filled in when sent
  p[18] = 0;
  size_t header_size = 19;
  if (sender->ps5) p[header_size++] = 0;
  memcpy(p + header_size, sender->payload, sender->payload_size);

  err = rovend_takion_send_mic_packet(sender->takion, p, header_size + sender->payload_size, sender->ps5);
  if (err != ROVEND_ERR_SUCCESS) ROVEND_LOGE(sender->log, "Failed to send mic audio packet: %s", rovend_error_string(err));
  sender->frame_counter++;

  err = rovend_mutex_unlock(&sender->mutex);
  if (err != ROVEND_ERR_SUCCESS)
    ROVEND_LOGE(sender->log, "Failed to unlock audio sender mutex: %s", rovend_error_string(err));
}

#endif
