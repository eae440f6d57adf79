// The Takion transport against a fake console on 127.0.0.1: handshake and its failures, reliable data in both
// directions, AV packets of header versions 7, 9 and 12 with loss and postponement, MACs and key positions.
#include "support/comes_within.h"
#include "support/p3_util.h"
#include "takion_harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using namespace p2;

struct TimingGuard {
  explicit TimingGuard(uint64_t handshake_ms, uint64_t resend_ms = 200) {
    client_timing().handshake_timeout_ms = handshake_ms;
    client_timing().send_buffer_resend_ms = resend_ms;
    client_timing().send_buffer_wait_ms = resend_ms / 2 ? resend_ms / 2 : 1;
  }
  ~TimingGuard() { client_timing() = rovend_takion_timing_defaults(); }
};

// A connected pair: fake console and client after a successful handshake.
struct Connected {
  FakeConsole console;
  Client client;
  uint32_t tsn = FakeConsole::kTag;  // the console's next TSN
  uint32_t key_pos = 0x100;  // the console's next key position

  explicit Connected(uint8_t version = 12, uint32_t av_flags = 0, bool enable_crypt = false) {
    EXPECT_EQ(client.connect(console, version, av_flags, enable_crypt), ROVEND_ERR_SUCCESS);
    EXPECT_TRUE(console.handshake());
    EXPECT_EQ(client.wait_for(ROVEND_TAKION_EVENT_TYPE_CONNECTED, 1).size(), 1u);
  }
  Bytes data(uint32_t t, const Bytes &msg, uint8_t data_type = 0, uint8_t flags = 1) {
    return control_packet(console.client_tag, key_pos, 0, flags, data_chunk(t, 2, data_type, msg));
  }
  // the next data acknowledgement the client sends
  std::optional<Bytes> next_ack(int timeout_ms = rovend_test::kComesWithinMs) {
    return console.recv_until([](const Bytes &p) { return p.size() == 29 && p[0] == 0 && p[13] == 3; }, timeout_ms);
  }
};

TEST(TakionHandshake, Succeeds) {
  FakeConsole console;
  Client client;
  ASSERT_EQ(client.connect(console, 12), ROVEND_ERR_SUCCESS);
  auto init = console.recv();
  ASSERT_TRUE(init);
  ASSERT_EQ(init->size(), 33u);
  EXPECT_EQ((*init)[0], 0);
  EXPECT_EQ(get32(*init, 1), 0u);  // the console's tag is not known yet
  EXPECT_EQ(get32(*init, 5), 0u);  // MAC
  EXPECT_EQ(get32(*init, 9), 0u);  // key position
  EXPECT_EQ((*init)[13], 1);
  EXPECT_EQ((*init)[14], 0);
  EXPECT_EQ(get16(*init, 15), 20u);
  const uint32_t tag = get32(*init, 17);
  EXPECT_EQ(tag, client.takion.tag_local);
  EXPECT_EQ(get32(*init, 21), 102400u);
  EXPECT_EQ(get16(*init, 25), 100u);
  EXPECT_EQ(get16(*init, 27), 100u);
  EXPECT_EQ(get32(*init, 29), tag);  // initial TSN = tag

  console.client_tag = tag;
  console.send(console.init_ack(tag));
  auto cookie = console.recv();
  ASSERT_TRUE(cookie);
  ASSERT_EQ(cookie->size(), 49u);
  EXPECT_EQ(get32(*cookie, 1), FakeConsole::kTag);
  EXPECT_EQ((*cookie)[13], 0xa);
  EXPECT_EQ(get16(*cookie, 15), 36u);
  for (int i = 0; i < 32; i++) ASSERT_EQ((*cookie)[17 + i], 0xc0 + i);
  console.send(console.cookie_ack());

  EXPECT_EQ(client.wait_for(ROVEND_TAKION_EVENT_TYPE_CONNECTED, 1).size(), 1u);
  EXPECT_EQ(client.takion.tag_remote, FakeConsole::kTag);
  EXPECT_TRUE(client.log.has("Takion received init ack with remote tag 0x5eed1234, outbound streams: 0x64, inbound streams: 0x64"));
  EXPECT_TRUE(client.log.has("Takion connected"));
  EXPECT_TRUE(client.log.has("Takion enabled Don't Fragment Bit"));
  client.close();
  EXPECT_EQ(client.of_type(ROVEND_TAKION_EVENT_TYPE_DISCONNECT).size(), 1u);
}

// Replies that are not a usable INIT ACK lead to another INIT; after three INITs the thread ends with only a
// disconnect event.
TEST(TakionHandshake, BadInitAcksRetryThenGiveUp) {
  TimingGuard timing(300);
  struct Case {
    const char *name;
    std::function<Bytes(FakeConsole &, uint32_t)> reply;
    const char *log;
  } cases[] = {
      {"short", [](FakeConsole &c, uint32_t tag) { auto p = c.init_ack(tag); p.pop_back(); return p; },
       "Takion received packet of size 64 while expecting init ack packet of exactly 65"},
      {"foreign tag", [](FakeConsole &c, uint32_t tag) { return c.init_ack(tag ^ 1); },
       "Takion received message tag mismatch"},
      {"wrong chunk", [](FakeConsole &c, uint32_t tag) { auto p = c.init_ack(tag); p[13] = 3; return p; },
       "Takion received unexpected message with type (0x3, 0) while expecting init ack"},
      {"not control", [](FakeConsole &c, uint32_t tag) { auto p = c.init_ack(tag); p[0] = 2; return p; },
       "Takion received packet of type 0x2 while expecting init ack message with type 0"},
      {"length", [](FakeConsole &c, uint32_t tag) { auto p = c.init_ack(tag); p[16] += 1; return p; },
       "Takion received message payload size mismatch"},
      {"silence", nullptr, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FakeConsole console;
    Client client;
    ASSERT_EQ(client.connect(console, 9), ROVEND_ERR_SUCCESS);
    for (int i = 0; i < 3; i++) {
      auto init = console.recv(1500);
      ASSERT_TRUE(init && is_init(*init)) << "INIT " << i + 1;
      if (c.reply) console.send(c.reply(console, get32(*init, 17)));
    }
    auto disc = client.wait_for(ROVEND_TAKION_EVENT_TYPE_DISCONNECT, 1);
    EXPECT_EQ(disc.size(), 1u);
    EXPECT_FALSE(console.recv(100)) << "a fourth INIT";
    EXPECT_TRUE(client.of_type(ROVEND_TAKION_EVENT_TYPE_CONNECTED).empty());
    EXPECT_TRUE(client.log.has("Takion hasn't received init ack yet, retrying init [attempt 2] ..."));
    EXPECT_TRUE(client.log.has("Takion hasn't received init ack yet, retrying init [attempt 3] ..."));
    EXPECT_TRUE(client.log.has("Takion failed to receive init ack"));
    if (c.log) {
      EXPECT_TRUE(client.log.has(c.log));
    }
  }
}

// A tag of 0 or stream counts out of range end the handshake at once, without another INIT.
TEST(TakionHandshake, RefusedInitAckEndsAtOnce) {
  struct Case {
    uint32_t tag;
    uint16_t outbound, inbound;
    const char *log;
  } cases[] = {
      {0, 100, 100, "Takion remote tag in init ack is 0"},
      {7, 100, 99, "Takion min/max check failed"},
      {7, 0, 100, "Takion min/max check failed"},
      {7, 101, 100, "Takion min/max check failed"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.log);
    FakeConsole console;
    Client client;
    ASSERT_EQ(client.connect(console, 12), ROVEND_ERR_SUCCESS);
    auto init = console.recv();
    ASSERT_TRUE(init);
    console.send(console.init_ack(get32(*init, 17), c.tag, c.outbound, c.inbound));
    EXPECT_EQ(client.wait_for(ROVEND_TAKION_EVENT_TYPE_DISCONNECT, 1).size(), 1u);
    EXPECT_FALSE(console.recv(100));
    EXPECT_TRUE(client.log.has(c.log));
  }
}

TEST(TakionHandshake, DuplicateInitAckIsSkippedOnceAndCookieIsResent) {
  // Long enough for a busy machine to answer each step before the client gives up (three tries each). The cookie below
  // is sent again at once on the wrong answer, not after this limit.
  TimingGuard timing(1000);
  {
    FakeConsole console;
    Client client;
    ASSERT_EQ(client.connect(console, 12), ROVEND_ERR_SUCCESS);
    ASSERT_TRUE(console.handshake_until_cookie());
    console.send(console.init_ack(console.client_tag));  // the INIT ACK once more
    console.send(console.cookie_ack());
    EXPECT_EQ(client.wait_for(ROVEND_TAKION_EVENT_TYPE_CONNECTED, 1).size(), 1u);
    EXPECT_TRUE(client.log.has("Received second init ack, looking for cookie ack in next message"));
  }
  {
    FakeConsole console;
    Client client;
    ASSERT_EQ(client.connect(console, 12), ROVEND_ERR_SUCCESS);
    ASSERT_TRUE(console.handshake_until_cookie());
    auto bad = console.cookie_ack();
    bad[13] = 0xc;
    console.send(bad);
    auto again = console.recv(4000);
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)[13], 0xa);
    console.send(console.cookie_ack());
    EXPECT_EQ(client.wait_for(ROVEND_TAKION_EVENT_TYPE_CONNECTED, 1).size(), 1u);
    EXPECT_TRUE(client.log.has("Takion received unexpected message with type (0xc, 0) while expecting cookie ack"));
    EXPECT_TRUE(client.log.has("Takion hasn't received cookie ack yet, resending cookie [attempt 2] ..."));
  }
}

// A socket handed over by the caller (internet play) is first drained of what is waiting on it; a socket that keeps
// receiving for the whole drain time is refused and closed.
TEST(Takion, HandedOverSocketIsDrainedFirst) {
  client_timing().extra_sock_wait_ms = 30;
  client_timing().extra_sock_total_ms = 300;
  {
    FakeConsole console;
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(connect(sock, reinterpret_cast<sockaddr *>(&console.addr), sizeof(console.addr)), 0);
    ASSERT_EQ(send(sock, "x", 1, 0), 1);  // lets the console learn the address
    ASSERT_TRUE(console.recv());
    for (int i = 0; i < 3; i++) console.send(console.init_ack(0));  // stale datagrams: must not count as replies
    Client client;
    rovend_takion_connect_info_t info = {};
    info.log = &client.log.log;
    info.cb = &Client::cb;
    info.cb_user = &client;
    info.protocol_version = 12;
    info.close_socket = true;
    info.timing = &client_timing();
    rovend_key_state_init(&client.takion.key_state);
    ASSERT_EQ(rovend_takion_connect(&client.takion, &info, sock), ROVEND_ERR_SUCCESS);
    client.connected_ok = true;
    ASSERT_TRUE(console.handshake());
    EXPECT_EQ(client.wait_for(ROVEND_TAKION_EVENT_TYPE_CONNECTED, 1).size(), 1u);
    EXPECT_FALSE(client.log.has("init ack yet"));
  }
  {
    FakeConsole console;
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(connect(sock, reinterpret_cast<sockaddr *>(&console.addr), sizeof(console.addr)), 0);
    ASSERT_EQ(send(sock, "x", 1, 0), 1);
    ASSERT_TRUE(console.recv());
    // The socket never stays quiet for the wait: datagrams every 2 ms against a 5 s quiet window, so that even a
    // loaded machine that stalls the sender for seconds keeps the socket busy until the 400 ms total runs out.
    client_timing().extra_sock_wait_ms = 5000;
    client_timing().extra_sock_total_ms = 400;
    std::atomic<bool> stop{false};
    std::thread flood([&] {
      while (!stop) {
        console.send({1, 2, 3});
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    LogCapture log;
    rovend_takion_t takion = {};
    rovend_takion_connect_info_t info = {};
    info.log = &log.log;
    info.protocol_version = 12;
    info.timing = &client_timing();
    const RovendErrorCode connected = rovend_takion_connect(&takion, &info, sock);
    stop = true;
    flood.join();
    EXPECT_EQ(connected, ROVEND_ERR_NETWORK);
    if (connected == ROVEND_ERR_SUCCESS) rovend_takion_close(&takion);  // its thread must not outlive this frame
    EXPECT_TRUE(log.has("Takion had problem reading extra messages from socket using PSN Connection with error"));
    EXPECT_EQ(fcntl(sock, F_GETFD), -1);  // closed
  }
  client_timing() = rovend_takion_timing_defaults();
}

TEST(Takion, ConnectRefusesUnknownVersion) {
  FakeConsole console;
  Client client;
  EXPECT_EQ(client.connect(console, 8), ROVEND_ERR_INVALID_DATA);
  EXPECT_TRUE(client.log.has("Unknown Takion Protocol Version 8"));
}

// Chunks arriving as t+1 then t are delivered t, t+1 with one acknowledgement of t+1; a chunk delivered already is
// dropped and not acknowledged again.
TEST(TakionData, ReorderedChunksAreDeliveredInOrder) {
  Connected c;
  const uint32_t t = c.tsn;
  c.console.send(c.data(t + 1, {'b'}));
  EXPECT_FALSE(c.next_ack(150));
  c.console.send(c.data(t, {'a'}));
  auto data = c.client.wait_for(ROVEND_TAKION_EVENT_TYPE_DATA, 2);
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].data, Bytes{'a'});
  EXPECT_EQ(data[1].data, Bytes{'b'});
  auto ack = c.next_ack();
  ASSERT_TRUE(ack);
  EXPECT_EQ(get32(*ack, 1), FakeConsole::kTag);
  EXPECT_EQ(get32(*ack, 17), t + 1);
  EXPECT_EQ(get32(*ack, 21), 102400u);
  EXPECT_EQ(get32(*ack, 25), 0u);
  EXPECT_EQ(get32(*ack, 5), 0u);  // no key stream: zero MAC and key position
  EXPECT_EQ(get32(*ack, 9), 0u);
  EXPECT_FALSE(c.next_ack(150)) << "one acknowledgement only";

  c.console.send(c.data(t, {'a'}));  // again
  EXPECT_FALSE(c.next_ack(200));
  EXPECT_TRUE(c.client.log.has("Takion dropping data with seq num"));
  EXPECT_EQ(c.client.of_type(ROVEND_TAKION_EVENT_TYPE_DATA).size(), 2u);
}

TEST(TakionData, DataTypesAndMalformedChunks) {
  Connected c;
  uint32_t t = c.tsn;
  c.console.send(c.data(t++, {1}, 7));
  c.console.send(c.data(t++, {2}, 9));
  c.console.send(c.data(t++, {3}, 11, 0));  // flags 0: warned, delivered
  c.console.send(c.data(t++, {4}, 5));  // unknown data type: not delivered, still acknowledged
  auto nonzero = c.data(t++, {5}, 0);
  nonzero[17 + 7] = 1;  // the u16 at data offset 6
  c.console.send(nonzero);
  auto data = c.client.wait_for(ROVEND_TAKION_EVENT_TYPE_DATA, 4);
  ASSERT_EQ(data.size(), 4u);
  EXPECT_EQ(data[0].data_type, 7u);
  EXPECT_EQ(data[1].data_type, 9u);
  EXPECT_EQ(data[2].data_type, 11u);
  EXPECT_EQ(data[3].data, Bytes{5});
  std::optional<Bytes> ack;
  for (auto a = c.next_ack(300); a; a = c.next_ack(300)) ack = a;
  ASSERT_TRUE(ack);
  EXPECT_EQ(get32(*ack, 17), t - 1);
  EXPECT_TRUE(c.client.log.has("Takion received data with type_b = 0 (was expecting 0x1)"));
  EXPECT_TRUE(c.client.log.has("Takion received data with unexpected data type 0x5"));
  EXPECT_TRUE(c.client.log.has("Takion received data with unexpected nonzero 0x1 at buf+6"));

  struct Bad {
    Bytes packet;
    const char *log;
  } bad[] = {
      {Bytes(16, 0), "Takion message received that is too short"},
      {control_packet(c.console.client_tag ^ 1, 0, 0, 1, data_chunk(t, 2, 0, {1})),
       "Takion received message tag mismatch"},
      {[&] { auto p = c.data(t, {1}); p.push_back(0); return p; }(), "Takion received message payload size mismatch"},
      {control_packet(c.console.client_tag, 0, 0, 1, Bytes(8, 0)),
       "Takion received data with a size less than the header size"},
      {control_packet(c.console.client_tag, 0, 9, 0, {}), "Takion received message with unknown chunk type = 0x9"},
      {control_packet(c.console.client_tag, 0, 3, 0, Bytes(11, 0)), "Takion received data ack with size b != 0xc"},
      {Bytes{7, 1, 2, 3}, "Takion packet with unknown type 0x7 received"},
  };
  for (const auto &b : bad) {
    c.console.send(b.packet);
    EXPECT_TRUE(p3::wait_until([&] { return c.client.log.has(b.log); })) << b.log;
  }
  EXPECT_EQ(c.client.of_type(ROVEND_TAKION_EVENT_TYPE_DATA).size(), 4u);
}

// Messages the client sends are resent until acknowledged; an acknowledgement with gap blocks releases nothing.
TEST(TakionData, SendingAndAcknowledgements) {
  TimingGuard timing(5000, 60);
  Connected c;
  const Bytes msg = {'h', 'e', 'l', 'l', 'o'};
  uint32_t tsn = 0;
  ASSERT_EQ(rovend_takion_send_message_data(&c.client.takion, 1, 2, msg.data(), msg.size(), &tsn), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(tsn, c.console.client_tag);
  auto p = c.console.recv();
  ASSERT_TRUE(p);
  ASSERT_EQ(p->size(), 26u + msg.size());
  EXPECT_EQ(get32(*p, 1), FakeConsole::kTag);
  EXPECT_EQ((*p)[13], 0);
  EXPECT_EQ((*p)[14], 1);
  EXPECT_EQ(get16(*p, 15), 13u + msg.size());
  EXPECT_EQ(get32(*p, 17), tsn);
  EXPECT_EQ(get16(*p, 21), 2u);
  EXPECT_EQ(get16(*p, 23), 0u);
  EXPECT_EQ((*p)[25], 0);
  EXPECT_EQ(Bytes(p->begin() + 26, p->end()), msg);

  // not acknowledged: sent again unchanged
  auto again = c.console.recv(1000);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *p);

  uint32_t cont_tsn = 0;
  ASSERT_EQ(rovend_takion_send_message_data_cont(&c.client.takion, 0, 2, msg.data(), msg.size(), &cont_tsn),
            ROVEND_ERR_SUCCESS);
  EXPECT_EQ(cont_tsn, tsn + 1);
  auto cont = c.console.recv_until([&](const Bytes &b) { return b.size() == 25u + msg.size(); });
  ASSERT_TRUE(cont);
  EXPECT_EQ(get16(*cont, 15), 12u + msg.size());
  EXPECT_EQ(Bytes(cont->begin() + 25, cont->end()), msg);

  c.console.send(control_packet(c.console.client_tag, 0, 3, 0, data_ack_chunk(tsn + 1, 1)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(c.client.of_type(ROVEND_TAKION_EVENT_TYPE_DATA_ACK).empty());
  EXPECT_TRUE(c.client.log.has("Takion received data ack with invalid gap_ack_blocks_count"));

  c.console.send(control_packet(c.console.client_tag, 0, 3, 0, data_ack_chunk(tsn + 1, 0, 2)));
  auto acks = c.client.wait_for(ROVEND_TAKION_EVENT_TYPE_DATA_ACK, 2);
  ASSERT_EQ(acks.size(), 2u);
  EXPECT_EQ(acks[0].ack, tsn);
  EXPECT_EQ(acks[1].ack, tsn + 1);
  EXPECT_TRUE(c.client.log.has("Takion received data ack with nonzero dup_tsns_count 0x2"));

  // acknowledged: no more resends
  while (c.console.recv(150)) {
  }
  EXPECT_FALSE(c.console.recv(200));

}

// When the receive loop ends on a network error (the console's port is gone), sending fails with
// ROVEND_ERR_DISCONNECTED until the owner closes the object.
TEST(TakionData, SendingAfterTheLoopEndedFails) {
  auto console = std::make_unique<FakeConsole>();
  Client client;
  ASSERT_EQ(client.connect(*console, 12, 0, false, false), ROVEND_ERR_SUCCESS);
  ASSERT_TRUE(console->handshake());
  ASSERT_EQ(client.wait_for(ROVEND_TAKION_EVENT_TYPE_CONNECTED, 1).size(), 1u);
  console.reset();  // port unreachable from now on
  const Bytes msg = {1, 2, 3};
  // A packet the client sent on its own (an acknowledgement) may already have met the closed port and ended the loop;
  // otherwise this send is taken and its answer ends it.
  const RovendErrorCode first =
      rovend_takion_send_message_data(&client.takion, 1, 2, msg.data(), msg.size(), nullptr);
  ASSERT_TRUE(first == ROVEND_ERR_SUCCESS || first == ROVEND_ERR_DISCONNECTED) << first;
  ASSERT_EQ(client.wait_for(ROVEND_TAKION_EVENT_TYPE_DISCONNECT, 1).size(), 1u);
  EXPECT_TRUE(client.log.has("Takion recv failed"));
  EXPECT_EQ(rovend_takion_send_message_data(&client.takion, 1, 2, msg.data(), msg.size(), nullptr),
            ROVEND_ERR_DISCONNECTED);
  client.close();
  rovend_socket_close(client.takion.sock);

}

//
// AV packets
//

class TakionAv : public ::testing::TestWithParam<int> {};

// A video payload: a version 9 or 12 video packet has at least 25 bytes, 4 of them payload.
Bytes vp(uint8_t first) { return {first, 0x01, 0x02, 0x03}; }

AvFields video(uint16_t index) {
  AvFields f;
  f.packet_index = index;
  f.frame_index = 1;
  f.unit_index = static_cast<uint16_t>(index - 10);
  f.units_total = 8;
  f.units_fec = 2;
  return f;
}

TEST_P(TakionAv, VideoPacketsAreReorderedAndLossIsGivenUpAfter16ms) {
  const int version = GetParam();
  Connected c(static_cast<uint8_t>(version));
  c.console.send(av_packet(version, video(10), vp(0xa)));
  c.console.send(av_packet(version, video(12), vp(0xc)));
  auto av = c.client.wait_for(ROVEND_TAKION_EVENT_TYPE_AV, 2);
  ASSERT_EQ(av.size(), 2u);
  EXPECT_EQ(av[0].av.packet_index, 10);
  EXPECT_EQ(av[1].av.packet_index, 12);
  EXPECT_EQ(av[1].av_payload, vp(0xc));
  EXPECT_GT(av[1].t_us - av[0].t_us, 16000u);
  EXPECT_TRUE(c.client.log.has("Takion AV reorder timeout: skipping 1 missing packet(s) before 0xc"));

  // 13, 15, then 14 within the limit: in order, and the wait is cleared
  c.console.send(av_packet(version, video(13), vp(13)));
  c.console.send(av_packet(version, video(15), vp(15)));
  c.console.send(av_packet(version, video(14), vp(14)));
  av = c.client.wait_for(ROVEND_TAKION_EVENT_TYPE_AV, 5);
  ASSERT_EQ(av.size(), 5u);
  EXPECT_EQ(av[2].av.packet_index, 13);
  EXPECT_EQ(av[3].av.packet_index, 14);
  EXPECT_EQ(av[4].av.packet_index, 15);
  EXPECT_EQ(c.client.log.count("Takion AV reorder timeout"), 1u);

  // older than the head: dropped
  c.console.send(av_packet(version, video(11), vp(11)));
  for (int i = 0; i < 100 && !c.client.log.has("Takion dropping AV packet with index 0xb"); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(c.client.log.has("Takion dropping AV packet with index 0xb"));
  EXPECT_EQ(c.client.of_type(ROVEND_TAKION_EVENT_TYPE_AV).size(), 5u);

  const auto &h = av[0].av;
  EXPECT_TRUE(h.is_video);
  EXPECT_EQ(h.frame_index, 1);
  EXPECT_EQ(h.unit_index, 0);
  EXPECT_EQ(h.units_in_frame_total, 8);
  EXPECT_EQ(h.units_in_frame_fec, 2);
  EXPECT_EQ(h.codec, 3);
  EXPECT_EQ(h.header_word, 0xbeef);
  EXPECT_EQ(h.adaptive_stream_index, 2);
  EXPECT_EQ(h.header_byte, version == 7 ? 0 : 0xa);  // versions 9 and 12 copy the first payload byte
  EXPECT_EQ(av[0].av_payload, vp(0xa));
}

INSTANTIATE_TEST_SUITE_P(Version, TakionAv, ::testing::Values(7, 9, 12));

TEST(TakionAvAudio, HapticsAndFlags) {
  {
    Connected c(12, ROVEND_TAKION_AV_FLAG_HAPTICS_ONLY | ROVEND_TAKION_AV_FLAG_NO_VIDEO);
    AvFields audio;
    audio.video = false;
    audio.packet_index = 1;
    audio.haptics_marker = 1;
    c.console.send(av_packet(12, audio, {0x11}));  // ordinary audio: dropped
    c.console.send(av_packet(12, video(10), vp(0x22)));  // video: dropped
    audio.packet_index = 2;
    audio.haptics_marker = 2;
    c.console.send(av_packet(12, audio, {0x33, 0x44}));
    auto av = c.client.wait_for(ROVEND_TAKION_EVENT_TYPE_AV, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    av = c.client.of_type(ROVEND_TAKION_EVENT_TYPE_AV);
    ASSERT_EQ(av.size(), 1u);
    EXPECT_TRUE(av[0].av.is_haptics);
    EXPECT_EQ(av[0].av_payload, (Bytes{0x33, 0x44}));
  }
  {
    Connected c(12);
    AvFields audio;
    audio.video = false;
    audio.nal_info = true;
    audio.haptics_marker = 1;
    c.console.send(av_packet(12, audio, {0x11}));
    auto av = c.client.wait_for(ROVEND_TAKION_EVENT_TYPE_AV, 1);
    ASSERT_EQ(av.size(), 1u);
    EXPECT_FALSE(av[0].av.is_haptics);
    EXPECT_TRUE(av[0].av.nal_info);
    EXPECT_EQ(av[0].av_payload, Bytes{0x11});
  }
  {  // version 9 audio: unit word 01 02 03 04
    Connected c(9);
    Bytes p = av_packet(9, AvFields{false}, {0x55});
    p[5] = 1;
    p[6] = 2;
    p[7] = 3;
    p[8] = 4;
    c.console.send(p);
    c.console.send(Bytes(p.begin(), p.begin() + 19));  // too small
    auto av = c.client.wait_for(ROVEND_TAKION_EVENT_TYPE_AV, 1);
    ASSERT_EQ(av.size(), 1u);
    EXPECT_EQ(av[0].av.unit_index, 1);
    EXPECT_EQ(av[0].av.units_in_frame_total, 3);
    EXPECT_EQ(av[0].av.units_in_frame_fec, 0x0304);
    EXPECT_EQ(av[0].av_payload, Bytes{0x55});
    for (int i = 0; i < 100 && !c.client.log.has("Takion received AV packet that was too small"); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(c.client.log.has("Takion received AV packet that was too small"));
  }
}

// Version 7: headers from the library's own writer travel through a version 7 Takion and parse back.
TEST(TakionAvV7, WrittenHeadersParseBack) {
  Connected c(7);
  struct Case {
    bool video, nal;
    size_t header;
  } cases[] = {{true, false, 21}, {true, true, 24}, {false, false, 18}, {false, true, 21}};
  uint16_t index = 40;
  for (const auto &k : cases) {
    rovend_takion_av_packet_t h = {};
    h.is_video = k.video;
    h.nal_info = k.nal;
    h.packet_index = index++;
    h.frame_index = 9;
    h.unit_index = 0;
    h.units_in_frame_total = 1;
    h.units_in_frame_fec = 0;
    h.codec = 6;
    h.header_word = 0x1234;
    h.adaptive_stream_index = 5;
    h.key_pos = 0x89abcdef;
    uint8_t buf[64];
    size_t size = 0;
    EXPECT_EQ(rovend_takion_v7_av_packet_format_header(buf, 10, &size, &h), ROVEND_ERR_BUF_TOO_SMALL);
    EXPECT_EQ(size, k.header);
    ASSERT_EQ(rovend_takion_v7_av_packet_format_header(buf, sizeof(buf), &size, &h), ROVEND_ERR_SUCCESS);
    Bytes p(buf, buf + size);
    p.push_back(0x77);
    c.console.send(p);
  }
  auto av = c.client.wait_for(ROVEND_TAKION_EVENT_TYPE_AV, 4);
  ASSERT_EQ(av.size(), 4u);
  for (auto &e : av) {
    EXPECT_EQ(e.av.key_pos, 0x89abcdefu);
    EXPECT_EQ(e.av.codec, 6);
    EXPECT_EQ(e.av_payload, Bytes{0x77});
    if (e.av.is_video) {
      EXPECT_EQ(e.av.header_word, 0x1234);
      EXPECT_EQ(e.av.adaptive_stream_index, 5);
    }
  }
}

//
// MACs and key streams
//

// Sets the key streams from the receive thread when the console sends the data message "crypt".
struct Crypted : Connected {
  KeyStream client_local{2}, client_remote{3};  // the client's objects
  KeyStream console_local{3}, console_remote{2};  // the console's own copies

  explicit Crypted(uint8_t version = 12, bool enable_crypt = true) : Connected(version, 0, enable_crypt) {
    client.on_event = [this](rovend_takion_event_t *e) {
      if (e->type == ROVEND_TAKION_EVENT_TYPE_DATA && e->data.buf_size == 5 && memcmp(e->data.buf, "crypt", 5) == 0) {
        rovend_mutex_lock(&client.takion.gkcrypt_local_mutex);
        client.takion.gkcrypt_local = &client_local.gk;
        rovend_mutex_unlock(&client.takion.gkcrypt_local_mutex);
        client.takion.gkcrypt_remote = &client_remote.gk;
      }
    };
  }
  // a packet of the console with its MAC at the next key position
  Bytes signed_data(uint32_t t, const Bytes &msg) {
    auto p = data(t, msg);
    mac(p, &console_local.gk, key_pos);
    key_pos += 0x40;
    return p;
  }
  Bytes signed_av(int version, AvFields f, const Bytes &payload) {
    f.key_pos = key_pos;
    auto p = av_packet(version, f, payload);
    mac(p, &console_local.gk, key_pos);
    key_pos += 0x40;
    return p;
  }
  // checks a packet the client sent against the client's key stream
  bool verify(Bytes p, uint64_t key_pos) {
    uint8_t computed[4], sent[4];
    if (rovend_takion_packet_mac(&console_remote.gk, p.data(), p.size(), key_pos, computed, sent) != ROVEND_ERR_SUCCESS)
      return false;
    return memcmp(computed, sent, 4) == 0;
  }
};

// With enable_crypt, AV packets that arrive before the console's key stream wait and are delivered in order right
// after it is set; a 33rd is discarded.
TEST(TakionCrypt, PostponedUntilTheKeyStreamExists) {
  Crypted c(12);
  AvFields audio;
  audio.video = false;
  for (uint16_t i = 0; i < 33; i++) {
    audio.packet_index = i;
    c.console.send(c.signed_av(12, audio, {static_cast<uint8_t>(i)}));
  }
  for (int i = 0; i < 200 && !c.client.log.has("Should postpone a packet, but there is no space left"); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(c.client.log.has("Should postpone a packet, but there is no space left"));
  EXPECT_EQ(c.client.log.count("Postpone packet of size"), 32u);
  EXPECT_TRUE(c.client.of_type(ROVEND_TAKION_EVENT_TYPE_AV).empty());

  c.console.send(c.data(c.tsn, {'c', 'r', 'y', 'p', 't'}));
  auto av = c.client.wait_for(ROVEND_TAKION_EVENT_TYPE_AV, 32);
  ASSERT_EQ(av.size(), 32u);
  for (uint16_t i = 0; i < 32; i++) EXPECT_EQ(av[i].av.packet_index, i);
  EXPECT_TRUE(c.client.log.has("Takion flushing 32 postpone packet(s)"));
  // checked MACs commit their key positions: the last one is that of the 32nd packet
  EXPECT_EQ(c.client.takion.key_state.prev, 0x100u + 31 * 0x40);
}

// Once the console's key stream is set, a data chunk still waiting with a wrong MAC is removed; MAC mismatches are
// dropped; the client's own packets carry MACs of its key stream.
TEST(TakionCrypt, MacRecheckAndMismatch) {
  Crypted c(12);
  const uint32_t t = c.tsn;
  auto forged = c.signed_data(t + 2, {'x'});
  forged[5] ^= 0xff;
  c.console.send(forged);  // waits for t and t + 1
  c.console.send(c.data(t, {'c', 'r', 'y', 'p', 't'}));
  ASSERT_EQ(c.client.wait_for(ROVEND_TAKION_EVENT_TYPE_DATA, 1).size(), 1u);
  auto ack = c.next_ack();
  ASSERT_TRUE(ack);
  c.console.send(c.signed_data(t + 1, {'y'}));  // the next turn of the loop has re-checked t + 2 by then
  auto data = c.client.wait_for(ROVEND_TAKION_EVENT_TYPE_DATA, 2);
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[1].data, Bytes{'y'});
  EXPECT_TRUE(c.client.log.has("Crypt has become available. Re-checking MACs of 2 packets"));
  EXPECT_TRUE(c.client.log.has("Found an invalid MAC"));
  EXPECT_TRUE(c.client.log.has("Takion packet MAC mismatch for packet type 0 with key_pos"));

  // acknowledgement of t + 1: signed with the client's key stream at the key position it names
  ack = c.next_ack();
  ASSERT_TRUE(ack);
  EXPECT_EQ(get32(*ack, 17), t + 1);
  EXPECT_TRUE(c.verify(*ack, get32(*ack, 9)));
  EXPECT_NE(get32(*ack, 5), 0u);

  c.console.send(c.signed_data(t + 2, {'z'}));  // sent properly this time
  data = c.client.wait_for(ROVEND_TAKION_EVENT_TYPE_DATA, 3);
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[2].data, Bytes{'z'});

  auto bad_av = c.signed_av(12, video(10), vp(1));
  bad_av.back() ^= 1;
  c.console.send(bad_av);
  c.console.send(c.signed_av(12, video(10), vp(2)));
  auto av = c.client.wait_for(ROVEND_TAKION_EVENT_TYPE_AV, 1);
  ASSERT_EQ(av.size(), 1u);
  EXPECT_EQ(av[0].av_payload, vp(2));
  EXPECT_TRUE(c.client.log.has("Takion packet MAC mismatch for packet type 0x2 with key_pos"));
}

// Key positions of the client's packets: a data message of n bytes moves the local key position by n + n mod 16,
// congestion by 30, feedback state by 50 (version 9) or 56 (12); encrypted payloads decrypt at key position + 16.
TEST(TakionCrypt, KeyPositionSteps) {
  for (uint8_t version : {9, 12}) {
    SCOPED_TRACE(static_cast<int>(version));
    Crypted c(version, false);
    // without a local key stream: key position 0 and a zero MAC
    Bytes msg29(29, 0x29), msg32(32, 0x32);
    ASSERT_EQ(rovend_takion_send_message_data(&c.client.takion, 1, 2, msg29.data(), msg29.size(), nullptr),
              ROVEND_ERR_SUCCESS);
    auto p = c.console.recv();
    ASSERT_TRUE(p);
    EXPECT_EQ(get32(*p, 5), 0u);
    EXPECT_EQ(get32(*p, 9), 0u);
    EXPECT_EQ(c.client.takion.key_pos_local, 0u);

    c.console.send(c.data(c.tsn, {'c', 'r', 'y', 'p', 't'}));
    ASSERT_EQ(c.client.wait_for(ROVEND_TAKION_EVENT_TYPE_DATA, 1).size(), 1u);
    // the acknowledgement goes out after the callback has set the key streams: the first key range (29 bytes)
    auto ack = c.next_ack();
    ASSERT_TRUE(ack);
    EXPECT_EQ(get32(*ack, 9), 0u);
    EXPECT_TRUE(c.verify(*ack, 0));
    EXPECT_EQ(c.client.takion.key_pos_local, 42u);

    struct Step {
      const char *name;
      std::function<RovendErrorCode()> send;
      size_t size;
      uint64_t advance;
    } steps[] = {
        {"data 29", [&] { return rovend_takion_send_message_data(&c.client.takion, 1, 2, msg29.data(), 29, nullptr); },
         26 + 29, 42},
        {"data 32", [&] { return rovend_takion_send_message_data(&c.client.takion, 1, 2, msg32.data(), 32, nullptr); },
         26 + 32, 32},
        {"congestion",
         [&] {
           rovend_takion_congestion_packet_t cp = {0, 100, 3};
           return rovend_takion_send_congestion(&c.client.takion, &cp);
         },
         15, 30},
        {"feedback state",
         [&] {
           Bytes state(version <= 9 ? 25 : 28, 0x5a);
           return rovend_takion_send_feedback_state(&c.client.takion, 7, state.data(), state.size());
         },
         version <= 9 ? 37u : 40u, version <= 9 ? 50u : 56u},
        {"feedback history",
         [&] {
           Bytes events(10, 0x6b);
           return rovend_takion_send_feedback_history(&c.client.takion, 8, 2, events.data(), events.size());
         },
         22, 36},
    };
    for (const auto &s : steps) {
      SCOPED_TRACE(s.name);
      const uint64_t before = c.client.takion.key_pos_local;
      ASSERT_EQ(s.send(), ROVEND_ERR_SUCCESS);
      EXPECT_EQ(c.client.takion.key_pos_local - before, s.advance);
      auto sent = c.console.recv_until([&](const Bytes &b) { return b.size() == s.size; });
      ASSERT_TRUE(sent);
      const uint8_t type = (*sent)[0];
      if (type == 0 || type == 5) {
        const size_t kp = type == 0 ? 9 : 11;
        EXPECT_EQ(get32(*sent, kp), before);
        EXPECT_TRUE(c.verify(*sent, before));
        if (type == 5) {
          EXPECT_EQ(get16(*sent, 3), 100u);
          EXPECT_EQ(get16(*sent, 5), 3u);
        }
      } else {
        // feedback: key position at 4, MAC at 8 over the whole packet; payload encrypted at key position + 16
        EXPECT_EQ(get32(*sent, 4), before);
        Bytes check = *sent;
        uint8_t tag[4];
        memcpy(tag, check.data() + 8, 4);
        memset(check.data() + 8, 0, 4);
        uint8_t computed[4];
        ASSERT_EQ(rovend_gkcrypt_gmac(&c.console_remote.gk, before, check.data(), check.size(), computed),
                  ROVEND_ERR_SUCCESS);
        EXPECT_EQ(memcmp(tag, computed, 4), 0);
        Bytes payload(check.begin() + 12, check.end());
        ASSERT_EQ(rovend_gkcrypt_decrypt(&c.console_remote.gk, before + 16, payload.data(), payload.size()),
                  ROVEND_ERR_SUCCESS);
        EXPECT_EQ(payload, Bytes(payload.size(), type == 6 ? 0x5a : 0x6b));
        EXPECT_EQ(get16(*sent, 1), type == 6 ? 7u : 8u);
        EXPECT_EQ((*sent)[3], type == 6 ? 0 : 1);
      }
    }

    // the wrong feedback state size for the version is refused
    Bytes wrong(version <= 9 ? 28 : 25, 0);
    EXPECT_EQ(rovend_takion_send_feedback_state(&c.client.takion, 9, wrong.data(), wrong.size()),
              ROVEND_ERR_INVALID_DATA);
    // the key position never wraps
    rovend_mutex_lock(&c.client.takion.gkcrypt_local_mutex);
    c.client.takion.key_pos_local = UINT64_MAX - 10;
    rovend_mutex_unlock(&c.client.takion.gkcrypt_local_mutex);
    uint64_t kp = 0;
    EXPECT_EQ(rovend_takion_crypt_advance_key_pos(&c.client.takion, 29, &kp), ROVEND_ERR_OVERFLOW);
  }
}

TEST(TakionMac, PacketMacChecksItsInput) {
  KeyStream ks(2);
  struct Case {
    Bytes packet;
    RovendErrorCode err;
  } cases[] = {
      {{}, ROVEND_ERR_BUF_TOO_SMALL},
      {Bytes(20, 1), ROVEND_ERR_INVALID_DATA},  // type 1: no MAC field in the table
      {Bytes(20, 4), ROVEND_ERR_INVALID_DATA},
      {Bytes(20, 6), ROVEND_ERR_INVALID_DATA},
      {Bytes(20, 7), ROVEND_ERR_INVALID_DATA},
      {Bytes(12, 0), ROVEND_ERR_BUF_TOO_SMALL},  // key position field at 9 needs 13 bytes
      {Bytes(17, 2), ROVEND_ERR_BUF_TOO_SMALL},
      {Bytes(14, 5), ROVEND_ERR_BUF_TOO_SMALL},
      {Bytes(13, 0), ROVEND_ERR_SUCCESS},
      {Bytes(15, 5), ROVEND_ERR_SUCCESS},
      {Bytes(18, 3), ROVEND_ERR_SUCCESS},
  };
  for (const auto &c : cases) {
    Bytes p = c.packet;
    EXPECT_EQ(rovend_takion_packet_mac(&ks.gk, p.data(), p.size(), 0x40, nullptr, nullptr), c.err)
        << to_hex(c.packet);
  }
  // types 0 and 5 leave the key position out of the MAC; 2 and 3 cover it
  Bytes a(30, 0), b(30, 0);
  b[10] = 0x99;  // key position field of a control packet
  uint8_t ma[4], mb[4];
  rovend_takion_packet_mac(&ks.gk, a.data(), a.size(), 0x40, ma, nullptr);
  rovend_takion_packet_mac(&ks.gk, b.data(), b.size(), 0x40, mb, nullptr);
  EXPECT_EQ(memcmp(ma, mb, 4), 0);
  EXPECT_EQ(b[10], 0x99);  // restored
  a[0] = b[0] = 2;
  b[15] = 0x99;  // key position field of a video packet
  rovend_takion_packet_mac(&ks.gk, a.data(), a.size(), 0x40, ma, nullptr);
  rovend_takion_packet_mac(&ks.gk, b.data(), b.size(), 0x40, mb, nullptr);
  EXPECT_NE(memcmp(ma, mb, 4), 0);
  // without a key stream the MAC field is zeroed
  Bytes z(20, 0xff);
  z[0] = 0;
  EXPECT_EQ(rovend_takion_packet_mac(nullptr, z.data(), z.size(), 0, nullptr, nullptr), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(get32(z, 5), 0u);
}

}  // namespace
