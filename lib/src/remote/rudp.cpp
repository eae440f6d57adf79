#include "rovend/rudp.h"

#include "rovend/byteorder.h"
#include "rovend/netconfig.h"
#include "rovend/random.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/socket.h>

#define RUDP_HEADER_SIZE 8
#define RUDP_FLAGS 0xC000
#define RUDP_MAGIC 0x244F244F
#define RUDP_LENGTH_MASK 0x0FFF

static const struct {
  uint16_t type;
  const char *name;
} kTypeNames[] = {
    {ROVEND_RUDP_UNKNOWN, "Unknown"},           {ROVEND_RUDP_CTRL_MESSAGE, "Ctrl Message"},
    {ROVEND_RUDP_SESSION_MESSAGE, "Session Message"}, {ROVEND_RUDP_TAKION_SWITCH_ACK, "Takion Switch Ack"},
    {ROVEND_RUDP_ACK, "Ack"},                   {ROVEND_RUDP_INIT_REQUEST, "Init Request"},
    {ROVEND_RUDP_COOKIE_REQUEST, "Cookie Request"}, {ROVEND_RUDP_COOKIE_RESPONSE, "Cookie Response"},
    {ROVEND_RUDP_FINISH, "Finish"},             {ROVEND_RUDP_INIT_RESPONSE, "Init Response"},
};

const char *rovend_rudp_packet_type_name(uint16_t type) {
  for (const auto &row : kTypeNames)
    if (row.type == type) return row.name;
  return nullptr;
}

static void put_header(uint8_t *p, size_t length, uint16_t type) {
  put_be16(p, static_cast<uint16_t>(RUDP_FLAGS | (length & RUDP_LENGTH_MASK)));
  put_be32(p + 2, RUDP_MAGIC);
  put_be16(p + 6, type);
}

static void draw_counter_header(rovend_rudp_t *rudp) {
  rovend_mutex_lock(&rudp->counter_mutex);
  rudp->counter = static_cast<uint16_t>(rovend_random_32() % 0x5E00 + 511);
  rovend_mutex_unlock(&rudp->counter_mutex);
  rudp->header = rovend_random_32() + 0x8000;
}

// The counter a new message carries; the counter then advances.
static uint16_t take_counter(rovend_rudp_t *rudp) {
  rovend_mutex_lock(&rudp->counter_mutex);
  uint16_t counter = rudp->counter++;
  rovend_mutex_unlock(&rudp->counter_mutex);
  return counter;
}

static uint8_t *alloc_datagram(rovend_rudp_t *rudp, size_t size) {
  uint8_t *buf = static_cast<uint8_t *>(calloc(1, size));
  if (!buf) ROVEND_LOGE(rudp->log, "Error allocating memory for rudp message");
  return buf;
}

// A header field whose value is a secret: its name holds "key" or "token" (the session request's RP-Registkey).
static bool secret_field_name(const uint8_t *name, size_t size) {
  static const char *const kWords[] = {"key", "token"};
  for (const char *word : kWords) {
    const size_t n = strlen(word);
    for (size_t i = 0; i + n <= size; i++)
      if (strncasecmp(reinterpret_cast<const char *>(name) + i, word, n) == 0) return true;
  }
  return false;
}

// Overwrites with '*' the value of every secret header field of the HTTP text a datagram carries, so a dump shows
// the request's form but none of its keys, in any row split.
static void mask_secret_fields(uint8_t *buf, size_t size) {
  for (size_t line = 0; line < size;) {
    size_t i = line;
    while (i < size && (isalnum(buf[i]) || buf[i] == '-' || buf[i] == '_')) i++;
    const bool secret = i > line && i < size && buf[i] == ':' && secret_field_name(buf + line, i - line);
    while (i < size && buf[i] != '\r' && buf[i] != '\n') {
      if (secret && buf[i] != ':' && buf[i] != ' ') buf[i] = '*';
      i++;
    }
    while (i < size && (buf[i] == '\r' || buf[i] == '\n')) i++;
    line = i;
  }
}

// The hex dump of a datagram or message data at the given level, with secret header values masked.
static void log_dump(rovend_rudp_t *rudp, uint32_t level, const uint8_t *data, size_t size) {
  if (rudp->log && !(rudp->log->level_mask & level)) return;
  uint8_t *copy = static_cast<uint8_t *>(malloc(size ? size : 1));
  if (!copy) return;
  if (size) memcpy(copy, data, size);
  mask_secret_fields(copy, size);
  rovend_log_hexdump(rudp->log, level, copy, size);
  memset(copy, 0, size);
  free(copy);
}

static RovendErrorCode send_and_free(rovend_rudp_t *rudp, uint8_t *buf, size_t size) {
  RovendErrorCode err = rovend_rudp_send_raw(rudp, buf, size);
  free(buf);
  return err;
}

rovend_rudp_t *rovend_rudp_init(rovend_socket_t *sock, rovend_log_t *log) {
  auto *rudp = static_cast<rovend_rudp_t *>(calloc(1, sizeof(rovend_rudp_t)));
  if (!rudp) return nullptr;
  rudp->log = log;
  rudp->sock = ROVEND_INVALID_SOCKET;
  if (rovend_mutex_init(&rudp->counter_mutex, false) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(log, "Rudp failed initializing, failed creating counter mutex");
    free(rudp);
    return nullptr;
  }
  if (rovend_stop_pipe_init(&rudp->stop_pipe) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(log, "Rudp failed initializing, failed creating stop pipe");
    goto error_mutex;
  }
  draw_counter_header(rudp);
  rudp->sock = *sock;
  if (rovend_rudp_send_buffer_init(&rudp->send_buffer, rudp, log, ROVEND_RUDP_SEND_BUFFER_SIZE) !=
      ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(log, "Rudp failed initializing, failed creating send buffer");
    goto error_stop_pipe;
  }
  *sock = ROVEND_INVALID_SOCKET;  // ours from here on
  return rudp;

error_stop_pipe:
  rovend_stop_pipe_fini(&rudp->stop_pipe);
error_mutex:
  if (rovend_mutex_fini(&rudp->counter_mutex) != ROVEND_ERR_SUCCESS)
    ROVEND_LOGE(log, "Rudp couldn't cleanup counter mutex!");
  free(rudp);
  return nullptr;
}

RovendErrorCode rovend_rudp_fini(rovend_rudp_t *rudp) {
  if (!rudp) return ROVEND_ERR_SUCCESS;
  rovend_rudp_send_buffer_fini(&rudp->send_buffer);
  if (rudp->sock != ROVEND_INVALID_SOCKET) {
    rovend_socket_close(rudp->sock);
    rudp->sock = ROVEND_INVALID_SOCKET;
  }
  RovendErrorCode err = rovend_mutex_fini(&rudp->counter_mutex);
  rovend_stop_pipe_fini(&rudp->stop_pipe);
  free(rudp);
  return err;
}

void rovend_rudp_reset_counter_header(rovend_rudp_t *rudp) { draw_counter_header(rudp); }

uint16_t rovend_rudp_get_local_counter(rovend_rudp_t *rudp) {
  rovend_mutex_lock(&rudp->counter_mutex);
  uint16_t counter = rudp->counter;
  rovend_mutex_unlock(&rudp->counter_mutex);
  return counter;
}

// Init Request (type 0x8030) or Cookie Request (0x9030, followed by the cookie).
static RovendErrorCode send_init_or_cookie(rovend_rudp_t *rudp, uint16_t type, const uint8_t *cookie,
                                           size_t cookie_size) {
  static const uint8_t kFixed[6] = {0x0B, 0x01, 0x01, 0x00, 0x01, 0x00};
  size_t size = 22 + cookie_size;
  if (size > RUDP_LENGTH_MASK) return ROVEND_ERR_BUF_TOO_SMALL;
  uint8_t *buf = alloc_datagram(rudp, size);
  if (!buf) return ROVEND_ERR_MEMORY;
  put_header(buf, size, type);
  put_be16(buf + 8, take_counter(rudp));
  memcpy(buf + 10, kFixed, sizeof(kFixed));
  put_be32(buf + 16, rudp->header);
  buf[20] = 0x05;
  buf[21] = 0x82;
  if (cookie_size) memcpy(buf + 22, cookie, cookie_size);
  return send_and_free(rudp, buf, size);
}

RovendErrorCode rovend_rudp_send_init_message(rovend_rudp_t *rudp) {
  return send_init_or_cookie(rudp, ROVEND_RUDP_INIT_REQUEST, nullptr, 0);
}

RovendErrorCode rovend_rudp_send_cookie_message(rovend_rudp_t *rudp, const uint8_t *cookie, size_t cookie_size) {
  return send_init_or_cookie(rudp, ROVEND_RUDP_COOKIE_REQUEST, cookie, cookie_size);
}

RovendErrorCode rovend_rudp_send_session_message(rovend_rudp_t *rudp, uint16_t remote_counter, const uint8_t *payload,
                                                 size_t payload_size) {
  size_t size = 22 + payload_size;
  if (payload_size + 10 > RUDP_LENGTH_MASK) return ROVEND_ERR_BUF_TOO_SMALL;
  uint8_t *buf = alloc_datagram(rudp, size);
  if (!buf) return ROVEND_ERR_MEMORY;
  uint16_t counter = take_counter(rudp);
  put_header(buf, 12, ROVEND_RUDP_SESSION_MESSAGE);
  put_be16(buf + 8, counter);
  put_be16(buf + 10, remote_counter);
  put_header(buf + 12, payload_size + 10, ROVEND_RUDP_CTRL_MESSAGE);
  put_be16(buf + 20, counter);
  if (payload_size) memcpy(buf + 22, payload, payload_size);
  return send_and_free(rudp, buf, size);
}

RovendErrorCode rovend_rudp_send_ack_message(rovend_rudp_t *rudp, uint16_t remote_counter) {
  uint8_t buf[14];
  put_header(buf, sizeof(buf), ROVEND_RUDP_ACK);
  put_be16(buf + 8, rovend_rudp_get_local_counter(rudp));
  put_be16(buf + 10, remote_counter);
  buf[12] = 0x00;
  buf[13] = 0x92;
  return rovend_rudp_send_raw(rudp, buf, sizeof(buf));
}

// A Ctrl Message around payload, sent once and kept for resending under the key counter + 1. An over-long payload
// is refused (12) before anything is sent or counted.
static RovendErrorCode send_kept_ctrl(rovend_rudp_t *rudp, const uint8_t *payload, size_t payload_size) {
  if (payload_size + 10 > RUDP_LENGTH_MASK) return ROVEND_ERR_BUF_TOO_SMALL;
  size_t size = payload_size + 10;
  uint8_t *buf = alloc_datagram(rudp, size);
  if (!buf) return ROVEND_ERR_MEMORY;
  uint16_t counter = take_counter(rudp);
  put_header(buf, size, ROVEND_RUDP_CTRL_MESSAGE);
  put_be16(buf + 8, counter);
  if (payload_size) memcpy(buf + 10, payload, payload_size);
  RovendErrorCode err = rovend_rudp_send_raw(rudp, buf, size);
  if (err != ROVEND_ERR_SUCCESS) {
    free(buf);
    return err;
  }
  return rovend_rudp_send_buffer_push(&rudp->send_buffer, static_cast<uint16_t>(counter + 1), buf, size);
}

RovendErrorCode rovend_rudp_send_ctrl_message(rovend_rudp_t *rudp, const uint8_t *payload, size_t payload_size) {
  return send_kept_ctrl(rudp, payload, payload_size);
}

RovendErrorCode rovend_rudp_send_switch_to_stream_connection_message(rovend_rudp_t *rudp) {
  uint8_t payload[24] = {0x00, 0x00, 0x00, 0x10, 0x00, 0x0D, 0x00, 0x00};
  if (rovend_random_bytes_crypt(payload + 8, 16) != ROVEND_ERR_SUCCESS) return ROVEND_ERR_UNKNOWN;
  return send_kept_ctrl(rudp, payload, sizeof(payload));
}

RovendErrorCode rovend_rudp_send_raw(rovend_rudp_t *rudp, const uint8_t *buf, size_t buf_size) {
  if (rudp->sock == ROVEND_INVALID_SOCKET) return ROVEND_ERR_DISCONNECTED;
  ROVEND_LOGV(rudp->log, "Sending Message:");
  log_dump(rudp, ROVEND_LOG_VERBOSE, buf, buf_size);
  if (send(rudp->sock, buf, buf_size, MSG_NOSIGNAL) < 0) {
    ROVEND_LOGE(rudp->log, "Rudp raw failed to send packet: %d", errno);
    return ROVEND_ERR_NETWORK;
  }
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_rudp_recv_only(rovend_rudp_t *rudp, size_t buf_size, rovend_rudp_message_t *message) {
  uint8_t *buf = static_cast<uint8_t *>(malloc(buf_size ? buf_size : 1));
  if (!buf) return ROVEND_ERR_MEMORY;
  ssize_t received = recv(rudp->sock, buf, buf_size, 0);
  RovendErrorCode err = ROVEND_ERR_SUCCESS;
  if (received < 0) {
    ROVEND_LOGE(rudp->log, "Rudp recv failed: %d", errno);
    err = ROVEND_ERR_NETWORK;
  } else if (received <= RUDP_HEADER_SIZE) {
    ROVEND_LOGE(rudp->log, "Rudp recv returned less than the required 8 byte RUDP header");
    err = ROVEND_ERR_NETWORK;
  } else {
    ROVEND_LOGV(rudp->log, "Receiving message:");
    log_dump(rudp, ROVEND_LOG_VERBOSE, buf, static_cast<size_t>(received));
    err = rovend_rudp_message_parse(buf, static_cast<size_t>(received), message);
  }
  free(buf);
  return err;
}

RovendErrorCode rovend_rudp_select_recv(rovend_rudp_t *rudp, size_t buf_size, rovend_rudp_message_t *message) {
  RovendErrorCode err =
      rovend_stop_pipe_select_single(&rudp->stop_pipe, rudp->sock, false, rovend_net_config()->rudp_try_ms);
  if (err == ROVEND_ERR_CANCELED || err == ROVEND_ERR_TIMEOUT) return err;
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(rudp->log, "Rudp select failed: %d", errno);
    return err;
  }
  return rovend_rudp_recv_only(rudp, buf_size, message);
}

RovendErrorCode rovend_rudp_stop_pipe_select_single(rovend_rudp_t *rudp, rovend_stop_pipe_t *stop_pipe,
                                                    uint64_t timeout_ms) {
  return rovend_stop_pipe_select_single(stop_pipe, rudp->sock, false, timeout_ms);
}

RovendErrorCode rovend_rudp_ack_packet(rovend_rudp_t *rudp, uint16_t counter_to_ack) {
  return rovend_rudp_send_buffer_ack(&rudp->send_buffer, counter_to_ack, nullptr, nullptr);
}

RovendErrorCode rovend_rudp_message_parse(uint8_t *buf, size_t buf_size, rovend_rudp_message_t *message) {
  size_t remaining = buf_size;
  uint8_t *p = buf;
  for (;;) {
    *message = rovend_rudp_message_t{};
    remaining -= RUDP_HEADER_SIZE;
    message->size = be16(p);
    message->type = be16(p + 6);
    message->subtype = p[6];
    put_be16(p, static_cast<uint16_t>(message->size & RUDP_LENGTH_MASK));
    size_t length = message->size & RUDP_LENGTH_MASK;
    p += RUDP_HEADER_SIZE;
    if (length > RUDP_HEADER_SIZE) {
      size_t data_size = length - RUDP_HEADER_SIZE < remaining ? length - RUDP_HEADER_SIZE : remaining;
      if (data_size) {
        message->data = static_cast<uint8_t *>(malloc(data_size));
        if (!message->data) return ROVEND_ERR_MEMORY;
        memcpy(message->data, p, data_size);
      }
      message->data_size = data_size;
      remaining -= data_size;
      p += data_size;
      if (data_size > 1) message->remote_counter = static_cast<uint16_t>(be16(message->data) + 1);
    }
    if (remaining < RUDP_HEADER_SIZE) return ROVEND_ERR_SUCCESS;
    message->next = static_cast<rovend_rudp_message_t *>(calloc(1, sizeof(rovend_rudp_message_t)));
    if (!message->next) return ROVEND_ERR_MEMORY;
    message->remaining = static_cast<uint16_t>(remaining);
    message = message->next;
  }
}

void rovend_rudp_print_message(rovend_rudp_t *rudp, rovend_rudp_message_t *message) {
  for (rovend_rudp_message_t *m = message; m; m = m->next) {
    ROVEND_LOGI(rudp->log, "-------------RUDP MESSAGE------------");
    const char *name = rovend_rudp_packet_type_name(m->type);
    if (name)
      ROVEND_LOGI(rudp->log, "Message Type: %s", name);
    else
      ROVEND_LOGI(rudp->log, "Unknown Message Type: %04x", m->type);
    ROVEND_LOGI(rudp->log, "Rudp Message Subtype: 0x%02x", m->subtype);
    ROVEND_LOGI(rudp->log, "Rudp Message Size: %02x", m->size);
    ROVEND_LOGI(rudp->log, "Rudp Message Data Size: %zu", m->data_size);
    ROVEND_LOGI(rudp->log, "-----Rudp Message Data ---");
    if (m->data_size) log_dump(rudp, ROVEND_LOG_INFO, m->data, m->data_size);
    ROVEND_LOGI(rudp->log, "Rudp Message Remote Counter: %u", m->remote_counter);
  }
}

void rovend_rudp_message_pointers_free(rovend_rudp_message_t *message) {
  if (!message) return;
  rovend_rudp_message_t *next = message->next;
  free(message->data);
  message->data = nullptr;
  message->data_size = 0;
  message->next = nullptr;
  while (next) {
    rovend_rudp_message_t *after = next->next;
    free(next->data);
    free(next);
    next = after;
  }
}

// ---- send and wait ----

static RovendErrorCode send_of_type(rovend_rudp_t *rudp, RudpPacketType type, const uint8_t *payload,
                                    size_t payload_size, uint16_t remote_counter) {
  switch (type) {
    case ROVEND_RUDP_INIT_REQUEST: return rovend_rudp_send_init_message(rudp);
    case ROVEND_RUDP_COOKIE_REQUEST: return rovend_rudp_send_cookie_message(rudp, payload, payload_size);
    case ROVEND_RUDP_SESSION_MESSAGE:
      return rovend_rudp_send_session_message(rudp, remote_counter, payload, payload_size);
    case ROVEND_RUDP_ACK: return rovend_rudp_send_ack_message(rudp, remote_counter);
    default: return ROVEND_ERR_INVALID_DATA;
  }
}

static bool send_type_supported(RudpPacketType type) {
  return type == ROVEND_RUDP_INIT_REQUEST || type == ROVEND_RUDP_COOKIE_REQUEST ||
         type == ROVEND_RUDP_SESSION_MESSAGE || type == ROVEND_RUDP_ACK;
}

struct ExpectedRow {
  RudpPacketType type;
  const char *mismatch;
};

static const ExpectedRow kExpected[] = {
    {ROVEND_RUDP_INIT_RESPONSE, "Expected INIT RESPONSE with subtype 0xD0.\nReceived unexpected RUDP message ... retrying"},
    {ROVEND_RUDP_COOKIE_RESPONSE,
     "Expected COOKIE RESPONSE with subtype 0xA0.\nReceived unexpected RUDP message ... retrying"},
    {ROVEND_RUDP_FINISH, "Expected FINISH MESSAGE with subtype 0xC0 .\nReceived unexpected RUDP message ... retrying"},
    {ROVEND_RUDP_CTRL_MESSAGE,
     "Expected CTRL MESSAGE with subtype 0x2 or 0x36.\nReceived unexpected RUDP message ... retrying"},
};

static const ExpectedRow *expected_row(RudpPacketType type) {
  for (const auto &row : kExpected)
    if (row.type == type) return &row;
  return nullptr;
}

static bool matches(RudpPacketType expected, uint8_t subtype) {
  switch (expected) {
    case ROVEND_RUDP_INIT_RESPONSE: return subtype == 0xD0;
    case ROVEND_RUDP_COOKIE_RESPONSE: return subtype == 0xA0;
    case ROVEND_RUDP_FINISH: return subtype == 0xC0;
    default: return (subtype & 0x0B) == 0x02;
  }
}

// Drops the first message of the chain, moving the next one into the caller's record.
static void drop_first(rovend_rudp_message_t *message) {
  rovend_rudp_message_t *next = message->next;
  free(message->data);
  *message = *next;
  free(next);
}

RovendErrorCode rovend_rudp_send_recv(rovend_rudp_t *rudp, rovend_rudp_message_t *message, const uint8_t *payload,
                                      size_t payload_size, uint16_t remote_counter, RudpPacketType send_type,
                                      RudpPacketType recv_type, size_t min_data_size, size_t tries) {
  if (tries > 0) {
    if (!send_type_supported(send_type)) {
      ROVEND_LOGE(rudp->log,
                  "Selected RudpPacketType 0x%04x to send that is not supported by rudp send receive.", send_type);
      return ROVEND_ERR_INVALID_DATA;
    }
    RovendErrorCode err = send_of_type(rudp, send_type, payload, payload_size, remote_counter);
    if (err != ROVEND_ERR_SUCCESS) return err;
  }
  const ExpectedRow *row = expected_row(recv_type);
  for (size_t tried = 0; tried < tries;) {
    *message = rovend_rudp_message_t{};
    RovendErrorCode err = rovend_rudp_select_recv(rudp, 1500, message);
    bool failed_try = false;
    if (err == ROVEND_ERR_TIMEOUT) {
      failed_try = true;
    } else if (err != ROVEND_ERR_SUCCESS) {
      rovend_rudp_message_pointers_free(message);
      return err;
    } else if (!row) {
      ROVEND_LOGE(rudp->log,
                  "Selected RudpPacketType 0x%04x to receive that is not supported by rudp send receive.", recv_type);
      rovend_rudp_message_pointers_free(message);
      return ROVEND_ERR_INVALID_DATA;
    } else {
      while (!matches(recv_type, message->subtype) && message->next) drop_first(message);
      if (!matches(recv_type, message->subtype)) {
        ROVEND_LOGE(rudp->log, "%s", row->mismatch);
        rovend_rudp_print_message(rudp, message);
        rovend_rudp_message_pointers_free(message);
        failed_try = true;
      } else if (message->data_size < min_data_size) {
        rovend_rudp_message_pointers_free(message);
        ROVEND_LOGE(rudp->log, "Received message with too small of data size");
        failed_try = true;
      } else {
        return ROVEND_ERR_SUCCESS;
      }
    }
    if (!failed_try) continue;
    if (++tried >= tries) break;
    err = send_of_type(rudp, send_type, payload, payload_size, remote_counter);
    if (err != ROVEND_ERR_SUCCESS) return err;
  }
  ROVEND_LOGE(rudp->log, "Could not receive correct RUDP message after %llu tries",
              static_cast<unsigned long long>(tries));
  const char *name = rovend_rudp_packet_type_name(recv_type);
  ROVEND_LOGI(rudp->log, "Message Type: %s", name ? name : "Unknown");
  return ROVEND_ERR_INVALID_RESPONSE;
}

RovendErrorCode rovend_rudp_handshake(rovend_rudp_t *rudp, rovend_log_t *log, uint16_t *remote_counter,
                                      const char *who) {
  rovend_rudp_message_t message{};
  RovendErrorCode err = rovend_rudp_send_recv(rudp, &message, nullptr, 0, 0, ROVEND_RUDP_INIT_REQUEST,
                                              ROVEND_RUDP_INIT_RESPONSE, 8, 3);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(log, "%s - Failed to init rudp", who);
    return err;
  }
  rovend_rudp_message_t cookie_answer{};
  err = rovend_rudp_send_recv(rudp, &cookie_answer, message.data + 8, message.data_size - 8, 0,
                              ROVEND_RUDP_COOKIE_REQUEST, ROVEND_RUDP_COOKIE_RESPONSE, 2, 3);
  rovend_rudp_message_pointers_free(&message);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(log, "%s - Failed to pass rudp cookie", who);
    return err;
  }
  *remote_counter = cookie_answer.remote_counter;
  rovend_rudp_message_pointers_free(&cookie_answer);
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_rudp_finish(rovend_rudp_t *rudp, rovend_log_t *log, uint16_t remote_counter,
                                   const char *warning) {
  rovend_rudp_message_t message{};
  RovendErrorCode err =
      rovend_rudp_send_recv(rudp, &message, nullptr, 0, remote_counter, ROVEND_RUDP_ACK, ROVEND_RUDP_FINISH, 0, 3);
  if (err != ROVEND_ERR_SUCCESS)
    ROVEND_LOGW(log, "%s", warning);
  else
    rovend_rudp_message_pointers_free(&message);
  return err;
}
