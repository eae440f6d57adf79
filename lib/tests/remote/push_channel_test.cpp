// The push-notification channel against the WSS fake: opening, frames into notifications, deletions, early
// acknowledgements, keep-alive, close, stop, and a channel that never opens.
#include "peer_fixture.h"
#include "support/http_server/server.h"
#include "support/psn/push_server.h"
#include "support/psn/services.h"
#include "support/psn/test_pki.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>

using namespace remote_test;
using namespace std::chrono_literals;

namespace {

class PushChannel : public CaSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ca_->ok);
    rovend_lib_init();
    rovend_aia_blob_reset();
    web_ = std::make_unique<test_support::ScriptedServer>(*ca_);
    web_->reply({.status = 204});
    psn_fake::use_services(*web_, ca_->ca_pem.string());
  }
  void TearDown() override { psn_fake::clear_services(); }

  std::unique_ptr<psn_fake::PushServer> push_server(psn_fake::PushServerOptions o = {}) {
    if (o.cert_chain.empty()) o.cert_chain = ca_->server_pem;
    if (o.key.empty()) o.key = ca_->server_key;
    auto p = std::make_unique<psn_fake::PushServer>(o);
    EXPECT_TRUE(p->ok());
    return p;
  }

  // A session whose notification thread connects to server_name.
  Session start(const std::string &server_name, const std::function<void(rovend_holepunch_session_t *)> &tune = {}) {
    Session s = make_session(&log_.log);
    quick_timings(s.get());
    strcpy(s->session_id, "5c1f0e2a-0000-4000-8000-00000000abcd");
    if (tune) tune(s.get());
    s->ws_fqdn = strdup(server_name.c_str());
    EXPECT_EQ(holepunch_websocket_start(s.get()), ROVEND_ERR_SUCCESS);
    return s;
  }

  static bool is_open(rovend_holepunch_session_t *s) { return state_of(s) & ROVEND_HOLEPUNCH_STATE_WS_OPEN; }
  static bool ended(rovend_holepunch_session_t *s) {
    rovend_mutex_lock(&s->state_mutex);
    bool done = !s->ws_open && (s->state & (ROVEND_HOLEPUNCH_STATE_WS_OPEN | ROVEND_HOLEPUNCH_STATE_WS_FAILED));
    rovend_mutex_unlock(&s->state_mutex);
    return done;
  }

  std::unique_ptr<test_support::ScriptedServer> web_;
  test_support::LogCapture log_;
};

const char *kMembersCreated = "psn:sessionManager:sys:rps:members:created";

std::string offer(int req_id) {
  return R"({"action":"OFFER","reqId":)" + std::to_string(req_id) + R"(,"error":0,"connRequest":{}})";
}

}  // namespace

TEST_F(PushChannel, OpensWithItsRequestHeaders) {
  auto push = push_server();
  Session s = start(push->server_name());
  ASSERT_TRUE(eventually([&] { return is_open(s.get()); })) << log_.text();
  EXPECT_TRUE(ws_open_of(s.get()));
  EXPECT_EQ(push->request_target(), "/np/pushNotification");
  std::vector<std::pair<std::string, std::string>> ours;
  std::string host;
  for (const auto &h : push->request_headers()) {
    if (h.first == "Host") host = h.second;
    if (h.first == "Host" || h.first == "Upgrade" || h.first == "Connection" || h.first == "Sec-WebSocket-Key" ||
        h.first == "Sec-WebSocket-Version")
      continue;
    ours.push_back(h);
  }
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Authorization", "Bearer token-1"},
      {"Sec-WebSocket-Protocol", "np-pushpacket"},
      {"User-Agent", "WebSocket++/0.8.2"},
      {"X-PSN-APP-TYPE", "REMOTE_PLAY"},
      {"X-PSN-APP-VER", "RemotePlay/1.0"},
      {"X-PSN-KEEP-ALIVE-STATUS-TYPE", "3"},
      {"X-PSN-OS-VER", "Windows/10.0"},
      {"X-PSN-PROTOCOL-VERSION", "2.1"},
      {"X-PSN-RECONNECTION", "false"},
  };
  EXPECT_EQ(ours, expected);
  EXPECT_EQ(host, push->server_name());
  EXPECT_TRUE(log_.has("I websocket_thread_func: connecting to " + push->server_name() +
                       " with peer verification ENABLED (aia blob 0 bytes, gen "))
      << log_.text();
  EXPECT_TRUE(log_.has("V websocket_thread_func: Connected to push notification WebSocket wss://" +
                       push->server_name() + "/np/pushNotification"));
  EXPECT_TRUE(log_.has("Holepunch session state: 3 = [ \xE2\x9C\x85INIT \xE2\x9C\x85WS_OPEN ]"));
}

TEST_F(PushChannel, FramesBecomeNotifications) {
  auto push = push_server();
  Session s = start(push->server_name());
  ASSERT_TRUE(push->wait_open());
  push->send_text(R"({"body":{}})");                     // no dataType
  push->send_text(R"({"dataType":5})");                  // not a string
  push->send_text(R"({"dataType":"psn:other:thing"})");  // unknown
  push->send_text("not json");                           // skipped
  push->send_binary(psn_fake::notification(kMembersCreated));
  ASSERT_TRUE(eventually([&] { return queue_length(s.get()) == 4; })) << log_.text();
  std::vector<uint32_t> types;
  rovend_mutex_lock(&s->notif_mutex);
  for (auto *n = s->notif_head; n; n = n->next) types.push_back(n->type);
  std::string first_raw = s->notif_head->raw;
  rovend_mutex_unlock(&s->notif_mutex);
  EXPECT_EQ(types, (std::vector<uint32_t>{0, 0, 0, 2}));
  EXPECT_EQ(first_raw, R"({"body":{}})");
  EXPECT_TRUE(log_.has("E parse_notification_type: JSON does not contain \"datatype\" field\n"));
  EXPECT_TRUE(log_.has("E parse_notification_type: JSON \"datatype\" field is not a string\n"));
  EXPECT_TRUE(log_.has("W parse_notification_type: Unknown notification type \"psn:other:thing\""));
  EXPECT_TRUE(log_.has("E websocket_thread_func: Parsing JSON from payload failed"));

  // type 0 never matches a wait, whatever it asks for
  rovend_holepunch_notification_t *n = nullptr;
  ASSERT_EQ(wait_for_notification(s.get(), 0xFFFF, 1000, &n), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(n->type, ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_MEMBER_CREATED);
  clear_notification(s.get(), n);
  EXPECT_EQ(wait_for_notification(s.get(), 0xFFFF, 30, &n), ROVEND_ERR_TIMEOUT);
  EXPECT_EQ(queue_length(s.get()), 3u);
}

TEST_F(PushChannel, SessionDeletion) {
  struct Case {
    const char *name;
    std::string id;
    bool ends;
  } cases[] = {
      {"another session", "00000000-0000-4000-8000-000000000999", false},
      {"our session", "5c1f0e2a-0000-4000-8000-00000000abcd", true},
      {"no session id", "", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    auto push = push_server();
    Session s = start(push->server_name());
    ASSERT_TRUE(push->wait_open());
    push->send_text(psn_fake::session_deleted_notification(c.id));
    push->send_text(psn_fake::notification(kMembersCreated));
    if (c.ends) {
      ASSERT_TRUE(eventually([&] { return ended(s.get()); })) << log_.text();
      EXPECT_TRUE(log_.has("I websocket_thread_func: Holepunch session was deleted on PSN server, exiting...."));
      EXPECT_EQ(queue_length(s.get()), 1u);  // the deletion is queued, nothing after it
      EXPECT_FALSE(state_of(s.get()) & ROVEND_HOLEPUNCH_STATE_WS_FAILED);
    } else {
      ASSERT_TRUE(eventually([&] { return queue_length(s.get()) == 2; })) << log_.text();
      EXPECT_TRUE(log_.has("I websocket_thread_func: ignoring deletion of unrelated session " + c.id +
                           " (ours is 5c1f0e2a-0000-4000-8000-00000000abcd)"));
      EXPECT_TRUE(ws_open_of(s.get()));
    }
  }
}

TEST_F(PushChannel, AnOfferDuringAPunchIsAcknowledgedFromTheChannel) {
  struct Case {
    const char *name;
    uint32_t state;
    bool acked;
  } cases[] = {
      {"ctrl offer received", ROVEND_HOLEPUNCH_STATE_CTRL_OFFER_RECEIVED, true},
      {"ctrl established", ROVEND_HOLEPUNCH_STATE_CTRL_OFFER_RECEIVED | ROVEND_HOLEPUNCH_STATE_CTRL_ESTABLISHED, false},
      {"data offer received", ROVEND_HOLEPUNCH_STATE_CTRL_ESTABLISHED | ROVEND_HOLEPUNCH_STATE_DATA_OFFER_RECEIVED, true},
      {"no punch", 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    web_ = std::make_unique<test_support::ScriptedServer>(*ca_);
    web_->reply({.status = 204});
    psn_fake::use_services(*web_, ca_->ca_pem.string());
    auto push = push_server();
    Session s = start(push->server_name());
    s->account_id = 99;
    set_state_bits(s.get(), c.state);
    ASSERT_TRUE(push->wait_open());
    push->send_text(psn_fake::session_message_notification(offer(4321)));
    push->send_text(psn_fake::notification(kMembersCreated));
    ASSERT_TRUE(eventually([&] { return queue_length(s.get()) == 2; })) << log_.text();
    ASSERT_EQ(web_->request_count(), c.acked ? 1u : 0u);
    if (c.acked) {
      auto r = web_->requests()[0];
      EXPECT_EQ(r.target, "/api/sessionManager/v1/remotePlaySessions/5c1f0e2a-0000-4000-8000-00000000abcd/sessionMessage");
      EXPECT_NE(r.body.find(R"(body={\"action\":\"RESULT\",\"reqId\":4321,\"error\":0,\"connRequest\":{}})"),
                std::string::npos)
          << r.body;
    }
    // the OFFER itself stays queued for the punching step
    rovend_holepunch_session_message_t *m = nullptr;
    ASSERT_EQ(wait_for_session_message(s.get(), &m, ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_OFFER), ROVEND_ERR_SUCCESS);
    EXPECT_EQ(m->req_id, 4321);
    rovend_holepunch_session_message_free(m);
  }
}

TEST_F(PushChannel, AnUnreadableSessionMessageDuringAPunchIsDropped) {
  auto push = push_server();
  Session s = start(push->server_name());
  set_state_bits(s.get(), ROVEND_HOLEPUNCH_STATE_CTRL_OFFER_RECEIVED);
  ASSERT_TRUE(push->wait_open());
  push->send_text(psn_fake::session_message_notification(R"({"action":"OFFER"})"));
  push->send_text(psn_fake::notification(kMembersCreated));
  ASSERT_TRUE(eventually([&] { return queue_length(s.get()) == 1; })) << log_.text();
  EXPECT_TRUE(log_.has("E websocket_thread_func: Failed to parse session message for ACKing."));
  EXPECT_EQ(web_->request_count(), 0u);
}

TEST_F(PushChannel, KeepAlive) {
  // answered pings keep the channel open and repeat
  auto push = push_server();
  Session s = start(push->server_name(), [](rovend_holepunch_session_t *s) {
    s->timings.ping_interval_ms = 50;
    s->timings.pong_timeout_ms = 200;
  });
  ASSERT_TRUE(push->wait_pings(4)) << log_.text();
  EXPECT_TRUE(ws_open_of(s.get()));
  EXPECT_TRUE(log_.has("V websocket_thread_func: Received PONG."));

  // a server that never answers ends the channel the PONG limit after the PING: not before the limit has passed
  // since the session started (which is before its PING), and before the fixture's shortest other wait (2 s) after
  // the PING was seen; a loaded machine that runs this thread late makes neither bound fail
  log_.clear();
  auto silent = push_server({.answer_pings = false});
  const auto started = std::chrono::steady_clock::now();
  Session t = start(silent->server_name(), [](rovend_holepunch_session_t *s) {
    s->timings.ping_interval_ms = 50;
    s->timings.pong_timeout_ms = 300;
  });
  ASSERT_TRUE(silent->wait_pings(1));
  const auto ping_seen = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return ended(t.get()); })) << log_.text();
  const auto ended_seen = std::chrono::steady_clock::now();
  EXPECT_GE(ended_seen - started, 300ms);
  EXPECT_LT(ended_seen - ping_seen, 2000ms);
  EXPECT_TRUE(log_.has("E websocket_thread_func: Did not receive PONG in time.")) << log_.text();
  EXPECT_TRUE(silent->wait_closed());
}

TEST_F(PushChannel, APongThatArrivesWhileAnOfferIsAcknowledgedKeepsTheChannel) {
  // The acknowledgement's request is held past the PONG limit; the PONG comes meanwhile and waits unread.
  struct Gate {
    std::promise<void> opened;
    std::shared_future<void> wait = opened.get_future().share();
    std::once_flag once;
    void open() { std::call_once(once, [&] { opened.set_value(); }); }
    ~Gate() { open(); }
  };
  auto gate = std::make_shared<Gate>();
  web_->handle([gate](const test_support::Recorded &) {
    gate->wait.wait();
    return test_support::Reply{.status = 204};
  });
  auto push = push_server({.answer_pings = false});
  Session s = start(push->server_name(), [](rovend_holepunch_session_t *s) {
    s->timings.ping_interval_ms = 60000;
    s->timings.pong_timeout_ms = 2000;
    s->timings.http_timeout_ms = 60000;
  });
  struct Release {
    std::shared_ptr<Gate> gate;
    ~Release() { gate->open(); }  // before the session ends, so that its thread is not left in the request
  } release{gate};
  set_state_bits(s.get(), ROVEND_HOLEPUNCH_STATE_CTRL_OFFER_RECEIVED);
  ASSERT_TRUE(push->wait_pings(1)) << log_.text();
  push->send_text(psn_fake::session_message_notification(offer(7)));
  ASSERT_TRUE(web_->wait_requests(1)) << log_.text();
  push->send_pong();
  const auto held = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return std::chrono::steady_clock::now() - held > 2100ms; }));
  gate->open();

  push->send_text(psn_fake::notification(kMembersCreated));
  EXPECT_TRUE(eventually([&] { return queue_length(s.get()) == 2; })) << log_.text();
  EXPECT_TRUE(ws_open_of(s.get()));
  EXPECT_FALSE(log_.has("E websocket_thread_func: Did not receive PONG in time.")) << log_.text();
}

TEST_F(PushChannel, AWaitRunsOutDespiteUnrelatedNotifications) {
  auto push = push_server();
  Session s = start(push->server_name());
  ASSERT_TRUE(push->wait_open());
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    while (!done) {
      push->send_text(psn_fake::notification(kMembersCreated));
      std::this_thread::sleep_for(40ms);
    }
  });
  rovend_holepunch_notification_t *n = nullptr;
  auto start_time = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_for_notification(s.get(), ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_SESSION_MESSAGE_CREATED, 600, &n),
            ROVEND_ERR_TIMEOUT);
  auto took = std::chrono::steady_clock::now() - start_time;
  done = true;
  feeder.join();
  EXPECT_GE(took, 600ms);
  EXPECT_LT(took, 5s);  // notifications of another type do not start the wait again
  EXPECT_GT(queue_length(s.get()), 3u);
  EXPECT_TRUE(log_.has("E wait_for_notification: Timed out waiting for holepunch session messages"));
}

TEST_F(PushChannel, ACloseFrameEndsTheChannel) {
  auto push = push_server();
  Session s = start(push->server_name());
  ASSERT_TRUE(push->wait_open());
  push->send_close();
  ASSERT_TRUE(eventually([&] { return ended(s.get()); })) << log_.text();
  EXPECT_TRUE(log_.has("I websocket_thread_func: WebSocket closed")) << log_.text();
  EXPECT_FALSE(state_of(s.get()) & ROVEND_HOLEPUNCH_STATE_WS_FAILED);
}

TEST_F(PushChannel, AStopEndsTheChannelWithinOneWait) {
  auto push = push_server();
  Session s = start(push->server_name());  // waits of 5 s for a frame
  ASSERT_TRUE(push->wait_open());
  ASSERT_TRUE(eventually([&] { return log_.has("websocket_thread_func: PING."); }));
  std::this_thread::sleep_for(50ms);
  auto start_time = std::chrono::steady_clock::now();
  rovend_holepunch_main_thread_cancel(s.get(), true);
  holepunch_websocket_stop(s.get());
  EXPECT_LT(std::chrono::steady_clock::now() - start_time, 3500ms);  // before the 5 s wait ends
  EXPECT_TRUE(log_.has("websocket_thread_func: Select canceled.") || !ws_open_of(s.get())) << log_.text();
  EXPECT_TRUE(push->wait_closed());
}

TEST_F(PushChannel, AChannelThatNeverOpensSetsWsFailed) {
  // a certificate from a CA the session does not trust, naming no issuer to fetch
  auto own_root = psn_fake::TestCert::make("Other Root", nullptr, true);
  auto own_leaf = psn_fake::TestCert::make("127.0.0.1", &own_root, false, "", {"127.0.0.1"});
  own_leaf.write_pem(dir_ / "other.pem");
  own_leaf.write_key(dir_ / "other.key");

  auto refusing = push_server({.refuse_status = 403});
  auto untrusted = push_server({.cert_chain = dir_ / "other.pem", .key = dir_ / "other.key"});
  int closed_port = 0;
  {
    auto gone = push_server();
    closed_port = gone->port();
  }
  struct Case {
    const char *name;
    std::string server;
    std::vector<std::string> lines;
    bool walks;  // a chain recovery is tried
  } cases[] = {
      {"upgrade refused", refusing->server_name(),
       {"E websocket_thread_func: Connecting to push notification WebSocket wss://" + refusing->server_name() +
        "/np/pushNotification failed with HTTP code 403"},
       false},
      {"nothing listening", "127.0.0.1:" + std::to_string(closed_port),
       {"not a certificate problem, not attempting chain recovery",
        "E websocket_thread_func: Connecting to push notification WebSocket wss://127.0.0.1:" +
            std::to_string(closed_port) + "/np/pushNotification failed with CURL error"},
       false},
      {"untrusted certificate, loopback peek refused", untrusted->server_name(),
       {"W aia: could not read the certificate served by " + untrusted->server_name(),
        "E websocket_thread_func: " + untrusted->server_name() + " served no certificate to walk from",
        "E websocket_thread_func: chain recovery failed for " + untrusted->server_name() + ", failing closed"},
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    uint32_t generation = rovend_aia_blob_generation();
    Session s = start(c.server);
    ASSERT_TRUE(eventually([&] { return ended(s.get()); })) << log_.text();
    EXPECT_TRUE(state_of(s.get()) & ROVEND_HOLEPUNCH_STATE_WS_FAILED);
    EXPECT_FALSE(state_of(s.get()) & ROVEND_HOLEPUNCH_STATE_WS_OPEN);
    for (const auto &line : c.lines) EXPECT_TRUE(log_.has(line)) << line << "\n" << log_.text();
    EXPECT_EQ(log_.has("aia:"), c.walks) << log_.text();
    EXPECT_EQ(rovend_aia_blob_generation(), generation);
  }
  EXPECT_EQ(untrusted->upgrades(), 0);
}

// Notifications that no step waits for (unknown types, repeats) stay queued for the whole session: the queue keeps
// at most 256, dropping its oldest one that no step holds, and counts what it dropped.
TEST(PushChannelQueue, TheQueueIsCappedAndCountsWhatItDrops) {
  rovend_lib_init();
  test_support::LogCapture log_;
  Session s = make_session(&log_.log);
  queue_json(s.get(), psn_fake::notification(kMembersCreated), &log_.log);
  rovend_holepunch_notification_t *held = nullptr;
  ASSERT_EQ(wait_for_notification(s.get(), ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_MEMBER_CREATED, 100, &held),
            ROVEND_ERR_SUCCESS);
  for (int i = 0; i < 300; i++) queue_json(s.get(), R"({"dataType":"psn:other:)" + std::to_string(i) + R"("})");
  EXPECT_EQ(queue_length(s.get()), 256u);
  EXPECT_EQ(s->notif_dropped, 45u);
  rovend_mutex_lock(&s->notif_mutex);
  const rovend_holepunch_notification_t *head = s->notif_head;
  const std::string second = head->next->raw;
  const std::string last = s->notif_tail->raw;
  rovend_mutex_unlock(&s->notif_mutex);
  EXPECT_EQ(head, held) << "the notification a step holds is kept";
  EXPECT_EQ(second, R"({"dataType":"psn:other:45"})") << "the oldest others went";
  EXPECT_EQ(last, R"({"dataType":"psn:other:299"})");
  EXPECT_TRUE(log_.has("W holepunch_queue_notification: Queue full (256), dropped the oldest notification of type 0 "
                       "(45 dropped in this session)"));

  // Once cleared, the held one counts like any other.
  clear_notification(s.get(), held);
  EXPECT_EQ(queue_length(s.get()), 255u);
  queue_json(s.get(), R"({"dataType":"psn:other:300"})");
  queue_json(s.get(), R"({"dataType":"psn:other:301"})");
  EXPECT_EQ(queue_length(s.get()), 256u);
  EXPECT_EQ(s->notif_dropped, 46u);
}
