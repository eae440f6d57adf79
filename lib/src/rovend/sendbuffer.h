// The resend buffer shared by Takion's data messages and RUDP's ctrl messages: pushed packets stay, in push order,
// until an acknowledgement of their key (or of a later key in serial order) removes them; a background thread resends
// each one once it is old enough and gives it up after a number of resends.
//
// One template over the two C records (rovend/takionsendbuffer.h, rovend/rudpsendbuffer.h), which share their field
// names. A Traits type gives what differs between them:
//   Buffer, Packet                    the C records
//   kMaxTries                         resends before a packet is given up
//   kRescanAfterGiveUp                after a give-up the scan starts over from the first entry (else it goes on
//                                     at the next position of the compacted list)
//   kClockPerPacket                   the clock is read for every entry (else once per scan)
//   kOverflowText, kDuplicateText     the log texts of a refused push
//   kPushedFormat, kAckedFormat,      the log formats of a push, an acknowledgement and a give-up (the key as
//   kGiveUpFormat                     unsigned long long, after the give-up's kMaxTries)
//   kThreadName, kThreadRole          the resend thread's name and role
//   bool lt(Seq a, Seq b)             serial order of the keys
//   bool has_owner(const Buffer *)    whether the buffer resends at all (it has a thread)
//   uint64_t resend_ms(const Buffer *), wait_ms(const Buffer *)
//                                     a packet's age before a resend, the thread's wait while packets are held
//   void log_resend(Buffer *, const Packet *), void send_raw(Buffer *, const Packet *)
//
// Lock: the mutex guards packets, packets_count and should_stop; the resend thread holds it except while waiting and
// while it acknowledges a packet it gives up.
#pragma once

#include "rovend/common.h"
#include "rovend/log.h"
#include "rovend/thread.h"
#include "rovend/time.h"

#include <cstdlib>

// In namespace rovend_send_buffer: the C library's one template, under the library's rovend_ prefix.
namespace rovend_send_buffer {

template <typename Traits>
struct SendBuffer {
  using Buffer = typename Traits::Buffer;
  using Packet = typename Traits::Packet;
  using Seq = decltype(Packet::seq_num);

  // 0, 4 (memory), or the mutex, condition or thread code; nothing is left to release on failure. The thread runs
  // only when the buffer has an owner to resend through.
  static RovendErrorCode init(Buffer *send_buffer, size_t size) {
    send_buffer->packets = static_cast<Packet *>(calloc(size ? size : 1, sizeof(Packet)));
    if (!send_buffer->packets) return ROVEND_ERR_MEMORY;
    send_buffer->packets_size = size;
    send_buffer->packets_count = 0;
    send_buffer->should_stop = false;

    RovendErrorCode err = rovend_mutex_init(&send_buffer->mutex, false);
    if (err != ROVEND_ERR_SUCCESS) goto error_packets;
    err = rovend_cond_init(&send_buffer->cond);
    if (err != ROVEND_ERR_SUCCESS) goto error_mutex;
    if (!Traits::has_owner(send_buffer)) return ROVEND_ERR_SUCCESS;
    err = rovend_thread_create(&send_buffer->thread, thread_func, send_buffer);
    if (err != ROVEND_ERR_SUCCESS) goto error_cond;
    rovend_thread_set_name(&send_buffer->thread, Traits::kThreadName);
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

  static void fini(Buffer *send_buffer) {
    rovend_mutex_lock(&send_buffer->mutex);
    send_buffer->should_stop = true;
    rovend_mutex_unlock(&send_buffer->mutex);
    rovend_cond_signal(&send_buffer->cond);
    if (Traits::has_owner(send_buffer)) rovend_thread_join(&send_buffer->thread, nullptr);
    for (size_t i = 0; i < send_buffer->packets_count; i++) free(send_buffer->packets[i].buf);
    send_buffer->packets_count = 0;
    rovend_cond_fini(&send_buffer->cond);
    rovend_mutex_fini(&send_buffer->mutex);
    free(send_buffer->packets);
    send_buffer->packets = nullptr;
  }

  // Takes buf in every outcome: 0, 5 when full, 11 for a key already held (the packet is freed on both).
  static RovendErrorCode push(Buffer *send_buffer, Seq seq_num, uint8_t *buf, size_t buf_size) {
    rovend_mutex_lock(&send_buffer->mutex);
    RovendErrorCode err = ROVEND_ERR_SUCCESS;
    if (send_buffer->packets_count >= send_buffer->packets_size) {
      ROVEND_LOGE(send_buffer->log, "%s", Traits::kOverflowText);
      err = ROVEND_ERR_OVERFLOW;
      goto error;
    }
    for (size_t i = 0; i < send_buffer->packets_count; i++) {
      if (send_buffer->packets[i].seq_num == seq_num) {
        ROVEND_LOGE(send_buffer->log, "%s", Traits::kDuplicateText);
        err = ROVEND_ERR_INVALID_DATA;
        goto error;
      }
    }
    {
      Packet *packet = &send_buffer->packets[send_buffer->packets_count++];
      packet->seq_num = seq_num;
      packet->tries = 0;
      packet->last_send_ms = rovend_time_now_monotonic_ms();
      packet->buf = buf;
      packet->buf_size = buf_size;
    }
    ROVEND_LOGV(send_buffer->log, Traits::kPushedFormat, static_cast<unsigned long long>(seq_num));
    if (send_buffer->packets_count == 1) rovend_cond_signal(&send_buffer->cond);  // was empty
    rovend_mutex_unlock(&send_buffer->mutex);
    return ROVEND_ERR_SUCCESS;

  error:
    free(buf);
    rovend_mutex_unlock(&send_buffer->mutex);
    return err;
  }

  // Removes every entry at or before seq_num; acked (room for the buffer's size) and acked_count are optional.
  static RovendErrorCode ack(Buffer *send_buffer, Seq seq_num, Seq *acked, size_t *acked_count) {
    rovend_mutex_lock(&send_buffer->mutex);
    size_t removed = 0;
    size_t kept = 0;
    for (size_t i = 0; i < send_buffer->packets_count; i++) {
      Packet *packet = &send_buffer->packets[i];
      if (packet->seq_num == seq_num || Traits::lt(packet->seq_num, seq_num)) {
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
    ROVEND_LOGV(send_buffer->log, Traits::kAckedFormat, static_cast<unsigned long long>(seq_num));
    rovend_mutex_unlock(&send_buffer->mutex);
    return ROVEND_ERR_SUCCESS;
  }

 private:
  static bool stopped(void *user) { return static_cast<Buffer *>(user)->should_stop; }
  static bool stopped_or_pending(void *user) {
    auto *send_buffer = static_cast<Buffer *>(user);
    return send_buffer->should_stop || send_buffer->packets_count;
  }

  // Under the mutex: resends what is due and gives up what has been resent often enough.
  static void resend(Buffer *send_buffer) {
    if (!Traits::has_owner(send_buffer)) return;
    const uint64_t resend_ms = Traits::resend_ms(send_buffer);
    uint64_t now = rovend_time_now_monotonic_ms();
    for (size_t i = 0; i < send_buffer->packets_count;) {
      Packet *packet = &send_buffer->packets[i];
      if (Traits::kClockPerPacket) now = rovend_time_now_monotonic_ms();
      if (now - packet->last_send_ms <= resend_ms) {
        i++;
        continue;
      }
      if (packet->tries >= Traits::kMaxTries) {
        const Seq seq_num = packet->seq_num;
        ROVEND_LOGI(send_buffer->log, Traits::kGiveUpFormat, Traits::kMaxTries,
                    static_cast<unsigned long long>(seq_num));
        rovend_mutex_unlock(&send_buffer->mutex);
        ack(send_buffer, seq_num, nullptr, nullptr);
        rovend_mutex_lock(&send_buffer->mutex);
        if (Traits::kRescanAfterGiveUp)
          i = 0;  // the ack also removed every earlier entry; what is left was already looked at or is next
        else
          i++;
        continue;
      }
      Traits::log_resend(send_buffer, packet);
      packet->last_send_ms = now;
      Traits::send_raw(send_buffer, packet);
      packet->tries++;
      i++;
    }
  }

  static void *thread_func(void *user) {
    rovend_thread_set_affinity(Traits::kThreadRole);
    auto *send_buffer = static_cast<Buffer *>(user);
    rovend_mutex_lock(&send_buffer->mutex);
    for (;;) {
      RovendErrorCode err;
      if (send_buffer->packets_count)
        err = rovend_cond_timedwait_pred(&send_buffer->cond, &send_buffer->mutex, Traits::wait_ms(send_buffer),
                                         stopped, send_buffer);
      else
        err = rovend_cond_wait_pred(&send_buffer->cond, &send_buffer->mutex, stopped_or_pending, send_buffer);
      if ((err != ROVEND_ERR_SUCCESS && err != ROVEND_ERR_TIMEOUT) || send_buffer->should_stop) break;
      resend(send_buffer);
    }
    rovend_mutex_unlock(&send_buffer->mutex);
    return nullptr;
  }
};

}  // namespace rovend_send_buffer
