// Concurrency of the key stream ring, the send buffer and the Takion senders, under ThreadSanitizer.
#include "takion_harness.h"
#include "rovend/takionsendbuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace p2;

// Readers on several threads pull key stream while the generator refills the ring: every byte matches direct
// generation, and the ring jumps ahead when a reader runs far past it.
TEST(Tsan, KeyStreamRingRefill) {
  KeyStream ring(2, 8);
  KeyStream direct(2, 0);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; r++) {
    readers.emplace_back([&, r] {
      std::vector<uint8_t> a(1472), b(1472);
      uint64_t pos = static_cast<uint64_t>(r) * 0x800;
      for (int i = 0; i < 400; i++) {
        if (rovend_gkcrypt_get_key_stream(&ring.gk, pos, a.data(), a.size()) != ROVEND_ERR_SUCCESS) mismatches++;
        // direct generation does not touch the ring
        if (rovend_gkcrypt_gen_key_stream(&direct.gk, pos, b.data(), b.size()) != ROVEND_ERR_SUCCESS) mismatches++;
        if (a != b) mismatches++;
        pos += i % 50 == 49 ? 0x40000 : a.size();  // now and then far ahead
      }
    });
  }
  for (auto &t : readers) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(Tsan, SendBufferPushAckAndResend) {
  FakeConsole sink;  // receives the resends
  rovend_takion_t takion = {};
  takion.timing = rovend_takion_timing_defaults();
  takion.timing.send_buffer_wait_ms = 1;
  takion.timing.send_buffer_resend_ms = 2;
  LogCapture log(ROVEND_LOG_ERROR);
  takion.log = &log.log;
  takion.sock = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_EQ(connect(takion.sock, reinterpret_cast<sockaddr *>(&sink.addr), sizeof(sink.addr)), 0);
  rovend_takion_send_buffer_t sb;
  ASSERT_EQ(rovend_takion_send_buffer_init(&sb, &takion, 1024), ROVEND_ERR_SUCCESS);
  std::atomic<uint32_t> next{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> pushers;
  for (int p = 0; p < 2; p++)
    pushers.emplace_back([&] {
      for (int i = 0; i < 500; i++) {
        uint8_t *buf = static_cast<uint8_t *>(malloc(8));
        memset(buf, 0, 8);
        rovend_takion_send_buffer_push(&sb, next++, buf, 8);
      }
    });
  std::thread acker([&] {
    uint32_t acked[1024];
    size_t count;
    while (!done) {
      rovend_takion_send_buffer_ack(&sb, next.load() > 20 ? next.load() - 20 : 0, acked, &count);
      std::this_thread::yield();
    }
  });
  for (auto &t : pushers) t.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  done = true;
  acker.join();
  rovend_takion_send_buffer_fini(&sb);
  close(takion.sock);
}

// Senders on three threads (data messages, congestion reports, feedback state) while the receive thread delivers
// data and acknowledgements and the send buffer resends.
TEST(Tsan, TakionSendersBesideTheReceiveThread) {
  client_timing().send_buffer_resend_ms = 5;
  client_timing().send_buffer_wait_ms = 2;
  FakeConsole console;
  Client client;
  KeyStream local(2), remote(3), console_local(3);
  client.on_event = [&](rovend_takion_event_t *e) {
    if (e->type == ROVEND_TAKION_EVENT_TYPE_DATA && client.takion.gkcrypt_remote == nullptr) {
      rovend_mutex_lock(&client.takion.gkcrypt_local_mutex);
      client.takion.gkcrypt_local = &local.gk;
      rovend_mutex_unlock(&client.takion.gkcrypt_local_mutex);
      client.takion.gkcrypt_remote = &remote.gk;
    }
  };
  ASSERT_EQ(client.connect(console, 12), ROVEND_ERR_SUCCESS);
  ASSERT_TRUE(console.handshake());
  ASSERT_EQ(client.wait_for(ROVEND_TAKION_EVENT_TYPE_CONNECTED, 1).size(), 1u);
  console.send(control_packet(console.client_tag, 0, 0, 1, data_chunk(FakeConsole::kTag, 2, 0, {'k'})));
  ASSERT_EQ(client.wait_for(ROVEND_TAKION_EVENT_TYPE_DATA, 1).size(), 1u);

  std::atomic<bool> stop{false};
  std::vector<std::thread> senders;
  senders.emplace_back([&] {
    uint8_t msg[40] = {};
    for (int i = 0; i < 200 && !stop; i++) rovend_takion_send_message_data(&client.takion, 1, 2, msg, sizeof(msg), nullptr);
  });
  senders.emplace_back([&] {
    rovend_takion_congestion_packet_t cp = {0, 10, 1};
    for (int i = 0; i < 200 && !stop; i++) rovend_takion_send_congestion(&client.takion, &cp);
  });
  senders.emplace_back([&] {
    uint8_t state[ROVEND_FEEDBACK_STATE_BUF_SIZE_V12] = {};
    for (int i = 0; i < 200 && !stop; i++)
      rovend_takion_send_feedback_state(&client.takion, static_cast<uint16_t>(i), state, sizeof(state));
  });
  // the console acknowledges what it gets and sends more data with MACs
  uint32_t tsn = FakeConsole::kTag + 1;
  uint32_t key_pos = 0x100;
  uint64_t end = rovend_time_now_monotonic_ms() + 1500;
  while (rovend_time_now_monotonic_ms() < end) {
    auto p = console.recv(20);
    if (!p) continue;  // a loaded machine can leave a gap; the loop ends at its time
    if ((*p)[0] == 0 && p->size() > 26 && (*p)[13] == 0) {
      auto ack = control_packet(console.client_tag, key_pos, 3, 0, data_ack_chunk(get32(*p, 17)));
      mac(ack, &console_local.gk, key_pos);
      key_pos += 0x20;
      console.send(ack);
      auto d = control_packet(console.client_tag, key_pos, 0, 1, data_chunk(tsn++, 2, 0, {'d'}));
      mac(d, &console_local.gk, key_pos);
      key_pos += 0x20;
      console.send(d);
    }
  }
  stop = true;
  for (auto &t : senders) t.join();
  client.close();
  EXPECT_GT(client.of_type(ROVEND_TAKION_EVENT_TYPE_DATA_ACK).size(), 10u);
  EXPECT_GT(client.of_type(ROVEND_TAKION_EVENT_TYPE_DATA).size(), 10u);
  client_timing() = rovend_takion_timing_defaults();
}

}  // namespace
