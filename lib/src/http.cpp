#include "rovend/http.h"

#include "rovend/time.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

RovendErrorCode rovend_http_header_parse(rovend_http_header_t **headers, char *buf, size_t buf_size) {
  *headers = nullptr;
  size_t i = 0;
  auto fail = [&](RovendErrorCode err) {
    rovend_http_header_free(*headers);
    *headers = nullptr;
    return err;
  };
  for (;;) {
    // Skip line breaks before a key.
    while (i < buf_size && (buf[i] == '\r' || buf[i] == '\n')) i++;
    if (i >= buf_size || buf[i] == '\0') return ROVEND_ERR_SUCCESS;
    size_t key_start = i;
    while (i < buf_size && buf[i] != ':' && buf[i] != '\0') {
      if (buf[i] == '\r' || buf[i] == '\n') return fail(ROVEND_ERR_INVALID_DATA);
      i++;
    }
    if (i >= buf_size || buf[i] == '\0') return ROVEND_ERR_SUCCESS;  // no ':' before the end: no more lines
    if (i == key_start) return fail(ROVEND_ERR_INVALID_DATA);
    if (i + 1 >= buf_size) return fail(ROVEND_ERR_INVALID_DATA);  // ':' ends the buffer
    size_t colon = i++;
    if (buf[i] == ' ') {
      if (i + 1 >= buf_size) return fail(ROVEND_ERR_INVALID_DATA);  // space ends the buffer
      i++;
    }
    size_t value_start = i;
    while (i < buf_size && buf[i] != '\r' && buf[i] != '\n' && buf[i] != '\0') i++;
    if (i >= buf_size || buf[i] == '\0') return ROVEND_ERR_SUCCESS;  // unterminated last line is left out
    if (i == value_start) return fail(ROVEND_ERR_INVALID_DATA);
    buf[colon] = '\0';
    buf[i] = '\0';
    rovend_http_header_t *node = static_cast<rovend_http_header_t *>(malloc(sizeof(rovend_http_header_t)));
    if (!node) return fail(ROVEND_ERR_MEMORY);
    node->key = buf + key_start;
    node->value = buf + value_start;
    node->next = *headers;
    *headers = node;
    i++;
  }
}

void rovend_http_header_free(rovend_http_header_t *headers) {
  while (headers) {
    rovend_http_header_t *next = headers->next;
    free(headers);
    headers = next;
  }
}

RovendErrorCode rovend_http_response_parse(rovend_http_response_t *response, char *buf, size_t buf_size) {
  static const char kPrefix[] = "HTTP/1.1 ";
  response->code = 0;
  response->headers = nullptr;
  if (buf_size <= 8 || buf_size < sizeof(kPrefix) - 1 || strncmp(buf, kPrefix, sizeof(kPrefix) - 1) != 0)
    return ROVEND_ERR_INVALID_DATA;
  size_t lf = 0;
  while (lf < buf_size && buf[lf] != '\n') lf++;
  if (lf >= buf_size - 1) return ROVEND_ERR_INVALID_DATA;  // no header part after the status line
  if (lf > 0 && buf[lf - 1] == '\r') buf[lf - 1] = '\0';
  buf[lf] = '\0';
  char *p = buf + sizeof(kPrefix) - 1;
  long code = 0;
  while (*p >= '0' && *p <= '9' && code < 100000) code = code * 10 + (*p++ - '0');
  if (code == 0) return ROVEND_ERR_INVALID_DATA;
  response->code = static_cast<int32_t>(code);
  RovendErrorCode err = rovend_http_header_parse(&response->headers, buf + lf + 1, buf_size - lf - 1);
  if (err != ROVEND_ERR_SUCCESS) return ROVEND_ERR_INVALID_DATA;
  return ROVEND_ERR_SUCCESS;
}

void rovend_http_response_fini(rovend_http_response_t *response) {
  if (!response) return;
  rovend_http_header_free(response->headers);
  response->headers = nullptr;
}

const char *rovend_http_header_find(const rovend_http_header_t *headers, const char *key) {
  for (; headers; headers = headers->next)
    if (strcmp(headers->key, key) == 0) return headers->value;
  return nullptr;
}

const char *rovend_http_header_find_nocase(const rovend_http_header_t *headers, const char *key) {
  for (; headers; headers = headers->next)
    if (strcasecmp(headers->key, key) == 0) return headers->value;
  return nullptr;
}

unsigned long long rovend_http_parse_number(const char *text) {
  if (!text) return 0;
  return strtoull(text, nullptr, 0);
}

// End-of-header state machine: done at the first CR LF CR LF.
static int header_end_step(int state, char c) {
  if (c == '\r') return state == 2 ? 3 : 1;
  if (c == '\n') return state == 1 ? 2 : state == 3 ? 4 : 0;
  return 0;
}

RovendErrorCode rovend_recv_http_header(rovend_socket_t sock, char *buf, size_t buf_size, size_t *header_size,
                                        size_t *received_size, rovend_stop_pipe_t *stop_pipe, uint64_t timeout_ms) {
  uint64_t deadline = timeout_ms == UINT64_MAX ? UINT64_MAX : rovend_time_now_monotonic_ms() + timeout_ms;
  size_t received = 0;
  int state = 0;
  *header_size = 0;
  *received_size = 0;
  while (received < buf_size) {
    if (stop_pipe) {
      uint64_t left = UINT64_MAX;
      if (deadline != UINT64_MAX) {
        uint64_t now = rovend_time_now_monotonic_ms();
        if (now >= deadline) return ROVEND_ERR_TIMEOUT;
        left = deadline - now;
      }
      RovendErrorCode err = rovend_stop_pipe_select_single(stop_pipe, sock, false, left);
      if (err != ROVEND_ERR_SUCCESS) return err;
    }
    ssize_t r = recv(sock, buf + received, buf_size - received, 0);
    if (r < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        if (!stop_pipe) {
          // Without a stop pipe still honour the time limit.
          uint64_t now = rovend_time_now_monotonic_ms();
          if (deadline != UINT64_MAX && now >= deadline) return ROVEND_ERR_TIMEOUT;
          RovendErrorCode err = rovend_stop_pipe_select_single(nullptr, sock, false,
                                                               deadline == UINT64_MAX ? UINT64_MAX : deadline - now);
          if (err != ROVEND_ERR_SUCCESS) return err;
        }
        continue;
      }
      return ROVEND_ERR_NETWORK;
    }
    if (r == 0) return ROVEND_ERR_DISCONNECTED;
    size_t start = received;
    received += static_cast<size_t>(r);
    *received_size = received;
    for (size_t i = start; i < received; i++) {
      state = header_end_step(state, buf[i]);
      if (state == 4) {
        *header_size = i + 1;
        return ROVEND_ERR_SUCCESS;
      }
    }
  }
  return ROVEND_ERR_BUF_TOO_SMALL;
}

#if defined(ROVEND_WITH_INTERNET_PLAY)
#include "rovend/rudp.h"

RovendErrorCode rovend_send_recv_http_header_psn(rovend_rudp_t *rudp, rovend_log_t *log, uint16_t *remote_counter,
                                                 const char *request, size_t request_size, char *buf, size_t buf_size,
                                                 size_t *header_size, size_t *received_size) {
  rovend_rudp_message_t message{};
  RovendErrorCode err = rovend_rudp_send_recv(rudp, &message, reinterpret_cast<const uint8_t *>(request),
                                              request_size, *remote_counter, ROVEND_RUDP_SESSION_MESSAGE,
                                              ROVEND_RUDP_CTRL_MESSAGE, 2, 3);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(log, "Didn't receive http session message response");
    return err;
  }
  size_t text_size = message.data_size - 2;
  if (text_size > buf_size) {
    ROVEND_LOGE(log, "Http session message response of %zu bytes doesn't fit in %zu", text_size, buf_size);
    rovend_rudp_message_pointers_free(&message);
    return ROVEND_ERR_BUF_TOO_SMALL;
  }
  if (text_size) memcpy(buf, message.data + 2, text_size);
  *remote_counter = message.remote_counter;
  rovend_rudp_message_pointers_free(&message);
  if (!text_size) return ROVEND_ERR_DISCONNECTED;
  *received_size += text_size;
  int state = 0;
  for (size_t i = 0; i < text_size; i++) {
    state = header_end_step(state, buf[i]);
    if (state == 4) {
      *header_size = i + 1;
      return ROVEND_ERR_SUCCESS;
    }
  }
  ROVEND_LOGE(log, "Http session message response has no complete header");
  return ROVEND_ERR_INVALID_RESPONSE;
}
#endif
