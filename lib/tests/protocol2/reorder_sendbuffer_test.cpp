// Sequence numbers, the reorder queue and the Takion send buffer.
#include "p2_util.h"
#include "rovend/reorderqueue.h"
#include "rovend/seqnum.h"
#include "rovend/takion.h"
#include "rovend/takionsendbuffer.h"
#include "rovend/time.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace {

TEST(SeqNum, SerialComparison16) {
  struct Case {
    uint16_t a, b;
    bool gt, lt;
  } cases[] = {
      {1, 65535, true, false},  {65535, 1, false, true}, {0, 32768, false, false}, {32768, 0, false, false},
      {0, 32767, false, true},  {32767, 0, true, false}, {0, 32769, true, false},   {5, 5, false, false},
      {100, 99, true, false},   {99, 100, false, true},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(seq_num_16_gt(c.a, c.b), c.gt) << c.a << " gt " << c.b;
    EXPECT_EQ(seq_num_16_lt(c.a, c.b), c.lt) << c.a << " lt " << c.b;
  }
  EXPECT_EQ(seq_num_16_add(65535, 1), 0);
  EXPECT_EQ(seq_num_16_add(65535, 3), 2);
}

TEST(SeqNum, SerialComparison32) {
  struct Case {
    uint32_t a, b;
    bool gt, lt;
  } cases[] = {
      {1, 0xffffffffu, true, false},         {0xffffffffu, 1, false, true},
      {0, 0x80000000u, false, false},        {0x80000000u, 0, false, false},
      {0, 0x7fffffffu, false, true},         {0, 0x80000001u, true, false},
      {7, 7, false, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(seq_num_32_gt(c.a, c.b), c.gt) << c.a << " gt " << c.b;
    EXPECT_EQ(seq_num_32_lt(c.a, c.b), c.lt) << c.a << " lt " << c.b;
  }
  EXPECT_EQ(seq_num_32_add(0xffffffffu, 1), 0u);
}

// A queue of malloc'd ints that records what it drops.
struct Queue {
  rovend_reorder_queue_t q;
  std::vector<uint64_t> dropped;

  Queue(size_t exp, uint64_t start, bool bits16, RovendReorderQueueDropStrategy strategy) {
    RovendErrorCode err = bits16 ? rovend_reorder_queue_init_16(&q, exp, static_cast<uint16_t>(start))
                                 : rovend_reorder_queue_init_32(&q, exp, static_cast<uint32_t>(start));
    EXPECT_EQ(err, ROVEND_ERR_SUCCESS);
    rovend_reorder_queue_set_drop_strategy(&q, strategy);
    rovend_reorder_queue_set_drop_cb(&q, &Queue::drop, this);
  }
  ~Queue() { rovend_reorder_queue_fini(&q); }

  void push(uint64_t seq) {
    int *item = static_cast<int *>(malloc(sizeof(int)));
    *item = static_cast<int>(seq);
    rovend_reorder_queue_push(&q, seq, item);
  }
  std::vector<uint64_t> pull_all() {
    std::vector<uint64_t> out;
    uint64_t seq;
    void *item;
    while (rovend_reorder_queue_pull(&q, &seq, &item)) {
      EXPECT_EQ(*static_cast<int *>(item), static_cast<int>(seq));
      out.push_back(seq);
      free(item);
    }
    return out;
  }
  static void drop(uint64_t seq, void *item, void *user) {
    static_cast<Queue *>(user)->dropped.push_back(seq);
    free(item);
  }
};

using V = std::vector<uint64_t>;
constexpr auto kDropNew = ROVEND_REORDER_QUEUE_DROP_STRATEGY_BEGIN;
constexpr auto kDropOld = ROVEND_REORDER_QUEUE_DROP_STRATEGY_END;

TEST(ReorderQueue, HeadArrivesAcrossTheWrap) {
  Queue q(4, 65535, true, kDropNew);
  q.push(0);
  EXPECT_EQ(q.pull_all(), V{});  // head 65535 missing
  q.push(65535);
  EXPECT_EQ(q.pull_all(), (V{65535, 0}));
  EXPECT_EQ(q.q.begin, 1u);
  EXPECT_TRUE(q.dropped.empty());
}

TEST(ReorderQueue, FullWindowDropNewDropsTheNewItem) {
  Queue q(4, 100, true, kDropNew);
  q.push(101);
  q.push(116);
  EXPECT_EQ(q.dropped, V{116});
  EXPECT_EQ(q.q.begin, 100u);
  EXPECT_EQ(q.q.count, 2u);
}

TEST(ReorderQueue, FullWindowDropOldGivesUpTheFreeHead) {
  Queue q(4, 100, true, kDropOld);
  q.push(101);
  q.push(116);
  EXPECT_TRUE(q.dropped.empty());  // slot 100 was free: nothing to hand to the callback
  EXPECT_EQ(q.q.begin, 101u);
  EXPECT_EQ(q.q.count, 16u);
  void *item;
  uint64_t seq;
  ASSERT_TRUE(rovend_reorder_queue_peek(&q.q, 15, &seq, &item));
  EXPECT_EQ(seq, 116u);
  EXPECT_EQ(q.pull_all(), V{101});
}

TEST(ReorderQueue, DropOldDiscardsHeldItemsInOrder) {
  Queue q(2, 0, true, kDropOld);
  q.push(0);
  q.push(1);
  q.push(3);
  q.push(6);  // needs 3..6: 0, 1 and the free slot 2 go
  EXPECT_EQ(q.dropped, (V{0, 1}));
  EXPECT_EQ(q.q.begin, 3u);
  EXPECT_EQ(q.pull_all(), V{3});
  q.push(100);  // far ahead of everything: the queue empties and restarts at 100
  EXPECT_EQ(q.dropped, (V{0, 1, 6}));
  EXPECT_EQ(q.q.begin, 100u);
  EXPECT_EQ(q.pull_all(), V{100});
}

TEST(ReorderQueue, HalfTheNumberSpaceAway) {
  {
    Queue q(4, 0, true, kDropOld);
    q.push(32768);
    EXPECT_TRUE(q.dropped.empty());
    EXPECT_EQ(q.pull_all(), V{32768});
  }
  {
    Queue q(4, 0, true, kDropNew);
    q.push(32768);
    EXPECT_EQ(q.dropped, V{32768});
    EXPECT_EQ(q.q.count, 0u);
  }
  {
    Queue q(4, 0, true, kDropOld);  // not empty: even drop-old refuses it
    q.push(1);
    q.push(32769);
    EXPECT_EQ(q.dropped, V{32769});
  }
}

TEST(ReorderQueue, DuplicatesAndOldItemsAreDropped) {
  Queue q(4, 10, false, kDropNew);
  q.push(12);
  q.push(12);
  q.push(9);
  EXPECT_EQ(q.dropped, (V{12, 9}));
  q.push(10);
  q.push(11);
  EXPECT_EQ(q.pull_all(), (V{10, 11, 12}));
  q.push(11);
  EXPECT_EQ(q.dropped, (V{12, 9, 11}));
}

TEST(ReorderQueue, Wrap32) {
  Queue q(3, 0xfffffffeu, false, kDropNew);
  for (uint64_t s : {1ull, 0ull, 0xffffffffull, 0xfffffffeull}) q.push(s);
  EXPECT_EQ(q.pull_all(), (V{0xfffffffeu, 0xffffffffu, 0, 1}));
}

TEST(ReorderQueue, DropLastIndexShrinksPastTrailingFreeSlots) {
  Queue q(4, 0, true, kDropNew);
  q.push(0);
  q.push(3);
  EXPECT_EQ(q.q.count, 4u);
  rovend_reorder_queue_drop(&q.q, 2);  // free slot: nothing happens
  EXPECT_TRUE(q.dropped.empty());
  rovend_reorder_queue_drop(&q.q, 3);
  EXPECT_EQ(q.dropped, V{3});
  EXPECT_EQ(q.q.count, 1u);
  EXPECT_EQ(q.pull_all(), V{0});
  EXPECT_EQ(q.q.count, 0u);
}

TEST(ReorderQueue, FiniHandsHeldItemsToTheCallbackInOrder) {
  std::vector<uint64_t> dropped;
  {
    Queue q(4, 65534, true, kDropNew);
    q.push(1);
    q.push(65535);
    q.push(0);
    q.dropped.clear();
    rovend_reorder_queue_fini(&q.q);
    dropped = q.dropped;
    q.q.queue = nullptr;  // the destructor's fini finds nothing left
  }
  EXPECT_EQ(dropped, (V{65535, 0, 1}));
}

// Without a drop callback the queue frees what it discards (LeakSanitizer checks that nothing is lost).
TEST(ReorderQueue, WithoutCallbackDroppedItemsAreFreed) {
  rovend_reorder_queue_t q;
  ASSERT_EQ(rovend_reorder_queue_init_16(&q, 2, 0), ROVEND_ERR_SUCCESS);
  auto push = [&](uint64_t s) { rovend_reorder_queue_push(&q, s, malloc(64)); };
  push(1);
  push(1);  // duplicate
  push(9);  // does not fit (drop-new)
  push(2);
  rovend_reorder_queue_drop(&q, 2);
  rovend_reorder_queue_fini(&q);  // item 1 still held
  EXPECT_EQ(q.queue, nullptr);
}

//
// send buffer
//

// A Takion object that only sends: a connected UDP socket towards a receiving socket of the test.
struct SendPair {
  rovend_takion_t takion = {};
  int rx = -1;
  p2::LogCapture log;

  SendPair() {
    rx = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(rx, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    int on = 1;
    setsockopt(rx, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));  // the kernel's arrival times
    socklen_t len = sizeof(a);
    getsockname(rx, reinterpret_cast<sockaddr *>(&a), &len);
    takion.sock = socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_EQ(connect(takion.sock, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    takion.log = &log.log;
    takion.timing = rovend_takion_timing_defaults();
  }
  ~SendPair() {
    close(rx);
    close(takion.sock);
  }
  using Datagram = std::pair<std::vector<uint8_t>, uint64_t>;
  // Datagrams arriving on the receiving socket until wait_ms pass without one, with the kernel's arrival times (us).
  std::vector<Datagram> drain(int wait_ms) {
    std::vector<Datagram> out;
    while (auto d = receive(wait_ms)) out.push_back(std::move(*d));
    return out;
  }
  // Datagrams until n have arrived or limit_ms have passed.
  std::vector<Datagram> drain_until(size_t n, int limit_ms) {
    std::vector<Datagram> out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (out.size() < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      auto d = receive(static_cast<int>(left.count()));
      if (!d) break;
      out.push_back(std::move(*d));
    }
    return out;
  }

 private:
  // The next datagram within wait_ms, or none.
  std::optional<Datagram> receive(int wait_ms) {
    pollfd p = {rx, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return std::nullopt;
    uint8_t buf[1500];
    char control[256];
    iovec iov = {buf, sizeof(buf)};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    ssize_t n = recvmsg(rx, &msg, 0);
    if (n < 0) return std::nullopt;
    uint64_t t = 0;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
        timespec ts;
        memcpy(&ts, CMSG_DATA(c), sizeof(ts));
        t = static_cast<uint64_t>(ts.tv_sec) * 1000000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
      }
    }
    return Datagram{std::vector<uint8_t>(buf, buf + n), t};
  }
};

uint8_t *packet_of(uint8_t tag) {
  uint8_t *p = static_cast<uint8_t *>(malloc(4));
  memset(p, tag, 4);
  return p;
}

TEST(TakionSendBuffer, CumulativeAck) {
  rovend_takion_send_buffer_t sb;
  ASSERT_EQ(rovend_takion_send_buffer_init(&sb, nullptr, 8), ROVEND_ERR_SUCCESS);
  for (uint32_t tsn : {5u, 6u, 7u}) ASSERT_EQ(rovend_takion_send_buffer_push(&sb, tsn, packet_of(1), 4), ROVEND_ERR_SUCCESS);

  uint32_t acked[8];
  size_t count = 99;
  ASSERT_EQ(rovend_takion_send_buffer_ack(&sb, 4, acked, &count), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(rovend_takion_send_buffer_ack(&sb, 6, acked, &count), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(acked[0], 5u);
  EXPECT_EQ(acked[1], 6u);
  EXPECT_EQ(sb.packets_count, 1u);
  EXPECT_EQ(sb.packets[0].seq_num, 7u);
  rovend_takion_send_buffer_fini(&sb);  // frees 7
}

TEST(TakionSendBuffer, AckAcrossTheWrap) {
  rovend_takion_send_buffer_t sb;
  ASSERT_EQ(rovend_takion_send_buffer_init(&sb, nullptr, 8), ROVEND_ERR_SUCCESS);
  for (uint32_t tsn : {0xfffffffeu, 0xffffffffu, 0u, 1u})
    ASSERT_EQ(rovend_takion_send_buffer_push(&sb, tsn, packet_of(1), 4), ROVEND_ERR_SUCCESS);
  uint32_t acked[8];
  size_t count = 0;
  rovend_takion_send_buffer_ack(&sb, 0, acked, &count);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(acked[2], 0u);
  EXPECT_EQ(sb.packets[0].seq_num, 1u);
  rovend_takion_send_buffer_fini(&sb);
}

TEST(TakionSendBuffer, OverflowAndDuplicateAreRefused) {
  p2::LogCapture log;
  rovend_takion_send_buffer_t sb;
  ASSERT_EQ(rovend_takion_send_buffer_init(&sb, nullptr, 2), ROVEND_ERR_SUCCESS);
  sb.log = &log.log;
  EXPECT_EQ(rovend_takion_send_buffer_push(&sb, 1, packet_of(1), 4), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(rovend_takion_send_buffer_push(&sb, 1, packet_of(1), 4), ROVEND_ERR_INVALID_DATA);
  EXPECT_TRUE(log.has("Tried to push duplicate seqnum into Takion Send Buffer"));
  EXPECT_EQ(rovend_takion_send_buffer_push(&sb, 2, packet_of(1), 4), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(rovend_takion_send_buffer_push(&sb, 3, packet_of(1), 4), ROVEND_ERR_OVERFLOW);
  EXPECT_TRUE(log.has("Takion Send Buffer overflow"));
  EXPECT_EQ(sb.packets_count, 2u);
  rovend_takion_send_buffer_fini(&sb);
}

// Shortens the resend times of a sender's connection.
void short_resends(rovend_takion_t &takion, uint64_t wait_ms, uint64_t resend_ms) {
  takion.timing.send_buffer_wait_ms = wait_ms;
  takion.timing.send_buffer_resend_ms = resend_ms;
}

// Never acknowledged: sent once by the sender and 25 times by the buffer, the resend interval apart, then given up
// and released.
TEST(TakionSendBuffer, GivesUpAfter25Resends) {
  SendPair pair;
  short_resends(pair.takion, 2, 10);
  rovend_takion_send_buffer_t sb;
  ASSERT_EQ(rovend_takion_send_buffer_init(&sb, &pair.takion, 16), ROVEND_ERR_SUCCESS);
  uint8_t *packet = packet_of(0xab);
  ASSERT_EQ(rovend_takion_send_raw(&pair.takion, packet, 4), ROVEND_ERR_SUCCESS);  // the sender's own send
  ASSERT_EQ(rovend_takion_send_buffer_push(&sb, 5, packet, 4), ROVEND_ERR_SUCCESS);

  // Receive while the buffer resends: the wait ends at the 26th copy, not at a quiet spell, as a loaded machine can
  // stall the resending thread for a second or more. The buffer is empty again once it gave up, and nothing more
  // comes after that.
  auto got = pair.drain_until(26, 30000);
  auto held = [&sb] {
    rovend_mutex_lock(&sb.mutex);
    size_t n = sb.packets_count;
    rovend_mutex_unlock(&sb.mutex);
    return n;
  };
  for (int i = 0; i < 3000 && held() != 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(held(), 0u);
  auto late = pair.drain(100);
  rovend_takion_send_buffer_fini(&sb);
  EXPECT_TRUE(late.empty()) << late.size() << " more";
  ASSERT_EQ(got.size(), 26u);
  for (auto &d : got) EXPECT_EQ(p2::to_hex(d.first), "abababab");
  // The times are taken where the copies arrive, so a receiver that is held up for a moment sees two copies close
  // together; the 24 gaps between resends must still add up to the interval each, less one interval for such a hold-up.
  EXPECT_GT(got.back().second - got[1].second, 23u * 10000u);
  EXPECT_EQ(pair.log.count("Takion Send Buffer re-sending packet with seqnum 0x5"), 25u);
  EXPECT_TRUE(pair.log.has("Hit max retries of 25 tries... giving up on packet with seqnum 0x5"));
  EXPECT_TRUE(pair.log.has("tries: 24"));
}

TEST(TakionSendBuffer, AcknowledgedPacketIsNotResent) {
  SendPair pair;
  short_resends(pair.takion, 2, 10);
  rovend_takion_send_buffer_t sb;
  ASSERT_EQ(rovend_takion_send_buffer_init(&sb, &pair.takion, 16), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(rovend_takion_send_buffer_push(&sb, 9, packet_of(1), 4), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(rovend_takion_send_buffer_ack(&sb, 9, nullptr, nullptr), ROVEND_ERR_SUCCESS);
  auto got = pair.drain(60);
  rovend_takion_send_buffer_fini(&sb);
  EXPECT_TRUE(got.empty());
}

}  // namespace
