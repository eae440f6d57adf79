// The client's Opus wrappers: console audio decoded through the session's audio sink, and microphone audio encoded
// into 40-byte frames that reach a fake console through the microphone sender.
#include "rovend/opusdecoder.h"
#include "rovend/opusencoder.h"
#include "rovend/session.h"

#include "support/takion_client.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace p3;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrame = 480;

rovend_audio_header_t stereo_header() {
  rovend_audio_header_t h;
  rovend_audio_header_set(&h, 2, 16, kRate, kFrame);
  return h;
}

// Interleaved stereo sine, continuing across frames from sample index `first`.
std::vector<int16_t> sine_frame(size_t first, double hz = 1000.0) {
  std::vector<int16_t> pcm(kFrame * 2);
  for (size_t i = 0; i < kFrame; i++) {
    const double v = 12000.0 * std::sin(2.0 * M_PI * hz * static_cast<double>(first + i) / kRate);
    pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(std::lround(v));
  }
  return pcm;
}

struct DecoderRig {
  LogCapture log;
  RovendOpusDecoder decoder;
  rovend_audio_sink_t sink = {};
  std::vector<std::pair<uint32_t, uint32_t>> settings;
  std::vector<std::vector<int16_t>> frames;
  DecoderRig() {
    rovend_opus_decoder_init(&decoder, &log.log);
    rovend_opus_decoder_get_sink(&decoder, &sink);
    rovend_opus_decoder_set_cb(
        &decoder,
        [](uint32_t channels, uint32_t rate, void *user) {
          static_cast<DecoderRig *>(user)->settings.emplace_back(channels, rate);
        },
        [](int16_t *buf, size_t samples, void *user) {
          auto *self = static_cast<DecoderRig *>(user);
          self->frames.emplace_back(buf, buf + samples * self->decoder.audio_header.channels);
        },
        this);
  }
  ~DecoderRig() { rovend_opus_decoder_fini(&decoder); }
};

// One 40-byte CBR frame from a plain libopus encoder, as the console would send it.
std::vector<uint8_t> encoded_sine() {
  int err = 0;
  OpusEncoder *enc = opus_encoder_create(kRate, 2, OPUS_APPLICATION_RESTRICTED_LOWDELAY, &err);
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(32000));
  opus_encoder_ctl(enc, OPUS_SET_VBR(0));
  std::vector<uint8_t> out(40);
  auto pcm = sine_frame(0);
  out.resize(static_cast<size_t>(opus_encode(enc, pcm.data(), kFrame, out.data(), 40)));
  opus_encoder_destroy(enc);
  return out;
}

TEST(OpusDecoder, HeaderSizesTheBufferAndARepeatedHeaderKeepsIt) {
  DecoderRig rig;
  rovend_audio_header_t h = stereo_header();
  rig.sink.header_cb(&h, rig.sink.user);
  ASSERT_NE(rig.decoder.opus_decoder, nullptr);
  EXPECT_EQ(rig.decoder.pcm_buf_size, 1920u);
  int16_t *buf = rig.decoder.pcm_buf;
  rig.sink.header_cb(&h, rig.sink.user);
  EXPECT_EQ(rig.decoder.pcm_buf, buf) << "same size: no reallocation";
  EXPECT_EQ(rig.decoder.pcm_buf_size, 1920u);
  ASSERT_NE(rig.decoder.opus_decoder, nullptr);
  EXPECT_EQ(rig.settings, (std::vector<std::pair<uint32_t, uint32_t>>{{2, kRate}, {2, kRate}}));
  EXPECT_EQ(rig.log.count("RovendOpusDecoder initialized"), 2u);

  // a mono header of 960 samples resizes the buffer
  rovend_audio_header_set(&h, 1, 16, kRate, 960);
  rig.sink.header_cb(&h, rig.sink.user);
  EXPECT_EQ(rig.decoder.pcm_buf_size, 1920u);
  rovend_audio_header_set(&h, 2, 16, kRate, 960);
  rig.sink.header_cb(&h, rig.sink.user);
  EXPECT_EQ(rig.decoder.pcm_buf_size, 3840u);
}

TEST(OpusDecoder, FramesDecodeAndAnEmptyFrameIsConcealed) {
  DecoderRig rig;
  rovend_audio_header_t h = stereo_header();
  rig.sink.header_cb(&h, rig.sink.user);
  auto packet = encoded_sine();
  ASSERT_EQ(packet.size(), 40u);
  rig.sink.frame_cb(packet.data(), packet.size(), rig.sink.user);
  rig.sink.frame_cb(nullptr, 0, rig.sink.user);
  ASSERT_EQ(rig.frames.size(), 2u);
  EXPECT_EQ(rig.frames[0].size(), 960u);
  EXPECT_EQ(rig.frames[1].size(), 960u) << "a concealment frame of the full frame size";
  EXPECT_FALSE(rig.log.has("failed"));
}

TEST(OpusDecoder, FailuresOnlyLog) {
  DecoderRig rig;
  uint8_t junk[40] = {};
  rig.sink.frame_cb(junk, sizeof(junk), rig.sink.user);
  EXPECT_TRUE(rig.log.has("E Received audio frame, but opus decoder is not initialized"));
  EXPECT_TRUE(rig.frames.empty());

  rovend_audio_header_t h;
  rovend_audio_header_set(&h, 2, 16, 44100, kFrame);  // not an Opus rate
  rig.sink.header_cb(&h, rig.sink.user);
  EXPECT_TRUE(rig.log.has("E RovendOpusDecoder failed to initialize opus decoder: invalid argument"));
  EXPECT_EQ(rig.decoder.opus_decoder, nullptr);
  EXPECT_TRUE(rig.settings.empty());
}

TEST(OpusEncoder, RunsAtConstant32kbitAndFailsWithoutACodec) {
  LogCapture log;
  auto session = std::make_unique<rovend_session_t>();
  RovendOpusEncoder encoder;
  rovend_opus_encoder_init(&encoder, &log.log);
  auto pcm = sine_frame(0);
  rovend_opus_encoder_frame(pcm.data(), &encoder);
  EXPECT_TRUE(log.has("E Received audio frame, but opus encoder is not initialized"));

  rovend_audio_header_t h = stereo_header();
  rovend_opus_encoder_header(&h, &encoder, session.get());
  ASSERT_NE(encoder.opus_encoder, nullptr);
  ASSERT_NE(encoder.audio_sender, nullptr);
  EXPECT_EQ(encoder.opus_buf_size, 40u);
  opus_int32 bitrate = 0, vbr = -1, signal = 0, inversion = 0;
  opus_encoder_ctl(encoder.opus_encoder, OPUS_GET_BITRATE(&bitrate));
  opus_encoder_ctl(encoder.opus_encoder, OPUS_GET_VBR(&vbr));
  opus_encoder_ctl(encoder.opus_encoder, OPUS_GET_SIGNAL(&signal));
  opus_encoder_ctl(encoder.opus_encoder, OPUS_GET_PHASE_INVERSION_DISABLED(&inversion));
  EXPECT_EQ(bitrate, 32000);
  EXPECT_EQ(vbr, 0);
  EXPECT_EQ(signal, OPUS_SIGNAL_MUSIC);
  EXPECT_EQ(inversion, 1);
  EXPECT_TRUE(log.has("I RovendOpusEncoder initialized"));

  // a rate Opus cannot take leaves neither codec nor sender
  rovend_audio_header_set(&h, 2, 16, 44100, 441);
  rovend_opus_encoder_header(&h, &encoder, session.get());
  EXPECT_TRUE(log.has("E RovendOpusEncoder failed to initialize opus encoder: invalid argument"));
  EXPECT_EQ(encoder.opus_encoder, nullptr);
  EXPECT_EQ(encoder.audio_sender, nullptr);
  rovend_opus_encoder_fini(&encoder);
}

// Best normalised correlation of `got` against `want` over delays of up to one frame (Opus's look-ahead).
double best_correlation(const std::vector<int16_t> &want, const std::vector<int16_t> &got) {
  double best = 0;
  for (size_t lag = 0; lag <= kFrame; lag++) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i + lag < got.size() && i < want.size(); i++) {
      xy += double(want[i]) * got[i + lag];
      xx += double(want[i]) * want[i];
      yy += double(got[i + lag]) * got[i + lag];
    }
    if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
  }
  return best;
}

TEST(OpusEncoder, FramesReachTheConsoleAs40BytesAndDecodeBackToTheSine) {
  TakionPeer peer(lo_addr(27), 0);
  ASSERT_TRUE(peer.ok());
  ClientTakion client;
  ASSERT_EQ(client.connect(peer, 12), ROVEND_ERR_SUCCESS);
  ASSERT_TRUE(client.wait_connected());
  client.set_local_key();
  peer.set_keys(test_handshake_key(), test_ecdh_secret());

  auto session = std::make_unique<rovend_session_t>();
  session->ps5 = true;
  RovendOpusEncoder encoder;
  rovend_opus_encoder_init(&encoder, &client.log.log);
  rovend_audio_header_t h = stereo_header();
  rovend_opus_encoder_header(&h, &encoder, session.get());
  ASSERT_NE(encoder.audio_sender, nullptr);
  encoder.audio_sender->takion = &client.takion;  // the session's own stream is not connected here

  constexpr size_t kFrames = 20;
  std::vector<int16_t> sent;
  for (size_t f = 0; f < kFrames; f++) {
    auto pcm = sine_frame(f * kFrame);
    sent.insert(sent.end(), pcm.begin(), pcm.end());
    rovend_opus_encoder_frame(pcm.data(), &encoder);
  }
  ASSERT_TRUE(wait_until([&] { return peer.packets(3).size() >= kFrames; }));
  EXPECT_FALSE(client.log.has("unexpected size"));

  DecoderRig rig;
  rig.sink.header_cb(&h, rig.sink.user);
  auto packets = peer.packets(3);
  ASSERT_EQ(packets.size(), kFrames);
  for (auto &p : packets) {
    Bytes payload = peer.decrypt_client(p.raw, 20, 14);
    ASSERT_EQ(payload.size(), 120u) << "three 40-byte frames per packet";
    rig.sink.frame_cb(payload.data(), 40, rig.sink.user);  // the newest frame comes first
  }
  ASSERT_EQ(rig.frames.size(), kFrames);
  std::vector<int16_t> got;
  for (auto &fr : rig.frames) got.insert(got.end(), fr.begin(), fr.end());
  // left channel only, skipping the codec's start-up frames
  std::vector<int16_t> want_l, got_l;
  for (size_t i = 4 * kFrame; i < sent.size() / 2; i++) want_l.push_back(sent[2 * i]);
  for (size_t i = 4 * kFrame; i < got.size() / 2; i++) got_l.push_back(got[2 * i]);
  want_l.resize(want_l.size() - kFrame);
  EXPECT_GT(best_correlation(want_l, got_l), 0.95);

  rovend_opus_encoder_fini(&encoder);
  EXPECT_EQ(encoder.audio_sender, nullptr);
  EXPECT_EQ(encoder.opus_buf, nullptr);
}

}  // namespace
