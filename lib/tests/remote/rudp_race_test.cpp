// The RUDP resend thread against senders and acknowledgements from other threads (also built under
// ThreadSanitizer): every pushed message ends acknowledged or given up, and nothing is freed twice.
#include "rudp_peer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace rudp_test;

namespace {

TEST(RudpRace, ResendThreadAgainstSendsAndAcks) {
  ShortRudpTimes times;
  rovend_net_config()->rudp_resend_ms = 1;
  rovend_net_config()->rudp_resend_wait_ms = 1;
  test_support::LogCapture logs(ROVEND_LOG_ERROR);
  Peer peer;
  rudp_test::Rudp rudp = make_rudp(peer, &logs.log);
  ASSERT_NE(rudp, nullptr);
  std::atomic<bool> stop{false};
  std::thread drain([&] {
    while (!stop) peer.recv(5);
  });
  std::thread acker([&] {
    while (!stop) rovend_rudp_ack_packet(rudp.get(), static_cast<uint16_t>(rovend_rudp_get_local_counter(rudp.get())));
  });
  const uint8_t payload[8] = {0, 0, 0, 0, 0, 0x10, 0, 0};
  for (int i = 0; i < 2000; i++) {
    RovendErrorCode err = rovend_rudp_send_ctrl_message(rudp.get(), payload, sizeof(payload));
    ASSERT_TRUE(err == ROVEND_ERR_SUCCESS || err == ROVEND_ERR_OVERFLOW) << err;
  }
  stop = true;
  acker.join();
  drain.join();
  rovend_rudp_ack_packet(rudp.get(), static_cast<uint16_t>(rovend_rudp_get_local_counter(rudp.get())));
  rovend_mutex_lock(&rudp->send_buffer.mutex);
  EXPECT_EQ(rudp->send_buffer.packets_count, 0u);
  rovend_mutex_unlock(&rudp->send_buffer.mutex);
}

}  // namespace
