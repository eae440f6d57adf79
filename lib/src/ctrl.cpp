/*
 * Runs the control channel to a console on its own thread, over TCP or, in internet-play builds,
 * over RUDP. ctrl_connect sends an HTTP request with encrypted values and leaves surplus answer
 * bytes in recv_buf; the thread then loops: take complete messages out of recv_buf, wait for data
 * or a notification, send queued messages and the login PIN. ctrl->mutex guards queue, PIN and
 * stop flag, send_mutex keeps frames whole, and session->state_mutex guards what is handed to the
 * session. Two counters give encrypted payloads their key positions, so both ends must count
 * alike. Call order is init, start, stop, join, fini.
 */
#include "rovend/ctrl.h"

#include "rovend/base64.h"
#include "rovend/byteorder.h"
#include "rovend/http.h"
#include "rovend/netconfig.h"
#include "rovend/random.h"
#include "rovend/session.h"
#include "rovend/time.h"
#if defined(ROVEND_WITH_INTERNET_PLAY)
#include "rovend/rudp.h"
#endif

#include <arpa/inet.h>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// These values go on the wire as the big-endian type field in bytes 4 and 5 of the message header,
// so they can't be renumbered. An incoming type without a case in ctrl_message_received is dumped
// to the log and otherwise ignored.
enum : uint16_t {
  CTRL_MESSAGE_TYPE_DISPLAY_STATE = 0x01,
  CTRL_MESSAGE_TYPE_LOGIN_PIN_REQ = 0x04,
  CTRL_MESSAGE_TYPE_LOGIN = 0x05,
  CTRL_MESSAGE_TYPE_KEYBOARD_ENABLE_TOGGLE = 0x0d,
  CTRL_MESSAGE_TYPE_DUALSENSE_FEATURES = 0x11,
  CTRL_MESSAGE_TYPE_DUALSENSE_ENABLE = 0x13,
  CTRL_MESSAGE_TYPE_GO_HOME = 0x14,
  CTRL_MESSAGE_TYPE_CANT_DISPLAY = 0x16,
  CTRL_MESSAGE_TYPE_KEYBOARD_ENABLE = 0x20,
  CTRL_MESSAGE_TYPE_KEYBOARD_OPEN = 0x21,
  CTRL_MESSAGE_TYPE_KEYBOARD_CLOSE_REMOTE = 0x22,
  CTRL_MESSAGE_TYPE_KEYBOARD_SET_TEXT = 0x23,
  CTRL_MESSAGE_TYPE_KEYBOARD_TEXT_CHANGE = 0x24,
  CTRL_MESSAGE_TYPE_KEYBOARD_ACCEPT_REJECT = 0x25,
  CTRL_MESSAGE_TYPE_MIC_CONNECT = 0x30,
  CTRL_MESSAGE_TYPE_SESSION_ID = 0x33,
  CTRL_MESSAGE_TYPE_STREAM_SWITCH_ACK = 0x34,
  CTRL_MESSAGE_TYPE_MIC_TOGGLE = 0x36,
  CTRL_MESSAGE_TYPE_GOTO_BED = 0x50,
  CTRL_MESSAGE_TYPE_HEARTBEAT_REQ = 0xfe,
  CTRL_MESSAGE_TYPE_HEARTBEAT_REP = 0x1fe,
  CTRL_MESSAGE_TYPE_FEATURES_LAST = 0x910,
  CTRL_MESSAGE_TYPE_LOGIN_PIN_REP = 0x8004,
};

static const uint8_t kKeyboardFeature[16] = {0, 0, 0, 1, 0, 0, 5, 0xae, 0, 0, 0, 0, 0, 0, 0, 0};
static const uint8_t kDualsenseFeatures[16] = {0xa0, 0xab, 0x51, 0xbd, 0xd1, 0x7e, 0, 0,
                                               0xff, 0xff, 0xff, 0xff, 0xff, 0, 0, 0};
static const uint8_t kDualsenseEnable[3] = {0x00, 0x40, 0x00};
static const uint8_t kKeyboardEnable[1] = {0x01};
static const uint8_t kMicMute[4] = {0x00, 0x01, 0x01, 0x59};
static const uint8_t kFeaturesLast[4] = {0, 0, 0, 0};

// Writes through a volatile pointer so the stores stay even though the memory is freed or goes out
// of scope right after; a plain memset there could be dropped as dead. With n of 0 nothing is
// touched, so a null pointer is fine then.
static void wipe(void *p, size_t n) {
  volatile uint8_t *v = static_cast<volatile uint8_t *>(p);
  while (n--) *v++ = 0;
}

// Payloads that may hold secrets (PIN, keyboard text) are logged by size only.
static bool ctrl_payload_is_private(uint16_t type) {
  // Consulted for both directions, by ctrl_message_send before encryption and by
  // ctrl_process_buffer after decryption. Both would otherwise dump the plaintext at verbose
  // level, so a new message type that carries typed text or a PIN has to be added here.
  return type == CTRL_MESSAGE_TYPE_LOGIN_PIN_REP || type == CTRL_MESSAGE_TYPE_KEYBOARD_SET_TEXT ||
         type == CTRL_MESSAGE_TYPE_KEYBOARD_OPEN || type == CTRL_MESSAGE_TYPE_KEYBOARD_TEXT_CHANGE;
}

static void *ctrl_thread_func(void *user);

// Longest ctrl message (header and payload) over RUDP.
#define CTRL_RUDP_MESSAGE_MAX 255

// Sets up every resource the thread needs before it exists. On failure the labels below undo the
// finished steps in reverse order, falling from one into the next, so a new resource needs its own
// label in the matching place. After an error nothing is left to release and rovend_ctrl_fini must
// not be called.
RovendErrorCode rovend_ctrl_init(rovend_ctrl_t *ctrl, rovend_session_t *session) {
  RovendErrorCode err = rovend_mutex_init(&ctrl->mutex, true);
  if (err != ROVEND_ERR_SUCCESS) return err;
  rovend_mutex_lock(&ctrl->mutex);
  ctrl->session = session;
  ctrl->should_stop = false;
  ctrl->login_pin_pending = false;
  ctrl->login_pin = nullptr;
  ctrl->login_pin_size = 0;
  ctrl->msg_queue = nullptr;
  ctrl->login_pin_requested = false;
  ctrl->display_announced = false;
  ctrl->cant_display = false;
  ctrl->sock = ROVEND_INVALID_SOCKET;
  ctrl->recv_buf_size = 0;
  // Both key positions start at 0 here and again in ctrl_connect, because the request and its
  // answer use up the first ones.
  ctrl->crypt_counter_local = 0;
  ctrl->crypt_counter_remote = 0;
  ctrl->keyboard_text_counter = 0;
  ctrl->last_heartbeat_ms = 0;
  err = rovend_stop_pipe_init(&ctrl->stop_pipe);
  if (err != ROVEND_ERR_SUCCESS) goto fail_mutex;
  err = rovend_stop_pipe_init(&ctrl->notif_pipe);
  if (err != ROVEND_ERR_SUCCESS) goto fail_stop_pipe;
  err = rovend_mutex_init(&ctrl->send_mutex, true);
  if (err != ROVEND_ERR_SUCCESS) goto fail_notif_pipe;
  rovend_mutex_unlock(&ctrl->mutex);
  return ROVEND_ERR_SUCCESS;

fail_notif_pipe:
  rovend_stop_pipe_fini(&ctrl->notif_pipe);
fail_stop_pipe:
  rovend_stop_pipe_fini(&ctrl->stop_pipe);
fail_mutex:
  rovend_mutex_unlock(&ctrl->mutex);
  rovend_mutex_fini(&ctrl->mutex);
  return err;
}

// The new thread begins with ctrl_connect, so success here means the thread runs, not that the
// console is connected. A failed connect is reported later through session->ctrl_failed and
// state_cond.
RovendErrorCode rovend_ctrl_start(rovend_ctrl_t *ctrl) {
  if (rovend_thread_create(&ctrl->thread, ctrl_thread_func, ctrl) != ROVEND_ERR_SUCCESS) return ROVEND_ERR_THREAD;
  rovend_thread_set_name(&ctrl->thread, "Rovend Ctrl");
  return ROVEND_ERR_SUCCESS;
}

void rovend_ctrl_stop(rovend_ctrl_t *ctrl) {
  // Both pipes are needed: stop_pipe interrupts a TCP connect, a send or the wait for the
  // request's answer, while notif_pipe wakes the main wait of the thread loop. Setting should_stop
  // under the mutex before signalling means the woken thread finds it already true.
  rovend_mutex_lock(&ctrl->mutex);
  ctrl->should_stop = true;
  rovend_stop_pipe_stop(&ctrl->stop_pipe);
  rovend_stop_pipe_stop(&ctrl->notif_pipe);
  rovend_mutex_unlock(&ctrl->mutex);
}

// Blocks until the thread function returns. Without an earlier rovend_ctrl_stop that may not
// happen for as long as the connection stays healthy.
RovendErrorCode rovend_ctrl_join(rovend_ctrl_t *ctrl) { return rovend_thread_join(&ctrl->thread, nullptr); }

void rovend_ctrl_fini(rovend_ctrl_t *ctrl) {
  // The thread must be joined first, because pipes, queue and mutexes are released here without
  // taking a lock. Messages still queued are dropped unsent; their payloads and an unsent PIN are
  // wiped before the memory goes back to the heap.
  rovend_stop_pipe_fini(&ctrl->stop_pipe);
  rovend_stop_pipe_fini(&ctrl->notif_pipe);
  while (ctrl->msg_queue) {
    rovend_ctrl_message_queue_t *next = ctrl->msg_queue->next;
    if (ctrl->msg_queue->payload) wipe(ctrl->msg_queue->payload, ctrl->msg_queue->payload_size);
    free(ctrl->msg_queue->payload);
    free(ctrl->msg_queue);
    ctrl->msg_queue = next;
  }
  if (ctrl->login_pin) {
    wipe(ctrl->login_pin, ctrl->login_pin_size);
    free(ctrl->login_pin);
    ctrl->login_pin = nullptr;
  }
  rovend_mutex_fini(&ctrl->send_mutex);
  rovend_mutex_fini(&ctrl->mutex);
}

// Sends one framed message; serialised with every other send of this ctrl.
static RovendErrorCode ctrl_message_send(rovend_ctrl_t *ctrl, uint16_t type, const uint8_t *payload,
                                         size_t payload_size) {
  // Builds an 8-byte header plus the encrypted payload and sends it over RUDP or TCP. The thread
  // also calls this with ctrl->mutex held, for the heartbeat answer and the feature messages, so
  // the lock order is ctrl->mutex, then send_mutex; taking ctrl->mutex in here from another thread
  // could deadlock. A null payload must come with size 0, since the header carries payload_size as
  // given.
  rovend_log_t *log = ctrl->session->log;
  if (payload_size > UINT32_MAX) return ROVEND_ERR_INVALID_DATA;
  // Held from choosing the key position to the last byte sent. If two senders could interleave,
  // header and payload of different messages would mix on the stream, or messages would leave in
  // another order than their key positions.
  rovend_mutex_lock(&ctrl->send_mutex);
  ROVEND_LOGV(log, "Ctrl sending message type %x, size %llx\n", type, static_cast<unsigned long long>(payload_size));
  uint8_t *enc = nullptr;
#if defined(ROVEND_WITH_INTERNET_PLAY)
  rovend_rudp_t *rudp = ctrl->session->rudp;
  // The 8 header bytes count towards the limit, so 247 payload bytes pass and 248 are refused. For
  // rovend_ctrl_keyboard_set_text, with its 36 fixed bytes, that leaves 211 bytes of text. The
  // check comes before the key position is taken, so a refused message does not shift the count.
  if (rudp && payload_size + 8 > CTRL_RUDP_MESSAGE_MAX) {
    // the RUDP ctrl message's length field is 8 bits wide
    ROVEND_LOGE(log, "Ctrl message of %llu bytes is too long for rudp", static_cast<unsigned long long>(payload_size));
    rovend_mutex_unlock(&ctrl->send_mutex);
    return ROVEND_ERR_BUF_TOO_SMALL;
  }
#endif
  if (payload && payload_size) {
    if (!ctrl_payload_is_private(type)) rovend_log_hexdump(log, ROVEND_LOG_VERBOSE, payload, payload_size);
    enc = static_cast<uint8_t *>(malloc(payload_size + 8));
    if (!enc) {
      rovend_mutex_unlock(&ctrl->send_mutex);
      return ROVEND_ERR_MEMORY;
    }
    // Only messages with a payload use up a position; an empty one such as the heartbeat reply
    // leaves the counter alone, matching ctrl_process_buffer on the receiving side. For a PIN over
    // RUDP with the counter at 7, the counter moves on to 8 as usual but the payload is encrypted
    // at 6; with 0x10005 the mask leaves 5 and the position is 4.
    uint64_t key_pos = ctrl->crypt_counter_local++;
#if defined(ROVEND_WITH_INTERNET_PLAY)
    // over RUDP the console reads a login PIN one key position back, counted in 16 bits
    if (rudp && type == CTRL_MESSAGE_TYPE_LOGIN_PIN_REP)
      key_pos = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>((key_pos & 0xFFFF)) - 1));
#endif
    RovendErrorCode err = rovend_rpcrypt_encrypt(&ctrl->session->rpcrypt, key_pos, payload, enc + 8, payload_size);
    if (err != ROVEND_ERR_SUCCESS) {
      ROVEND_LOGE(log, "Ctrl failed to encrypt payload");
      free(enc);
      rovend_mutex_unlock(&ctrl->send_mutex);
      return err;
    }
  }
  // Four bytes of payload length, big-endian and without the header itself, two bytes of type and
  // two zero bytes. A heartbeat reply, type 0x1fe without payload, becomes 00 00 00 00 01 fe 00
  // 00.
  uint8_t header[8];
  put_be32(header, static_cast<uint32_t>(payload_size));
  header[4] = static_cast<uint8_t>(type >> 8);
  header[5] = static_cast<uint8_t>(type);
  header[6] = header[7] = 0;
#if defined(ROVEND_WITH_INTERNET_PLAY)
  if (rudp) {
    // RUDP takes header and payload as one message, so they are joined here; the length check at
    // the top of the function keeps the copy inside the array. Errors of this branch are returned
    // as they are, unlike those of the TCP branch.
    uint8_t frame[CTRL_RUDP_MESSAGE_MAX];
    memcpy(frame, header, sizeof(header));
    if (enc) memcpy(frame + 8, enc + 8, payload_size);
    RovendErrorCode err = rovend_rudp_send_ctrl_message(rudp, frame, payload_size + 8);
    if (err != ROVEND_ERR_SUCCESS) ROVEND_LOGE(log, "Failed to send Ctrl Message");
    wipe(frame, sizeof(frame));
    free(enc);
    rovend_mutex_unlock(&ctrl->send_mutex);
    return err;
  }
#endif
  uint64_t timeout = rovend_net_config()->ctrl_timeout_ms;
  // Waits on stop_pipe and not on notif_pipe, because notif_pipe is also signalled for each queued
  // message and would then break off a send halfway through a frame.
  RovendErrorCode err = rovend_stop_pipe_send_all(&ctrl->stop_pipe, ctrl->sock, header, sizeof(header), timeout);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(log, "Failed to send Ctrl Message Header");
  } else if (enc) {
    err = rovend_stop_pipe_send_all(&ctrl->stop_pipe, ctrl->sock, enc + 8, payload_size, timeout);
    if (err != ROVEND_ERR_SUCCESS) ROVEND_LOGE(log, "Failed to send Ctrl Message Payload");
  }
  // Callers over TCP see success, a timeout or ROVEND_ERR_NETWORK; a send canceled by
  // rovend_ctrl_stop is folded into the network error too.
  if (err != ROVEND_ERR_SUCCESS && err != ROVEND_ERR_TIMEOUT) err = ROVEND_ERR_NETWORK;
  free(enc);
  rovend_mutex_unlock(&ctrl->send_mutex);
  return err;
}

RovendErrorCode rovend_ctrl_send_message(rovend_ctrl_t *ctrl, uint16_t type, const uint8_t *payload,
                                         size_t payload_size) {
  // Queues a private copy, so the caller may reuse or wipe its payload at once. Success means
  // queued: the thread sends later and does not report that result. Encryption waits until then as
  // well, which makes key positions follow the real send order.
  rovend_ctrl_message_queue_t *msg =
      static_cast<rovend_ctrl_message_queue_t *>(malloc(sizeof(rovend_ctrl_message_queue_t)));
  if (!msg) return ROVEND_ERR_MEMORY;
  msg->type = type;
  msg->payload = nullptr;
  msg->payload_size = 0;
  msg->next = nullptr;
  if (payload && payload_size) {
    msg->payload = static_cast<uint8_t *>(malloc(payload_size));
    if (!msg->payload) {
      free(msg);
      return ROVEND_ERR_MEMORY;
    }
    memcpy(msg->payload, payload, payload_size);
    msg->payload_size = payload_size;
  }
  rovend_mutex_lock(&ctrl->mutex);
  // Walking a pointer to the link, instead of to the node, lets an empty queue and a filled one
  // take the same path: the loop ends on the null link, and the new message goes there. Appending
  // at the end keeps messages in the order they were queued.
  rovend_ctrl_message_queue_t **tail = &ctrl->msg_queue;
  while (*tail) tail = &(*tail)->next;
  *tail = msg;
  // Wakes the thread from its wait. It happens under the mutex because the thread checks the queue
  // and resets this pipe under the same mutex, so the signal can't fall between the two and be
  // lost.
  rovend_stop_pipe_stop(&ctrl->notif_pipe);
  rovend_mutex_unlock(&ctrl->mutex);
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_ctrl_goto_bed(rovend_ctrl_t *ctrl) {
  return rovend_ctrl_send_message(ctrl, CTRL_MESSAGE_TYPE_GOTO_BED, nullptr, 0);
}

RovendErrorCode rovend_ctrl_keyboard_set_text(rovend_ctrl_t *ctrl, const char *text) {
  size_t len = strlen(text);
  // Keeps the total of 36 fixed bytes plus text within the 32-bit length field of the message
  // header.
  if (len > UINT32_MAX - 36) return ROVEND_ERR_INVALID_DATA;
  uint8_t *payload = static_cast<uint8_t *>(calloc(1, 36 + len));
  if (!payload) return ROVEND_ERR_MEMORY;
  rovend_mutex_lock(&ctrl->mutex);
  // Each text gets a higher number, starting at 1 after init. The number is used up even when
  // queuing the message fails afterwards.
  uint32_t counter = ++ctrl->keyboard_text_counter;
  rovend_mutex_unlock(&ctrl->mutex);
  // Layout: counter at 0, text length at 4 and once more at 32, zeros from 8 to 31 left by calloc,
  // text from 36 on without a terminator. For "abc" both length fields hold 3 and the payload is
  // 39 bytes.
  put_be32(payload, counter);
  put_be32(payload + 4, static_cast<uint32_t>(len));
  put_be32(payload + 32, static_cast<uint32_t>(len));
  memcpy(payload + 36, text, len);
  RovendErrorCode err = rovend_ctrl_send_message(ctrl, CTRL_MESSAGE_TYPE_KEYBOARD_SET_TEXT, payload, 36 + len);
  wipe(payload, 36 + len);
  free(payload);
  return err;
}

RovendErrorCode rovend_ctrl_keyboard_accept(rovend_ctrl_t *ctrl) {
  const uint8_t accept[4] = {0, 0, 0, 0};
  return rovend_ctrl_send_message(ctrl, CTRL_MESSAGE_TYPE_KEYBOARD_ACCEPT_REJECT, accept, sizeof(accept));
}

RovendErrorCode rovend_ctrl_keyboard_reject(rovend_ctrl_t *ctrl) {
  const uint8_t reject[4] = {0, 0, 0, 1};
  return rovend_ctrl_send_message(ctrl, CTRL_MESSAGE_TYPE_KEYBOARD_ACCEPT_REJECT, reject, sizeof(reject));
}

void rovend_ctrl_set_login_pin(rovend_ctrl_t *ctrl, const uint8_t *pin, size_t pin_size) {
  // Hands the PIN over as an own copy, which the thread takes and wipes. A size of 0 still
  // allocates one byte, as malloc(0) may return null and would look like a failed allocation. If
  // memory runs out, no PIN becomes pending and the caller is not told.
  uint8_t *copy = static_cast<uint8_t *>(malloc(pin_size ? pin_size : 1));
  if (!copy) return;
  memcpy(copy, pin, pin_size);
  rovend_mutex_lock(&ctrl->mutex);
  // A PIN that the thread has not picked up yet is replaced, so just the latest one goes to the
  // console.
  if (ctrl->login_pin) {
    wipe(ctrl->login_pin, ctrl->login_pin_size);
    free(ctrl->login_pin);
  }
  ctrl->login_pin = copy;
  ctrl->login_pin_size = pin_size;
  ctrl->login_pin_pending = true;
  rovend_stop_pipe_stop(&ctrl->notif_pipe);
  rovend_mutex_unlock(&ctrl->mutex);
}

#if defined(ROVEND_WITH_HOME_BUTTON)
RovendErrorCode ctrl_message_go_home(rovend_ctrl_t *ctrl) {
  // The 14 bytes not listed are zero. Sending happens on the calling thread and not through
  // msg_queue, so this message can overtake queued ones, and the result returned is that of the
  // send itself. The channel must already be connected.
  uint8_t payload[16] = {0x00, 0xff};
  ROVEND_LOGV(ctrl->session->log, "Ctrl sending go to home screen message");
  RovendErrorCode err = ctrl_message_send(ctrl, CTRL_MESSAGE_TYPE_GO_HOME, payload, sizeof(payload));
  if (err != ROVEND_ERR_SUCCESS) ROVEND_LOGE(ctrl->session->log, "Failed to go to home screen");
  return err;
}
#endif

#if defined(ROVEND_WITH_MICROPHONE)
RovendErrorCode ctrl_message_connect_microphone(rovend_ctrl_t *ctrl) {
  const uint8_t payload[2] = {0, 0};
  ROVEND_LOGV(ctrl->session->log, "Ctrl sending microphone connect message");
  RovendErrorCode err = ctrl_message_send(ctrl, CTRL_MESSAGE_TYPE_MIC_CONNECT, payload, sizeof(payload));
  if (err != ROVEND_ERR_SUCCESS) ROVEND_LOGE(ctrl->session->log, "Failed to connect mic");
  return err;
}

RovendErrorCode ctrl_message_toggle_microphone(rovend_ctrl_t *ctrl, bool muted) {
  // muted is the state being left, not the one asked for: true sends 0x00 and logs "unmute", false
  // sends 0x01, which gives the same four bytes as kMicMute.
  uint8_t payload[4] = {0x00, 0x01, static_cast<uint8_t>(muted ? 0x00 : 0x01), 0x59};
  ROVEND_LOGV(ctrl->session->log, "Ctrl sending toggle microphone mute message: %s", muted ? "unmute" : "mute");
  RovendErrorCode err = ctrl_message_send(ctrl, CTRL_MESSAGE_TYPE_MIC_TOGGLE, payload, sizeof(payload));
  if (err != ROVEND_ERR_SUCCESS) ROVEND_LOGE(ctrl->session->log, "Failed to toggle mic mute");
  return err;
}
#endif

// Called from ctrl_message_received_session_id once a session id was handled, with ctrl->mutex
// held. Failures of the individual messages don't stop the sequence; the value returned reflects
// the last message alone, so success does not prove that the earlier ones went out.
RovendErrorCode ctrl_enable_features(rovend_ctrl_t *ctrl) {
  rovend_session_t *session = ctrl->session;
  if (session->enable_dualsense) {
    ROVEND_LOGI(session->log, "Enabling DualSense features");
    ctrl_message_send(ctrl, CTRL_MESSAGE_TYPE_DUALSENSE_ENABLE, kDualsenseEnable, sizeof(kDualsenseEnable));
    ctrl_message_send(ctrl, CTRL_MESSAGE_TYPE_DUALSENSE_FEATURES, kDualsenseFeatures, sizeof(kDualsenseFeatures));
  }
  if (session->enable_keyboard) {
    ROVEND_LOGI(session->log, "Enabling Keyboard");
    ctrl_message_send(ctrl, CTRL_MESSAGE_TYPE_KEYBOARD_ENABLE_TOGGLE, kKeyboardFeature, sizeof(kKeyboardFeature));
    ctrl_message_send(ctrl, CTRL_MESSAGE_TYPE_KEYBOARD_ENABLE, kKeyboardEnable, sizeof(kKeyboardEnable));
  }
  for (int i = 0; i < 2; i++) {
    ROVEND_LOGV(session->log, "Ctrl sending toggle microphone mute message: %s", "mute");
    if (ctrl_message_send(ctrl, CTRL_MESSAGE_TYPE_MIC_TOGGLE, kMicMute, sizeof(kMicMute)) != ROVEND_ERR_SUCCESS)
      ROVEND_LOGE(session->log, "Failed to toggle mic mute");
  }
  return ctrl_message_send(ctrl, CTRL_MESSAGE_TYPE_FEATURES_LAST, kFeaturesLast, sizeof(kFeaturesLast));
}

RovendErrorCode ctrl_message_set_fallback_session_id(rovend_ctrl_t *ctrl) {
  rovend_session_t *session = ctrl->session;
  // The id is the monotonic clock in whole seconds followed by 48 random bytes in Base64. As 48
  // divides by 3 there is no padding and the text is 64 characters; with a clock of 12345 seconds
  // the id is 69 characters long. It may hold '+' or '/', which the check on received ids would
  // refuse, but it does not pass through that check.
  uint8_t rand_bytes[48];
  RovendErrorCode err = rovend_random_bytes_crypt(rand_bytes, sizeof(rand_bytes));
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(session->log, "Couldn't generate random bytes to use for fallback session Id with error: %s.",
                rovend_error_string(err));
    return err;
  }
  char id[ROVEND_SESSION_ID_SIZE_MAX];
  int len = snprintf(id, sizeof(id), "%lld",
                     static_cast<long long>(rovend_time_now_monotonic_us() / 1000000u));
  if (len < 0 || static_cast<size_t>(len) >= sizeof(id)) {
    ROVEND_LOGI(session->log, "Error writing time to fallback session id");
    return ROVEND_ERR_UNKNOWN;
  }
  err = rovend_base64_encode(rand_bytes, sizeof(rand_bytes), id + len, sizeof(id) - static_cast<size_t>(len));
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(session->log, "Couldn't base64 encode rand_bytes for fallback session Id with error: %s",
                rovend_error_string(err));
    return err;
  }
  // The id is built before locking so the session is not held up by it. The flag is tested under
  // the lock so an id already accepted is never overwritten; finding one still counts as success.
  rovend_mutex_lock(&session->state_mutex);
  if (session->ctrl_session_id_received) {
    ROVEND_LOGW(session->log, "Aleady received session Id don't need fallback.");
  } else {
    memcpy(session->session_id, id, sizeof(session->session_id));
    ROVEND_LOGI(session->log, "Ctrl set fallback session Id %s", session->session_id);
    session->ctrl_session_id_received = true;
    rovend_cond_signal(&session->state_cond);
  }
  rovend_mutex_unlock(&session->state_mutex);
  return ROVEND_ERR_SUCCESS;
}

// Records the failure and wakes whoever waits on state_cond. Flag and reason change under one
// lock, so a waiter sees them together; a later call replaces the reason. It takes state_mutex
// itself, so the caller must not hold it.
static void ctrl_mark_failed(rovend_ctrl_t *ctrl, RovendQuitReason reason) {
  rovend_session_t *session = ctrl->session;
  rovend_mutex_lock(&session->state_mutex);
  session->ctrl_failed = true;
  session->quit_reason = reason;
  rovend_cond_signal(&session->state_cond);
  rovend_mutex_unlock(&session->state_mutex);
}

static void ctrl_display_sink(rovend_ctrl_t *ctrl, bool cant_display) {
  // The callback is optional. It runs on the ctrl thread with ctrl->mutex held, so a slow one
  // delays receiving and queued sends, and blocks rovend_ctrl_send_message and rovend_ctrl_stop in
  // other threads meanwhile.
  rovend_display_sink_t *sink = &ctrl->session->display_sink;
  if (sink->cb) sink->cb(sink->user, cant_display);
}

// Accepts the first usable session id, or falls back to a generated one, and then sends the
// feature messages. Once an id is set, later messages of this type return early, so the features
// are not sent again for them.
static void ctrl_message_received_session_id(rovend_ctrl_t *ctrl, const uint8_t *payload, size_t size) {
  rovend_session_t *session = ctrl->session;
  rovend_mutex_lock(&session->state_mutex);
  if (session->ctrl_session_id_received) {
    rovend_mutex_unlock(&session->state_mutex);
    ROVEND_LOGW(session->log, "Received another Session Id Message");
    return;
  }
  bool valid = false;
  if (size < 2) {
    ROVEND_LOGE(session->log, "Invalid Session Id \"%.*s\" received", static_cast<int>(size),
                reinterpret_cast<const char *>(payload));
  } else {
    if (payload[0] != 'J') {
      ROVEND_LOGW(session->log, "Received presumably invalid Session Id:");
      rovend_log_hexdump(session->log, ROVEND_LOG_WARNING, payload, size);
    }
    // The first byte is a marker and not part of the id; one other than 'J' is logged but does not
    // reject the message. The rest must be 24 to ROVEND_SESSION_ID_SIZE_MAX - 2 letters or digits,
    // which leaves room for the terminator. A payload of 25 bytes thus carries the shortest id
    // accepted.
    const uint8_t *id = payload + 1;
    size_t id_len = size - 1;
    if (id_len > ROVEND_SESSION_ID_SIZE_MAX - 2) {
      ROVEND_LOGE(session->log, "Received Session Id is too long");
    } else if (id_len < 24) {
      ROVEND_LOGE(session->log, "Received Session Id is too short");
    } else {
      valid = true;
      for (size_t i = 0; i < id_len; i++) {
        uint8_t c = id[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
          valid = false;
          break;
        }
      }
      if (!valid) ROVEND_LOGE(session->log, "Ctrl received Session Id contains invalid characters");
    }
    if (valid) {
      memcpy(session->session_id, id, id_len);
      session->session_id[id_len] = '\0';
      ROVEND_LOGI(session->log, "Ctrl received valid Session Id: %s", session->session_id);
      session->ctrl_session_id_received = true;
      rovend_cond_signal(&session->state_cond);
    }
  }
  // Released before the next two calls: the fallback locks state_mutex itself, and the feature
  // messages are network sends that would keep the session waiting.
  rovend_mutex_unlock(&session->state_mutex);
  if (!valid) ctrl_message_set_fallback_session_id(ctrl);
  ctrl_enable_features(ctrl);
}

static void ctrl_message_received_login_pin_request(rovend_ctrl_t *ctrl, size_t size) {
  rovend_session_t *session = ctrl->session;
  if (size) ROVEND_LOGW(session->log, "Ctrl received Login PIN request with non-empty payload");
  // This flag is the channel's own memory that a PIN exchange is open, used when a login result
  // arrives; session->ctrl_login_pin_requested is the separate signal that asks the session for a
  // PIN. A request arriving after the session id is out of order and is treated as a channel
  // failure.
  ctrl->login_pin_requested = true;
  rovend_mutex_lock(&session->state_mutex);
  if (session->ctrl_session_id_received) {
    ROVEND_LOGE(session->log, "Ctrl received Login PIN request after Session Id");
    session->ctrl_failed = true;
    session->quit_reason = ROVEND_QUIT_REASON_CTRL_UNKNOWN;
  } else {
    session->ctrl_login_pin_requested = true;
  }
  rovend_cond_signal(&session->state_cond);
  rovend_mutex_unlock(&session->state_mutex);
}

static void ctrl_message_received_login(rovend_ctrl_t *ctrl, const uint8_t *payload, size_t size) {
  rovend_session_t *session = ctrl->session;
  if (size != 1) {
    ROVEND_LOGW(session->log, "Ctrl received Login message with payload of size %#llx",
                static_cast<unsigned long long>(size));
    // An empty message has no state byte to read. Longer ones are accepted with the warning, and
    // the bytes after the first are ignored.
    if (size == 0) return;
  }
  switch (payload[0]) {
    case 0:
      ROVEND_LOGI(session->log, "Ctrl received Login message: success");
      ctrl->login_pin_requested = false;
      break;
    case 1:
      ROVEND_LOGI(session->log, "Ctrl received Login message: PIN incorrect");
      // login_pin_requested stays set after a wrong PIN, so the session is asked again for each
      // further wrong one until a success clears it.
      if (ctrl->login_pin_requested) {
        ROVEND_LOGI(session->log, "Ctrl requesting PIN from Session again");
        rovend_mutex_lock(&session->state_mutex);
        session->ctrl_login_pin_requested = true;
        rovend_cond_signal(&session->state_cond);
        rovend_mutex_unlock(&session->state_mutex);
      } else {
        ROVEND_LOGW(session->log, "Ctrl Login PIN incorrect message, but PIN was not requested");
      }
      break;
    default:
      ROVEND_LOGI(session->log, "Ctrl received Login message with state: %#x", payload[0]);
      break;
  }
}

static void ctrl_message_received_keyboard(rovend_ctrl_t *ctrl, uint16_t type, const uint8_t *payload, size_t size) {
  rovend_session_t *session = ctrl->session;
  const bool open = type == CTRL_MESSAGE_TYPE_KEYBOARD_OPEN;
  // The two messages differ in layout: open has 32 fixed bytes with the text length at 28, text
  // change has 40 with the length at 8. In both the text follows the fixed part.
  const size_t fixed = open ? 32 : 40;
  const size_t length_offset = open ? 28 : 8;
  // Must come before the length is read and before size - fixed is computed, as the read would run
  // past a short payload and the unsigned difference would wrap. A text change carrying "hello"
  // has 45 bytes, and 45 - 40 matches its length field of 5.
  if (size < fixed) {
    ROVEND_LOGE(session->log,
                open ? "Ctrl received invalid message keyboard open with payload size %zu while expected size is at "
                       "least %zu"
                     : "Ctrl received invalid message keyboard text change with payload size %zu while expected size "
                       "is at least %zu",
                size, fixed);
    return;
  }
  uint32_t text_length = be32(payload + length_offset);
  if (static_cast<uint64_t>(text_length) != size - fixed) {
    // The length field disagrees with the message: never read past it.
    ROVEND_LOGE(session->log, "Ctrl received keyboard message whose text length %u does not match its size %zu",
                text_length, size);
    return;
  }
  // Stays null for an empty text and also when malloc fails; the event goes out either way, so its
  // receiver has to cope with null.
  char *text = nullptr;
  if (text_length) {
    text = static_cast<char *>(malloc(text_length + 1));
    if (text) {
      memcpy(text, payload + fixed, text_length);
      text[text_length] = '\0';
    }
  }
  rovend_event_t event = {};
  event.type = open ? ROVEND_EVENT_KEYBOARD_OPEN : ROVEND_EVENT_KEYBOARD_TEXT_CHANGE;
  event.keyboard.text = text;
  // The text is wiped and freed as soon as this call returns, so the pointer in the event can't be
  // kept beyond it.
  rovend_session_send_event(session, &event);
  if (text) {
    wipe(text, text_length);
    free(text);
  }
}

static void ctrl_message_received(rovend_ctrl_t *ctrl, uint16_t type, const uint8_t *payload, size_t size) {
  rovend_session_t *session = ctrl->session;
  switch (type) {
    case CTRL_MESSAGE_TYPE_DISPLAY_STATE:
      if (size < 1) return;  // no state byte
      // Display state and can't-display messages work as a pair. State 1 arms display_announced; a
      // can't-display message then reports true to the sink once and sets cant_display. The resume
      // form, 01 ff, just clears that flag, and the sink hears false when state 0 follows. A state
      // 0 arriving before the resume is ignored.
      if (payload[0] == 1) {
        ctrl->display_announced = true;
      } else if (payload[0] == 0 && !ctrl->cant_display) {
        ctrl->display_announced = false;
        ROVEND_LOGI(session->log, "Ctrl received message that the stream can now display.");
        ctrl_display_sink(ctrl, false);
      }
      break;
    case CTRL_MESSAGE_TYPE_CANT_DISPLAY: {
      if (size < 2) return;  // no state bytes
      // The two bytes have to match together; any other pair counts as can't display. It reaches
      // the sink only after state 1 was seen and not while cant_display is already set, so repeats
      // stay silent.
      bool resume = payload[0] == 1 && payload[1] == 0xff;
      if (ctrl->display_announced && !ctrl->cant_display && !resume) {
        ctrl_display_sink(ctrl, true);
        ROVEND_LOGI(session->log, "Ctrl received message that the stream can't display due to displaying some "
                                  "content that can't be streamed.");
        ctrl->cant_display = true;
      } else if (ctrl->cant_display && resume) {
        ctrl->cant_display = false;
      }
      break;
    }
    case CTRL_MESSAGE_TYPE_LOGIN_PIN_REQ:
      ctrl_message_received_login_pin_request(ctrl, size);
      break;
    case CTRL_MESSAGE_TYPE_LOGIN:
      ctrl_message_received_login(ctrl, payload, size);
      break;
    case CTRL_MESSAGE_TYPE_KEYBOARD_OPEN:
    case CTRL_MESSAGE_TYPE_KEYBOARD_TEXT_CHANGE:
      ctrl_message_received_keyboard(ctrl, type, payload, size);
      break;
    case CTRL_MESSAGE_TYPE_KEYBOARD_CLOSE_REMOTE: {
      rovend_event_t event = {};
      event.type = ROVEND_EVENT_KEYBOARD_REMOTE_CLOSE;
      rovend_session_send_event(session, &event);
      break;
    }
    case CTRL_MESSAGE_TYPE_SESSION_ID:
      ctrl_message_received_session_id(ctrl, payload, size);
      break;
    case CTRL_MESSAGE_TYPE_STREAM_SWITCH_ACK: {
      if (size) ROVEND_LOGW(session->log, "Ctrl received Switch to Stream Connection Ack with non-empty payload");
      rovend_mutex_lock(&session->state_mutex);
      bool already = session->stream_connection_switch_received;
      rovend_mutex_unlock(&session->state_mutex);
      // An ack that finds the flag already set is dropped, so a repeated one does not trigger the
      // switch again.
      if (already)
        ROVEND_LOGI(session->log, "Received an extra stream connection switch ACK, ignoring...");
      else
        rovend_session_set_stream_connection_switch_received(session);
      break;
    }
    case CTRL_MESSAGE_TYPE_HEARTBEAT_REQ:
      if (size) ROVEND_LOGW(session->log, "Ctrl received Heartbeat request with non-empty payload");
      ROVEND_LOGV(session->log, "Ctrl received Heartbeat, sending reply");
      ctrl_message_send(ctrl, CTRL_MESSAGE_TYPE_HEARTBEAT_REP, nullptr, 0);
      // Besides recording the time, the first stamp turns on the periodic replies of
      // ctrl_rudp_heartbeat, which does nothing while this field is 0. Later requests restart the
      // period.
      ctrl->last_heartbeat_ms = rovend_time_now_monotonic_ms();
      break;
    default:
      rovend_log_hexdump(session->log, ROVEND_LOG_WARNING, payload, size);
      break;
  }
}

// Takes every complete message out of recv_buf. False when the buffer overflowed (ctrl failed).
static bool ctrl_process_buffer(rovend_ctrl_t *ctrl) {
  rovend_session_t *session = ctrl->session;
  // A message counts as complete when its header and the announced payload are both there; a
  // partial one stays in front of the buffer until more bytes arrive. With 20 bytes buffered and a
  // first length of 4, 12 bytes are taken out, and the other 8 are a full header that the next
  // round looks at.
  while (ctrl->recv_buf_size >= 8) {
    uint32_t payload_size = be32(ctrl->recv_buf);
    // A message larger than the whole buffer could never become complete: the buffer would fill up
    // and leave no room to receive. The sum is done in 64 bits so a length near the 32-bit limit
    // can't wrap and pass.
    if (8 + static_cast<uint64_t>(payload_size) > ROVEND_CTRL_RECV_BUF_SIZE) {
      ROVEND_LOGE(session->log, "Ctrl buffer overflow!");
      return false;
    }
    if (ctrl->recv_buf_size < 8 + static_cast<size_t>(payload_size)) break;
    uint16_t type = static_cast<uint16_t>(ctrl->recv_buf[4] << 8 | ctrl->recv_buf[5]);
    uint8_t payload[ROVEND_CTRL_RECV_BUF_SIZE];
    memcpy(payload, ctrl->recv_buf + 8, payload_size);
    size_t msg_size = 8 + static_cast<size_t>(payload_size);
    // The message leaves recv_buf before it is decrypted and handled, so a message that fails
    // below is already consumed and the next one starts at the front. It is the reason for the
    // separate payload copy.
    memmove(ctrl->recv_buf, ctrl->recv_buf + msg_size, ctrl->recv_buf_size - msg_size);
    ctrl->recv_buf_size -= msg_size;
    if (payload_size) {
      // The remote position moves on even when decryption fails, which keeps the following
      // messages in step with the console. Empty messages skip this block and use no position.
      if (rovend_rpcrypt_decrypt(&session->rpcrypt, ctrl->crypt_counter_remote++, payload, payload, payload_size) !=
          ROVEND_ERR_SUCCESS) {
        ROVEND_LOGE(session->log, "Failed to decrypt payload for Ctrl Message type %#x", type);
        continue;
      }
    }
    ROVEND_LOGV(session->log, "Ctrl received message of type %#x, size %#llx", type,
                static_cast<unsigned long long>(payload_size));
    if (!ctrl_payload_is_private(type)) rovend_log_hexdump(session->log, ROVEND_LOG_VERBOSE, payload, payload_size);
    ctrl_message_received(ctrl, type, payload, payload_size);
    wipe(payload, payload_size);
  }
  return true;
}

#if defined(ROVEND_WITH_INTERNET_PLAY)
// Appends one ctrl frame that came in a RUDP message.
static void ctrl_rudp_append(rovend_ctrl_t *ctrl, const uint8_t *frame, size_t size) {
  // A frame is taken whole or not at all, since half a frame would make ctrl_process_buffer read
  // the following bytes as payload. recv_buf_size never exceeds the buffer size, so the
  // subtraction can't wrap.
  if (size > ROVEND_CTRL_RECV_BUF_SIZE - ctrl->recv_buf_size) {
    ROVEND_LOGW(ctrl->session->log, "Rudp ctrl frame does not fit the receive buffer, skipping it");
    return;
  }
  memcpy(ctrl->recv_buf + ctrl->recv_buf_size, frame, size);
  ctrl->recv_buf_size += size;
}

// One RUDP message of a received datagram; false when the console finished the channel.
static bool ctrl_rudp_handle(rovend_ctrl_t *ctrl, rovend_rudp_t *rudp, rovend_rudp_message_t *m) {
  rovend_log_t *log = ctrl->session->log;
  if (m->subtype == 0xC0) {
    ROVEND_LOGI(log, "Received rudp finish message, stopping ctrl.");
    ctrl_mark_failed(ctrl, ROVEND_QUIT_REASON_CTRL_UNKNOWN);
    return false;
  }
  // Subtypes below read a 16-bit value at offset 2, so at least 4 bytes must exist. The finish
  // message is tested before this because it needs no data.
  if (m->data_size < 4) {
    ROVEND_LOGW(log, "Rudp ctrl frame too small, skipping it");
    rovend_rudp_print_message(rudp, m);
    return true;
  }
  size_t offset;
  switch (m->subtype) {
    case 0x24: rovend_rudp_ack_packet(rudp, be16(m->data + 2)); return true;
    case 0x12:
    case 0x26:
    case 0x36: rovend_rudp_ack_packet(rudp, be16(m->data + 2)); [[fallthrough]];
    case 0x02:
      rovend_rudp_send_ack_message(rudp, m->remote_counter);
      // The ctrl frame starts at 8, 6 or 2 bytes into the data, depending on the subtype. It is
      // appended only if its own length field plus the 8-byte header equals what is left: subtype
      // 0x26 with 20 bytes leaves 14, so the field must say 6. The message is acknowledged even if
      // the frame is then rejected.
      offset = m->subtype == 0x12 ? 8 : m->subtype == 0x26 ? 6 : 2;
      if (m->data_size >= offset + 4 && m->data_size - offset == static_cast<uint64_t>(be32(m->data + offset)) + 8)
        ctrl_rudp_append(ctrl, m->data + offset, m->data_size - offset);
      return true;
    default:
      ROVEND_LOGI(log, "Received message of unknown type: 0x%04x", m->type);
      rovend_rudp_send_ack_message(rudp, m->remote_counter);
      // Unknown subtypes are tried with the frame at offset 4; 12 is that offset plus the 8-byte
      // header. With 16 data bytes the length field must be 4 for the frame to be taken.
      if (m->data_size > 11 && be32(m->data + 4) == m->data_size - 12) ctrl_rudp_append(ctrl, m->data + 4, m->data_size - 4);
      return true;
  }
}

// After the console's first heartbeat a reply goes out every heartbeat period of silence.
static void ctrl_rudp_heartbeat(rovend_ctrl_t *ctrl) {
  if (!ctrl->last_heartbeat_ms || ctrl->should_stop) return;
  uint64_t now = rovend_time_now_monotonic_ms();
  // Returns until a full period has passed: with a period of 1000 and the last stamp at 5000, 5999
  // is still too early and 6000 sends. That agrees with the due time computed in
  // ctrl_rudp_wait_and_receive, so a wait that runs to its end does find the reply due.
  if (now - ctrl->last_heartbeat_ms + 1 <= rovend_net_config()->rudp_heartbeat_ms) return;
  ctrl->last_heartbeat_ms = now;
  // The mutex is released for the send so other threads can queue messages or request a stop. The
  // queue, the PIN and should_stop may therefore have changed when this returns.
  rovend_mutex_unlock(&ctrl->mutex);
  ctrl_message_send(ctrl, CTRL_MESSAGE_TYPE_HEARTBEAT_REP, nullptr, 0);
  rovend_mutex_lock(&ctrl->mutex);
}

// Receives one datagram; false when ctrl must end (failures for too long, or the console's finish).
static bool ctrl_rudp_receive(rovend_ctrl_t *ctrl, rovend_rudp_t *rudp, uint64_t *first_failure_ms) {
  rovend_log_t *log = ctrl->session->log;
  rovend_rudp_message_t message{};
  RovendErrorCode err = rovend_rudp_recv_only(rudp, 520 - ctrl->recv_buf_size, &message);
  if (err != ROVEND_ERR_SUCCESS) {
    rovend_rudp_message_pointers_free(&message);
    uint64_t now = rovend_time_now_monotonic_ms();
    uint64_t give_up = rovend_net_config()->rudp_recv_give_up_ms;
    // The first failure only starts the clock. Later ones are measured against it, and one
    // successful receive sets it back to 0, so giving up takes an unbroken run of failures lasting
    // the configured time.
    if (!*first_failure_ms) {
      ROVEND_LOGE(log, "Failed to receive Rudp ctrl packet, skipping it");
      *first_failure_ms = now;
    } else if (now - *first_failure_ms >= give_up) {
      ROVEND_LOGE(log, "Failed to receive Rudp ctrl packets for %d ms, giving up", static_cast<int>(give_up));
      ctrl_mark_failed(ctrl, ROVEND_QUIT_REASON_CTRL_UNKNOWN);
      return false;
    } else {
      rovend_mutex_unlock(&ctrl->mutex);
      // Serves as a pause of up to 50 ms between failing receives. Waiting on notif_pipe without a
      // socket lets a stop request or a queued message end it early.
      rovend_stop_pipe_select_single(&ctrl->notif_pipe, ROVEND_INVALID_SOCKET, false, 50);
      rovend_mutex_lock(&ctrl->mutex);
    }
    return true;
  }
  *first_failure_ms = 0;
  bool go_on = true;
  // One datagram can hold a chain of messages. A finish message ends the walk and the ones behind
  // it are not handled, yet the chain is freed on both outcomes.
  for (rovend_rudp_message_t *m = &message; m && go_on; m = m->next) go_on = ctrl_rudp_handle(ctrl, rudp, m);
  rovend_rudp_message_pointers_free(&message);
  return go_on;
}

// The RUDP side of one round of the ctrl thread: the wait (bounded by the heartbeat period once the console sent
// one), the heartbeat reply and the receive. False when the thread must end.
static bool ctrl_rudp_wait_and_receive(rovend_ctrl_t *ctrl, uint64_t *first_failure_ms) {
  rovend_rudp_t *rudp = ctrl->session->rudp;
  // With work pending there is no wait, so the thread loop goes straight on to sending. The
  // heartbeat is still looked after, as a steady flow of queued messages would otherwise hold it
  // back.
  if (ctrl->should_stop || ctrl->msg_queue || ctrl->login_pin_pending) {
    ctrl_rudp_heartbeat(ctrl);
    return true;
  }
  uint64_t wait_ms = UINT64_MAX;
  if (ctrl->last_heartbeat_ms) {
    uint64_t due = ctrl->last_heartbeat_ms + rovend_net_config()->rudp_heartbeat_ms;
    uint64_t now = rovend_time_now_monotonic_ms();
    // A due time already passed gives 0 instead of an unsigned wrap to a nearly endless wait.
    // Before the first heartbeat the wait has no limit.
    wait_ms = due > now ? due - now : 0;
  }
  // Reset while the mutex is still held and after the check for pending work above. A message
  // queued before the check was seen by it; one queued later signals the pipe after this reset and
  // ends the wait.
  rovend_stop_pipe_reset(&ctrl->notif_pipe);
  rovend_mutex_unlock(&ctrl->mutex);
  RovendErrorCode err = rovend_rudp_stop_pipe_select_single(rudp, &ctrl->notif_pipe, wait_ms);
  rovend_mutex_lock(&ctrl->mutex);
  ctrl_rudp_heartbeat(ctrl);
  if (err == ROVEND_ERR_SUCCESS) return ctrl_rudp_receive(ctrl, rudp, first_failure_ms);
  if (err == ROVEND_ERR_TIMEOUT || err == ROVEND_ERR_CANCELED) return true;
  ROVEND_LOGE(ctrl->session->log, "Ctrl select error: %s", rovend_error_string(err));
  return false;
}
#endif

static void *ctrl_thread_func(void *user) {
  rovend_ctrl_t *ctrl = static_cast<rovend_ctrl_t *>(user);
  rovend_session_t *session = ctrl->session;
  rovend_thread_set_affinity(ROVEND_THREAD_ROLE_CTRL);
  // Held for the thread's whole life apart from the points where it waits or talks to the network.
  // Other functions of the loop rely on being entered with it locked and give it back locked.
  rovend_mutex_lock(&ctrl->mutex);

  RovendErrorCode err = ctrl_connect(ctrl);
  if (err != ROVEND_ERR_SUCCESS) {
    rovend_mutex_lock(&session->state_mutex);
    // ctrl_connect may already have recorded a more exact reason, such as a refused connection;
    // the general one is used only if it did not.
    if (!session->ctrl_failed) {
      session->ctrl_failed = true;
      session->quit_reason = ROVEND_QUIT_REASON_CTRL_CONNECT_FAILED;
    }
    rovend_cond_signal(&session->state_cond);
    rovend_mutex_unlock(&session->state_mutex);
    rovend_mutex_unlock(&ctrl->mutex);
    return nullptr;
  }
  ROVEND_LOGI(session->log, "Ctrl connected");

#if defined(ROVEND_WITH_INTERNET_PLAY)
  uint64_t first_recv_failure_ms = 0;
#endif
  for (;;) {
    // Runs before the first wait because ctrl_connect may have left message bytes in recv_buf. The
    // socket would not become readable for bytes already received, so waiting first could leave
    // them lying there.
    if (!ctrl_process_buffer(ctrl)) {
      ctrl_mark_failed(ctrl, ROVEND_QUIT_REASON_CTRL_UNKNOWN);
      break;
    }
#if defined(ROVEND_WITH_INTERNET_PLAY)
    if (session->rudp) {
      if (!ctrl_rudp_wait_and_receive(ctrl, &first_recv_failure_ms)) break;
    } else
#endif
    if (!ctrl->should_stop && !ctrl->msg_queue && !ctrl->login_pin_pending) {
      // The same rule as for RUDP: checking for work, resetting the pipe and only then unlocking
      // closes the gap in which a wake-up could be lost.
      rovend_stop_pipe_reset(&ctrl->notif_pipe);
      rovend_mutex_unlock(&ctrl->mutex);
      err = rovend_stop_pipe_select_single(&ctrl->notif_pipe, ctrl->sock, false, UINT64_MAX);
      rovend_mutex_lock(&ctrl->mutex);
      if (err == ROVEND_ERR_SUCCESS) {
        ssize_t n = recv(ctrl->sock, ctrl->recv_buf + ctrl->recv_buf_size,
                         ROVEND_CTRL_RECV_BUF_SIZE - ctrl->recv_buf_size, 0);
        if (n > 0) {
          ROVEND_LOGV(session->log, "CTRL RECEIVED");
          rovend_log_hexdump(session->log, ROVEND_LOG_INFO, ctrl->recv_buf + ctrl->recv_buf_size,
                             static_cast<size_t>(n));
          ctrl->recv_buf_size += static_cast<size_t>(n);
          // Goes back to parse the new bytes first; queued messages are picked up in the next
          // round, since the wait is skipped while there are any.
          continue;
        }
        if (n == 0) break;  // the console closed the channel
        // The socket is non-blocking, so a readiness report without data, or an interrupted call,
        // is no failure and leads to another wait.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        ROVEND_LOGE(session->log, "Ctrl failed to recv: %d", errno);
        ctrl_mark_failed(ctrl, ROVEND_QUIT_REASON_CTRL_UNKNOWN);
        break;
      }
      // Canceled means notif_pipe was signalled, so the loop falls through to the sending part. It
      // also gets there directly when the wait was skipped.
      if (err != ROVEND_ERR_CANCELED) {
        ROVEND_LOGE(session->log, "Ctrl select error: %s", rovend_error_string(err));
        break;
      }
    }

    while (ctrl->msg_queue) {
      rovend_ctrl_message_queue_t *msg = ctrl->msg_queue;
      // The message is unlinked before the mutex is released, so the thread alone owns it during
      // the send, and others may append to the queue meanwhile. The loop rereads the head each
      // time and picks up such additions too.
      ctrl->msg_queue = msg->next;
      rovend_mutex_unlock(&ctrl->mutex);
      ctrl_message_send(ctrl, msg->type, msg->payload, msg->payload_size);
      rovend_mutex_lock(&ctrl->mutex);
      if (msg->payload) wipe(msg->payload, msg->payload_size);
      free(msg->payload);
      free(msg);
    }
    if (ctrl->login_pin_pending) {
      ROVEND_LOGI(session->log, "Ctrl received entered Login PIN, sending to console");
      // The thread takes the PIN over and clears the fields before unlocking, so a new PIN set
      // during the send is kept as pending and not freed along with this one.
      uint8_t *pin = ctrl->login_pin;
      size_t pin_size = ctrl->login_pin_size;
      ctrl->login_pin = nullptr;
      ctrl->login_pin_size = 0;
      ctrl->login_pin_pending = false;
      rovend_mutex_unlock(&ctrl->mutex);
      ctrl_message_send(ctrl, CTRL_MESSAGE_TYPE_LOGIN_PIN_REP, pin, pin_size);
      rovend_mutex_lock(&ctrl->mutex);
      wipe(pin, pin_size);
      free(pin);
    } else if (ctrl->should_stop) {
      ROVEND_LOGI(session->log, "Ctrl requested to stop");
      break;
    }
  }
  rovend_socket_close(ctrl->sock);
  ctrl->sock = ROVEND_INVALID_SOCKET;
  rovend_mutex_unlock(&ctrl->mutex);
  return nullptr;
}

// --- connect and ctrl request ---------------------------------------------------------------------------------

static RovendErrorCode ctrl_connect_tcp(rovend_ctrl_t *ctrl) {
  rovend_session_t *session = ctrl->session;
  const rovend_net_config_t *cfg = rovend_net_config();
  struct addrinfo *ai = session->addrinfo_selected;
  if (!ai || (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) ||
      ai->ai_addrlen > sizeof(struct sockaddr_storage)) {
    ROVEND_LOGE(session->log, "Ctrl got invalid sockaddr");
    return ROVEND_ERR_INVALID_DATA;
  }
  struct sockaddr_storage addr;
  // Works on a copy because the port is replaced and the session's address entry should keep its
  // own. The length check above makes sure the copy fits.
  memcpy(&addr, ai->ai_addr, ai->ai_addrlen);
  if (addr.ss_family == AF_INET)
    reinterpret_cast<struct sockaddr_in *>(&addr)->sin_port = htons(cfg->session_port);
  else
    reinterpret_cast<struct sockaddr_in6 *>(&addr)->sin6_port = htons(cfg->session_port);

  rovend_socket_t sock = socket(ai->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    ROVEND_LOGE(session->log, "Session ctrl socket creation failed.");
    ctrl_mark_failed(ctrl, ROVEND_QUIT_REASON_CTRL_UNKNOWN);
    return ROVEND_ERR_NETWORK;
  }
  if (rovend_socket_set_nonblock(sock, true) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(session->log, "Failed to set ctrl socket to non-blocking: %s", strerror(errno));
    ctrl_mark_failed(ctrl, ROVEND_QUIT_REASON_CTRL_UNKNOWN);
    rovend_socket_close(sock);
    return ROVEND_ERR_NETWORK;
  }
  rovend_mutex_unlock(&ctrl->mutex);
  // Listens to stop_pipe, as messages may be queued while connecting and would signal notif_pipe.
  // A cancel is not marked as failed here, so ctrl_thread_func then records the general connect
  // failure.
  RovendErrorCode err = rovend_stop_pipe_connect(&ctrl->stop_pipe, sock, reinterpret_cast<struct sockaddr *>(&addr),
                                                 ai->ai_addrlen, cfg->ctrl_timeout_ms);
  rovend_mutex_lock(&ctrl->mutex);
  if (err == ROVEND_ERR_SUCCESS) {
    ROVEND_LOGI(session->log, "Ctrl connected to %s:%d", session->hostname, cfg->session_port);
    ctrl->sock = sock;
    return ROVEND_ERR_SUCCESS;
  }
  if (err == ROVEND_ERR_CANCELED) {
    if (ctrl->should_stop)
      ROVEND_LOGI(session->log, "Ctrl requested to stop while connecting");
    else
      ROVEND_LOGE(session->log, "Ctrl notif pipe signaled without should_stop during connect");
  } else {
    ROVEND_LOGE(session->log, "Ctrl connect failed: %s", rovend_error_string(err));
    ctrl_mark_failed(ctrl, err == ROVEND_ERR_CONNECTION_REFUSED ? ROVEND_QUIT_REASON_CTRL_CONNECTION_REFUSED
                                                                : ROVEND_QUIT_REASON_CTRL_UNKNOWN);
  }
  rovend_socket_close(sock);
  return err;
}

// Encrypts value at the next local position and writes its Base64 text.
static RovendErrorCode ctrl_auth_value(rovend_ctrl_t *ctrl, const uint8_t *value, size_t size, char *out,
                                       size_t out_size) {
  uint8_t enc[32];
  // Checked before the position is taken, so an oversized value doesn't shift the count. The
  // largest value, the 32-byte RP-Did, becomes 44 Base64 characters plus terminator.
  if (size > sizeof(enc)) return ROVEND_ERR_INVALID_DATA;
  RovendErrorCode err =
      rovend_rpcrypt_encrypt(&ctrl->session->rpcrypt, ctrl->crypt_counter_local++, value, enc, size);
  if (err != ROVEND_ERR_SUCCESS) return err;
  return rovend_base64_encode(enc, size, out, out_size);
}

static const char *ctrl_request_path(RovendTarget target) {
  if (target == ROVEND_TARGET_PS4_8 || target == ROVEND_TARGET_PS4_9) return "/sce/rp/session/ctrl";
  if (rovend_target_is_ps5(target)) return "/sie/ps5/rp/sess/ctrl";
  return "/sie/ps4/rp/sess/ctrl";
}

static void ctrl_apply_server_type(rovend_ctrl_t *ctrl, uint8_t server_type) {
  rovend_session_t *session = ctrl->session;
  rovend_connect_video_profile_t *profile = &session->video_profile;
  // Server type 0 with 1080p at 60 fps and H265 ends as 720p at 60 fps with H264. Type 1 keeps the
  // resolution and loses just the codec, and other types change nothing. Without the
  // auto-downgrade setting, type 0 keeps 1080p as well.
  if (server_type == 0 && session->video_profile_auto_downgrade && profile->height == 1080) {
    ROVEND_LOGI(session->log, "1080p was selected but server would not support it. Downgrading.");
    // A preset exists here for 30 or 60, so any frame rate other than 60 is mapped to 30.
    uint32_t fps = profile->max_fps == 60 ? 60 : 30;
    RovendCodec codec = profile->codec;
    rovend_connect_video_profile_preset(profile, ROVEND_VIDEO_RESOLUTION_PRESET_720p,
                                        static_cast<RovendVideoFPSPreset>(fps));
    profile->codec = codec;  // the codec rule below decides
  }
  if ((server_type == 0 || server_type == 1) && profile->codec != ROVEND_CODEC_H264) {
    ROVEND_LOGI(session->log, "A codec other than H264 was selected but server would not support it. Downgrading.");
    profile->codec = ROVEND_CODEC_H264;
  }
}

#if defined(ROVEND_WITH_INTERNET_PLAY)
// The ctrl request over RUDP (sent once more after a first failed try) and the Ack of its answer; ctrl mutex held
// except during the exchanges.
static RovendErrorCode ctrl_request_psn(rovend_ctrl_t *ctrl, rovend_rudp_t *rudp, uint16_t *remote_counter,
                                        const char *request, size_t request_size, char *buf, size_t buf_size,
                                        size_t *header_size, size_t *received_size) {
  rovend_session_t *session = ctrl->session;
  RovendErrorCode err = ROVEND_ERR_SUCCESS;
  // Both attempts send the same text, encrypted once beforehand, so a repeat uses no further key
  // positions.
  for (int attempt = 0; attempt < 2; attempt++) {
    if (attempt) ROVEND_LOGW(session->log, "Initial ctrl startup request timed out, resending ...");
    *received_size = 0;
    rovend_mutex_unlock(&ctrl->mutex);
    err = rovend_send_recv_http_header_psn(rudp, session->log, remote_counter, request, request_size, buf, buf_size,
                                           header_size, received_size);
    rovend_mutex_lock(&ctrl->mutex);
    if (err != ROVEND_ERR_INVALID_RESPONSE) break;  // only an unanswered request is sent again
  }
  if (err != ROVEND_ERR_SUCCESS) {
    if (err == ROVEND_ERR_CANCELED)
      ROVEND_LOGI(session->log, "Ctrl canceled while receiving ctrl request response");
    else
      ROVEND_LOGE(session->log, "Failed to receive ctrl request response: %s", rovend_error_string(err));
    return err;
  }
  if (rovend_rudp_send_ack_message(rudp, *remote_counter) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(session->log, "CTRL - Failed to send rudp ctrl request response ack message");
    rovend_mutex_lock(&session->state_mutex);
    session->quit_reason = ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN;
    rovend_mutex_unlock(&session->state_mutex);
    return ROVEND_ERR_NETWORK;
  }
  return ROVEND_ERR_SUCCESS;
}
#endif

// Closes the ctrl socket (when open) and passes err on.
static RovendErrorCode ctrl_close_with(rovend_ctrl_t *ctrl, RovendErrorCode err) {
  // On a failed connect the thread returns without reaching its own close, so each step that fails
  // with the socket open has to go through here. Setting the invalid value afterwards prevents a
  // second close.
  rovend_socket_close(ctrl->sock);
  ctrl->sock = ROVEND_INVALID_SOCKET;
  return err;
}

// Where the ctrl request goes and the channel it goes over: the RUDP channel of internet play (its handshake first)
// or a TCP connection to the console's session port.
struct CtrlChannel {
  // host is borrowed from the session and, with port, goes into the request's Host line.
  // remote_counter is filled by the RUDP handshake and updated by the request exchange, whose
  // answer is acknowledged with it.
  const char *host;
  uint16_t port;
#if defined(ROVEND_WITH_INTERNET_PLAY)
  rovend_rudp_t *rudp;
  uint16_t remote_counter;
#endif
};

static RovendErrorCode ctrl_open_channel(rovend_ctrl_t *ctrl, CtrlChannel *channel) {
  rovend_session_t *session = ctrl->session;
  const rovend_net_config_t *cfg = rovend_net_config();
#if defined(ROVEND_WITH_INTERNET_PLAY)
  rovend_rudp_t *rudp = session->rudp;
  channel->rudp = rudp;
  channel->remote_counter = 0;
  channel->host = rudp ? session->psn_selected_addr : session->hostname;
  channel->port = rudp ? session->psn_ctrl_port : cfg->session_port;
  if (!rudp) return ctrl_connect_tcp(ctrl);
  ROVEND_LOGI(session->log, "CTRL - Starting RUDP session");
  // Released so that stopping or queuing from another thread is not blocked for the length of the
  // handshake.
  rovend_mutex_unlock(&ctrl->mutex);
  RovendErrorCode err = rovend_rudp_handshake(rudp, session->log, &channel->remote_counter, "CTRL");
  rovend_mutex_lock(&ctrl->mutex);
  return err;
#else
  channel->host = session->hostname;
  channel->port = cfg->session_port;
  return ctrl_connect_tcp(ctrl);
#endif
}

// The request's encrypted values, each at the next local key position: RP-Auth (the regist key), RP-Did, RP-OSType,
// RP-StartBitrate (PS4 10 and later) and RP-StreamingType (PS5, from the codec).
struct CtrlAuthValues {
  // Each buffer holds the Base64 text with its terminator: 16 bytes give 24 characters, 32 give
  // 44, 10 give 16 and 4 give 8. The last two start empty because some targets skip them.
  char auth[32], did[64], ostype[32], bitrate[16] = "", streaming_type[16] = "";
};

static RovendErrorCode ctrl_auth_values(rovend_ctrl_t *ctrl, CtrlAuthValues *v) {
  rovend_session_t *session = ctrl->session;
  const RovendTarget target = session->target;
  static const uint8_t kOsType[10] = {'W', 'i', 'n', '1', '0', '.', '0', '.', '0', 0};
  // The order fixes the key positions: auth 0, did 1, OS type 2, then start bitrate and streaming
  // type where they apply. Reordering or inserting a value changes the ciphertext of each one
  // after it and the position of the first message. The first error skips the rest.
  RovendErrorCode err =
      ctrl_auth_value(ctrl, reinterpret_cast<const uint8_t *>(session->regist_key), 16, v->auth, sizeof(v->auth));
  if (err == ROVEND_ERR_SUCCESS) err = ctrl_auth_value(ctrl, session->did, 32, v->did, sizeof(v->did));
  if (err == ROVEND_ERR_SUCCESS) err = ctrl_auth_value(ctrl, kOsType, 10, v->ostype, sizeof(v->ostype));
  if (err == ROVEND_ERR_SUCCESS && target >= ROVEND_TARGET_PS4_10) {
    const uint8_t zero[4] = {0, 0, 0, 0};
    err = ctrl_auth_value(ctrl, zero, 4, v->bitrate, sizeof(v->bitrate));
  }
  if (err == ROVEND_ERR_SUCCESS && rovend_target_is_ps5(target)) {
    // H265 gives 2, H265 HDR gives 3 and any other codec 1. The number sits in the first of four
    // bytes, so H265 is encrypted as 02 00 00 00.
    uint32_t streaming_type = session->video_profile.codec == ROVEND_CODEC_H265       ? 2
                              : session->video_profile.codec == ROVEND_CODEC_H265_HDR ? 3
                                                                                       : 1;
    const uint8_t st[4] = {static_cast<uint8_t>(streaming_type), 0, 0, 0};
    err = ctrl_auth_value(ctrl, st, 4, v->streaming_type, sizeof(v->streaming_type));
  }
  return err;
}

// The ctrl request's text; its length, or -1 when it does not fit request_size.
static int ctrl_format_request(rovend_ctrl_t *ctrl, const CtrlChannel *channel, const CtrlAuthValues *v,
                               char *request, size_t request_size) {
  const RovendTarget target = ctrl->session->target;
  const char *version = rovend_rp_version_string(target);
  const bool ps5 = rovend_target_is_ps5(target);
  const bool ps4_10 = target >= ROVEND_TARGET_PS4_10;
  // Optional header lines are built from pieces that all turn empty when the target lacks them, so
  // no blank line appears in the middle; a blank line would end the header early. The final line
  // break is that end.
  int len = snprintf(request, request_size,
                     "GET %s HTTP/1.1\r\nHost: %s:%d\r\nUser-Agent: remoteplay Windows\r\nConnection: keep-alive\r\n"
                     "Content-Length: 0\r\nRP-Auth: %s\r\nRP-Version: %s\r\nRP-Did: %s\r\nRP-ControllerType: 3\r\n"
                     "RP-ClientType: 11\r\nRP-OSType: %s\r\nRP-ConPath: 1\r\n%s%s%s%s%s%s%s\r\n",
                     ctrl_request_path(target), channel->host, channel->port, v->auth,
                     version ? version : "", v->did, v->ostype, ps5 ? "RP-PadProcNo: 3\r\n" : "",
                     ps4_10 ? "RP-StartBitrate: " : "", ps4_10 ? v->bitrate : "", ps4_10 ? "\r\n" : "",
                     ps5 ? "RP-StreamingType: " : "", ps5 ? v->streaming_type : "", ps5 ? "\r\n" : "");
  // snprintf returns the length it needed. With the 512-byte buffer 511 characters still fit,
  // while 512 would have lost the terminator and is refused.
  if (len < 0 || static_cast<size_t>(len) >= request_size) return -1;
  return len;
}

// The ctrl request over the TCP connection and its answer's header; a first try that times out is sent once more
// over a new connection. Without an open socket (internet play) there is nothing to do.
static RovendErrorCode ctrl_request_tcp(rovend_ctrl_t *ctrl, const char *request, size_t request_size, char *buf,
                                        size_t buf_size, size_t *header_size, size_t *received_size) {
  rovend_session_t *session = ctrl->session;
  const rovend_net_config_t *cfg = rovend_net_config();
  // The loop condition is also the skip for RUDP: there ctrl->sock is invalid, so the sizes filled
  // by ctrl_request_psn stay untouched and success is returned.
  for (int attempt = 0; ctrl->sock != ROVEND_INVALID_SOCKET; attempt++) {
    rovend_mutex_unlock(&ctrl->mutex);
    RovendErrorCode err = rovend_stop_pipe_send_all(&ctrl->stop_pipe, ctrl->sock, request, request_size,
                                                    cfg->ctrl_timeout_ms);
    if (err != ROVEND_ERR_SUCCESS) {
      rovend_mutex_lock(&ctrl->mutex);
      ROVEND_LOGE(session->log, "Failed to send ctrl request");
      return ctrl_close_with(ctrl, ROVEND_ERR_NETWORK);
    }
    err = rovend_recv_http_header(ctrl->sock, buf, buf_size, header_size, received_size, &ctrl->stop_pipe,
                                  cfg->ctrl_timeout_ms);
    // Saved at once, as locking and logging may change errno before it is printed.
    int recv_errno = errno;
    rovend_mutex_lock(&ctrl->mutex);
    if (err == ROVEND_ERR_TIMEOUT && attempt == 0) {
      ROVEND_LOGW(session->log, "Initial ctrl startup request timed out, resending ...");
      // A new connection keeps a late answer to the first try from being read as the answer to the
      // second. ctrl_connect_tcp expects the mutex held, which is so again at this point; if it
      // fails, the old socket is already closed and nothing is left to clean up.
      rovend_socket_close(ctrl->sock);
      ctrl->sock = ROVEND_INVALID_SOCKET;
      err = ctrl_connect_tcp(ctrl);
      if (err != ROVEND_ERR_SUCCESS) return err;
      continue;
    }
    if (err != ROVEND_ERR_SUCCESS) {
      if (err == ROVEND_ERR_CANCELED) {
        ROVEND_LOGI(session->log, "Ctrl canceled while receiving ctrl request response");
      } else {
        ROVEND_LOGE(session->log, "Failed to receive ctrl request response: %s", rovend_error_string(err));
        if (err == ROVEND_ERR_NETWORK) ROVEND_LOGE(session->log, "Ctrl request response network error: %d", recv_errno);
      }
      return ctrl_close_with(ctrl, err);
    }
    break;
  }
  return ROVEND_ERR_SUCCESS;
}

// The answer: its status, then RP-Server-Type (decrypted at the next remote key position; it may lower the video
// profile) and RP-Prohibit (the display sink told that the console can't display). Message bytes that arrived with
// the answer stay in front of the message stream.
static RovendErrorCode ctrl_read_answer(rovend_ctrl_t *ctrl, char *buf, size_t header_size,
                                        size_t received_size) {
  rovend_session_t *session = ctrl->session;
  ROVEND_LOGI(session->log, "Ctrl received http header as response");
  rovend_log_hexdump(session->log, ROVEND_LOG_VERBOSE, reinterpret_cast<const uint8_t *>(buf), header_size);
  // Reading may go beyond the header: with 300 bytes received and a header of 280, the last 20
  // already belong to the message stream. They come from the 512-byte buffer of ctrl_connect, so
  // recv_buf must be large enough for what that can leave over.
  size_t extra = received_size - header_size;
  memcpy(ctrl->recv_buf, buf + header_size, extra);
  ctrl->recv_buf_size = extra;

  rovend_http_response_t response;
  if (rovend_http_response_parse(&response, buf, header_size) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(session->log, "Failed to parse ctrl request response");
    return ctrl_close_with(ctrl, ROVEND_ERR_INVALID_RESPONSE);
  }
  ROVEND_LOGI(session->log, "Ctrl received ctrl request http response");
  if (response.code != 200) {
    ROVEND_LOGE(session->log, "Ctrl http response was not successful. HTTP code was %d", response.code);
    rovend_http_response_fini(&response);
    return ctrl_close_with(ctrl, ROVEND_ERR_UNKNOWN);
  }

  bool server_type_valid = false;
  uint8_t server_type[64];
  size_t server_type_size = sizeof(server_type);
  const char *server_type_text = rovend_http_header_find(response.headers, "RP-Server-Type");
  if (server_type_text) {
    if (rovend_base64_decode(server_type_text, strlen(server_type_text), server_type, &server_type_size) !=
        ROVEND_ERR_SUCCESS) {
      ROVEND_LOGE(session->log, "Ctrl http response was not successful. HTTP code was %d", response.code);
      rovend_http_response_fini(&response);
      return ctrl_close_with(ctrl, ROVEND_ERR_UNKNOWN);
    }
    // A header that can't be decoded fails the connection, but a missing one or one that isn't 16
    // bytes long is just logged and the video profile stays as chosen.
    server_type_valid = server_type_size == 16;
  }
  const char *prohibit_text = rovend_http_header_find(response.headers, "RP-Prohibit");
  bool prohibit = prohibit_text && rovend_http_parse_number(prohibit_text) == 1;
  // Both header texts have been turned into local values by now, so the response can go before
  // they are used.
  rovend_http_response_fini(&response);

  if (server_type_valid) {
    // Takes remote position 0, so the first message with a payload is decrypted at 1. If the
    // header is missing or has another size no position is used, and that message gets 0.
    if (rovend_rpcrypt_decrypt(&session->rpcrypt, ctrl->crypt_counter_remote++, server_type, server_type, 16) !=
        ROVEND_ERR_SUCCESS) {
      ROVEND_LOGE(session->log, "Ctrl failed to decrypt RP-Server-Type");
      server_type_valid = false;
    }
  }
  if (!server_type_valid) {
    ROVEND_LOGE(session->log, "No valid Server Type in ctrl response");
  } else {
    ROVEND_LOGI(session->log, "Ctrl got Server Type: %u", server_type[0]);
    ctrl_apply_server_type(ctrl, server_type[0]);
  }
  // Reports to the sink without setting ctrl->cant_display, so a later display state message of 0
  // can report that the stream is displayable again.
  if (prohibit) ctrl_display_sink(ctrl, true);
  return ROVEND_ERR_SUCCESS;
}

// The ctrl channel's start: the channel opened, the ctrl request sent (over RUDP or TCP) and its answer read.
RovendErrorCode ctrl_connect(rovend_ctrl_t *ctrl) {
  rovend_session_t *session = ctrl->session;
  // The values below and the answer are counted from 0, whatever was left from before. The
  // counters then run on into the message stream without another reset.
  ctrl->crypt_counter_local = 0;
  ctrl->crypt_counter_remote = 0;

  CtrlChannel channel;
  RovendErrorCode err = ctrl_open_channel(ctrl, &channel);
  if (err != ROVEND_ERR_SUCCESS) return err;

  CtrlAuthValues values;
  err = ctrl_auth_values(ctrl, &values);
  if (err != ROVEND_ERR_SUCCESS) return ctrl_close_with(ctrl, err);
  char request[512];
  int len = ctrl_format_request(ctrl, &channel, &values, request, sizeof(request));
  if (len < 0) return ctrl_close_with(ctrl, ROVEND_ERR_UNKNOWN);
  ROVEND_LOGI(session->log, "Sending ctrl request");
  rovend_log_hexdump(session->log, ROVEND_LOG_VERBOSE, reinterpret_cast<const uint8_t *>(request),
                     static_cast<size_t>(len));

  char buf[512];
  size_t header_size = 0, received_size = 0;
#if defined(ROVEND_WITH_INTERNET_PLAY)
  if (channel.rudp) {
    // One local position is left out here for a PS5 over RUDP, after the request values were
    // encrypted. With five values at 0 to 4, the first message with a payload then starts at 6
    // instead of 5.
    if (rovend_target_is_ps5(session->target)) ctrl->crypt_counter_local++;
    err = ctrl_request_psn(ctrl, channel.rudp, &channel.remote_counter, request, static_cast<size_t>(len), buf,
                           sizeof(buf), &header_size, &received_size);
    if (err != ROVEND_ERR_SUCCESS) return err;
  }
#endif
  err = ctrl_request_tcp(ctrl, request, static_cast<size_t>(len), buf, sizeof(buf), &header_size, &received_size);
  if (err != ROVEND_ERR_SUCCESS) return err;
  return ctrl_read_answer(ctrl, buf, header_size, received_size);
}
