// The resend buffer of RUDP ctrl messages: pushed datagrams stay until the console acknowledges their key (16-bit
// serial order, an ack of v removes every key at or before v); a background thread resends each one every
// rudp_resend_ms (rovend/netconfig.h) and gives it up after 25 resends.
//
//   rovend_rudp_send_buffer_push(&buf, key, datagram, size);   // buffer owns datagram from here on
//   rovend_rudp_send_buffer_ack(&buf, ack, removed, &removed_count);
//
// Lock: mutex guards packets, packets_count and should_stop; the resend thread holds it except while waiting and
// while it acknowledges a packet it gives up.
#pragma once

#include "rovend/log.h"
#include "rovend/thread.h"

typedef struct rovend_rudp_t rovend_rudp_t;

#define ROVEND_RUDP_SEND_BUFFER_SIZE 16
#define ROVEND_RUDP_SEND_BUFFER_MAX_TRIES 25

typedef struct rovend_rudp_send_buffer_packet_t {
  uint16_t seq_num;
  uint64_t tries;         // resends so far
  uint64_t last_send_ms;  // monotonic
  uint8_t *buf;           // owned: the datagram as first sent
  size_t buf_size;
} rovend_rudp_send_buffer_packet_t;

typedef struct rovend_rudp_send_buffer_t {
  rovend_log_t *log;
  rovend_rudp_t *rudp;  // resends go through it; null: no resend thread (tests of the bookkeeping)
  rovend_rudp_send_buffer_packet_t *packets;
  size_t packets_size;
  size_t packets_count;
  rovend_mutex_t mutex;
  rovend_cond_t cond;
  bool should_stop;
  rovend_thread_t thread;
} rovend_rudp_send_buffer_t;

// 0, 4 (memory), or the mutex, condition or thread code; nothing is left to release on failure.
RovendErrorCode rovend_rudp_send_buffer_init(rovend_rudp_send_buffer_t *send_buffer, rovend_rudp_t *rudp,
                                             rovend_log_t *log, size_t size);
// Stops and joins the resend thread and frees every pending datagram.
void rovend_rudp_send_buffer_fini(rovend_rudp_send_buffer_t *send_buffer);
// Takes buf in every outcome: 0, 5 when full, 11 for a key already held (the datagram is freed on both).
RovendErrorCode rovend_rudp_send_buffer_push(rovend_rudp_send_buffer_t *send_buffer, uint16_t seq_num, uint8_t *buf,
                                             size_t buf_size);
// Removes every entry at or before seq_num; acked (room for the buffer's size) and acked_count are optional.
RovendErrorCode rovend_rudp_send_buffer_ack(rovend_rudp_send_buffer_t *send_buffer, uint16_t seq_num, uint16_t *acked,
                                            size_t *acked_count);
