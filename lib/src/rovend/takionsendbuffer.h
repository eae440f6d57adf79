#pragma once

// Keeps every sent data message until the console acknowledges it and resends it on a timer from its own thread.

#include "rovend/common.h"
#include "rovend/log.h"
#include "rovend/thread.h"

typedef struct rovend_takion_t rovend_takion_t;

typedef struct rovend_takion_send_buffer_packet_t {
  uint32_t seq_num;
  uint64_t tries;  // resends done
  uint64_t last_send_ms;
  uint8_t *buf;  // owned
  size_t buf_size;
} rovend_takion_send_buffer_packet_t;

typedef struct rovend_takion_send_buffer_t {
  rovend_log_t *log;
  rovend_takion_t *takion;  // null: the buffer never resends and has no thread

  rovend_takion_send_buffer_packet_t *packets;
  size_t packets_size;  // capacity
  size_t packets_count;  // held, in push order

  bool should_stop;
  rovend_mutex_t mutex;
  rovend_cond_t cond;
  rovend_thread_t thread;
} rovend_takion_send_buffer_t;

RovendErrorCode rovend_takion_send_buffer_init(rovend_takion_send_buffer_t *send_buffer, rovend_takion_t *takion,
                                               size_t size);
void rovend_takion_send_buffer_fini(rovend_takion_send_buffer_t *send_buffer);
// Takes ownership of buf (malloc'd) in every case.
RovendErrorCode rovend_takion_send_buffer_push(rovend_takion_send_buffer_t *send_buffer, uint32_t seq_num, uint8_t *buf,
                                               size_t buf_size);
// Cumulative: releases every packet up to seq_num. acked_seq_nums (capacity: the buffer's size) and acked_seq_nums_count
// may be null.
RovendErrorCode rovend_takion_send_buffer_ack(rovend_takion_send_buffer_t *send_buffer, uint32_t seq_num,
                                              uint32_t *acked_seq_nums, size_t *acked_seq_nums_count);
