/*
 * Checks the sender and receiver pair from make_channel: what a receive reports while the channel
 * is empty, filled or closed, and what a send returns. Senders can be copied, and the channel
 * closes when the last one is destroyed, so the tests move an end into a short scope to drop it at
 * a chosen point.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/channel.h"

namespace {

using namespace std::chrono_literals;

TEST(Channel, ClosesWhenTheLastSenderGoes) {
  auto [tx, rx] = engine::make_channel<std::string>();
  std::optional<std::string> got;
  EXPECT_EQ(rx.try_recv(got), engine::RecvStatus::Empty);
  EXPECT_EQ(rx.recv_for(1ms, got), engine::RecvStatus::Empty);
  {
    engine::Sender<std::string> second = tx;
    EXPECT_FALSE(second.send("a"));
    EXPECT_FALSE(tx.send("b"));
    { auto gone = std::move(tx); }
    EXPECT_FALSE(second.send("c"));
  }
  // Closed, but what was sent is still received, in order.
  EXPECT_EQ(rx.recv(), "a");
  EXPECT_EQ(rx.recv_for(1s, got), engine::RecvStatus::Message);
  EXPECT_EQ(got, "b");
  EXPECT_EQ(rx.try_recv(got), engine::RecvStatus::Message);
  EXPECT_EQ(got, "c");
  EXPECT_EQ(rx.try_recv(got), engine::RecvStatus::Closed);
  EXPECT_EQ(rx.recv_for(1s, got), engine::RecvStatus::Closed);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, SendToAGoneReceiverHandsTheMessageBack) {
  auto [tx, rx] = engine::make_channel<std::unique_ptr<int>>();
  { auto gone = std::move(rx); }
  // A successful send returns nothing; a failed one returns the message, so a move-only value is
  // not lost.
  std::optional<std::unique_ptr<int>> back = tx.send(std::make_unique<int>(7));
  ASSERT_TRUE(back);
  EXPECT_EQ(**back, 7);
}

TEST(Channel, ManySendersOneReceiver) {
  auto [tx, rx] = engine::make_channel<int>();
  std::vector<std::thread> senders;
  for (int s = 0; s < 3; ++s) {
    senders.emplace_back([s, tx = tx]() mutable {
      for (int i = 0; i < 1000; ++i) tx.send(s * 1000 + i);
    });
  }
  { auto gone = std::move(tx); }
  std::vector<int> last(3, -1);
  int count = 0;
  // The loop ends when the channel closes, which needs the sender dropped above as well as the
  // three thread copies gone; otherwise recv would wait forever.
  while (std::optional<int> v = rx.recv()) {
    // Messages carry their sender: 2005 is number 5 from sender 2.
    const int s = *v / 1000;
    EXPECT_GT(*v, last[static_cast<std::size_t>(s)]);  // each sender's order is kept
    last[static_cast<std::size_t>(s)] = *v;
    ++count;
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(count, 3000);
}

}  // namespace
