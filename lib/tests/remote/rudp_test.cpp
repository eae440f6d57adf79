// RUDP against a scripted peer on a connected loopback UDP pair: datagram layouts, counters, the resend buffer,
// parsing and send-and-wait.
#include "rudp_peer.h"

#include "rovend/time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

using namespace rudp_test;

namespace {

Bytes hex(std::initializer_list<int> v) { return Bytes(v.begin(), v.end()); }

class RudpChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    rudp = make_rudp(peer, &logs.log);
    ASSERT_NE(rudp, nullptr);
    rudp->counter = 0x1234;
    rudp->header = 0xA1B2C3D4;
  }
  // Waits (10 s at most) until the send buffer holds n entries.
  bool wait_pending(size_t n) {
    for (int i = 0; i < 10000; i++) {
      rovend_mutex_lock(&rudp->send_buffer.mutex);
      size_t c = rudp->send_buffer.packets_count;
      rovend_mutex_unlock(&rudp->send_buffer.mutex);
      if (c == n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::vector<uint16_t> keys() {
    rovend_mutex_lock(&rudp->send_buffer.mutex);
    std::vector<uint16_t> k;
    for (size_t i = 0; i < rudp->send_buffer.packets_count; i++) k.push_back(rudp->send_buffer.packets[i].seq_num);
    rovend_mutex_unlock(&rudp->send_buffer.mutex);
    return k;
  }
  ShortRudpTimes times;
  test_support::LogCapture logs;
  Peer peer;
  rudp_test::Rudp rudp;
};

TEST_F(RudpChannel, DatagramsAreLaidOutByteForByte) {
  ASSERT_EQ(rovend_rudp_send_init_message(rudp.get()), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(*peer.recv(), hex({0xC0, 0x16, 0x24, 0x4F, 0x24, 0x4F, 0x80, 0x30, 0x12, 0x34, 0x0B, 0x01, 0x01, 0x00,
                               0x01, 0x00, 0xA1, 0xB2, 0xC3, 0xD4, 0x05, 0x82}));

  const uint8_t cookie[3] = {7, 8, 9};
  ASSERT_EQ(rovend_rudp_send_cookie_message(rudp.get(), cookie, 3), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(*peer.recv(), hex({0xC0, 0x19, 0x24, 0x4F, 0x24, 0x4F, 0x90, 0x30, 0x12, 0x35, 0x0B, 0x01, 0x01, 0x00,
                               0x01, 0x00, 0xA1, 0xB2, 0xC3, 0xD4, 0x05, 0x82, 7, 8, 9}));

  // Two messages, one counter (which advances once).
  const uint8_t http[2] = {'G', 'E'};
  ASSERT_EQ(rovend_rudp_send_session_message(rudp.get(), 0x0BCD, http, 2), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(*peer.recv(), hex({0xC0, 0x0C, 0x24, 0x4F, 0x24, 0x4F, 0x20, 0x30, 0x12, 0x36, 0x0B, 0xCD, 0xC0, 0x0C,
                               0x24, 0x4F, 0x24, 0x4F, 0x02, 0x30, 0x12, 0x36, 'G', 'E'}));

  // An Ack carries the current counter and does not advance it.
  ASSERT_EQ(rovend_rudp_send_ack_message(rudp.get(), 0x0BCE), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(*peer.recv(), hex({0xC0, 0x0E, 0x24, 0x4F, 0x24, 0x4F, 0x24, 0x30, 0x12, 0x37, 0x0B, 0xCE, 0x00, 0x92}));
  EXPECT_EQ(rovend_rudp_get_local_counter(rudp.get()), 0x1237);

  const uint8_t ctrl[4] = {1, 2, 3, 4};
  ASSERT_EQ(rovend_rudp_send_ctrl_message(rudp.get(), ctrl, 4), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(*peer.recv(), hex({0xC0, 0x0E, 0x24, 0x4F, 0x24, 0x4F, 0x02, 0x30, 0x12, 0x37, 1, 2, 3, 4}));

  ASSERT_EQ(rovend_rudp_send_switch_to_stream_connection_message(rudp.get()), ROVEND_ERR_SUCCESS);
  Bytes sw = *peer.recv();
  ASSERT_EQ(sw.size(), 34u);
  EXPECT_EQ(Bytes(sw.begin(), sw.begin() + 18), hex({0xC0, 0x22, 0x24, 0x4F, 0x24, 0x4F, 0x02, 0x30, 0x12, 0x38, 0x00,
                                                     0x00, 0x00, 0x10, 0x00, 0x0D, 0x00, 0x00}));
  // Both kept under the counter they carry plus one.
  EXPECT_EQ(keys(), (std::vector<uint16_t>{0x1238, 0x1239}));
  EXPECT_EQ(rovend_rudp_get_local_counter(rudp.get()), 0x1239);
}

TEST_F(RudpChannel, SwitchMessagesCarryFreshRandomBytes) {
  ASSERT_EQ(rovend_rudp_send_switch_to_stream_connection_message(rudp.get()), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(rovend_rudp_send_switch_to_stream_connection_message(rudp.get()), ROVEND_ERR_SUCCESS);
  Bytes a = *peer.recv(), b = *peer.recv();
  EXPECT_NE(Bytes(a.begin() + 18, a.end()), Bytes(b.begin() + 18, b.end()));
}

TEST_F(RudpChannel, CounterWrapsAndTheMessageIsKeptUnderZero) {
  rudp->counter = 0xFFFF;
  const uint8_t ctrl[1] = {9};
  ASSERT_EQ(rovend_rudp_send_ctrl_message(rudp.get(), ctrl, 1), ROVEND_ERR_SUCCESS);
  Bytes d = *peer.recv();
  EXPECT_EQ(get16(d, 8), 0xFFFF);
  EXPECT_EQ(rovend_rudp_get_local_counter(rudp.get()), 0);
  EXPECT_EQ(keys(), std::vector<uint16_t>{0});
  // The console acknowledges with that key.
  rovend_rudp_ack_packet(rudp.get(), 0);
  EXPECT_TRUE(keys().empty());
}

TEST(RudpCounters, StartInsideTheirRangeAndVary) {
  int fd = ROVEND_INVALID_SOCKET;
  test_support::LogCapture logs;
  rudp_test::Rudp rudp(rovend_rudp_init(&fd, &logs.log));
  ASSERT_NE(rudp, nullptr);
  std::set<uint16_t> seen;
  std::set<uint32_t> headers;
  for (int i = 0; i < 2000; i++) {
    rovend_rudp_reset_counter_header(rudp.get());
    uint16_t c = rovend_rudp_get_local_counter(rudp.get());
    ASSERT_GE(c, 511);
    ASSERT_LE(c, 24574);
    seen.insert(c);
    headers.insert(rudp->header);
  }
  EXPECT_GT(seen.size(), 1000u);
  EXPECT_GT(headers.size(), 1000u);
  // An instance without a socket sends nothing.
  EXPECT_EQ(rovend_rudp_send_init_message(rudp.get()), ROVEND_ERR_DISCONNECTED);
  EXPECT_EQ(rovend_rudp_fini(nullptr), ROVEND_ERR_SUCCESS);
}

TEST(RudpSendBuffer, AcknowledgementsFollowSerialOrder) {
  struct Case {
    std::vector<uint16_t> keys;
    uint16_t ack;
    std::vector<uint16_t> removed;
    std::vector<uint16_t> left;
  };
  const Case cases[] = {
      {{0xFFF0}, 0x0005, {0xFFF0}, {}},           // wraps: 0xFFF0 lies before 0x0005
      {{0x0010}, 0xFFF0, {}, {0x0010}},           // 0x0010 lies after 0xFFF0
      {{1, 2, 3, 4}, 2, {1, 2}, {3, 4}},          // at or before, order of the rest kept
      {{0x8000, 0x0001}, 0x0000, {}, {0x8000, 0x0001}},  // exactly half the space apart: not before
      {{0x7FFF, 5, 0x8001}, 0x8000, {0x7FFF, 5}, {0x8001}},
  };
  test_support::LogCapture logs;
  for (const Case &c : cases) {
    rovend_rudp_send_buffer_t buf;
    ASSERT_EQ(rovend_rudp_send_buffer_init(&buf, nullptr, &logs.log, 16), ROVEND_ERR_SUCCESS);
    for (uint16_t k : c.keys)
      ASSERT_EQ(rovend_rudp_send_buffer_push(&buf, k, static_cast<uint8_t *>(malloc(4)), 4), ROVEND_ERR_SUCCESS);
    uint16_t removed[16];
    size_t removed_count = 99;
    rovend_rudp_send_buffer_ack(&buf, c.ack, removed, &removed_count);
    EXPECT_EQ(std::vector<uint16_t>(removed, removed + removed_count), c.removed) << "ack " << c.ack;
    std::vector<uint16_t> left;
    for (size_t i = 0; i < buf.packets_count; i++) left.push_back(buf.packets[i].seq_num);
    EXPECT_EQ(left, c.left) << "ack " << c.ack;
    rovend_rudp_send_buffer_fini(&buf);
  }
}

TEST(RudpSendBuffer, RefusesDuplicatesAndOverflowTakingTheDatagram) {
  test_support::LogCapture logs;
  rovend_rudp_send_buffer_t buf;
  ASSERT_EQ(rovend_rudp_send_buffer_init(&buf, nullptr, &logs.log, 2), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(rovend_rudp_send_buffer_push(&buf, 1, static_cast<uint8_t *>(malloc(4)), 4), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(rovend_rudp_send_buffer_push(&buf, 1, static_cast<uint8_t *>(malloc(4)), 4), ROVEND_ERR_INVALID_DATA);
  EXPECT_TRUE(logs.has("Tried to push duplicate seqnum into Rudp Send Buffer"));
  EXPECT_EQ(rovend_rudp_send_buffer_push(&buf, 2, static_cast<uint8_t *>(malloc(4)), 4), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(rovend_rudp_send_buffer_push(&buf, 3, static_cast<uint8_t *>(malloc(4)), 4), ROVEND_ERR_OVERFLOW);
  EXPECT_TRUE(logs.has("Rudp Send Buffer overflow"));
  rovend_rudp_send_buffer_fini(&buf);  // leak checks see every datagram freed
}

TEST_F(RudpChannel, SeventeenthUnacknowledgedMessageIsSentOnceThenRefused) {
  rovend_net_config()->rudp_resend_ms = 60000;  // no resends to tell apart here
  const uint8_t ctrl[2] = {1, 2};
  for (int i = 0; i < 16; i++) ASSERT_EQ(rovend_rudp_send_ctrl_message(rudp.get(), ctrl, 2), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(rovend_rudp_send_ctrl_message(rudp.get(), ctrl, 2), ROVEND_ERR_OVERFLOW);
  for (int i = 0; i < 17; i++) {
    auto d = peer.recv();
    ASSERT_TRUE(d) << i;
    EXPECT_EQ(get16(*d, 8), 0x1234 + i);
  }
  EXPECT_TRUE(peer.quiet(50));
  EXPECT_EQ(keys().size(), 16u);
}

TEST_F(RudpChannel, UnacknowledgedMessageIsResentTwentyFiveTimesThenDropped) {
  const uint8_t ctrl[3] = {5, 6, 7};
  uint64_t start = rovend_time_now_monotonic_ms();
  ASSERT_EQ(rovend_rudp_send_ctrl_message(rudp.get(), ctrl, 3), ROVEND_ERR_SUCCESS);
  Bytes first = *peer.recv();
  for (int i = 0; i < 25; i++) {
    auto d = peer.recv();
    ASSERT_TRUE(d) << "resend " << i;
    EXPECT_EQ(*d, first);  // resent unchanged
  }
  ASSERT_TRUE(wait_pending(0));
  // Each resend waited more than the resend age after the one before.
  EXPECT_GT(rovend_time_now_monotonic_ms() - start, 25 * rovend_net_config()->rudp_resend_ms);
  EXPECT_TRUE(peer.quiet(100));
  EXPECT_EQ(logs.count("rudp Send Buffer re-sending packet with seqnum 0x1235 and type Ctrl Message"), 25u);
  EXPECT_TRUE(logs.has("tries: 24"));
  EXPECT_TRUE(logs.has("Hit max retries of 25 tries giving up on packet with seqnum 0x1235"));
}

TEST_F(RudpChannel, AcknowledgedMessageIsNotResent) {
  rovend_net_config()->rudp_resend_ms = 60000;
  const uint8_t ctrl[1] = {1};
  ASSERT_EQ(rovend_rudp_send_ctrl_message(rudp.get(), ctrl, 1), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(rovend_rudp_send_ctrl_message(rudp.get(), ctrl, 1), ROVEND_ERR_SUCCESS);
  rovend_rudp_ack_packet(rudp.get(), 0x1235);
  EXPECT_EQ(keys(), std::vector<uint16_t>{0x1236});
}

// ---- parsing ----

TEST(RudpParse, MessagesOfADatagram) {
  {
    Bytes b = hex({0xC0, 0x09, 0x24, 0x4F, 0x24, 0x4F, 0x02, 0x30, 0xAB});
    rovend_rudp_message_t m;
    ASSERT_EQ(rovend_rudp_message_parse(b.data(), b.size(), &m), ROVEND_ERR_SUCCESS);
    EXPECT_EQ(m.data_size, 1u);
    EXPECT_EQ(m.data[0], 0xAB);
    EXPECT_EQ(m.remote_counter, 0);
    EXPECT_EQ(m.size, 0xC009);
    EXPECT_EQ(m.subtype, 0x02);
    EXPECT_EQ(m.next, nullptr);
    rovend_rudp_message_pointers_free(&m);
  }
  {
    // The length word claims 0x40 bytes: only those present become data.
    Bytes b = rudp_msg(ROVEND_RUDP_CTRL_MESSAGE, counted(0xFFFF, {1, 2}));
    b[1] = 0x40;
    rovend_rudp_message_t m;
    ASSERT_EQ(rovend_rudp_message_parse(b.data(), b.size(), &m), ROVEND_ERR_SUCCESS);
    EXPECT_EQ(m.data_size, 4u);
    EXPECT_EQ(m.remote_counter, 0);  // 0xFFFF + 1
    EXPECT_EQ(m.next, nullptr);
    rovend_rudp_message_pointers_free(&m);
  }
  {
    // Two messages, the first with flags other than 0xC (ignored), and a trailing stub shorter than a header.
    Bytes b = concat(concat(rudp_msg(ROVEND_RUDP_ACK, counted(5, {0, 7}), 0x3000),
                            rudp_msg(ROVEND_RUDP_FINISH, counted(9))),
                     hex({1, 2, 3}));
    rovend_rudp_message_t m;
    ASSERT_EQ(rovend_rudp_message_parse(b.data(), b.size(), &m), ROVEND_ERR_SUCCESS);
    EXPECT_EQ(m.type, ROVEND_RUDP_ACK);
    EXPECT_EQ(m.remote_counter, 6);
    ASSERT_NE(m.next, nullptr);
    EXPECT_EQ(m.remaining, b.size() - 12);
    EXPECT_EQ(m.next->type, ROVEND_RUDP_FINISH);
    EXPECT_EQ(m.next->remote_counter, 10);
    EXPECT_EQ(m.next->next, nullptr);
    rovend_rudp_message_pointers_free(&m);
    EXPECT_EQ(m.next, nullptr);
    EXPECT_EQ(m.data, nullptr);
  }
}

TEST_F(RudpChannel, ShortDatagramsAreRefused) {
  peer.send(hex({0xC0, 0x08, 0x24, 0x4F, 0x24, 0x4F, 0x02, 0x30}));
  rovend_rudp_message_t m{};
  EXPECT_EQ(rovend_rudp_select_recv(rudp.get(), 1500, &m), ROVEND_ERR_NETWORK);
  EXPECT_TRUE(logs.has("Rudp recv returned less than the required 8 byte RUDP header"));
  EXPECT_EQ(rovend_rudp_select_recv(rudp.get(), 1500, &m), ROVEND_ERR_TIMEOUT);
}

// ---- send and wait ----

TEST_F(RudpChannel, SendRecvTakesTheMatchingMessageOfAChain) {
  peer.send(concat(rudp_msg(ROVEND_RUDP_ACK, counted(1, {0, 0})),
                   rudp_msg(ROVEND_RUDP_INIT_RESPONSE, counted(0x0500, {1, 2, 3, 4, 5, 6, 0xEE}))));
  rovend_rudp_message_t m{};
  ASSERT_EQ(rovend_rudp_send_recv(rudp.get(), &m, nullptr, 0, 0, ROVEND_RUDP_INIT_REQUEST, ROVEND_RUDP_INIT_RESPONSE,
                                  8, 3),
            ROVEND_ERR_SUCCESS);
  EXPECT_EQ(m.type, ROVEND_RUDP_INIT_RESPONSE);
  EXPECT_EQ(m.remote_counter, 0x0501);
  EXPECT_EQ(m.data[8], 0xEE);
  rovend_rudp_message_pointers_free(&m);
  EXPECT_EQ(get16(*peer.recv(), 6), ROVEND_RUDP_INIT_REQUEST);
  EXPECT_TRUE(peer.quiet(0));
}

TEST_F(RudpChannel, TooSmallAnswerIsDiscardedAndANewRequestGoesOut) {
  peer.send(rudp_msg(ROVEND_RUDP_INIT_RESPONSE, counted(1, {1, 2, 3, 4, 5})));  // 7 data bytes
  peer.send(rudp_msg(ROVEND_RUDP_INIT_RESPONSE, counted(1, {1, 2, 3, 4, 5, 6})));
  rovend_rudp_message_t m{};
  ASSERT_EQ(rovend_rudp_send_recv(rudp.get(), &m, nullptr, 0, 0, ROVEND_RUDP_INIT_REQUEST, ROVEND_RUDP_INIT_RESPONSE,
                                  8, 3),
            ROVEND_ERR_SUCCESS);
  EXPECT_EQ(m.data_size, 8u);
  rovend_rudp_message_pointers_free(&m);
  EXPECT_TRUE(logs.has("Received message with too small of data size"));
  EXPECT_EQ(get16(*peer.recv(), 8), 0x1234);
  EXPECT_EQ(get16(*peer.recv(), 8), 0x1235);  // a fresh message with a new counter
}

TEST_F(RudpChannel, MismatchesAreLoggedAndRetriedWithTheSamePayload) {
  peer.send(rudp_msg(ROVEND_RUDP_FINISH, counted(3)));
  peer.send(rudp_msg(0x3630, counted(3, {'H', 'T'})));  // 0x36 & 0x0B == 0x02: an answer
  const uint8_t http[3] = {'G', 'E', 'T'};
  rovend_rudp_message_t m{};
  ASSERT_EQ(rovend_rudp_send_recv(rudp.get(), &m, http, 3, 0x0777, ROVEND_RUDP_SESSION_MESSAGE,
                                  ROVEND_RUDP_CTRL_MESSAGE, 2, 3),
            ROVEND_ERR_SUCCESS);
  rovend_rudp_message_pointers_free(&m);
  EXPECT_TRUE(logs.has("Expected CTRL MESSAGE with subtype 0x2 or 0x36.\nReceived unexpected RUDP message ... retrying"));
  EXPECT_TRUE(logs.has("Message Type: Finish"));
  Bytes a = *peer.recv(), b = *peer.recv();
  EXPECT_EQ(get16(b, 8), get16(a, 8) + 1);
  EXPECT_EQ(get16(b, 10), 0x0777);
  EXPECT_EQ(Bytes(b.begin() + 22, b.end()), hex({'G', 'E', 'T'}));
}

TEST_F(RudpChannel, SilentPeerEndsTheTriesWithInvalidResponse) {
  rovend_rudp_message_t m{};
  uint64_t start = rovend_time_now_monotonic_ms();
  EXPECT_EQ(rovend_rudp_send_recv(rudp.get(), &m, nullptr, 0, 0, ROVEND_RUDP_INIT_REQUEST, ROVEND_RUDP_INIT_RESPONSE,
                                  8, 3),
            ROVEND_ERR_INVALID_RESPONSE);
  // three full waits (less a millisecond of rounding each)
  EXPECT_GE(rovend_time_now_monotonic_ms() - start, 3 * (rovend_net_config()->rudp_try_ms - 1));
  for (int i = 0; i < 3; i++) EXPECT_TRUE(peer.recv()) << i;
  EXPECT_TRUE(peer.quiet(0));
  EXPECT_TRUE(logs.has("Could not receive correct RUDP message after 3 tries"));
  EXPECT_TRUE(logs.has("Message Type: Init Response"));
}

TEST_F(RudpChannel, ZeroTriesAndUnsupportedTypesSendNothing) {
  rovend_rudp_message_t m{};
  EXPECT_EQ(rovend_rudp_send_recv(rudp.get(), &m, nullptr, 0, 0, ROVEND_RUDP_INIT_REQUEST, ROVEND_RUDP_INIT_RESPONSE,
                                  8, 0),
            ROVEND_ERR_INVALID_RESPONSE);
  EXPECT_EQ(rovend_rudp_send_recv(rudp.get(), &m, nullptr, 0, 0, ROVEND_RUDP_CTRL_MESSAGE, ROVEND_RUDP_INIT_RESPONSE,
                                  8, 3),
            ROVEND_ERR_INVALID_DATA);
  EXPECT_TRUE(logs.has("Selected RudpPacketType 0x0230 to send that is not supported by rudp send receive."));
  EXPECT_TRUE(peer.quiet(50));
  peer.send(rudp_msg(ROVEND_RUDP_ACK, counted(1)));
  EXPECT_EQ(rovend_rudp_send_recv(rudp.get(), &m, nullptr, 0, 0, ROVEND_RUDP_INIT_REQUEST, ROVEND_RUDP_ACK, 0, 3),
            ROVEND_ERR_INVALID_DATA);
  EXPECT_TRUE(logs.has("Selected RudpPacketType 0x2430 to receive that is not supported by rudp send receive."));
}

TEST_F(RudpChannel, OverLongPayloadIsRefusedBeforeSending) {
  Bytes big(0x1000, 'x');
  EXPECT_EQ(rovend_rudp_send_ctrl_message(rudp.get(), big.data(), big.size()), ROVEND_ERR_BUF_TOO_SMALL);
  EXPECT_EQ(rovend_rudp_send_session_message(rudp.get(), 0, big.data(), big.size()), ROVEND_ERR_BUF_TOO_SMALL);
  EXPECT_TRUE(peer.quiet(50));
  EXPECT_EQ(rovend_rudp_get_local_counter(rudp.get()), 0x1234);
}

}  // namespace
