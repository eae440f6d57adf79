/*
 * Encodes 16-bit PCM frames with Opus at a fixed packet size and passes the packets to an audio
 * sender that it owns. A header call tears down the previous encoder and sender and builds new
 * ones for the session; frame calls then encode into one reused buffer. An existing encoder
 * implies an existing sender and buffer, so the frame call tests the encoder alone. Init must come
 * before the other calls.
 */
#include "rovend/opusencoder.h"

#if defined(ROVEND_WITH_CODECS)

#include <opus/opus.h>

#include <cstdlib>
#include <cstring>

namespace {

// The sender is finished before its memory is freed; clearing the pointer makes a second call do
// nothing.
void drop_sender(RovendOpusEncoder *encoder) {
  if (!encoder->audio_sender) return;
  rovend_audio_sender_fini(encoder->audio_sender);
  free(encoder->audio_sender);
  encoder->audio_sender = nullptr;
}

void drop_encoder(RovendOpusEncoder *encoder) {
  opus_encoder_destroy(encoder->opus_encoder);
  encoder->opus_encoder = nullptr;
}

}  // namespace

void rovend_opus_encoder_init(RovendOpusEncoder *encoder, rovend_log_t *log) {
  memset(encoder, 0, sizeof(*encoder));
  encoder->log = log;
}

void rovend_opus_encoder_fini(RovendOpusEncoder *encoder) {
  free(encoder->opus_buf);
  encoder->opus_buf = nullptr;
  encoder->opus_buf_size = 0;
  drop_sender(encoder);
  drop_encoder(encoder);
}

void rovend_opus_encoder_header(rovend_audio_header_t *header, RovendOpusEncoder *encoder,
                                struct rovend_session_t *session) {
  encoder->audio_header = *header;
  drop_encoder(encoder);
  drop_sender(encoder);

  auto *sender = static_cast<rovend_audio_sender_t *>(calloc(1, sizeof(rovend_audio_sender_t)));
  if (!sender || rovend_audio_sender_init(sender, encoder->log, session) != ROVEND_ERR_SUCCESS) {
    // A sender whose init failed is only freed, without the fini call. If calloc failed, this
    // frees null, which does nothing. Both members are still null from the drops above.
    free(sender);
    ROVEND_LOGE(encoder->log, "Opus encoder failed to initialize Audio Sender");
    return;
  }
  // From here the encoder object owns the sender, and drop_sender releases it.
  encoder->audio_sender = sender;

  int error = OPUS_OK;
  encoder->opus_encoder = opus_encoder_create(static_cast<opus_int32>(header->rate), header->channels,
                                              OPUS_APPLICATION_RESTRICTED_LOWDELAY, &error);
  if (error != OPUS_OK) {
    ROVEND_LOGE(encoder->log, "RovendOpusEncoder failed to initialize opus encoder: %s", opus_strerror(error));
    encoder->opus_encoder = nullptr;
    // The sender goes as well, so that no sender stays behind without an encoder.
    drop_sender(encoder);
    return;
  }

  // every frame exactly 40 bytes (320 bits): 48000 Hz in 480-sample frames gives 32000 bit/s
  const uint32_t bitrate = header->frame_size ? header->rate * 320u / header->frame_size : 32000u;
  OpusEncoder *enc = encoder->opus_encoder;
  // Constant bitrate is what holds packets to one size. The calls are chained, so the first one
  // that fails skips the rest; that only warns, and packets of another size are then dropped in
  // the frame call.
  if (opus_encoder_ctl(enc, OPUS_SET_BITRATE(static_cast<opus_int32>(bitrate))) != OPUS_OK ||
      opus_encoder_ctl(enc, OPUS_SET_VBR(0)) != OPUS_OK ||
      opus_encoder_ctl(enc, OPUS_SET_SIGNAL(OPUS_SIGNAL_MUSIC)) != OPUS_OK ||
      opus_encoder_ctl(enc, OPUS_SET_PHASE_INVERSION_DISABLED(1)) != OPUS_OK) {
    ROVEND_LOGW(encoder->log, "RovendOpusEncoder failed to configure opus encoder");
  }
  ROVEND_LOGI(encoder->log, "RovendOpusEncoder initialized");

  if (!encoder->opus_buf || encoder->opus_buf_size != ROVEND_OPUS_ENCODER_FRAME_BYTES) {
    auto *buf = static_cast<uint8_t *>(realloc(encoder->opus_buf, ROVEND_OPUS_ENCODER_FRAME_BYTES));
    if (!buf) {
      free(encoder->opus_buf);
      encoder->opus_buf = nullptr;
      ROVEND_LOGE(encoder->log, "RovendOpusEncoder failed to alloc opus buffer");
      // Dropping the encoder makes the frame call refuse input, so it can't encode into the
      // missing buffer.
      drop_encoder(encoder);
      drop_sender(encoder);
      encoder->opus_buf_size = 0;
      return;
    }
    encoder->opus_buf = buf;
  }
  encoder->opus_buf_size = ROVEND_OPUS_ENCODER_FRAME_BYTES;
}

void rovend_opus_encoder_frame(const int16_t *pcm_buf, RovendOpusEncoder *encoder) {
  if (!encoder->opus_encoder) {
    ROVEND_LOGE(encoder->log, "Received audio frame, but opus encoder is not initialized");
    return;
  }
  // The buffer size is also the upper limit that Opus keeps to for the packet.
  const opus_int32 r = opus_encode(encoder->opus_encoder, pcm_buf, static_cast<int>(encoder->audio_header.frame_size),
                                   encoder->opus_buf, static_cast<opus_int32>(encoder->opus_buf_size));
  if (r <= 0) {
    ROVEND_LOGE(encoder->log, "Encoding audio frame with opus failed: %s", opus_strerror(r));
    return;
  }
  if (static_cast<size_t>(r) != ROVEND_OPUS_ENCODER_FRAME_BYTES) {
    ROVEND_LOGV(encoder->log,
                "Encoded audio frame with unexpected size %d, expected %zu; dropping packet as protocol violation",
                static_cast<int>(r), static_cast<size_t>(ROVEND_OPUS_ENCODER_FRAME_BYTES));
    return;
  }
  // No null check is needed for the sender: the header call keeps an encoder only together with a
  // sender.
  rovend_audio_sender_opus_data(encoder->audio_sender, encoder->opus_buf, static_cast<size_t>(r));
}

#endif
