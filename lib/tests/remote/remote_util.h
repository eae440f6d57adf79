// Helpers of the internet-play tests: sessions that end with the test, the state under its lock, short time limits.
#pragma once

#include "remote/holepunch_internal.h"
#include "rovend/aia.h"
#include "rovend/common.h"
#include "rovend/time.h"
#include "support/eventually.h"
#include "support/log_capture.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace remote_test {

struct SessionDeleter {
  void operator()(rovend_holepunch_session_t *s) const { rovend_holepunch_session_fini(s); }
};
using Session = std::unique_ptr<rovend_holepunch_session_t, SessionDeleter>;

// A log that drops every line (a null log would print).
inline rovend_log_t *quiet_log() {
  static rovend_log_t log{0, nullptr, nullptr};
  return &log;
}

inline Session make_session(rovend_log_t *log, const char *token = "token-1") {
  rovend_lib_init();
  return Session(rovend_holepunch_session_init(token, log ? log : quiet_log()));
}

inline uint32_t state_of(rovend_holepunch_session_t *s) {
  rovend_mutex_lock(&s->state_mutex);
  uint32_t st = s->state;
  rovend_mutex_unlock(&s->state_mutex);
  return st;
}

inline bool ws_open_of(rovend_holepunch_session_t *s) {
  rovend_mutex_lock(&s->state_mutex);
  bool open = s->ws_open;
  rovend_mutex_unlock(&s->state_mutex);
  return open;
}

inline void set_state_bits(rovend_holepunch_session_t *s, uint32_t bits) {
  rovend_mutex_lock(&s->state_mutex);
  s->state |= bits;
  rovend_mutex_unlock(&s->state_mutex);
}

// Keep-alive and waits short enough for tests.
inline void quick_timings(rovend_holepunch_session_t *s) {
  s->timings.ping_interval_ms = 5000;
  s->timings.pong_timeout_ms = 5000;
  s->timings.socket_wait_ms = 5000;
  s->timings.websocket_deadline_ms = 10000;
  s->timings.session_message_wait_ms = 2000;
  s->timings.http_timeout_ms = 5000;
  s->timings.aia_transfer_ms = 3000;
}

// Polls cond every 5 ms until it holds or limit passes.
inline bool eventually(const std::function<bool()> &cond, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return test_support::eventually(cond, limit, std::chrono::milliseconds(5));
}

inline size_t queue_length(rovend_holepunch_session_t *s) {
  rovend_mutex_lock(&s->notif_mutex);
  size_t n = 0;
  for (auto *p = s->notif_head; p; p = p->next) n++;
  rovend_mutex_unlock(&s->notif_mutex);
  return n;
}

// Queues a notification made from JSON text, as the channel does.
inline void queue_json(rovend_holepunch_session_t *s, const std::string &text, rovend_log_t *log = nullptr);

}  // namespace remote_test

#include <json-c/json.h>

inline void remote_test::queue_json(rovend_holepunch_session_t *s, const std::string &text, rovend_log_t *log) {
  auto *n = static_cast<rovend_holepunch_notification_t *>(calloc(1, sizeof(rovend_holepunch_notification_t)));
  n->json = json_tokener_parse(text.c_str());
  n->type = parse_notification_type(log, n->json);
  n->raw = strdup(text.c_str());
  n->raw_len = text.size();
  holepunch_queue_notification(s, n);
}
