#include "rovend/takionsendbuffer.h"

#include "rovend/seqnum.h"
#include "rovend/takion.h"
#include "rovend/time.h"

#include <cstdlib>

#define TAKION_SEND_BUFFER_MAX_TRIES 25

static void *takion_send_buffer_thread_func(void *user);

RovendErrorCode rovend_takion_send_buffer_init(rovend_takion_send_buffer_t *send_buffer, rovend_takion_t *takion,
                                               size_t size) {
  send_buffer->takion = takion;
  send_buffer->log = takion ? takion->log : nullptr;
  send_buffer->packets = static_cast<rovend_takion_send_buffer_packet_t *>(
      calloc(size ? size : 1, sizeof(rovend_takion_send_buffer_packet_t)));
  if (!send_buffer->packets) return ROVEND_ERR_MEMORY;
  send_buffer->packets_size = size;
  send_buffer->packets_count = 0;
  send_buffer->should_stop = false;

  RovendErrorCode err = rovend_mutex_init(&send_buffer->mutex, false);
  if (err != ROVEND_ERR_SUCCESS) goto error_packets;
  err = rovend_cond_init(&send_buffer->cond);
  if (err != ROVEND_ERR_SUCCESS) goto error_mutex;
  if (!takion) return ROVEND_ERR_SUCCESS;  // nothing to resend through: no thread
  err = rovend_thread_create(&send_buffer->thread, takion_send_buffer_thread_func, send_buffer);
  if (err != ROVEND_ERR_SUCCESS) goto error_cond;
  rovend_thread_set_name(&send_buffer->thread, "Rovend Takion Send Buffer");
  return ROVEND_ERR_SUCCESS;

error_cond:
  rovend_cond_fini(&send_buffer->cond);
error_mutex:
  rovend_mutex_fini(&send_buffer->mutex);
error_packets:
  free(send_buffer->packets);
  send_buffer->packets = nullptr;
  return err;
}

void rovend_takion_send_buffer_fini(rovend_takion_send_buffer_t *send_buffer) {
  rovend_mutex_lock(&send_buffer->mutex);
  send_buffer->should_stop = true;
  rovend_mutex_unlock(&send_buffer->mutex);
  rovend_cond_signal(&send_buffer->cond);
  if (send_buffer->takion) rovend_thread_join(&send_buffer->thread, nullptr);
  for (size_t i = 0; i < send_buffer->packets_count; i++) free(send_buffer->packets[i].buf);
  send_buffer->packets_count = 0;
  rovend_cond_fini(&send_buffer->cond);
  rovend_mutex_fini(&send_buffer->mutex);
  free(send_buffer->packets);
  send_buffer->packets = nullptr;
}

RovendErrorCode rovend_takion_send_buffer_push(rovend_takion_send_buffer_t *send_buffer, uint32_t seq_num, uint8_t *buf,
                                               size_t buf_size) {
  rovend_mutex_lock(&send_buffer->mutex);
  RovendErrorCode err = ROVEND_ERR_SUCCESS;
  if (send_buffer->packets_count >= send_buffer->packets_size) {
    ROVEND_LOGE(send_buffer->log, "Takion Send Buffer overflow");
    err = ROVEND_ERR_OVERFLOW;
    goto error;
  }
  for (size_t i = 0; i < send_buffer->packets_count; i++) {
    if (send_buffer->packets[i].seq_num == seq_num) {
      ROVEND_LOGE(send_buffer->log, "Tried to push duplicate seqnum into Takion Send Buffer");
      err = ROVEND_ERR_INVALID_DATA;
      goto error;
    }
  }
  {
    rovend_takion_send_buffer_packet_t *packet = &send_buffer->packets[send_buffer->packets_count++];
    packet->seq_num = seq_num;
    packet->tries = 0;
    packet->last_send_ms = rovend_time_now_monotonic_ms();
    packet->buf = buf;
    packet->buf_size = buf_size;
  }
  ROVEND_LOGV(send_buffer->log, "Pushed seq num %#llx into Takion Send Buffer", static_cast<unsigned long long>(seq_num));
  if (send_buffer->packets_count == 1) rovend_cond_signal(&send_buffer->cond);  // was empty
  rovend_mutex_unlock(&send_buffer->mutex);
  return ROVEND_ERR_SUCCESS;

error:
  free(buf);
  rovend_mutex_unlock(&send_buffer->mutex);
  return err;
}

RovendErrorCode rovend_takion_send_buffer_ack(rovend_takion_send_buffer_t *send_buffer, uint32_t seq_num,
                                              uint32_t *acked_seq_nums, size_t *acked_seq_nums_count) {
  rovend_mutex_lock(&send_buffer->mutex);
  size_t acked = 0;
  size_t kept = 0;
  for (size_t i = 0; i < send_buffer->packets_count; i++) {
    rovend_takion_send_buffer_packet_t *packet = &send_buffer->packets[i];
    if (packet->seq_num == seq_num || seq_num_32_lt(packet->seq_num, seq_num)) {
      if (acked_seq_nums) acked_seq_nums[acked] = packet->seq_num;
      acked++;
      free(packet->buf);
      continue;
    }
    if (kept != i) send_buffer->packets[kept] = *packet;
    kept++;
  }
  send_buffer->packets_count = kept;
  if (acked_seq_nums_count) *acked_seq_nums_count = acked;
  ROVEND_LOGV(send_buffer->log, "Acked seq num %#llx from Takion Send Buffer", static_cast<unsigned long long>(seq_num));
  rovend_mutex_unlock(&send_buffer->mutex);
  return ROVEND_ERR_SUCCESS;
}

static bool send_buffer_check_pred_packets(void *user) {
  return static_cast<rovend_takion_send_buffer_t *>(user)->should_stop;
}

static bool send_buffer_check_pred_no_packets(void *user) {
  rovend_takion_send_buffer_t *send_buffer = static_cast<rovend_takion_send_buffer_t *>(user);
  return send_buffer->should_stop || send_buffer->packets_count;
}

static void takion_send_buffer_resend(rovend_takion_send_buffer_t *send_buffer) {
  if (!send_buffer->takion) return;
  const rovend_takion_timing_t *timing = &send_buffer->takion->timing;
  for (size_t i = 0; i < send_buffer->packets_count; i++) {
    rovend_takion_send_buffer_packet_t *packet = &send_buffer->packets[i];
    uint64_t now = rovend_time_now_monotonic_ms();
    if (now - packet->last_send_ms <= timing->send_buffer_resend_ms) continue;
    if (packet->tries >= TAKION_SEND_BUFFER_MAX_TRIES) {
      uint32_t seq_num = packet->seq_num;
      ROVEND_LOGI(send_buffer->log, "Hit max retries of %d tries... giving up on packet with seqnum %#llx",
                  TAKION_SEND_BUFFER_MAX_TRIES, static_cast<unsigned long long>(seq_num));
      rovend_mutex_unlock(&send_buffer->mutex);
      rovend_takion_send_buffer_ack(send_buffer, seq_num, nullptr, nullptr);
      rovend_mutex_lock(&send_buffer->mutex);
      continue;
    }
    ROVEND_LOGI(send_buffer->log, "Takion Send Buffer re-sending packet with seqnum %#llx, tries: %llu",
                static_cast<unsigned long long>(packet->seq_num), static_cast<unsigned long long>(packet->tries));
    packet->last_send_ms = now;
    rovend_takion_send_raw(send_buffer->takion, packet->buf, packet->buf_size);
    packet->tries++;
  }
}

// How long the resend thread waits while packets are held: the connection's own time, the default without one.
static uint64_t send_buffer_wait_ms(const rovend_takion_send_buffer_t *send_buffer) {
  return send_buffer->takion ? send_buffer->takion->timing.send_buffer_wait_ms
                             : rovend_takion_timing_defaults().send_buffer_wait_ms;
}

static void *takion_send_buffer_thread_func(void *user) {
  rovend_thread_set_affinity(ROVEND_THREAD_ROLE_TAKION_SEND_BUFFER);
  rovend_takion_send_buffer_t *send_buffer = static_cast<rovend_takion_send_buffer_t *>(user);
  rovend_mutex_lock(&send_buffer->mutex);
  for (;;) {
    RovendErrorCode err;
    if (send_buffer->packets_count)
      err = rovend_cond_timedwait_pred(&send_buffer->cond, &send_buffer->mutex,
                                       send_buffer_wait_ms(send_buffer), send_buffer_check_pred_packets,
                                       send_buffer);
    else
      err = rovend_cond_wait_pred(&send_buffer->cond, &send_buffer->mutex, send_buffer_check_pred_no_packets,
                                  send_buffer);
    if ((err != ROVEND_ERR_SUCCESS && err != ROVEND_ERR_TIMEOUT) || send_buffer->should_stop) break;
    takion_send_buffer_resend(send_buffer);
  }
  rovend_mutex_unlock(&send_buffer->mutex);
  return nullptr;
}
