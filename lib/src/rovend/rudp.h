// RUDP: the small message layer that carries registration, the session request and ctrl over the punched ctrl
// socket of an internet session (client build only).
//
//   rovend_rudp_t *rudp = rovend_rudp_init(&sock, log);        // takes the socket: closed by rovend_rudp_fini
//   rovend_rudp_message_t msg;
//   rovend_rudp_send_recv(rudp, &msg, nullptr, 0, 0, ROVEND_RUDP_INIT_REQUEST, ROVEND_RUDP_INIT_RESPONSE, 8, 3);
//   ... msg.data, msg.remote_counter ...
//   rovend_rudp_message_pointers_free(&msg);
//   rovend_rudp_fini(rudp);
//
// Every message is an 8-byte header (length word with flags 0xC, 0x244F244F, 16-bit type) and its data; all fields
// big-endian. Each message this side builds carries the local counter, which advances by one per message built.
// Waits use rovend_net_config()->rudp_try_ms per try.
#pragma once

#include "rovend/log.h"
#include "rovend/rudpsendbuffer.h"
#include "rovend/sock.h"
#include "rovend/stoppipe.h"
#include "rovend/thread.h"

typedef enum RudpPacketType : uint16_t {
  ROVEND_RUDP_UNKNOWN = 0x022F,
  ROVEND_RUDP_CTRL_MESSAGE = 0x0230,
  ROVEND_RUDP_SESSION_MESSAGE = 0x2030,
  ROVEND_RUDP_TAKION_SWITCH_ACK = 0x242E,
  ROVEND_RUDP_ACK = 0x2430,
  ROVEND_RUDP_INIT_REQUEST = 0x8030,
  ROVEND_RUDP_COOKIE_REQUEST = 0x9030,
  ROVEND_RUDP_COOKIE_RESPONSE = 0xA030,
  ROVEND_RUDP_FINISH = 0xC000,
  ROVEND_RUDP_INIT_RESPONSE = 0xD000,
} RudpPacketType;

// The name the logs give a type; null for a type outside the table.
const char *rovend_rudp_packet_type_name(uint16_t type);

struct rovend_rudp_t {
  uint16_t counter;  // under counter_mutex
  uint32_t header;
  rovend_mutex_t counter_mutex;
  rovend_stop_pipe_t stop_pipe;  // bounds rovend_rudp_select_recv only
  rovend_socket_t sock;          // connected; owned
  rovend_log_t *log;
  rovend_rudp_send_buffer_t send_buffer;
};

// One parsed message; the messages of one datagram form a chain through next. The caller owns the first record,
// parsing allocates data and every following record (rovend_rudp_message_pointers_free releases them).
typedef struct rovend_rudp_message_t {
  uint8_t subtype;  // high byte of type
  uint16_t type;
  uint16_t size;  // raw length word, flags included
  uint8_t *data;
  size_t data_size;
  uint16_t remote_counter;  // first data word + 1, 0 when fewer than 2 data bytes
  struct rovend_rudp_message_t *next;
  uint16_t remaining;  // bytes that followed this message when a next one was parsed
} rovend_rudp_message_t;

// Takes *sock (the instance closes it from now on); none on failure, the socket then stays with the caller.
rovend_rudp_t *rovend_rudp_init(rovend_socket_t *sock, rovend_log_t *log);
// Accepts null. Returns the counter mutex's release result.
RovendErrorCode rovend_rudp_fini(rovend_rudp_t *rudp);
void rovend_rudp_reset_counter_header(rovend_rudp_t *rudp);
uint16_t rovend_rudp_get_local_counter(rovend_rudp_t *rudp);

// Build one datagram, send it once, free it: 0, 4, 6 (send failed) or 10 (no socket).
RovendErrorCode rovend_rudp_send_init_message(rovend_rudp_t *rudp);
RovendErrorCode rovend_rudp_send_cookie_message(rovend_rudp_t *rudp, const uint8_t *cookie, size_t cookie_size);
RovendErrorCode rovend_rudp_send_session_message(rovend_rudp_t *rudp, uint16_t remote_counter, const uint8_t *payload,
                                                 size_t payload_size);
RovendErrorCode rovend_rudp_send_ack_message(rovend_rudp_t *rudp, uint16_t remote_counter);
// Build, send once and keep for resending under key counter + 1: the send's code, else the push's (5, 11).
RovendErrorCode rovend_rudp_send_ctrl_message(rovend_rudp_t *rudp, const uint8_t *payload, size_t payload_size);
RovendErrorCode rovend_rudp_send_switch_to_stream_connection_message(rovend_rudp_t *rudp);
RovendErrorCode rovend_rudp_send_raw(rovend_rudp_t *rudp, const uint8_t *buf, size_t buf_size);

// Waits up to rudp_try_ms for one datagram (at most buf_size bytes) and parses it into message:
// 0, 6 (receive failed or 8 bytes or fewer), 14, 15, 4.
RovendErrorCode rovend_rudp_select_recv(rovend_rudp_t *rudp, size_t buf_size, rovend_rudp_message_t *message);
RovendErrorCode rovend_rudp_recv_only(rovend_rudp_t *rudp, size_t buf_size, rovend_rudp_message_t *message);
// Waits until the socket is readable or stop_pipe fires: the stop pipe's select codes.
RovendErrorCode rovend_rudp_stop_pipe_select_single(rovend_rudp_t *rudp, rovend_stop_pipe_t *stop_pipe,
                                                    uint64_t timeout_ms);
// Sends one message of send_type and waits for one of recv_type with at least min_data_size data bytes, sending a
// fresh message after each failed try. 0 with the answer in message; 16 when the tries run out (0 tries: nothing
// sent); 11 for an unsupported type; 14, 6, 4 passed on.
RovendErrorCode rovend_rudp_send_recv(rovend_rudp_t *rudp, rovend_rudp_message_t *message, const uint8_t *payload,
                                      size_t payload_size, uint16_t remote_counter, RudpPacketType send_type,
                                      RudpPacketType recv_type, size_t min_data_size, size_t tries);
RovendErrorCode rovend_rudp_ack_packet(rovend_rudp_t *rudp, uint16_t counter_to_ack);

// 0, or 4 with what was parsed so far attached.
RovendErrorCode rovend_rudp_message_parse(uint8_t *buf, size_t buf_size, rovend_rudp_message_t *message);
void rovend_rudp_print_message(rovend_rudp_t *rudp, rovend_rudp_message_t *message);
// Frees message's data and every following record; message itself stays with the caller.
void rovend_rudp_message_pointers_free(rovend_rudp_message_t *message);

// The handshake registration, the session request and ctrl each begin with: Init Request -> Init Response (8 data
// bytes at least), then Cookie Request echoing its data from byte 8 on -> Cookie Response (2 at least), 3 tries each.
// *remote_counter becomes the Cookie Response's. Failures log "<who> - Failed to init rudp" or
// "<who> - Failed to pass rudp cookie" and return the exchange's code.
RovendErrorCode rovend_rudp_handshake(rovend_rudp_t *rudp, rovend_log_t *log, uint16_t *remote_counter,
                                      const char *who);
// Ack of remote_counter -> Finish, 3 tries; a failure only logs warning (a warning-level line) and returns its code.
RovendErrorCode rovend_rudp_finish(rovend_rudp_t *rudp, rovend_log_t *log, uint16_t remote_counter,
                                   const char *warning);
