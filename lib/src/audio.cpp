#include "rovend/audio.h"

static uint32_t be32(const uint8_t *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

static void put32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

void rovend_audio_header_load(rovend_audio_header_t *header, const uint8_t *buf) {
  header->channels = buf[0];
  header->bits = buf[1];
  header->rate = be32(buf + 2);
  header->frame_size = be32(buf + 6);
  header->unknown = be32(buf + 10);
}

void rovend_audio_header_save(const rovend_audio_header_t *header, uint8_t *buf) {
  buf[0] = header->channels;
  buf[1] = header->bits;
  put32(buf + 2, header->rate);
  put32(buf + 6, header->frame_size);
  put32(buf + 10, header->unknown);
}

void rovend_audio_header_set(rovend_audio_header_t *header, uint8_t channels, uint8_t bits, uint32_t rate,
                             uint32_t frame_size) {
  header->channels = channels;
  header->bits = bits;
  header->rate = rate;
  header->frame_size = frame_size;
  header->unknown = 1;
}
