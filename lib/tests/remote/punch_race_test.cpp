// One whole internet set-up in the test network, from the session's making to two punched sockets, with the UPnP
// search outliving its wait and a reader of the session's state beside it (also built under ThreadSanitizer).
#include "punch_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace remote_test;

namespace {

// The built-in STUN list is one for the process: sessions on several threads reorder it at once.
TEST(BuiltinStunRace, ConcurrentShufflesKeepEveryEntry) {
  holepunch_stun_settings_t saved = holepunch_stun_settings_current();
  holepunch_stun_settings_t s;
  s.primary_host = "p";
  for (int i = 0; i < 5; i++) s.hosts[i] = std::string(1, static_cast<char>('a' + i));
  holepunch_stun_settings_set(s);
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&] {
      for (int round = 0; round < 500; round++) {
        rovend_holepunch_stun_server_t list[11];
        std::string hosts[11];
        holepunch_builtin_stun_shuffled(list, hosts);
        int ports = 0;
        for (int i = 1; i < 11; i++) ports += list[i].port;
        if (std::string(list[0].host) != "p" || ports != 5 * (19302 + 19305)) bad++;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad, 0);
  holepunch_stun_settings_set(saved);
}

TEST_F(RigTest, OneSetUpFromInitToTwoPunchedSockets) {
  make_rig({});
  if (!rig_) return;
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  home([&] {
    rovend_holepunch_session_t* s = new_session();
    s->timings.upnp_wait_ms = 20;  // the search goes on while the set-up does
    ASSERT_EQ(rovend_holepunch_upnp_discover(s), ROVEND_ERR_SUCCESS);
  });
  // the state log's reader meanwhile
  std::thread reader([&] {
    while (!done) {
      state_of(session_.get());
      reads++;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  home([&] {
    rovend_holepunch_session_t* s = session_.get();
    ASSERT_EQ(rovend_holepunch_session_create(s), ROVEND_ERR_SUCCESS) << log_.text();
    ASSERT_EQ(holepunch_session_create_offer(s), ROVEND_ERR_SUCCESS) << log_.text();
    ASSERT_EQ(start_session(), ROVEND_ERR_SUCCESS) << log_.text();
  });
  start_console({.ports = {9303, 9304}, .offer = {{"STATIC", Rig::kRouterBWan, 0}}});
  EXPECT_EQ(punch(ROVEND_HOLEPUNCH_PORT_TYPE_CTRL), ROVEND_ERR_SUCCESS) << log_.text();
  EXPECT_EQ(offer(), ROVEND_ERR_SUCCESS) << log_.text();
  EXPECT_EQ(punch(ROVEND_HOLEPUNCH_PORT_TYPE_DATA), ROVEND_ERR_SUCCESS) << log_.text();
  done = true;
  reader.join();
  EXPECT_GT(reads, 0);
  rovend_socket_t* ctrl = rovend_get_holepunch_sock(session_.get(), ROVEND_HOLEPUNCH_PORT_TYPE_CTRL);
  rovend_socket_t* data = rovend_get_holepunch_sock(session_.get(), ROVEND_HOLEPUNCH_PORT_TYPE_DATA);
  ASSERT_TRUE(ctrl && data);
  EXPECT_EQ(peer_of(*ctrl), std::string(Rig::kRouterBWan) + ":9303");
  EXPECT_EQ(peer_of(*data), std::string(Rig::kRouterBWan) + ":9304");
  // (both stay the session's: its end closes them, once)
}

}  // namespace
