/*
 * Turns Opus packets into 16-bit PCM and hands them to a frame callback. The object plugs itself
 * into an audio sink: a header call builds the decoder and sizes the PCM buffer, and the frame
 * calls after it decode into that one buffer. Init must come first, since the later calls read the
 * pointers it zeroes. Until a header has succeeded, frames are logged and dropped.
 */
#include "rovend/opusdecoder.h"

#if defined(ROVEND_WITH_CODECS)

#include <opus/opus.h>

#include <cstdlib>
#include <cstring>

void rovend_opus_decoder_init(RovendOpusDecoder *decoder, rovend_log_t *log) {
  memset(decoder, 0, sizeof(*decoder));
  decoder->log = log;
}

void rovend_opus_decoder_fini(RovendOpusDecoder *decoder) {
  free(decoder->pcm_buf);
  decoder->pcm_buf = nullptr;
  decoder->pcm_buf_size = 0;
  opus_decoder_destroy(decoder->opus_decoder);
  decoder->opus_decoder = nullptr;
}

void rovend_opus_decoder_get_sink(RovendOpusDecoder *decoder, rovend_audio_sink_t *sink) {
  sink->user = decoder;
  sink->header_cb = rovend_opus_decoder_header;
  sink->frame_cb = rovend_opus_decoder_frame;
}

void rovend_opus_decoder_header(rovend_audio_header_t *header, void *user) {
  auto *decoder = static_cast<RovendOpusDecoder *>(user);
  // Kept as a copy because each later frame call needs frame_size from it.
  decoder->audio_header = *header;

  opus_decoder_destroy(decoder->opus_decoder);
  int error = OPUS_OK;
  decoder->opus_decoder =
      opus_decoder_create(static_cast<opus_int32>(header->rate), header->channels, &error);
  if (error != OPUS_OK) {
    ROVEND_LOGE(decoder->log, "RovendOpusDecoder failed to initialize opus decoder: %s", opus_strerror(error));
    decoder->opus_decoder = nullptr;
    return;
  }
  ROVEND_LOGI(decoder->log, "RovendOpusDecoder initialized");

  // Room for one frame of interleaved samples: 2 channels with 480 samples each take 2 * 480 * 2 =
  // 1920 bytes.
  const size_t size = static_cast<size_t>(header->channels) * header->frame_size * sizeof(int16_t);
  if (!decoder->pcm_buf || size != decoder->pcm_buf_size) {
    auto *buf = static_cast<int16_t *>(realloc(decoder->pcm_buf, size));
    if (!buf) {
      // A failed realloc leaves the old block allocated, so it is freed here. The decoder goes
      // too, which makes later frames stop at the check in the frame call.
      free(decoder->pcm_buf);
      decoder->pcm_buf = nullptr;
      ROVEND_LOGE(decoder->log, "RovendOpusDecoder failed to alloc pcm buffer");
      opus_decoder_destroy(decoder->opus_decoder);
      decoder->opus_decoder = nullptr;
      decoder->pcm_buf_size = 0;
      return;
    }
    decoder->pcm_buf = buf;
  }
  decoder->pcm_buf_size = size;
  if (decoder->settings_cb) decoder->settings_cb(header->channels, header->rate, decoder->cb_user);
}

void rovend_opus_decoder_frame(uint8_t *buf, size_t buf_size, void *user) {
  auto *decoder = static_cast<RovendOpusDecoder *>(user);
  if (!decoder->opus_decoder) {
    ROVEND_LOGE(decoder->log, "Received audio frame, but opus decoder is not initialized");
    return;
  }
  // A null packet tells Opus that data was lost, so an empty frame yields concealment audio.
  const int r = opus_decode(decoder->opus_decoder, buf_size ? buf : nullptr, static_cast<opus_int32>(buf_size),
                            decoder->pcm_buf, static_cast<int>(decoder->audio_header.frame_size), 0);
  if (r < 1) {
    ROVEND_LOGE(decoder->log, "Decoding audio frame with opus failed: %s", opus_strerror(r));
    return;
  }
  // The count passed on is samples per channel, and the next frame overwrites the buffer.
  if (decoder->frame_cb) decoder->frame_cb(decoder->pcm_buf, static_cast<size_t>(r), decoder->cb_user);
}

#endif
