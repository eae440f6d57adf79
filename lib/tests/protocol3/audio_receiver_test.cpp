// The audio header and the audio and haptics receivers, with real Opus frames carrying redundant copies.
#include "rovend/audioreceiver.h"
#include "rovend/session.h"

#include "support/p3_util.h"

#include <opus/opus.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using namespace p3;

TEST(AudioHeader, SaveIsTheInverseOfLoad) {
  const Bytes wire = hex("02 10 0000bb80 000001e0 00000001");
  rovend_audio_header_t h;
  rovend_audio_header_load(&h, wire.data());
  EXPECT_EQ(h.channels, 2);
  EXPECT_EQ(h.bits, 16);
  EXPECT_EQ(h.rate, 48000u);
  EXPECT_EQ(h.frame_size, 480u);
  EXPECT_EQ(h.unknown, 1u);
  Bytes out(ROVEND_AUDIO_HEADER_SIZE);
  rovend_audio_header_save(&h, out.data());
  EXPECT_EQ(out, wire);
}

TEST(AudioHeader, MicrophoneHeaderOnTheWire) {
  rovend_audio_header_t h;
  rovend_audio_header_set(&h, 1, 16, 48000, 480);
  EXPECT_EQ(h.channels, 1);
  EXPECT_EQ(h.bits, 16);
  EXPECT_EQ(h.unknown, 1u);
  Bytes out(ROVEND_AUDIO_HEADER_SIZE);
  rovend_audio_header_save(&h, out.data());
  EXPECT_EQ(to_hex(out), "0110" "0000bb80" "000001e0" "00000001");
}

// One audio receiver on a session of its own; what the sinks receive is recorded.
struct Rig {
  std::unique_ptr<rovend_session_t> session = std::make_unique<rovend_session_t>();
  LogCapture log;
  rovend_packet_stats_t stats;
  rovend_audio_receiver_t receiver;
  std::vector<Bytes> frames;  // audio frames handed out; empty = lost
  std::vector<Bytes> haptics;
  std::vector<rovend_audio_header_t> headers;

  explicit Rig(bool with_stats = true) {
    session->log = &log.log;
    session->audio_sink.user = this;
    session->audio_sink.header_cb = [](rovend_audio_header_t *h, void *user) {
      static_cast<Rig *>(user)->headers.push_back(*h);
    };
    session->audio_sink.frame_cb = [](uint8_t *buf, size_t size, void *user) {
      static_cast<Rig *>(user)->frames.emplace_back(buf, buf + size);
    };
    session->haptics_sink.user = this;
    session->haptics_sink.frame_cb = [](uint8_t *buf, size_t size, void *user) {
      static_cast<Rig *>(user)->haptics.emplace_back(buf, buf + size);
    };
    EXPECT_EQ(rovend_packet_stats_init(&stats), ROVEND_ERR_SUCCESS);
    EXPECT_EQ(rovend_audio_receiver_init(&receiver, session.get(), with_stats ? &stats : nullptr), ROVEND_ERR_SUCCESS);
  }
  ~Rig() {
    rovend_audio_receiver_fini(&receiver);
    rovend_packet_stats_fini(&stats);
  }

  // A packet of frame index first carrying new frames first.. and r redundant copies before them; unit i holds the
  // bytes of unit_of(frame index).
  void packet(uint16_t first, unsigned n, unsigned r, const std::function<Bytes(uint16_t)> &unit_of,
              bool is_haptics = false) {
    Bytes data;
    size_t unit_size = 0;
    for (unsigned i = 0; i < n + r; i++) {
      const uint16_t idx = i < n ? static_cast<uint16_t>(first + i) : static_cast<uint16_t>(first - r + (i - n));
      Bytes u = unit_of(idx);
      unit_size = u.size();
      data.insert(data.end(), u.begin(), u.end());
    }
    rovend_takion_av_packet_t p = {};
    p.frame_index = first;
    p.is_haptics = is_haptics;
    p.codec = 5;
    p.units_in_frame_total = static_cast<uint16_t>(n + r);
    p.units_in_frame_fec = static_cast<uint16_t>(n | r << 4 | unit_size << 8);
    p.data = data.data();
    p.data_size = data.size();
    rovend_audio_receiver_av_packet(&receiver, &p);
  }
  // The frames handed out, as their first byte (0 for a lost one).
  std::vector<int> handed() const {
    std::vector<int> out;
    for (auto &f : frames) out.push_back(f.empty() ? 0 : f[0]);
    return out;
  }
};

Bytes tagged(uint16_t idx) { return Bytes(4, static_cast<uint8_t>(idx)); }

TEST(AudioReceiver, OrderStartsWithThreeFrames) {
  Rig rig;
  rig.packet(1, 1, 0, tagged);
  rig.packet(2, 1, 0, tagged);
  EXPECT_TRUE(rig.frames.empty());
  rig.packet(3, 1, 0, tagged);
  EXPECT_EQ(rig.handed(), (std::vector<int>{1, 2, 3}));
  uint64_t received = 0, lost = 0;
  rovend_packet_stats_get(&rig.stats, false, &received, &lost);
  EXPECT_EQ(received, 3u) << "one sequence number per packet";
}

TEST(AudioReceiver, GapsAreHandedOutAsLostFrames) {
  struct Case {
    const char *name;
    std::vector<uint16_t> arrivals;  // one new frame per packet, no copies
    std::vector<int> handed;
  } cases[] = {
      {"a stream beginning with a gap", {10, 12, 13}, {10, 0, 12, 13}},
      {"5 before 4: 4 is lost and dropped when late", {1, 2, 3, 5, 4, 6}, {1, 2, 3, 0, 5, 6}},
      {"a duplicate is dropped", {1, 2, 3, 3, 4}, {1, 2, 3, 4}},
      {"an old frame after the start is dropped", {20, 21, 22, 7, 23}, {20, 21, 22, 23}},
  };
  for (const Case &c : cases) {
    Rig rig;
    for (uint16_t f : c.arrivals) rig.packet(f, 1, 0, tagged);
    EXPECT_EQ(rig.handed(), c.handed) << c.name;
  }
}

TEST(AudioReceiver, RedundantCopyAfterTheFrameItCovers) {
  Rig rig;
  for (uint16_t f = 8; f <= 10; f++) rig.packet(f, 1, 0, tagged);
  rig.packet(12, 1, 1, tagged);  // frame 12 first, then the copy of 11: 11 was already given up
  EXPECT_EQ(rig.handed(), (std::vector<int>{8, 9, 10, 0, 12}));
}

TEST(AudioReceiver, StartupSkipsCopiesBelowOneAndHeaderResets) {
  Rig rig;
  rig.packet(1, 1, 2, tagged);  // copies of frames -1 and 0 are skipped
  rig.packet(2, 1, 2, tagged);  // copy of 0 skipped, copy of 1 duplicate
  rig.packet(3, 1, 2, tagged);
  EXPECT_EQ(rig.handed(), (std::vector<int>{1, 2, 3}));

  rovend_audio_header_t h;
  rovend_audio_header_set(&h, 2, 16, 48000, 480);
  rovend_audio_receiver_stream_info(&rig.receiver, &h);
  ASSERT_EQ(rig.headers.size(), 1u);
  EXPECT_EQ(rig.headers[0].channels, 2);
  EXPECT_TRUE(rig.log.has("  frame size = 480"));
  // the order starts over
  rig.frames.clear();
  rig.packet(40, 1, 0, tagged);
  rig.packet(41, 1, 0, tagged);
  EXPECT_TRUE(rig.frames.empty());
}

TEST(AudioReceiver, MalformedPacketsAreDropped) {
  Rig rig;
  Bytes data(31, 1);
  rovend_takion_av_packet_t p = {};
  p.frame_index = 1;
  p.codec = 5;
  p.units_in_frame_total = 3;
  p.units_in_frame_fec = 0x0A21;  // n = 1, r = 2, unit size 10: 30 bytes expected
  p.data = data.data();
  p.data_size = 31;
  rovend_audio_receiver_av_packet(&rig.receiver, &p);
  EXPECT_TRUE(rig.log.has("Audio AV Packet size mismatch 0x1f vs 0x1e"));
  p.data_size = 30;
  p.units_in_frame_total = 4;
  rovend_audio_receiver_av_packet(&rig.receiver, &p);
  EXPECT_TRUE(rig.log.has("Source Units + FEC Units != Total Units in Audio AV Packet"));
  p.units_in_frame_total = 3;
  p.codec = 4;
  rovend_audio_receiver_av_packet(&rig.receiver, &p);
  EXPECT_TRUE(rig.log.has("Received Audio Packet with unknown Codec"));
  p.codec = 5;
  p.data_size = 0;
  rovend_audio_receiver_av_packet(&rig.receiver, &p);
  EXPECT_TRUE(rig.log.has("Audio AV Packet is empty"));
  uint64_t received = 0;
  rovend_packet_stats_get(&rig.stats, false, &received, nullptr);
  EXPECT_EQ(received, 0u);
}

TEST(AudioReceiver, HapticsUnitsGoStraightToTheirSink) {
  Rig rig(false);
  rig.packet(0, 1, 0, tagged, true);  // equal to the start value: dropped
  rig.packet(1, 1, 0, tagged, true);
  rig.packet(3, 1, 1, tagged, true);  // 3, then the copy of 2 (older than 3): dropped
  rig.packet(2, 1, 0, tagged, true);
  EXPECT_EQ(rig.haptics.size(), 2u);
  EXPECT_EQ(rig.haptics[0][0], 1);
  EXPECT_EQ(rig.haptics[1][0], 3);
  EXPECT_TRUE(rig.frames.empty());
}

TEST(AudioReceiver, IndicesWrap) {
  Rig rig;
  rovend_audio_header_t h;
  rovend_audio_header_set(&h, 2, 16, 48000, 480);
  for (uint16_t f : {65534, 65535, 0, 1}) rig.packet(f, 1, 0, tagged);
  EXPECT_EQ(rig.handed(), (std::vector<int>{254, 255, 0, 1}));
  ASSERT_EQ(rig.frames.size(), 4u);
  EXPECT_FALSE(rig.frames[2].empty()) << "frame 0 after 65535 arrived";
}

// Real Opus at a constant bitrate: every packet carries one new frame and copies of the two before it. The copies
// never hand a frame out twice, a lost first packet is made good from the copies of the next ones during the start,
// and the decoded sound equals a direct decode of the encoder's output; a packet lost after the start leaves one
// frame to the decoder's concealment.
TEST(AudioReceiver, OpusWithRedundancyDecodesLikeADirectDecode) {
  int err = 0;
  OpusEncoder *enc = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &err);
  ASSERT_EQ(err, OPUS_OK);
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(64000));
  opus_encoder_ctl(enc, OPUS_SET_VBR(0));
  const int samples = 480;  // 10 ms
  std::vector<Bytes> encoded;
  std::vector<int16_t> pcm(samples * 2);
  for (int f = 0; f < 60; f++) {
    for (int i = 0; i < samples; i++) {
      const double t = (f * samples + i) / 48000.0;
      pcm[2 * i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * t));
      pcm[2 * i + 1] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 660 * t));
    }
    uint8_t out[400];
    const int n = opus_encode(enc, pcm.data(), samples, out, sizeof(out));
    ASSERT_GT(n, 0);
    encoded.emplace_back(out, out + n);
  }
  opus_encoder_destroy(enc);
  const size_t unit_size = encoded[0].size();
  for (auto &e : encoded) ASSERT_EQ(e.size(), unit_size) << "constant bitrate: one unit size";
  ASSERT_LT(unit_size, 256u);

  auto decode_all = [&](const std::vector<Bytes> &frames) {
    OpusDecoder *dec = opus_decoder_create(48000, 2, &err);
    std::vector<int16_t> all;
    std::vector<int16_t> buf(samples * 2);
    for (auto &f : frames) {
      const int n = opus_decode(dec, f.empty() ? nullptr : f.data(), static_cast<opus_int32>(f.size()), buf.data(),
                                samples, 0);
      EXPECT_EQ(n, samples);
      all.insert(all.end(), buf.begin(), buf.begin() + n * 2);
    }
    opus_decoder_destroy(dec);
    return all;
  };
  const std::vector<int16_t> direct = decode_all(encoded);

  const uint16_t base = 1;  // frame index of encoded[0]
  auto unit_of = [&](uint16_t idx) {
    const uint16_t i = static_cast<uint16_t>(idx - base);
    return i < encoded.size() ? encoded[i] : Bytes(unit_size, 0);  // copies of frames before the first
  };
  auto stream = [&](Rig &rig, const std::vector<int> &lost) {
    for (int f = 0; f < 60; f++)
      if (std::find(lost.begin(), lost.end(), f) == lost.end())
        rig.packet(static_cast<uint16_t>(base + f), 1, 2, unit_of);
  };

  for (const std::vector<int> &lost : {std::vector<int>{}, std::vector<int>{0}}) {
    Rig rig;
    stream(rig, lost);
    ASSERT_EQ(rig.frames.size(), 60u);
    for (size_t i = 0; i < rig.frames.size(); i++) ASSERT_EQ(rig.frames[i], encoded[i]) << "frame " << i;
    EXPECT_EQ(decode_all(rig.frames), direct);
  }

  Rig lossy;
  stream(lossy, {30});
  ASSERT_EQ(lossy.frames.size(), 60u);
  EXPECT_TRUE(lossy.frames[30].empty());
  for (size_t i = 0; i < 60; i++) {
    if (i != 30) {
      EXPECT_EQ(lossy.frames[i], encoded[i]) << "frame " << i;
    }
  }
  const std::vector<int16_t> concealed = decode_all(lossy.frames);
  ASSERT_EQ(concealed.size(), direct.size());
  EXPECT_TRUE(std::equal(direct.begin(), direct.begin() + 30 * samples * 2, concealed.begin()));
}

}  // namespace
