#pragma once

// Encoding and decoding of the stream's protocol buffers message (tkproto.TakionMessage, lib/src/proto/takion.proto)
// with nanopb. Strings, bytes and repeated fields go through field callbacks: strings are written from
// NUL-terminated text and bytes from (size, pointer) pairs; decoding writes them into caller buffers of fixed
// capacity, and a field longer than its buffer fails the whole decode.

#include "rovend/common.h"
#include "rovend/takion.pb.h"

#include <pb_decode.h>
#include <pb_encode.h>

// Buffers the messages are encoded into.
#define ROVEND_TAKION_PB_BUF_LARGE 2048  // big, stream info, controller connection
#define ROVEND_TAKION_PB_BUF_HEARTBEAT 8
#define ROVEND_TAKION_PB_BUF_REQUEST 16  // corrupt frame, key frame request
#define ROVEND_TAKION_PB_BUF_DISCONNECT 26
#define ROVEND_TAKION_PB_BUF_SENKUSHA_SMALL 12  // network test: protocol request, big
#define ROVEND_TAKION_PB_BUF_SENKUSHA_ECHO 16
#define ROVEND_TAKION_PB_BUF_SENKUSHA_MTU 32

// Longest accepted values of received fields.
#define ROVEND_TAKION_PB_DISCONNECT_REASON_MAX 255
#define ROVEND_TAKION_PB_ECDH_PUB_KEY_MAX 128
#define ROVEND_TAKION_PB_ECDH_SIG_MAX 32

// Payload types of TakionMessage.type used by the client.
enum : uint32_t {
  ROVEND_TAKION_MSG_BIG = 0,
  ROVEND_TAKION_MSG_BANG = 1,
  ROVEND_TAKION_MSG_HEARTBEAT = 3,
  ROVEND_TAKION_MSG_CORRUPT_FRAME = 5,
  ROVEND_TAKION_MSG_DISCONNECT = 8,
  ROVEND_TAKION_MSG_SENKUSHA = 12,
  ROVEND_TAKION_MSG_STREAM_INFO = 13,
  ROVEND_TAKION_MSG_STREAM_INFO_ACK = 14,
  ROVEND_TAKION_MSG_CONNECTION_QUALITY = 16,
  ROVEND_TAKION_MSG_CONTROLLER_CONNECTION = 21,
  ROVEND_TAKION_MSG_IDR_REQUEST = 25,
  ROVEND_TAKION_MSG_TAKION_PROTOCOL_REQUEST = 31,
  ROVEND_TAKION_MSG_TAKION_PROTOCOL_REQUEST_ACK = 32,
};

// Bytes to encode.
typedef struct rovend_pb_buf_t {
  size_t size;
  const uint8_t *buf;
} rovend_pb_buf_t;

// A caller buffer that a decoded bytes or string field is written into. For strings, size excludes the NUL that
// is always written, so a string must be shorter than the capacity.
typedef struct rovend_pb_decode_buf_t {
  size_t capacity;
  size_t size;
  uint8_t *buf;
} rovend_pb_decode_buf_t;

// Repeated uint32 values to encode, each as its own tagged value (not packed).
typedef struct rovend_pb_uint32_list_t {
  size_t count;
  const uint32_t *values;
} rovend_pb_uint32_list_t;

bool rovend_pb_encode_string(pb_ostream_t *stream, const pb_field_t *field, void *const *arg);
bool rovend_pb_encode_buf(pb_ostream_t *stream, const pb_field_t *field, void *const *arg);
bool rovend_pb_encode_uint32_list(pb_ostream_t *stream, const pb_field_t *field, void *const *arg);
bool rovend_pb_decode_buf(pb_istream_t *stream, const pb_field_t *field, void **arg);
bool rovend_pb_decode_string(pb_istream_t *stream, const pb_field_t *field, void **arg);

static inline void rovend_pb_set_encode_string(pb_callback_t *cb, const char *text) {
  cb->funcs.encode = rovend_pb_encode_string;
  cb->arg = const_cast<char *>(text);
}
static inline void rovend_pb_set_encode_buf(pb_callback_t *cb, rovend_pb_buf_t *buf) {
  cb->funcs.encode = rovend_pb_encode_buf;
  cb->arg = buf;
}
static inline void rovend_pb_set_encode_uint32_list(pb_callback_t *cb, rovend_pb_uint32_list_t *list) {
  cb->funcs.encode = rovend_pb_encode_uint32_list;
  cb->arg = list;
}
static inline void rovend_pb_set_decode_buf(pb_callback_t *cb, rovend_pb_decode_buf_t *buf) {
  cb->funcs.decode = rovend_pb_decode_buf;
  cb->arg = buf;
}
static inline void rovend_pb_set_decode_string(pb_callback_t *cb, rovend_pb_decode_buf_t *buf) {
  cb->funcs.decode = rovend_pb_decode_string;
  cb->arg = buf;
}

// Encodes msg into buf; ROVEND_ERR_BUF_TOO_SMALL when it does not fit, ROVEND_ERR_UNKNOWN for other failures.
RovendErrorCode rovend_takion_message_encode(const tkproto_TakionMessage *msg, uint8_t *buf, size_t buf_size,
                                             size_t *written);
// Decodes into msg, whose callbacks the caller has set; ROVEND_ERR_INVALID_DATA when the bytes cannot be decoded.
RovendErrorCode rovend_takion_message_decode(tkproto_TakionMessage *msg, const uint8_t *buf, size_t size);
