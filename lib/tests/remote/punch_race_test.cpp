// One whole internet set-up in the test network, from the session's making to two punched sockets, with the UPnP
// search outliving its wait and a reader of the session's state beside it (also built under ThreadSanitizer).
#include "punch_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace remote_test;

namespace {

TEST_F(RigTest, OneSetUpFromInitToTwoPunchedSockets) {
  make_rig({});
  if (!rig_) return;
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  home([&] {
    session_ = make_session(&log_.log, kToken);
    rovend_holepunch_session_t* s = session_.get();
    quick_timings(s);
    s->timings.websocket_open_wait_ms = 10000;
    s->timings.join_wait_ms = 10000;
    s->timings.deletion_wait_ms = 2000;
    s->timings.session_message_wait_ms = 15000;
    s->timings.answer_wait_ms = 300;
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
    auto duid = peer_->duid_hex();
    uint8_t bytes[32];
    for (int i = 0; i < 32; i++) bytes[i] = static_cast<uint8_t>(std::stoi(duid.substr(2 * i, 2), nullptr, 16));
    ASSERT_EQ(rovend_holepunch_session_start(s, bytes, ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5), ROVEND_ERR_SUCCESS);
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
  close(*ctrl);
  close(*data);
}

}  // namespace
