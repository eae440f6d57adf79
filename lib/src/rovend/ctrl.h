#pragma once

// The session's control channel with the console (TCP port 9295): the ctrl request with encrypted authentication
// headers, then framed messages with encrypted payloads in both directions.

#include "rovend/log.h"
#include "rovend/stoppipe.h"
#include "rovend/thread.h"

struct rovend_session_t;

typedef struct rovend_ctrl_message_queue_t {
  uint16_t type;
  uint8_t *payload;
  size_t payload_size;
  struct rovend_ctrl_message_queue_t *next;
} rovend_ctrl_message_queue_t;

#define ROVEND_CTRL_RECV_BUF_SIZE 512

typedef struct rovend_ctrl_t {
  struct rovend_session_t *session;
  rovend_thread_t thread;
  bool should_stop;
  bool login_pin_pending;
  uint8_t *login_pin;
  size_t login_pin_size;
  rovend_ctrl_message_queue_t *msg_queue;
  rovend_stop_pipe_t stop_pipe;
  rovend_stop_pipe_t notif_pipe;
  rovend_mutex_t mutex;  // guards every field of this record
  rovend_mutex_t send_mutex;  // one message (counter step and socket writes) at a time
  bool login_pin_requested;
  bool display_announced;
  bool cant_display;
  rovend_socket_t sock;
  uint8_t recv_buf[ROVEND_CTRL_RECV_BUF_SIZE];
  size_t recv_buf_size;
  uint64_t crypt_counter_local;
  uint64_t crypt_counter_remote;
  uint32_t keyboard_text_counter;
  uint64_t last_heartbeat_ms;
} rovend_ctrl_t;

RovendErrorCode rovend_ctrl_init(rovend_ctrl_t *ctrl, struct rovend_session_t *session);
RovendErrorCode rovend_ctrl_start(rovend_ctrl_t *ctrl);
void rovend_ctrl_stop(rovend_ctrl_t *ctrl);
RovendErrorCode rovend_ctrl_join(rovend_ctrl_t *ctrl);
void rovend_ctrl_fini(rovend_ctrl_t *ctrl);

RovendErrorCode rovend_ctrl_send_message(rovend_ctrl_t *ctrl, uint16_t type, const uint8_t *payload,
                                         size_t payload_size);
RovendErrorCode rovend_ctrl_goto_bed(rovend_ctrl_t *ctrl);
RovendErrorCode rovend_ctrl_keyboard_set_text(rovend_ctrl_t *ctrl, const char *text);
RovendErrorCode rovend_ctrl_keyboard_accept(rovend_ctrl_t *ctrl);
RovendErrorCode rovend_ctrl_keyboard_reject(rovend_ctrl_t *ctrl);
void rovend_ctrl_set_login_pin(rovend_ctrl_t *ctrl, const uint8_t *pin, size_t pin_size);

// Sent at once from the calling thread (ROVEND_WITH_HOME_BUTTON and ROVEND_WITH_MICROPHONE: the client program's
// build).
#if defined(ROVEND_WITH_HOME_BUTTON)
RovendErrorCode ctrl_message_go_home(rovend_ctrl_t *ctrl);
#endif
#if defined(ROVEND_WITH_MICROPHONE)
RovendErrorCode ctrl_message_connect_microphone(rovend_ctrl_t *ctrl);
RovendErrorCode ctrl_message_toggle_microphone(rovend_ctrl_t *ctrl, bool muted);
#endif
RovendErrorCode ctrl_enable_features(rovend_ctrl_t *ctrl);
RovendErrorCode ctrl_message_set_fallback_session_id(rovend_ctrl_t *ctrl);
// Connects, sends the ctrl request and handles its answer (ctrl thread, ctrl mutex held).
RovendErrorCode ctrl_connect(rovend_ctrl_t *ctrl);
