#pragma once

// The thread "Rovend Feedback Sender": turns controller state changes into feedback state packets (at least every
// 200 ms) and feedback history packets (resent 20, 50, 100 and 200 ms after their first send unless a newer one
// replaces them).

#include "rovend/controller.h"
#include "rovend/feedback.h"
#include "rovend/log.h"
#include "rovend/takion.h"
#include "rovend/thread.h"

#define ROVEND_FEEDBACK_SENDER_HISTORY_SIZE 16
#define ROVEND_FEEDBACK_SENDER_HISTORY_KEEP 8  // events kept in the ring after each packet
#define ROVEND_FEEDBACK_HISTORY_QUEUE_SIZE 64
#define ROVEND_FEEDBACK_HISTORY_PACKET_MAX 768
#define ROVEND_FEEDBACK_STATE_PERIOD_MS 200
#define ROVEND_FEEDBACK_HISTORY_RESENDS 4

typedef struct rovend_feedback_history_packet_t {
  uint8_t buf[ROVEND_FEEDBACK_HISTORY_PACKET_MAX];
  size_t len;
  uint8_t event_count;
  uint16_t seq_num;
} rovend_feedback_history_packet_t;

typedef uint64_t (*rovend_feedback_sender_clock_cb)(void *user);  // ms

typedef struct rovend_feedback_sender_t {
  rovend_log_t *log;
  rovend_takion_t *takion;
  rovend_feedback_history_buffer_t history_buf;
  uint16_t state_seq_num;
  uint16_t history_seq_num;

  rovend_feedback_history_packet_t *history_queue;  // ring of ROVEND_FEEDBACK_HISTORY_QUEUE_SIZE
  size_t history_queue_begin;
  size_t history_queue_len;

  rovend_feedback_history_packet_t history_last;  // the packet last taken from the queue
  bool history_last_valid;
  uint64_t history_last_first_send_ms;
  unsigned history_last_resend_index;  // ROVEND_FEEDBACK_HISTORY_RESENDS: no more resends

  uint64_t state_last_send_ms;
  rovend_controller_state_t controller_state_sent;
  rovend_controller_state_t controller_state_history_prev;
  rovend_controller_state_t controller_state;
  bool controller_state_changed;

  bool should_stop;
  rovend_mutex_t state_mutex;
  rovend_cond_t state_cond;
  rovend_thread_t thread;
  bool thread_started;

  rovend_feedback_sender_clock_cb clock;  // null: the monotonic clock
  void *clock_user;
} rovend_feedback_sender_t;

RovendErrorCode rovend_feedback_sender_init(rovend_feedback_sender_t *sender, rovend_takion_t *takion);
void rovend_feedback_sender_fini(rovend_feedback_sender_t *sender);
void rovend_feedback_sender_set_controller_state(rovend_feedback_sender_t *sender,
                                                 const rovend_controller_state_t *state);

// Test seam: a sender without its thread and with its own clock. rovend_feedback_sender_tick runs one turn of the
// thread (what follows its wait) at the clock's current time and returns the time (ms) until which the thread would
// wait next when nothing changes, or 0 when it would not wait.
RovendErrorCode rovend_feedback_sender_init_manual(rovend_feedback_sender_t *sender, rovend_takion_t *takion,
                                                   rovend_feedback_sender_clock_cb clock, void *clock_user);
uint64_t rovend_feedback_sender_tick(rovend_feedback_sender_t *sender);
