#include "rovend/feedbacksender.h"

#include "rovend/time.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Resends of a history packet, counted from its first send, for resend index 0 to 3.
static const uint64_t feedback_history_tail_ms[ROVEND_FEEDBACK_HISTORY_RESENDS] = {20, 50, 100, 200};

static uint64_t sender_now(rovend_feedback_sender_t *sender) {
  return sender->clock ? sender->clock(sender->clock_user) : rovend_time_now_monotonic_ms();
}

static void *feedback_sender_thread_func(void *user);

static RovendErrorCode feedback_sender_init_common(rovend_feedback_sender_t *sender, rovend_takion_t *takion,
                                                  rovend_feedback_sender_clock_cb clock, void *clock_user) {
  sender->log = takion->log;
  sender->takion = takion;
  sender->state_seq_num = 0;
  sender->history_seq_num = 0;
  sender->history_queue_begin = 0;
  sender->history_queue_len = 0;
  sender->history_last_valid = false;
  sender->history_last_first_send_ms = 0;
  sender->history_last_resend_index = ROVEND_FEEDBACK_HISTORY_RESENDS;
  sender->state_last_send_ms = 0;
  rovend_controller_state_set_idle(&sender->controller_state_sent);
  rovend_controller_state_set_idle(&sender->controller_state_history_prev);
  rovend_controller_state_set_idle(&sender->controller_state);
  sender->controller_state_changed = false;
  sender->should_stop = false;
  sender->thread_started = false;
  sender->clock = clock;
  sender->clock_user = clock_user;

  sender->history_queue = static_cast<rovend_feedback_history_packet_t *>(
      calloc(ROVEND_FEEDBACK_HISTORY_QUEUE_SIZE, sizeof(rovend_feedback_history_packet_t)));
  if (!sender->history_queue) return ROVEND_ERR_MEMORY;
  RovendErrorCode err = rovend_feedback_history_buffer_init(&sender->history_buf, ROVEND_FEEDBACK_SENDER_HISTORY_SIZE);
  if (err != ROVEND_ERR_SUCCESS) goto error_queue;
  err = rovend_mutex_init(&sender->state_mutex, false);
  if (err != ROVEND_ERR_SUCCESS) goto error_buf;
  err = rovend_cond_init(&sender->state_cond);
  if (err != ROVEND_ERR_SUCCESS) goto error_mutex;
  return ROVEND_ERR_SUCCESS;

error_mutex:
  rovend_mutex_fini(&sender->state_mutex);
error_buf:
  rovend_feedback_history_buffer_fini(&sender->history_buf);
error_queue:
  free(sender->history_queue);
  sender->history_queue = nullptr;
  return err;
}

static void feedback_sender_free(rovend_feedback_sender_t *sender) {
  rovend_cond_fini(&sender->state_cond);
  rovend_mutex_fini(&sender->state_mutex);
  rovend_feedback_history_buffer_fini(&sender->history_buf);
  free(sender->history_queue);
  sender->history_queue = nullptr;
}

RovendErrorCode rovend_feedback_sender_init(rovend_feedback_sender_t *sender, rovend_takion_t *takion) {
  RovendErrorCode err = feedback_sender_init_common(sender, takion, nullptr, nullptr);
  if (err != ROVEND_ERR_SUCCESS) return err;
  err = rovend_thread_create(&sender->thread, feedback_sender_thread_func, sender);
  if (err != ROVEND_ERR_SUCCESS) {
    feedback_sender_free(sender);
    return err;
  }
  rovend_thread_set_name(&sender->thread, "Rovend Feedback Sender");
  sender->thread_started = true;
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_feedback_sender_init_manual(rovend_feedback_sender_t *sender, rovend_takion_t *takion,
                                                   rovend_feedback_sender_clock_cb clock, void *clock_user) {
  RovendErrorCode err = feedback_sender_init_common(sender, takion, clock, clock_user);
  if (err != ROVEND_ERR_SUCCESS) return err;
  sender->state_last_send_ms = sender_now(sender);
  return ROVEND_ERR_SUCCESS;
}

void rovend_feedback_sender_fini(rovend_feedback_sender_t *sender) {
  rovend_mutex_lock(&sender->state_mutex);
  sender->should_stop = true;
  rovend_cond_signal(&sender->state_cond);
  rovend_mutex_unlock(&sender->state_mutex);
  if (sender->thread_started) {
    rovend_thread_join(&sender->thread, nullptr);
    sender->thread_started = false;
  }
  feedback_sender_free(sender);
}

// A new history event was pushed into the ring (sender mutex held): queue a packet of the whole ring, newest first.
static void feedback_sender_history_event_pushed(void *user, const rovend_feedback_history_event_t *event) {
  (void)event;
  rovend_feedback_sender_t *sender = static_cast<rovend_feedback_sender_t *>(user);
  const uint16_t seq_num = sender->history_seq_num++;

  uint8_t buf[ROVEND_FEEDBACK_HISTORY_PACKET_MAX];
  size_t len = sizeof(buf);
  if (rovend_feedback_history_buffer_format(&sender->history_buf, buf, &len) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(sender->log, "Feedback Sender failed to format history buffer");
  } else {
    if (sender->history_queue_len >= ROVEND_FEEDBACK_HISTORY_QUEUE_SIZE) {
      ROVEND_LOGW(sender->log, "Feedback Sender history packet queue overflow");
      sender->history_queue_begin = (sender->history_queue_begin + 1) % ROVEND_FEEDBACK_HISTORY_QUEUE_SIZE;
      sender->history_queue_len--;
    }
    rovend_feedback_history_packet_t *packet =
        &sender->history_queue[(sender->history_queue_begin + sender->history_queue_len) %
                               ROVEND_FEEDBACK_HISTORY_QUEUE_SIZE];
    memcpy(packet->buf, buf, len);
    packet->len = len;
    packet->event_count = static_cast<uint8_t>(sender->history_buf.len);
    packet->seq_num = seq_num;
    sender->history_queue_len++;
  }
  if (sender->history_buf.len > ROVEND_FEEDBACK_SENDER_HISTORY_KEEP)
    sender->history_buf.len = ROVEND_FEEDBACK_SENDER_HISTORY_KEEP;
}

void rovend_feedback_sender_set_controller_state(rovend_feedback_sender_t *sender,
                                                 const rovend_controller_state_t *state) {
  rovend_mutex_lock(&sender->state_mutex);
  if (rovend_controller_state_equals(&sender->controller_state, state)) {
    rovend_mutex_unlock(&sender->state_mutex);
    return;
  }
  sender->controller_state = *state;
  rovend_feedback_history_buffer_record_state(&sender->history_buf, sender->log,
                                              &sender->controller_state_history_prev, state,
                                              feedback_sender_history_event_pushed, sender);
  sender->controller_state_changed = true;
  sender->controller_state_history_prev = *state;
  rovend_cond_signal(&sender->state_cond);
  rovend_mutex_unlock(&sender->state_mutex);
}

static bool motion_or_sticks_differ(const rovend_controller_state_t *a, const rovend_controller_state_t *b) {
  if (a->left_x != b->left_x || a->left_y != b->left_y || a->right_x != b->right_x || a->right_y != b->right_y)
    return true;
  const float va[10] = {a->gyro_x, a->gyro_y, a->gyro_z, a->accel_x, a->accel_y,
                        a->accel_z, a->orient_x, a->orient_y, a->orient_z, a->orient_w};
  const float vb[10] = {b->gyro_x, b->gyro_y, b->gyro_z, b->accel_x, b->accel_y,
                        b->accel_z, b->orient_x, b->orient_y, b->orient_z, b->orient_w};
  for (int i = 0; i < 10; i++)
    if (std::fabs(va[i] - vb[i]) > 1e-7f) return true;
  return false;
}

static void feedback_sender_send_state(rovend_feedback_sender_t *sender, const rovend_controller_state_t *controller,
                                       uint16_t seq_num) {
  rovend_feedback_state_t state;
  rovend_feedback_state_from_controller(&state, controller);
  uint8_t buf[ROVEND_FEEDBACK_STATE_V12_SIZE];
  size_t size;
  if (sender->takion->version <= 9) {
    rovend_feedback_state_format_v9(buf, &state);
    size = ROVEND_FEEDBACK_STATE_V9_SIZE;
  } else {
    rovend_feedback_state_format_v12(buf, &state);
    size = ROVEND_FEEDBACK_STATE_V12_SIZE;
  }
  if (rovend_takion_send_feedback_state(sender->takion, seq_num, buf, size) != ROVEND_ERR_SUCCESS)
    ROVEND_LOGE(sender->log, "FeedbackSender failed to send Feedback State");
}

// Steps after the wait (sender mutex held; released around the sends).
static void feedback_sender_turn(rovend_feedback_sender_t *sender, uint64_t now) {
  const rovend_controller_state_t snapshot = sender->controller_state;
  bool state_due;
  if (sender->controller_state_changed) {
    sender->controller_state_changed = false;
    state_due = motion_or_sticks_differ(&snapshot, &sender->controller_state_sent);
  } else {
    state_due = now - sender->state_last_send_ms >= ROVEND_FEEDBACK_STATE_PERIOD_MS;
  }

  bool history = false;
  if (sender->history_queue_len) {
    sender->history_last = sender->history_queue[sender->history_queue_begin];
    sender->history_queue_begin = (sender->history_queue_begin + 1) % ROVEND_FEEDBACK_HISTORY_QUEUE_SIZE;
    sender->history_queue_len--;
    sender->history_last_valid = true;
    sender->history_last_first_send_ms = now;
    sender->history_last_resend_index = 0;
    history = true;
  } else if (sender->history_last_valid && sender->history_last_resend_index < ROVEND_FEEDBACK_HISTORY_RESENDS &&
             now >= sender->history_last_first_send_ms +
                        feedback_history_tail_ms[sender->history_last_resend_index]) {
    sender->history_last_resend_index++;
    history = true;
  } else if (!state_due) {
    return;
  }

  rovend_feedback_history_packet_t packet;
  if (history) packet = sender->history_last;
  const uint16_t state_seq_num = state_due ? sender->state_seq_num++ : 0;

  rovend_mutex_unlock(&sender->state_mutex);
  if (state_due) feedback_sender_send_state(sender, &snapshot, state_seq_num);
  if (history) {
    RovendErrorCode err = rovend_takion_send_feedback_history(sender->takion, packet.seq_num, packet.event_count,
                                                              packet.buf, packet.len);
    if (err != ROVEND_ERR_SUCCESS)
      ROVEND_LOGE(sender->log, "FeedbackSender failed to send Feedback History: %s", rovend_error_string(err));
  }
  rovend_mutex_lock(&sender->state_mutex);

  if (state_due) {
    sender->controller_state_sent = snapshot;
    sender->state_last_send_ms = sender_now(sender);
  }
}

// Until when the thread waits when nothing changes: the next state period, or the next resend if earlier.
static uint64_t feedback_sender_wake_time(rovend_feedback_sender_t *sender, uint64_t now) {
  uint64_t wake = sender->state_last_send_ms + ROVEND_FEEDBACK_STATE_PERIOD_MS;
  if (wake <= now) wake = now + ROVEND_FEEDBACK_STATE_PERIOD_MS;
  if (sender->history_last_valid && sender->history_last_resend_index < ROVEND_FEEDBACK_HISTORY_RESENDS) {
    const uint64_t due =
        sender->history_last_first_send_ms + feedback_history_tail_ms[sender->history_last_resend_index];
    if (due < wake) wake = due;
  }
  return wake;
}

uint64_t rovend_feedback_sender_tick(rovend_feedback_sender_t *sender) {
  rovend_mutex_lock(&sender->state_mutex);
  feedback_sender_turn(sender, sender_now(sender));
  const uint64_t wake = sender->history_queue_len ? 0 : feedback_sender_wake_time(sender, sender_now(sender));
  rovend_mutex_unlock(&sender->state_mutex);
  return wake;
}

static void *feedback_sender_thread_func(void *user) {
  rovend_thread_set_affinity(ROVEND_THREAD_ROLE_FEEDBACK);
  rovend_feedback_sender_t *sender = static_cast<rovend_feedback_sender_t *>(user);
  rovend_mutex_lock(&sender->state_mutex);
  sender->state_last_send_ms = sender_now(sender);
  while (!sender->should_stop) {
    if (!sender->history_queue_len) {
      const uint64_t wake = feedback_sender_wake_time(sender, sender_now(sender));
      bool failed = false;
      while (!sender->should_stop && !sender->controller_state_changed) {
        const uint64_t now = sender_now(sender);
        if (now >= wake) break;
        RovendErrorCode err = rovend_cond_timedwait(&sender->state_cond, &sender->state_mutex, wake - now);
        if (err == ROVEND_ERR_TIMEOUT) break;
        if (err != ROVEND_ERR_SUCCESS) {
          failed = true;
          break;
        }
      }
      if (failed || sender->should_stop) break;
    }
    feedback_sender_turn(sender, sender_now(sender));
  }
  rovend_mutex_unlock(&sender->state_mutex);
  return nullptr;
}
