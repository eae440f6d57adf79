// Ctrl over RUDP inside a whole session (the session's loopback seam), against the console's RUDP side: the ctrl
// request, the RUDP message table, heartbeat replies, the login PIN's key position, over-long messages, receive
// failures, the console's finish and the switch to the stream connection.
#include "rudp_console.h"

#include "rovend/base64.h"
#include "rovend/holepunch.h"
#include "rovend/keys.h"
#include "rovend/rpcrypt.h"
#include "rovend/session.h"
#include "support/files.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <thread>

using namespace rudp_test;

namespace {

const uint8_t kNonce[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16};
const uint8_t kMorning[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                              0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

// Waits up to 10 s for pred.
bool within_10s(const std::function<bool()> &pred) {
  for (int i = 0; i < 10000; i++) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

// A ctrl frame without payload.
Bytes ctrl_frame(uint16_t type) {
  Bytes f = {0, 0, 0, 0};
  put16(f, type);
  put16(f, 0);
  return f;
}

class CtrlPsn : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text = test_support::read_file(ROVEND_KEYS_FIXTURE);
    ASSERT_EQ(rovend_keys_load_text(text.data(), text.size(), nullptr), ROVEND_ERR_SUCCESS);
    auto *c = rovend_net_config();
    c->rudp_heartbeat_ms = 150;
    c->rudp_recv_give_up_ms = 300;
    c->senkusha_connect_timeout_ms = 200;
    c->senkusha_timeout_ms = 200;
    c->session_switch_timeout_ms = 300;
    c->rudp_resend_ms = 600000;  // the frames counted below are sent once each
    console = std::make_unique<RudpConsole>([this](const std::string &r) { return answer(r); });
  }
  void TearDown() override {
    console.reset();
    rovend_keys_clear();
  }

  std::string answer(const std::string &request) {
    std::lock_guard<std::mutex> g(m);
    requests.push_back(request);
    if (request.rfind("POST ", 0) == 0) return "HTTP/1.1 403 Forbidden\r\n\r\n";  // unused: no registration here
    if (request.find("/rp/sess/init ") != std::string::npos) {
      char nonce[32];
      rovend_base64_encode(kNonce, 16, nonce, sizeof(nonce));
      return std::string("HTTP/1.1 200 OK\r\nRP-Nonce: ") + nonce + "\r\n\r\n";
    }
    ctrl_requested = true;
    return "HTTP/1.1 200 OK\r\n\r\n";
  }

  // Starts a session with the console's keys already known (no registration material: no registration) and waits
  // until ctrl has taken the console's answer: what a case sends before that would reach the session as the answer.
  void start() {
    rovend_connect_info_t info{};
    info.ps5 = true;
    info.host = "127.0.0.1";
    info.video_profile = {1280, 720, 60, 10000, ROVEND_CODEC_H264};
    memcpy(info.morning, kMorning, 16);
    memcpy(info.regist_key, "12abcd34", 8);
    ASSERT_EQ(rovend_session_init(&session, &info, &logs.log), ROVEND_ERR_SUCCESS);
    session.event_cb = &CtrlPsn::event_cb;
    session.event_cb_user = this;
    ASSERT_EQ(rovend_session_use_rudp_for_test(&session, make_rudp(console->peer, &logs.log).release(), nullptr,
                                               "203.0.113.9", 9001),
              ROVEND_ERR_SUCCESS);
    ASSERT_EQ(rovend_session_start(&session), ROVEND_ERR_SUCCESS);
    ASSERT_TRUE(within_10s([this] {
      std::lock_guard<std::mutex> g(m);
      return ctrl_requested;
    })) << logs.text();
    ASSERT_TRUE(within_10s([this] { return logs.has("Ctrl connected"); })) << logs.text();
  }
  void finish() {
    rovend_session_join(&session);
    rovend_session_fini(&session);
  }
  static void event_cb(rovend_event_t *e, void *user) {
    auto *t = static_cast<CtrlPsn *>(user);
    std::lock_guard<std::mutex> g(t->m);
    t->events.push_back(e->type);
    if (e->type == ROVEND_EVENT_QUIT) t->quit_reason = e->quit.reason;
  }
  size_t count_events(RovendEventType type) {
    std::lock_guard<std::mutex> g(m);
    return static_cast<size_t>(std::count(events.begin(), events.end(), type));
  }
  // Ctrl frames of the given type that the session sent.
  std::vector<Bytes> sent_frames(uint16_t type) {
    std::vector<Bytes> out;
    for (auto &d : console->received())
      if (get16(d, 6) == ROVEND_RUDP_CTRL_MESSAGE && d.size() >= 18 && get16(d, 14) == type)
        out.emplace_back(d.begin() + 10, d.end());
    return out;
  }
  size_t pending() {
    rovend_mutex_lock(&session.rudp->send_buffer.mutex);
    size_t n = session.rudp->send_buffer.packets_count;
    rovend_mutex_unlock(&session.rudp->send_buffer.mutex);
    return n;
  }
  // The 34-byte switch to the stream connection went out.
  bool switch_sent() {
    for (auto &d : console->received())
      if (d.size() == 34 && get16(d, 6) == ROVEND_RUDP_CTRL_MESSAGE && get16(d, 14) == 0x0D) return true;
    return false;
  }
  void send(uint16_t rudp_type, const Bytes &data) { console->peer.send(rudp_msg(rudp_type, data)); }

  ShortRudpTimes times;
  test_support::LogCapture logs;
  std::unique_ptr<RudpConsole> console;
  rovend_session_t session;
  std::mutex m;
  std::vector<std::string> requests;
  bool ctrl_requested = false;
  std::vector<RovendEventType> events;
  RovendQuitReason quit_reason = ROVEND_QUIT_REASON_NONE;
};

TEST_F(CtrlPsn, MessageTableHeartbeatsPinAndFinish) {
  rovend_net_config()->session_ctrl_start_timeout_ms = 600000;  // the session waits in ctrl until the finish
  start();
  {
    std::lock_guard<std::mutex> g(m);
    const std::string &ctrl_request = requests.back();
    EXPECT_EQ(ctrl_request.rfind("GET /sie/ps5/rp/sess/ctrl HTTP/1.1\r\nHost: 203.0.113.9:9001\r\n", 0), 0u)
        << ctrl_request;
  }
  // The console's heartbeat request at each subtype's offset: each is taken and answered.
  struct Case {
    uint16_t rudp_type;
    Bytes prefix;  // data before the ctrl frame, the console's counter first
  };
  const Case cases[] = {
      {0x0230, counted(0x4000)},                       // 0x02: frame at 2
      {0x1230, counted(0x4001, {0, 0, 0, 0, 0, 0})},  // 0x12: frame at 8 (acked counter at 2)
      {0x2630, counted(0x4002, {0, 0, 0, 0})},        // 0x26: frame at 6
      {0x3630, counted(0x4003)},                       // 0x36: frame at 2
      {0x4430, counted(0x4004, {0, 0})},              // unknown subtype: frame at 4
  };
  size_t acks_before = console->count_of(ROVEND_RUDP_ACK);
  for (size_t i = 0; i < std::size(cases); i++) {
    send(cases[i].rudp_type, concat(cases[i].prefix, ctrl_frame(0xfe)));
    ASSERT_TRUE(within_10s([&] { return sent_frames(0x1fe).size() >= i + 1; })) << i << "\n" << logs.text();
  }
  EXPECT_TRUE(logs.has("Received message of unknown type: 0x4430"));
  // Every one of them acknowledged with a RUDP ack of its counter + 1.
  EXPECT_TRUE(within_10s([&] { return console->count_of(ROVEND_RUDP_ACK) >= acks_before + std::size(cases); }));
  // An Ack only acknowledges (here every reply sent so far); a short frame is skipped with a warning.
  ASSERT_GT(pending(), 0u);
  uint16_t last_key = rovend_rudp_get_local_counter(session.rudp);
  send(0x2430, counted(0x4005, {static_cast<uint8_t>(last_key >> 8), static_cast<uint8_t>(last_key)}));
  ASSERT_TRUE(within_10s([&] { return pending() == 0; }));
  send(0x0230, counted(0x4006));
  ASSERT_TRUE(within_10s([&] { return logs.has("W Rudp ctrl frame too small, skipping it"); }));

  // After the first heartbeat a reply goes out every period without any request.
  size_t replies = sent_frames(0x1fe).size();
  ASSERT_TRUE(within_10s([&] { return sent_frames(0x1fe).size() >= replies + 3; }));

  // A keyboard text too long for one RUDP ctrl message is refused and nothing goes out.
  std::string long_text(300, 'k');
  ASSERT_EQ(rovend_session_keyboard_set_text(&session, long_text.c_str()), ROVEND_ERR_SUCCESS);
  ASSERT_TRUE(within_10s([&] { return logs.has("is too long for rudp"); }));
  EXPECT_TRUE(sent_frames(0x23).empty());

  // The login PIN goes at the key position one before the ctrl's counter (5 auth values, one more for a PS5 over
  // RUDP: counter 6, PIN at 5).
  send(0x0230, concat(counted(0x4007), ctrl_frame(0x04)));
  ASSERT_TRUE(within_10s([&] { return count_events(ROVEND_EVENT_LOGIN_PIN_REQUEST) == 1; }));
  const uint8_t pin[4] = {'1', '2', '3', '4'};
  ASSERT_EQ(rovend_session_set_login_pin(&session, pin, 4), ROVEND_ERR_SUCCESS);
  ASSERT_TRUE(within_10s([&] { return !sent_frames(0x8004).empty(); }));
  Bytes pin_frame = sent_frames(0x8004)[0];
  ASSERT_EQ(pin_frame.size(), 12u);
  rovend_rpcrypt_t crypt;
  ASSERT_EQ(rovend_rpcrypt_init_auth(&crypt, ROVEND_TARGET_PS5_1, kNonce, kMorning), ROVEND_ERR_SUCCESS);
  uint8_t plain[4];
  ASSERT_EQ(rovend_rpcrypt_decrypt(&crypt, 5, pin_frame.data() + 8, plain, 4), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(Bytes(plain, plain + 4), Bytes(pin, pin + 4));

  // The console's finish ends ctrl with reason 7.
  send(ROVEND_RUDP_FINISH, counted(0x4008));
  finish();
  EXPECT_TRUE(logs.has("Received rudp finish message, stopping ctrl."));
  EXPECT_EQ(count_events(ROVEND_EVENT_QUIT), 1u);
  EXPECT_EQ(quit_reason, ROVEND_QUIT_REASON_CTRL_UNKNOWN);
}

TEST_F(CtrlPsn, ReceiveFailuresForTooLongFailCtrl) {
  start();
  // Once ctrl runs (during its start-up a short datagram fails the start-up itself), datagrams shorter than a
  // message header fail each receive.
  std::atomic<bool> stop{false};
  std::thread junk([&] {
    while (!stop) {
      console->peer.send(Bytes{1, 2, 3, 4});
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  finish();
  stop = true;
  junk.join();
  EXPECT_TRUE(logs.has("Failed to receive Rudp ctrl packet, skipping it")) << logs.text();
  EXPECT_TRUE(logs.has("Failed to receive Rudp ctrl packets for 300 ms, giving up"));
  EXPECT_EQ(count_events(ROVEND_EVENT_QUIT), 1u);
  EXPECT_EQ(quit_reason, ROVEND_QUIT_REASON_CTRL_UNKNOWN);
}

TEST_F(CtrlPsn, SwitchToStreamNeedsTheConsolesAck) {
  rovend_net_config()->session_ctrl_start_timeout_ms = 200;  // on to the fallback session id
  start();
  // No session id: the fallback one; the network test then fails (no console on the LAN) and the switch goes out.
  ASSERT_TRUE(within_10s([&] { return switch_sent(); })) << logs.text();
  finish();
  EXPECT_TRUE(logs.has("Failed to receive switch to stream connection ack!"));
  EXPECT_EQ(count_events(ROVEND_EVENT_QUIT), 1u);
  EXPECT_EQ(quit_reason, ROVEND_QUIT_REASON_NONE);
}

TEST_F(CtrlPsn, AcknowledgedSwitchGoesOnToTheStream) {
  rovend_net_config()->session_ctrl_start_timeout_ms = 200;  // on to the fallback session id
  start();
  ASSERT_TRUE(within_10s([&] { return switch_sent(); })) << logs.text();
  send(0x0230, concat(counted(0x4100), ctrl_frame(0x34)));
  finish();
  EXPECT_TRUE(logs.has("Received Switch to Stream Connection Ack... Switching to Stream Connection now"))
      << logs.text();
  EXPECT_EQ(count_events(ROVEND_EVENT_QUIT), 1u);
}

}  // namespace
