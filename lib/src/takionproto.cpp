/*
 * Encodes and decodes whole Takion protobuf messages with nanopb and provides the callbacks for
 * fields whose length is not fixed. Encode callbacks write the tag and then the payload taken from
 * *arg; decode callbacks copy the payload into storage the caller sized. Encoding goes over the
 * message twice, so callback arguments must stay unchanged until it returns.
 */
#include "rovend/takionproto.h"

#include <cstring>

bool rovend_pb_encode_string(pb_ostream_t *stream, const pb_field_t *field, void *const *arg) {
  const char *text = static_cast<const char *>(*arg);
  if (!text) text = "";
  if (!pb_encode_tag_for_field(stream, field)) return false;
  return pb_encode_string(stream, reinterpret_cast<const pb_byte_t *>(text), strlen(text));
}

bool rovend_pb_encode_buf(pb_ostream_t *stream, const pb_field_t *field, void *const *arg) {
  const rovend_pb_buf_t *buf = static_cast<const rovend_pb_buf_t *>(*arg);
  if (!pb_encode_tag_for_field(stream, field)) return false;
  // A null buffer still sends the field, with length zero, whereas a null list below sends
  // nothing.
  if (!buf) return pb_encode_string(stream, nullptr, 0);
  return pb_encode_string(stream, buf->buf, buf->size);
}

bool rovend_pb_encode_uint32_list(pb_ostream_t *stream, const pb_field_t *field, void *const *arg) {
  const rovend_pb_uint32_list_t *list = static_cast<const rovend_pb_uint32_list_t *>(*arg);
  if (!list) return true;
  for (size_t i = 0; i < list->count; i++) {
    // Each value gets its own tag (unpacked form): 1 and 300 go out as tag, 01, tag, AC 02.
    if (!pb_encode_tag_for_field(stream, field)) return false;
    if (!pb_encode_varint(stream, list->values[i])) return false;
  }
  return true;
}

bool rovend_pb_decode_buf(pb_istream_t *stream, const pb_field_t *field, void **arg) {
  (void)field;
  rovend_pb_decode_buf_t *buf = static_cast<rovend_pb_decode_buf_t *>(*arg);
  // nanopb limits the stream to this one field, so bytes_left is its length: capacity 4 takes 4
  // bytes, and 5 fail the decode.
  if (!buf || stream->bytes_left > buf->capacity) return false;
  buf->size = stream->bytes_left;
  return pb_read(stream, buf->buf, stream->bytes_left);
}

bool rovend_pb_decode_string(pb_istream_t *stream, const pb_field_t *field, void **arg) {
  (void)field;
  rovend_pb_decode_buf_t *buf = static_cast<rovend_pb_decode_buf_t *>(*arg);
  if (!buf || stream->bytes_left >= buf->capacity) return false;  // room for the NUL
  buf->size = stream->bytes_left;
  if (!pb_read(stream, buf->buf, stream->bytes_left)) return false;
  buf->buf[buf->size] = 0;
  return true;
}

RovendErrorCode rovend_takion_message_encode(const tkproto_TakionMessage *msg, uint8_t *buf, size_t buf_size,
                                             size_t *written) {
  pb_ostream_t sizing = PB_OSTREAM_SIZING;
  // A dry run counts the bytes first, so a short buffer gets its own error and nothing is written
  // to it.
  if (!pb_encode(&sizing, tkproto_TakionMessage_fields, msg)) return ROVEND_ERR_UNKNOWN;
  if (sizing.bytes_written > buf_size) return ROVEND_ERR_BUF_TOO_SMALL;
  pb_ostream_t stream = pb_ostream_from_buffer(buf, buf_size);
  if (!pb_encode(&stream, tkproto_TakionMessage_fields, msg)) return ROVEND_ERR_UNKNOWN;
  if (written) *written = stream.bytes_written;
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_takion_message_decode(tkproto_TakionMessage *msg, const uint8_t *buf, size_t size) {
  pb_istream_t stream = pb_istream_from_buffer(buf, size);
  return pb_decode(&stream, tkproto_TakionMessage_fields, msg) ? ROVEND_ERR_SUCCESS : ROVEND_ERR_INVALID_DATA;
}
