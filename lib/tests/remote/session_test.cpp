// The holepunch session object: its defaults, push context ids, cancellation, and the rules its requests share.
#include "remote_util.h"
#include "support/http_server/server.h"
#include "support/psn/services.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>
#include <filesystem>
#include <set>

using namespace remote_test;

namespace {

std::filesystem::path temp_dir(const char *name) {
  auto d = std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(d);
  return d;
}

bool pipe_set(rovend_stop_pipe_t *pipe) {
  pollfd p{pipe->fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

}  // namespace

TEST(HolepunchSession, StartsWithItsDefaults) {
  test_support::LogCapture log;
  Session s = make_session(&log.log, "abc");
  ASSERT_TRUE(s);
  EXPECT_EQ(state_of(s.get()), ROVEND_HOLEPUNCH_STATE_INIT);
  EXPECT_EQ(s->next_request_id, 1u);
  EXPECT_EQ(s->allocation_increment, -1);
  EXPECT_FALSE(s->random_allocation);
  EXPECT_FALSE(s->force_port_guessing);
  EXPECT_EQ(s->guessed_ports, 75);
  EXPECT_EQ(s->probing_sockets, 250);
  EXPECT_EQ(s->upnp_state, 1u);
  EXPECT_EQ(s->ipv4_sock, -1);
  EXPECT_EQ(s->ipv6_sock, -1);
  EXPECT_EQ(s->ctrl_sock, -1);
  EXPECT_EQ(s->data_sock, -1);
  EXPECT_STREQ(s->auth_header, "Authorization: Bearer abc");
  EXPECT_STREQ(s->session_id, "");
  EXPECT_EQ(s->account_id, 0);
  EXPECT_TRUE(log.has("V Holepunch session state: 1 = [ \xE2\x9C\x85INIT ]")) << log.text();
}

TEST(HolepunchSession, PushContextIdsAreVersion4FromTheCryptoGenerator) {
  rovend_lib_init();
  // The session leaves the process's pseudo-random generator where the library start put it.
  srand(4242);
  int expected = rand();
  srand(4242);
  std::set<std::string> ids;
  std::set<char> variants;
  for (int i = 0; i < 1000; i++) {
    Session s(rovend_holepunch_session_init("t", quiet_log()));
    ASSERT_TRUE(s);
    std::string id = s->push_ctx_id;
    ASSERT_EQ(id.size(), 36u);
    for (size_t p = 0; p < 36; p++) {
      if (p == 8 || p == 13 || p == 18 || p == 23)
        ASSERT_EQ(id[p], '-') << id;
      else
        ASSERT_TRUE(isxdigit(static_cast<unsigned char>(id[p])) && !isupper(static_cast<unsigned char>(id[p]))) << id;
    }
    ASSERT_EQ(id[14], '4') << id;
    ASSERT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    variants.insert(id[19]);
    ids.insert(id);
  }
  EXPECT_EQ(rand(), expected);
  EXPECT_EQ(ids.size(), 1000u);
  EXPECT_EQ(variants.size(), 4u);
}

TEST(HolepunchSession, CancelWithAndWithoutStoppingTheWebSocket) {
  struct Case {
    bool stop_ws;
    bool logs_line;
  } cases[] = {{false, true}, {true, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stop_ws);
    test_support::LogCapture log;
    Session s = make_session(&log.log);
    log.clear();
    rovend_holepunch_main_thread_cancel(s.get(), c.stop_ws);
    EXPECT_EQ(log.has("I Canceling establishing connection over PSN"), c.logs_line) << log.text();
    EXPECT_EQ(log.lines().size(), c.logs_line ? 1u : 0u);
    EXPECT_TRUE(s->canceled);
    EXPECT_EQ(s->ws_stop, c.stop_ws);
    EXPECT_EQ(pipe_set(&s->ws_stop_pipe), c.stop_ws);
    EXPECT_FALSE(pipe_set(&s->stop_pipe));
  }
}

TEST(HolepunchSession, ACanceledFlagIsConsumedByTheFirstCheck) {
  test_support::LogCapture log;
  Session s = make_session(&log.log);
  rovend_holepunch_main_thread_cancel(s.get(), false);
  EXPECT_EQ(holepunch_check_canceled(s.get(), "rovend_holepunch_session_create"), ROVEND_ERR_CANCELED);
  EXPECT_TRUE(log.has("I rovend_holepunch_session_create: canceled"));
  EXPECT_EQ(holepunch_check_canceled(s.get(), "rovend_holepunch_session_create"), ROVEND_ERR_SUCCESS);

  // a waiting step sees it once as well, also when the cancel came before the wait began; the wait after it runs to
  // its limit
  rovend_holepunch_notification_t *n = nullptr;
  rovend_holepunch_main_thread_cancel(s.get(), false);
  auto early = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_for_notification(s.get(), 0xFFFF, 5000, &n), ROVEND_ERR_CANCELED);
  EXPECT_LT(std::chrono::steady_clock::now() - early, std::chrono::milliseconds(3000));  // not the wait's 5 s
  std::thread canceler([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rovend_holepunch_main_thread_cancel(s.get(), false);
  });
  EXPECT_EQ(wait_for_notification(s.get(), 0xFFFF, 5000, &n), ROVEND_ERR_CANCELED);
  canceler.join();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_for_notification(s.get(), 0xFFFF, 50, &n), ROVEND_ERR_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

namespace {

void *failing_realloc(void *, size_t) { return nullptr; }

}  // namespace

TEST(HolepunchSession, RequestOutcomes) {
  auto dir = temp_dir("hp-requests");
  test_support::TestCa ca(dir);
  ASSERT_TRUE(ca.ok);
  test_support::ScriptedServer web(ca);
  ASSERT_TRUE(web.ok());

  struct Case {
    const char *name;
    test_support::Reply reply;
    bool fail_growth;
    RovendErrorCode expected;
    const char *line;
  } cases[] = {
      {"status 400", {.status = 400, .body = "bad"}, false, ROVEND_ERR_HTTP_NONOK,
       "E http_send_session_message: Sending holepunch session message failed with HTTP code 400."},
      {"status 503", {.status = 503}, false, ROVEND_ERR_HTTP_NONOK, "failed with HTTP code 503."},
      {"no answer", {.no_answer = true}, false, ROVEND_ERR_NETWORK,
       "E http_send_session_message: Sending holepunch session message failed with CURL error"},
      {"status 200", {.status = 200, .body = "{}"}, false, ROVEND_ERR_SUCCESS, nullptr},
      {"buffer growth fails", {.status = 200, .body = "{\"a\":1}"}, true, ROVEND_ERR_NETWORK, "CURL error"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    psn_fake::use_services(web, ca.ca_pem.string());
    test_support::LogCapture log;
    Session s = make_session(&log.log);
    strcpy(s->session_id, "0d2b7a6e-1111-4f00-8a00-000000000001");
    web.reply(c.reply);
    rovend_holepunch_session_message_t m{};
    m.action = ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_RESULT;
    if (c.fail_growth) {
      holepunch_write_realloc = failing_realloc;
      testing::internal::CaptureStderr();
    }
    EXPECT_EQ(http_send_session_message(s.get(), &m, true), c.expected);
    if (c.fail_growth) {
      holepunch_write_realloc = realloc;
      EXPECT_NE(testing::internal::GetCapturedStderr().find("curl_write_cb: realloc failed\n"), std::string::npos);
    }
    if (c.line) EXPECT_TRUE(log.has(c.line)) << log.text();
  }
  psn_fake::clear_services();
}

TEST(HolepunchSession, RequestsCarryTheSessionHeadersAndAnEncodedSessionId) {
  auto dir = temp_dir("hp-headers");
  test_support::TestCa ca(dir);
  ASSERT_TRUE(ca.ok);
  test_support::ScriptedServer web(ca);
  web.reply({.status = 200, .body = R"({"sessions":[]})"});
  psn_fake::use_services(web, ca.ca_pem.string());
  test_support::LogCapture log;
  Session s = make_session(&log.log, "tok");
  // a session id from the service is text from outside: it cannot add path segments or a query
  strcpy(s->session_id, "../x?y=1");
  s->session_ids_header = strdup("X-PSN-SESSION-MANAGER-SESSION-IDS: abc");
  rovend_holepunch_session_message_t m{};
  ASSERT_EQ(http_send_session_message(s.get(), &m, true), ROVEND_ERR_SUCCESS);
  http_check_session(s.get(), true);
  http_check_session(s.get(), false);
  auto seen = web.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/api/sessionManager/v1/remotePlaySessions/..%2Fx%3Fy%3D1/sessionMessage");
  ASSERT_TRUE(seen[0].header("Authorization"));
  EXPECT_EQ(*seen[0].header("Authorization"), "Bearer tok");
  ASSERT_TRUE(seen[0].header("Content-Type"));
  EXPECT_EQ(*seen[0].header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].target, "/api/sessionManager/v1/remotePlaySessions?view=v1.0");
  ASSERT_TRUE(seen[1].header("X-PSN-SESSION-MANAGER-SESSION-IDS"));
  EXPECT_EQ(seen[2].target, "/api/sessionManager/v1/remotePlaySessions");
  EXPECT_TRUE(log.has("V http_check_session: retrieved session data \n")) << log.text();
  psn_fake::clear_services();
}

TEST(HolepunchSession, AnUnsetHostFailsTheStepBeforeAnythingIsSent) {
  psn_fake::clear_services();
  test_support::LogCapture log;
  Session s = make_session(&log.log);
  rovend_holepunch_session_message_t m{};
  EXPECT_EQ(http_send_session_message(s.get(), &m, true), ROVEND_ERR_UNINITIALIZED);
  EXPECT_TRUE(log.has("E http_send_session_message: the PSN web API host is not set")) << log.text();
}
