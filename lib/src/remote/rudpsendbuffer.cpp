#include "rovend/rudpsendbuffer.h"

#include "rovend/netconfig.h"
#include "rovend/rudp.h"
#include "rovend/seqnum.h"
#include "rovend/time.h"

#include <cstdio>
#include <cstdlib>

static void *rudp_send_buffer_thread_func(void *user);

RovendErrorCode rovend_rudp_send_buffer_init(rovend_rudp_send_buffer_t *send_buffer, rovend_rudp_t *rudp,
                                             rovend_log_t *log, size_t size) {
  send_buffer->rudp = rudp;
  send_buffer->log = log;
  send_buffer->packets = static_cast<rovend_rudp_send_buffer_packet_t *>(
      calloc(size ? size : 1, sizeof(rovend_rudp_send_buffer_packet_t)));
  if (!send_buffer->packets) return ROVEND_ERR_MEMORY;
  send_buffer->packets_size = size;
  send_buffer->packets_count = 0;
  send_buffer->should_stop = false;

  RovendErrorCode err = rovend_mutex_init(&send_buffer->mutex, false);
  if (err != ROVEND_ERR_SUCCESS) goto error_packets;
  err = rovend_cond_init(&send_buffer->cond);
  if (err != ROVEND_ERR_SUCCESS) goto error_mutex;
  if (!rudp) return ROVEND_ERR_SUCCESS;
  err = rovend_thread_create(&send_buffer->thread, rudp_send_buffer_thread_func, send_buffer);
  if (err != ROVEND_ERR_SUCCESS) goto error_cond;
  rovend_thread_set_name(&send_buffer->thread, "Rovend Rudp Send Buffer");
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

void rovend_rudp_send_buffer_fini(rovend_rudp_send_buffer_t *send_buffer) {
  rovend_mutex_lock(&send_buffer->mutex);
  send_buffer->should_stop = true;
  rovend_mutex_unlock(&send_buffer->mutex);
  rovend_cond_signal(&send_buffer->cond);
  if (send_buffer->rudp) rovend_thread_join(&send_buffer->thread, nullptr);
  for (size_t i = 0; i < send_buffer->packets_count; i++) free(send_buffer->packets[i].buf);
  send_buffer->packets_count = 0;
  rovend_cond_fini(&send_buffer->cond);
  rovend_mutex_fini(&send_buffer->mutex);
  free(send_buffer->packets);
  send_buffer->packets = nullptr;
}

RovendErrorCode rovend_rudp_send_buffer_push(rovend_rudp_send_buffer_t *send_buffer, uint16_t seq_num, uint8_t *buf,
                                             size_t buf_size) {
  rovend_mutex_lock(&send_buffer->mutex);
  RovendErrorCode err = ROVEND_ERR_SUCCESS;
  if (send_buffer->packets_count >= send_buffer->packets_size) {
    ROVEND_LOGE(send_buffer->log, "Rudp Send Buffer overflow");
    err = ROVEND_ERR_OVERFLOW;
    goto error;
  }
  for (size_t i = 0; i < send_buffer->packets_count; i++) {
    if (send_buffer->packets[i].seq_num == seq_num) {
      ROVEND_LOGE(send_buffer->log, "Tried to push duplicate seqnum into Rudp Send Buffer");
      err = ROVEND_ERR_INVALID_DATA;
      goto error;
    }
  }
  {
    rovend_rudp_send_buffer_packet_t *packet = &send_buffer->packets[send_buffer->packets_count++];
    packet->seq_num = seq_num;
    packet->tries = 0;
    packet->last_send_ms = rovend_time_now_monotonic_ms();
    packet->buf = buf;
    packet->buf_size = buf_size;
  }
  ROVEND_LOGV(send_buffer->log, "Pushed seq num %#lx into Rudp Send Buffer", static_cast<unsigned long>(seq_num));
  if (send_buffer->packets_count == 1) rovend_cond_signal(&send_buffer->cond);  // was empty
  rovend_mutex_unlock(&send_buffer->mutex);
  return ROVEND_ERR_SUCCESS;

error:
  free(buf);
  rovend_mutex_unlock(&send_buffer->mutex);
  return err;
}

RovendErrorCode rovend_rudp_send_buffer_ack(rovend_rudp_send_buffer_t *send_buffer, uint16_t seq_num, uint16_t *acked,
                                            size_t *acked_count) {
  rovend_mutex_lock(&send_buffer->mutex);
  size_t removed = 0;
  size_t kept = 0;
  for (size_t i = 0; i < send_buffer->packets_count; i++) {
    rovend_rudp_send_buffer_packet_t *packet = &send_buffer->packets[i];
    if (packet->seq_num == seq_num || seq_num_16_lt(packet->seq_num, seq_num)) {
      if (acked) acked[removed] = packet->seq_num;
      removed++;
      free(packet->buf);
      continue;
    }
    if (kept != i) send_buffer->packets[kept] = *packet;
    kept++;
  }
  send_buffer->packets_count = kept;
  if (acked_count) *acked_count = removed;
  ROVEND_LOGV(send_buffer->log, "Acked seq num %#lx from Rudp Send Buffer", static_cast<unsigned long>(seq_num));
  rovend_mutex_unlock(&send_buffer->mutex);
  return ROVEND_ERR_SUCCESS;
}

static bool send_buffer_stopped(void *user) { return static_cast<rovend_rudp_send_buffer_t *>(user)->should_stop; }

static bool send_buffer_stopped_or_pending(void *user) {
  auto *send_buffer = static_cast<rovend_rudp_send_buffer_t *>(user);
  return send_buffer->should_stop || send_buffer->packets_count;
}

static const char *stored_type_name(const rovend_rudp_send_buffer_packet_t *packet, char *fallback, size_t size) {
  uint16_t type = packet->buf_size >= 8 ? static_cast<uint16_t>(packet->buf[6] << 8 | packet->buf[7]) : 0;
  const char *name = rovend_rudp_packet_type_name(type);
  if (name) return name;
  snprintf(fallback, size, "Undefined packet type 0x%04x", type);
  return fallback;
}

// Under the mutex: resends what is due and gives up what has been resent often enough.
static void rudp_send_buffer_resend(rovend_rudp_send_buffer_t *send_buffer) {
  uint64_t resend_ms = rovend_net_config()->rudp_resend_ms;
  uint64_t now = rovend_time_now_monotonic_ms();
  for (size_t i = 0; i < send_buffer->packets_count;) {
    rovend_rudp_send_buffer_packet_t *packet = &send_buffer->packets[i];
    if (now - packet->last_send_ms <= resend_ms) {
      i++;
      continue;
    }
    if (packet->tries >= ROVEND_RUDP_SEND_BUFFER_MAX_TRIES) {
      uint16_t seq_num = packet->seq_num;
      ROVEND_LOGI(send_buffer->log, "Hit max retries of %d tries giving up on packet with seqnum %#lx",
                  ROVEND_RUDP_SEND_BUFFER_MAX_TRIES, static_cast<unsigned long>(seq_num));
      rovend_mutex_unlock(&send_buffer->mutex);
      rovend_rudp_send_buffer_ack(send_buffer, seq_num, nullptr, nullptr);
      rovend_mutex_lock(&send_buffer->mutex);
      i = 0;  // the ack also removed every earlier entry; what is left was already looked at or is next
      continue;
    }
    char fallback[40];
    ROVEND_LOGI(send_buffer->log, "rudp Send Buffer re-sending packet with seqnum %#lx and type %s, tries: %llu",
                static_cast<unsigned long>(packet->seq_num), stored_type_name(packet, fallback, sizeof(fallback)),
                static_cast<unsigned long long>(packet->tries));
    packet->last_send_ms = now;
    rovend_rudp_send_raw(send_buffer->rudp, packet->buf, packet->buf_size);
    packet->tries++;
    i++;
  }
}

static void *rudp_send_buffer_thread_func(void *user) {
  rovend_thread_set_affinity(ROVEND_THREAD_ROLE_RUDP_SEND_BUFFER);
  auto *send_buffer = static_cast<rovend_rudp_send_buffer_t *>(user);
  rovend_mutex_lock(&send_buffer->mutex);
  for (;;) {
    RovendErrorCode err;
    if (send_buffer->packets_count)
      err = rovend_cond_timedwait_pred(&send_buffer->cond, &send_buffer->mutex, rovend_net_config()->rudp_resend_wait_ms,
                                       send_buffer_stopped, send_buffer);
    else
      err = rovend_cond_wait_pred(&send_buffer->cond, &send_buffer->mutex, send_buffer_stopped_or_pending,
                                  send_buffer);
    if ((err != ROVEND_ERR_SUCCESS && err != ROVEND_ERR_TIMEOUT) || send_buffer->should_stop) break;
    rudp_send_buffer_resend(send_buffer);
  }
  rovend_mutex_unlock(&send_buffer->mutex);
  return nullptr;
}
