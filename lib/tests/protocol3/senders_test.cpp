// Congestion reports and the microphone sender against a fake console.
#include "rovend/audiosender.h"
#include "rovend/congestioncontrol.h"
#include "rovend/session.h"

#include "support/takion_client.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace p3;

struct Rig {
  TakionPeer peer;
  ClientTakion client;
  explicit Rig(int host, uint8_t version = 9) : peer(lo_addr(host), 0) {
    EXPECT_TRUE(peer.ok());
    EXPECT_EQ(client.connect(peer, version), ROVEND_ERR_SUCCESS);
    EXPECT_TRUE(client.wait_connected());
    client.set_local_key();
    peer.set_keys(test_handshake_key(), test_ecdh_secret());
  }
};

TEST(CongestionControl, ReportsEvery200msWithTheLossCapped) {
  Rig rig(21);
  rovend_packet_stats_t stats;
  ASSERT_EQ(rovend_packet_stats_init(&stats), ROVEND_ERR_SUCCESS);
  rovend_packet_stats_push_generation(&stats, 90, 10);
  rovend_congestion_control_t cc;
  const uint64_t start = rovend_time_now_monotonic_ms();
  ASSERT_EQ(rovend_congestion_control_start(&cc, &rig.client.takion, &stats, 0.05), ROVEND_ERR_SUCCESS);
  ASSERT_TRUE(wait_until([&] { return rig.peer.packets(5).size() >= 2; }, 2000));
  ASSERT_EQ(rovend_congestion_control_stop(&cc), ROVEND_ERR_SUCCESS);
  EXPECT_FALSE(cc.thread_started);
  EXPECT_DOUBLE_EQ(rovend_congestion_control_packet_loss(&cc), 0.0) << "the second report measured nothing";

  auto reports = rig.peer.packets(5);
  ASSERT_GE(reports.size(), 2u);
  // measured 10 % loss, reported at the 5 % maximum; then an empty report is still sent
  EXPECT_EQ(to_hex(reports[0].raw).substr(0, 14), "05000000" "5f" "0005");
  EXPECT_EQ(reports[0].raw.size(), 15u);
  EXPECT_EQ(to_hex(reports[1].raw).substr(0, 14), "05000000000000");
  EXPECT_TRUE(rig.peer.client_mac_ok(reports[0].raw));
  EXPECT_GE(reports[0].t_us / 1000, start + 190);
  // Arrival times are the peer's: a late first arrival can come close to the second, but the second
  // report cannot arrive before two periods have passed unless the sender skipped its wait.
  EXPECT_GE(reports[1].t_us / 1000, start + 390) << "one report per period, not a burst";
  EXPECT_TRUE(rig.client.log.has("Clamping reported packet loss: measured=10.0% reported_max=5.0%"));
  EXPECT_TRUE(rig.client.log.has("Sending Congestion Control Packet, received: 95, lost: 5"));
  rovend_packet_stats_fini(&stats);
}

TEST(CongestionControl, MeasuredLossBelowTheCapIsReportedAsIs) {
  Rig rig(22);
  rovend_packet_stats_t stats;
  ASSERT_EQ(rovend_packet_stats_init(&stats), ROVEND_ERR_SUCCESS);
  rovend_packet_stats_push_generation(&stats, 97, 3);
  rovend_congestion_control_t cc;
  ASSERT_EQ(rovend_congestion_control_start(&cc, &rig.client.takion, &stats, 0.05), ROVEND_ERR_SUCCESS);
  ASSERT_TRUE(wait_until([&] { return rig.peer.packets(5).size() >= 1; }, 2000));
  rovend_congestion_control_stop(&cc);
  EXPECT_EQ(to_hex(rig.peer.packets(5)[0].raw).substr(0, 14), "05000000610003");
  rovend_packet_stats_fini(&stats);
}

#if defined(ROVEND_WITH_MICROPHONE)

Bytes frame(uint8_t fill) { return Bytes(40, fill); }

struct MicRig : Rig {
  std::unique_ptr<rovend_session_t> session = std::make_unique<rovend_session_t>();
  rovend_audio_sender_t sender = {};
  MicRig(int host, bool ps5) : Rig(host, ps5 ? 12 : 9) {
    session->ps5 = ps5;
    EXPECT_EQ(rovend_audio_sender_init(&sender, &client.log.log, session.get()), ROVEND_ERR_SUCCESS);
    EXPECT_EQ(sender.takion, &session->stream_connection.takion);
    sender.takion = &client.takion;  // the session's own stream Takion is not connected in this test
  }
  ~MicRig() { rovend_audio_sender_fini(&sender); }
};

TEST(AudioSender, PacketLayoutAndRedundancy) {
  for (bool ps5 : {false, true}) {
    SCOPED_TRACE(ps5 ? "PS5" : "PS4");
    MicRig rig(ps5 ? 24 : 23, ps5);
    const size_t header = ps5 ? 20 : 19;
    rovend_audio_sender_opus_data(&rig.sender, frame(1).data(), 40);
    rovend_audio_sender_opus_data(&rig.sender, frame(2).data(), 39);  // ignored, counter unchanged
    rovend_audio_sender_opus_data(&rig.sender, frame(2).data(), 40);
    rovend_audio_sender_opus_data(&rig.sender, frame(3).data(), 40);
    rovend_audio_sender_opus_data(&rig.sender, frame(4).data(), 40);
    ASSERT_TRUE(wait_until([&] { return rig.peer.packets(3).size() >= 4; }));
    auto packets = rig.peer.packets(3);
    ASSERT_EQ(packets.size(), 4u);
    const uint8_t order[4][3] = {{1, 1, 1}, {2, 1, 1}, {3, 1, 2}, {4, 2, 3}};
    for (size_t i = 0; i < packets.size(); i++) {
      const Bytes &raw = packets[i].raw;
      ASSERT_EQ(raw.size(), ps5 ? 140u : 139u);
      Bytes expected_head = {3};
      put16(expected_head, static_cast<uint16_t>(i));
      put16(expected_head, static_cast<uint16_t>(i + 1));
      EXPECT_EQ(to_hex(Bytes(raw.begin(), raw.begin() + 5)), to_hex(expected_head));
      EXPECT_EQ(to_hex(Bytes(raw.begin() + 5, raw.begin() + 10)), "0002282105");
      EXPECT_EQ(raw[18], 0);
      if (ps5) {
        EXPECT_EQ(raw[19], 0);
      }
      EXPECT_TRUE(rig.peer.client_mac_ok(raw));
      Bytes payload = rig.peer.decrypt_client(raw, header, 14);
      Bytes expected;
      for (uint8_t f : order[i]) expected.insert(expected.end(), 40, f);
      EXPECT_EQ(payload, expected) << "packet " << i;
    }
  }
}

TEST(AudioSender, FrameCounterWraps) {
  MicRig rig(25, false);
  rig.sender.frame_counter = 65535;
  rovend_audio_sender_opus_data(&rig.sender, frame(7).data(), 40);
  rovend_audio_sender_opus_data(&rig.sender, frame(8).data(), 40);
  ASSERT_TRUE(wait_until([&] { return rig.peer.packets(3).size() >= 2; }));
  auto packets = rig.peer.packets(3);
  EXPECT_EQ(to_hex(Bytes(packets[0].raw.begin() + 1, packets[0].raw.begin() + 5)), "ffff0000");
  EXPECT_EQ(to_hex(Bytes(packets[1].raw.begin() + 1, packets[1].raw.begin() + 5)), "00000001");
}

TEST(AudioSender, WithoutTheClientKeyStreamNothingIsSent) {
  TakionPeer peer(lo_addr(26), 0);
  ClientTakion client;
  ASSERT_EQ(client.connect(peer, 9), ROVEND_ERR_SUCCESS);
  ASSERT_TRUE(client.wait_connected());
  auto session = std::make_unique<rovend_session_t>();
  rovend_audio_sender_t sender = {};
  ASSERT_EQ(rovend_audio_sender_init(&sender, &client.log.log, session.get()), ROVEND_ERR_SUCCESS);
  sender.takion = &client.takion;
  rovend_audio_sender_opus_data(&sender, frame(1).data(), 40);
  EXPECT_TRUE(client.log.has("Failed to send mic audio packet: "));
  EXPECT_EQ(sender.frame_counter, 1);
  rovend_audio_sender_fini(&sender);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(peer.packets(3).empty());
}

#endif

}  // namespace
