#include "rovend/audio.h"

#include "rovend/byteorder.h"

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
  put_be32(buf + 2, header->rate);
  put_be32(buf + 6, header->frame_size);
  put_be32(buf + 10, header->unknown);
}

void rovend_audio_header_set(rovend_audio_header_t *header, uint8_t channels, uint8_t bits, uint32_t rate,
                             uint32_t frame_size) {
  header->channels = channels;
  header->bits = bits;
  header->rate = rate;
  header->frame_size = frame_size;
  header->unknown = 1;
}
