// One stream record under eight threads at once: status writers racing plain and final statuses (the first final
// one stays, and a thread that saw it never sees another), the session start's phases, channel replacements racing
// lookups and sends, and input reports sharing one sequence.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_channel.h"
#include "xbox/transport/input.h"
#include "xbox/transport/stream.h"

namespace {

using test_support::FakeChannel;
using xbox::transport::XboxStreamShared;
using xbox::transport::XboxStreamStatus;
using Kind = XboxStreamStatus::Kind;

TEST(XboxStreamStress, EightWritersKeepTheFirstFinalStatus) {
  for (int round = 0; round < 20; ++round) {
    auto s = std::make_shared<XboxStreamShared>("F1", nullptr, nullptr);
    constexpr int kThreads = 8;
    std::latch go(kThreads);
    std::atomic<int> broken{0};
    std::vector<std::string> first_seen(kThreads);
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
      threads.emplace_back([&, k] {
        go.arrive_and_wait();
        std::string seen;
        for (int i = 0; i < 400; ++i) {
          if (i == 100 + 37 * k) {
            xbox::transport::set_status(*s, {k % 2 == 0 ? Kind::Failed : Kind::Ended, "writer " + std::to_string(k)});
          } else if (i % 3 == 0) {
            s->phase(static_cast<std::uint8_t>(i % 2));
          } else {
            xbox::transport::set_status(*s, {static_cast<Kind>(i % 5), {}});
          }
          const XboxStreamStatus now = s->status();
          if (now.is_final()) {
            if (seen.empty()) seen = now.text;
            if (now.text != seen) broken.fetch_add(1);
          } else if (!seen.empty()) {
            broken.fetch_add(1);
          }
        }
        first_seen[k] = seen;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(broken.load(), 0);
    const XboxStreamStatus last = s->status();
    ASSERT_TRUE(last.is_final());
    for (const std::string& seen : first_seen) EXPECT_EQ(seen, last.text);
  }
}

TEST(XboxStreamStress, ChannelsReplacedWhileSending) {
  auto s = std::make_shared<XboxStreamShared>("F1", nullptr, nullptr);
  std::atomic<bool> done{false};
  std::vector<std::shared_ptr<FakeChannel>> made;
  std::thread registrar([&] {
    for (int i = 0; i < 300; ++i) {
      auto ch = std::make_shared<FakeChannel>(i % 2 == 0 ? "input" : "message");
      made.push_back(ch);
      xbox::transport::register_channel(*s, ch);
      if (i % 7 == 0) ch->close();
    }
    done = true;
  });
  std::vector<std::thread> senders;
  for (int k = 0; k < 4; ++k) {
    senders.emplace_back([&] {
      while (!done.load()) {
        xbox::transport::send_input(*s, xbox::transport::build_gamepad_report(*s, 0, {}));
        xbox::transport::send_text(*s, "message", "{}");
      }
    });
  }
  registrar.join();
  for (auto& t : senders) t.join();
  std::set<std::uint32_t> seqs;
  std::size_t reports = 0;
  for (const auto& ch : made) {
    for (const auto& r : ch->binaries()) {
      ++reports;
      seqs.insert(static_cast<std::uint32_t>(r[2] | r[3] << 8 | r[4] << 16 | r[5] << 24));
    }
  }
  EXPECT_EQ(seqs.size(), reports);
}

}  // namespace
