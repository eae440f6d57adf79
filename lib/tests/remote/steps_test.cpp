// Creating, starting and ending a holepunch session against the console peer behind the fake services.
#include "peer_fixture.h"
#include "rovend/base64.h"
#include "support/deadline.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>

using namespace remote_test;
using namespace std::chrono_literals;

namespace {

const uint32_t kCreated = ROVEND_HOLEPUNCH_STATE_WS_OPEN | ROVEND_HOLEPUNCH_STATE_CREATED |
                          ROVEND_HOLEPUNCH_STATE_CLIENT_JOINED;
const uint32_t kStarted = ROVEND_HOLEPUNCH_STATE_DATA_SENT | ROVEND_HOLEPUNCH_STATE_STARTED |
                          ROVEND_HOLEPUNCH_STATE_CONSOLE_JOINED | ROVEND_HOLEPUNCH_STATE_CUSTOMDATA1_RECEIVED;
const char kSessionsPath[] = "/api/sessionManager/v1/remotePlaySessions";

std::string b64(const uint8_t *bytes, size_t n) {
  char out[64];
  rovend_base64_encode(bytes, n, out, sizeof(out));
  return out;
}

// A listening socket that never accepts: a connection to it neither opens nor fails.
struct SilentListener {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  SilentListener() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    listen(fd, 4);
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~SilentListener() { close(fd); }
};

class Steps : public PeerTest {
 protected:
  RovendErrorCode create() { return rovend_holepunch_session_create(session()); }
  RovendErrorCode start_ps5() {
    auto duid = peer_->duid_hex();
    uint8_t bytes[32];
    for (int i = 0; i < 32; i++) bytes[i] = static_cast<uint8_t>(std::stoi(duid.substr(2 * i, 2), nullptr, 16));
    return rovend_holepunch_session_start(session(), bytes, ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5);
  }
};

}  // namespace

TEST_F(Steps, CreateOpensTheChannelAndCreatesTheSession) {
  struct Case {
    const char *account_json;
    int64_t account;
  } cases[] = {{"\"4611686018427387904\"", 4611686018427387904LL}, {"77001234", 77001234}, {"\"-42\"", -42}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.account_json);
    peer_->configure([&](psn_fake::ConsolePeerOptions &o) { o.account_id_json = c.account_json; });
    ASSERT_EQ(create(), ROVEND_ERR_SUCCESS) << log_.text();
    rovend_holepunch_session_t *s = session();
    EXPECT_EQ(state_of(s) & kCreated, kCreated);
    EXPECT_EQ(s->account_id, c.account);
    EXPECT_STREQ(s->session_id, "5e55a0b1-7c2d-4e3f-9a10-0123456789ab");
    EXPECT_STREQ(s->session_ids_header, "X-PSN-SESSION-MANAGER-SESSION-IDS: 5e55a0b1-7c2d-4e3f-9a10-0123456789ab");
    ASSERT_TRUE(s->online_id);
    EXPECT_STREQ(s->online_id, "peer_user");
    end_session();
  }
  auto lookup = peer_->requests_to("GET", "/np/serveraddr");
  ASSERT_FALSE(lookup.empty());
  EXPECT_EQ(lookup[0].query, "version=2.1&fields=keepAliveStatus&keepAliveStatusType=3");
  auto creation = peer_->requests_to("POST", kSessionsPath);
  ASSERT_EQ(creation.size(), 3u);
  EXPECT_EQ(creation[0].path, kSessionsPath);
  EXPECT_EQ(*creation[0].header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_NE(creation[0].body.find(R"({"remotePlaySessions":[{"members":[{"accountId":"me","deviceUniqueId":"me",)"
                                  R"("platform":"me","pushContexts":[{"pushContextId":")"),
            std::string::npos)
      << creation[0].body;
  // the diagnostic look at the session list uses the versioned view and names the session
  auto checks = peer_->requests_to("GET", kSessionsPath);
  ASSERT_FALSE(checks.empty());
  EXPECT_EQ(checks[0].query, "view=v1.0");
  EXPECT_TRUE(checks[0].header("X-PSN-SESSION-MANAGER-SESSION-IDS"));
  for (const auto &r : peer_->requests()) {
    ASSERT_TRUE(r.header("Authorization")) << r.target;
    EXPECT_EQ(*r.header("Authorization"), std::string("Bearer ") + kToken);
  }
}

TEST_F(Steps, CreationBodyIsTheExactText) {
  ASSERT_EQ(create(), ROVEND_ERR_SUCCESS) << log_.text();
  auto creation = peer_->requests_to("POST", kSessionsPath);
  ASSERT_EQ(creation.size(), 1u);
  EXPECT_EQ(creation[0].body, std::string(R"({"remotePlaySessions":[{"members":[{"accountId":"me","deviceUniqueId":"me",)"
                                          R"("platform":"me","pushContexts":[{"pushContextId":")") +
                                  session()->push_ctx_id + R"("}]}]}]})");
}

TEST_F(Steps, ACancelBeforeCreateEndsItOnceThenCreateProceeds) {
  rovend_holepunch_main_thread_cancel(session(), false);
  EXPECT_EQ(create(), ROVEND_ERR_CANCELED);
  EXPECT_TRUE(log_.has("I rovend_holepunch_session_create: canceled"));
  EXPECT_FALSE(session()->canceled);
  EXPECT_FALSE(session()->ws_thread_started);
  EXPECT_EQ(create(), ROVEND_ERR_SUCCESS) << log_.text();
  EXPECT_EQ(state_of(session()) & kCreated, kCreated);
}

TEST_F(Steps, AChannelThatNeitherOpensNorFailsTimesOutAndStops) {
  SilentListener silent;
  rovend_holepunch_session_t *s = session();
  s->timings.websocket_open_wait_ms = 300;
  std::string name = "127.0.0.1:" + std::to_string(silent.port);
  rovend_holepunch_session_set_ws_fqdn_override(s, name.c_str());
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(create(), ROVEND_ERR_TIMEOUT);
  auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, test_support::deadline_limit(3s));
  EXPECT_FALSE(s->ws_thread_started);
  EXPECT_TRUE(log_.has("W rovend_holepunch_session_create: using overridden websocket FQDN " + name)) << log_.text();
  EXPECT_TRUE(log_.has("E rovend_holepunch_session_create: Timed out after "));
  EXPECT_TRUE(log_.has("seconds waiting for the push notification websocket to open"));
  EXPECT_TRUE(peer_->requests_to("GET", "/np/serveraddr").empty());  // the override replaces the lookup
  EXPECT_TRUE(peer_->requests_to("POST", kSessionsPath).empty());
}

TEST_F(Steps, AChannelThatFailsToOpenFailsTheCreation) {
  psn_fake::PushServer refusing({.cert_chain = ca_->server_pem, .key = ca_->server_key, .refuse_status = 403});
  rovend_holepunch_session_set_ws_fqdn_override(session(), refusing.server_name().c_str());
  EXPECT_EQ(create(), ROVEND_ERR_NETWORK);
  EXPECT_TRUE(log_.has("E rovend_holepunch_session_create: Push notification websocket failed to open"));
  EXPECT_TRUE(state_of(session()) & ROVEND_HOLEPUNCH_STATE_WS_FAILED);
}

TEST_F(Steps, PushLookupAnswers) {
  struct Case {
    const char *name;
    test_support::Reply reply;
    RovendErrorCode expected;
    const char *line;
  } cases[] = {
      {"no fqdn", {.body = R"({"keepAliveStatus":3})"}, ROVEND_ERR_UNKNOWN,
       "E get_websocket_fqdn: JSON does not contain \"fqdn\" field"},
      {"fqdn not text", {.body = R"({"fqdn":443})"}, ROVEND_ERR_UNKNOWN,
       "E get_websocket_fqdn: JSON \"fqdn\" field is not a string"},
      {"no JSON", {.body = "<html>"}, ROVEND_ERR_UNKNOWN, "E get_websocket_fqdn: Parsing JSON failed"},
      {"status 500", {.status = 500}, ROVEND_ERR_HTTP_NONOK, "/np/serveraddr?version=2.1&fields=keepAliveStatus"
                                                             "&keepAliveStatusType=3 failed with HTTP code 500"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    peer_->override_reply([&](const test_support::Recorded &r) -> std::optional<test_support::Reply> {
      if (r.path == "/np/serveraddr") return c.reply;
      return std::nullopt;
    });
    EXPECT_EQ(create(), c.expected);
    EXPECT_TRUE(log_.has(c.line)) << log_.text();
    EXPECT_FALSE(session()->ws_thread_started);
    end_session();
  }
  EXPECT_TRUE(peer_->requests_to("POST", kSessionsPath).empty());
}

TEST_F(Steps, CreationAnswers) {
  struct Case {
    const char *name;
    std::string body;
    const char *line;
  } cases[] = {
      {"35 characters", R"({"remotePlaySessions":[{"sessionId":"5e55a0b1-7c2d-4e3f-9a10-0123456789a","members":[{"accountId":"1"}]}]})",
       "E http_create_session: Unexpected JSON schema, sessionId is not a UUIDv4, was "
       "'5e55a0b1-7c2d-4e3f-9a10-0123456789a'."},
      {"37 characters", R"({"remotePlaySessions":[{"sessionId":"5e55a0b1-7c2d-4e3f-9a10-0123456789abc","members":[{"accountId":"1"}]}]})",
       "sessionId is not a UUIDv4, was '5e55a0b1-7c2d-4e3f-9a10-0123456789abc'."},
      // 36 characters that would end the header line it goes into
      {"line break", R"({"remotePlaySessions":[{"sessionId":"5e55a0b1-7c2d-4e3f-9a10-01234567\r\nX: y","members":[{"accountId":"1"}]}]})",
       "sessionId is not a UUIDv4"},
      {"no account", R"({"remotePlaySessions":[{"sessionId":"5e55a0b1-7c2d-4e3f-9a10-0123456789ab","members":[{}]}]})",
       "E http_create_session: Unexpected JSON schema, could not parse sessionId and accountId."},
      {"account not a number", R"({"remotePlaySessions":[{"sessionId":"5e55a0b1-7c2d-4e3f-9a10-0123456789ab","members":[{"accountId":"me"}]}]})",
       "could not parse sessionId and accountId."},
      {"no JSON", "[", "E http_create_session: Parsing JSON failed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    peer_->override_reply([&](const test_support::Recorded &r) -> std::optional<test_support::Reply> {
      if (r.method == "POST" && r.path == kSessionsPath) return test_support::Reply{.body = c.body};
      return std::nullopt;
    });
    EXPECT_EQ(create(), ROVEND_ERR_UNKNOWN);
    EXPECT_TRUE(log_.has(c.line)) << log_.text();
    EXPECT_STREQ(session()->session_id, "");
    EXPECT_EQ(session()->session_ids_header, nullptr);
    end_session();
  }
}

TEST_F(Steps, ASessionCreatedNotificationWithoutTheOnlineIdFailsTheCreation) {
  peer_->override_reply([&](const test_support::Recorded &r) -> std::optional<test_support::Reply> {
    if (r.method != "POST" || r.path != kSessionsPath) return std::nullopt;
    peer_->push().send_text(psn_fake::notification("psn:sessionManager:sys:remotePlaySession:created", "{}"));
    return test_support::Reply{
        .body = R"({"remotePlaySessions":[{"sessionId":"5e55a0b1-7c2d-4e3f-9a10-0123456789ab","members":[{"accountId":"1"}]}]})"};
  });
  EXPECT_EQ(create(), ROVEND_ERR_UNKNOWN);
  EXPECT_TRUE(log_.has("E rovend_holepunch_session_create: JSON does not contain member with online Id of user"))
      << log_.text();
  EXPECT_TRUE(log_.has("V rovend_holepunch_session_create: JSON was:\n"));
  EXPECT_EQ(queue_length(session()), 0u);  // the notification read is removed
}

TEST_F(Steps, StartBeforeCreateIsRefused) {
  uint8_t duid[32] = {};
  EXPECT_EQ(rovend_holepunch_session_start(session(), duid, ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5),
            ROVEND_ERR_UNINITIALIZED);
  EXPECT_TRUE(log_.has("E rovend_holepunch_session_start: Holepunch session not created yet"));
  EXPECT_TRUE(peer_->requests().empty());
}

TEST_F(Steps, StartAPs5WithTheExactCommandThenItJoins) {
  peer_->configure([](psn_fake::ConsolePeerOptions &o) {
    for (int i = 0; i < 16; i++) o.custom_data[i] = static_cast<uint8_t>(0xF0 - i);
  });
  ASSERT_EQ(create(), ROVEND_ERR_SUCCESS) << log_.text();
  rovend_holepunch_session_t *s = session();
  s->account_id = -5;  // written as a number, sign and all
  ASSERT_EQ(start_ps5(), ROVEND_ERR_SUCCESS) << log_.text();
  EXPECT_EQ(state_of(s) & (kCreated | kStarted), kCreated | kStarted);
  std::array<uint8_t, 16> expected_custom;
  for (int i = 0; i < 16; i++) expected_custom[i] = static_cast<uint8_t>(0xF0 - i);
  EXPECT_EQ(memcmp(s->custom_data1, expected_custom.data(), 16), 0);
  EXPECT_FALSE(log_.has("extra byte"));

  auto commands = peer_->requests_to("POST", "/api/cloudAssistedNavigation/v2/users/me/commands");
  ASSERT_EQ(commands.size(), 1u);
  std::string expected = R"({"commandDetail":{"commandType":"remotePlay","duid":")" + peer_->duid_hex() +
                         R"(","messageDestination":"SQS","parameters":{"initialParams":"{\"accountId\":-5,\"roomId\":0,)"
                         R"(\"sessionId\":\"5e55a0b1-7c2d-4e3f-9a10-0123456789ab\",\"clientType\":\"Windows\",)"
                         R"(\"data1\":\")" +
                         b64(s->data1, 16) + R"(\",\"data2\":\")" + b64(s->data2, 16) +
                         R"(\"}"},"platform":"PS5"}})";
  EXPECT_EQ(commands[0].body, expected);
  EXPECT_EQ(*commands[0].header("User-Agent"), "RpNetHttpUtilImpl");
  EXPECT_EQ(*commands[0].header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_TRUE(log_.has("V rovend_holepunch_session_start: Starting holepunch session "
                       "5e55a0b1-7c2d-4e3f-9a10-0123456789ab for the PS5 console with duid " +
                       peer_->duid_hex()));

  // the registration material as the library session takes it
  strcpy(s->local_addr, "192.168.7.20");
  rovend_holepunch_regist_info_t info;
  memset(&info, 0x5A, sizeof(info));
  EXPECT_EQ(rovend_get_regist_info(&info, s), &info);
  EXPECT_EQ(memcmp(info.data1, s->data1, 16), 0);
  EXPECT_EQ(memcmp(info.data2, s->data2, 16), 0);
  EXPECT_EQ(memcmp(info.custom_data1, expected_custom.data(), 16), 0);
  EXPECT_STREQ(info.regist_local_ip, "192.168.7.20");

  log_.clear();
  EXPECT_EQ(start_ps5(), ROVEND_ERR_UNKNOWN);
  EXPECT_TRUE(log_.has("E rovend_holepunch_session_start: Holepunch session already started"));
  EXPECT_EQ(peer_->requests_to("POST", "/api/cloudAssistedNavigation").size(), 1u);
}

TEST_F(Steps, ARefusedPs5StartLogsBothBodiesMaskedAndReleasesTheOffer) {
  peer_->override_reply([](const test_support::Recorded &r) -> std::optional<test_support::Reply> {
    if (r.method == "POST" && r.path.find("/commands") != std::string::npos)
      return test_support::Reply{.status = 403,
                                 .body = R"({"error":{"message":"not allowed","accessToken":"tok-SECRET-1"}})"};
    return std::nullopt;
  });
  ASSERT_EQ(create(), ROVEND_ERR_SUCCESS) << log_.text();
  rovend_holepunch_session_t *s = session();
  // an offer prepared for the console, with its saved local candidates
  s->our_offer_msg =
      static_cast<rovend_holepunch_session_message_t *>(calloc(1, sizeof(rovend_holepunch_session_message_t)));
  s->local_candidates = static_cast<rovend_holepunch_candidate_t *>(calloc(2, sizeof(rovend_holepunch_candidate_t)));
  EXPECT_EQ(start_ps5(), ROVEND_ERR_HTTP_NONOK);
  EXPECT_TRUE(log_.has("E http_start_session: Starting holepunch session failed with HTTP code 403."));
  EXPECT_TRUE(log_.has(R"(V Response Body: {"error":{"message":"not allowed","accessToken":"***"}}.)")) << log_.text();
  EXPECT_TRUE(log_.has(R"(V Request Body: {"commandDetail":)")) << log_.text();
  EXPECT_TRUE(log_.has(R"(\"data1\":\"***\",\"data2\":\"***\")")) << log_.text();
  EXPECT_TRUE(log_.has("E rovend_holepunch_session_start: Starting holepunch session for PS5 failed with error 21"));
  EXPECT_EQ(s->our_offer_msg, nullptr);
  EXPECT_EQ(s->local_candidates, nullptr);
  EXPECT_FALSE(state_of(s) & ROVEND_HOLEPUNCH_STATE_STARTED);
  // the registration material and the token reach no line
  const std::string text = log_.text();
  for (const std::string &secret : {b64(s->data1, 16), b64(s->data2, 16), std::string("tok-SECRET-1")})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST(HolepunchLog, SecretMembersAreMaskedInEveryForm) {
  struct Case {
    const char *body, *logged;
  } cases[] = {
      {R"({"data1":"QUJD","data2": "REVG","x":"data1"})", R"({"data1":"***","data2": "***","x":"data1"})"},
      {R"({"p":"{\"data1\":\"QUJD\",\"data2\":\"REVG\",\"roomId\":0}"})",
       R"({"p":"{\"data1\":\"***\",\"data2\":\"***\",\"roomId\":0}"})"},
      {"{\n  \"customData1\" : \"eHl6\",\n  \"refresh_token\":\"r1\"\n}",
       "{\n  \"customData1\" : \"***\",\n  \"refresh_token\":\"***\"\n}"},
      {R"({"clientSecret":"c","Password":"p","npsso":"n","name":"kept"})",
       R"({"clientSecret":"***","Password":"***","npsso":"***","name":"kept"})"},
      {R"({"sessionId":"5e55","data1":17,"name":"data2"})", R"({"sessionId":"5e55","data1":17,"name":"data2"})"},
      {R"(not json "token": "t" at all)", R"(not json "token": "***" at all)"},
      {R"({"token":")", R"({"token":"***)"},
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(holepunch_masked_body(c.body, strlen(c.body)), c.logged);
  }
  EXPECT_EQ(holepunch_masked_body(nullptr, 0), "");
}

TEST_F(Steps, AFailedProfileLookupLogsTheAnswer) {
  peer_->override_reply([](const test_support::Recorded &r) -> std::optional<test_support::Reply> {
    if (r.path.find("/baseUrls/userProfile") != std::string::npos)
      return test_support::Reply{.status = 500, .body = "profile service down"};
    return std::nullopt;
  });
  ASSERT_EQ(create(), ROVEND_ERR_SUCCESS) << log_.text();
  EXPECT_EQ(rovend_holepunch_session_start(session(), nullptr, ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS4),
            ROVEND_ERR_HTTP_NONOK);
  EXPECT_TRUE(log_.has("V Response Body: profile service down.")) << log_.text();
  EXPECT_TRUE(log_.has("E rovend_holepunch_session_start: Starting holepunch session for PS4 failed with error 21"));
}

TEST_F(Steps, AMemberForAnotherDeviceFailsThePs5Start) {
  peer_->configure([](psn_fake::ConsolePeerOptions &o) { o.member_duid = std::string(64, 'e'); });
  ASSERT_EQ(create(), ROVEND_ERR_SUCCESS) << log_.text();
  EXPECT_EQ(start_ps5(), ROVEND_ERR_UNKNOWN);
  EXPECT_TRUE(log_.has("E rovend_holepunch_session_start: holepunch session does not contain console")) << log_.text();
  EXPECT_FALSE(state_of(session()) & ROVEND_HOLEPUNCH_STATE_CONSOLE_JOINED);
}

TEST_F(Steps, CustomData1AsTheConsolePublishesIt) {
  auto of_size = [](size_t n) { return psn_fake::base64(psn_fake::base64(std::string(n, '\x11'))); };
  // 15 bytes in Base64 are 20 characters: padded to 24 they still make a 32-character text
  std::string fifteen = psn_fake::base64(psn_fake::base64(std::string(15, '\x11')) + "====");
  struct Case {
    const char *name;
    std::string text;
    RovendErrorCode expected;
    const char *line;
  } cases[] = {
      {"16 bytes", of_size(16), ROVEND_ERR_SUCCESS, nullptr},
      {"18 bytes", of_size(18), ROVEND_ERR_SUCCESS, "I decode_customdata1: customData1 contains 2 extra byte(s); ignoring extras"},
      {"15 bytes", fifteen, ROVEND_ERR_UNKNOWN, "E rovend_holepunch_session_start: Failed to decode \"customData1\": '"},
      {"31 characters", of_size(16).substr(1), ROVEND_ERR_UNKNOWN,
       "E rovend_holepunch_session_start: \"customData1\" has unexpected length, got 31, expected 32"},
      {"not Base64", std::string(32, '*'), ROVEND_ERR_INVALID_DATA, "with error Invalid data"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.text.size() == 32, std::string(c.name) != "31 characters");
    peer_->configure([&](psn_fake::ConsolePeerOptions &o) { o.custom_data1 = c.text; });
    ASSERT_EQ(create(), ROVEND_ERR_SUCCESS) << log_.text();
    EXPECT_EQ(start_ps5(), c.expected) << log_.text();
    EXPECT_EQ(log_.has("extra byte"), c.line && std::string(c.line).find("extra") != std::string::npos);
    if (c.line) EXPECT_TRUE(log_.has(c.line)) << log_.text();
    if (c.expected == ROVEND_ERR_SUCCESS)
      EXPECT_EQ(memcmp(session()->custom_data1, std::string(16, '\x11').data(), 16), 0);
    else
      EXPECT_FALSE(state_of(session()) & ROVEND_HOLEPUNCH_STATE_CUSTOMDATA1_RECEIVED);
    end_session();
    log_.clear();
  }
}

TEST(CustomData1, DecodedSizes) {
  auto of_size = [](size_t n) { return psn_fake::base64(psn_fake::base64(std::string(n, '\x22'))); };
  std::string fifteen = psn_fake::base64(psn_fake::base64(std::string(15, '\x22')) + "====");
  struct Case {
    std::string text;
    RovendErrorCode expected;
    const char *line;
  } cases[] = {
      {of_size(16), ROVEND_ERR_SUCCESS, nullptr},
      {of_size(20), ROVEND_ERR_SUCCESS, "I decode_customdata1: customData1 contains 4 extra byte(s); ignoring extras"},
      {of_size(21), ROVEND_ERR_UNKNOWN, "V decode_customdata1: customData1 decoded to 21 bytes (max 20)"},
      {fifteen, ROVEND_ERR_UNKNOWN, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    test_support::LogCapture log;
    uint8_t out[16] = {};
    EXPECT_EQ(decode_customdata1(&log.log, c.text.data(), c.text.size(), out), c.expected);
    if (c.line) EXPECT_TRUE(log.has(c.line)) << log.text();
    if (!c.line) EXPECT_TRUE(log.lines().empty()) << log.text();
    if (c.expected == ROVEND_ERR_SUCCESS) EXPECT_EQ(memcmp(out, std::string(16, '\x22').data(), 16), 0);
  }
}

TEST_F(Steps, AConsoleThatNeverJoinsIsDown) {
  peer_->configure([](psn_fake::ConsolePeerOptions &o) { o.join = false; });
  ASSERT_EQ(create(), ROVEND_ERR_SUCCESS) << log_.text();
  session()->timings.join_wait_ms = 300;
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(start_ps5(), ROVEND_ERR_HOST_DOWN);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 300ms);
  EXPECT_TRUE(log_.has("E rovend_holepunch_session_start: Timed out waiting for holepunch session start notifications."));
  EXPECT_EQ(state_of(session()) & kStarted, ROVEND_HOLEPUNCH_STATE_DATA_SENT | ROVEND_HOLEPUNCH_STATE_STARTED);
}

TEST(ProfileUrl, HostOfEachForm) {
  struct Case {
    const char *url, *host;
  } cases[] = {
      {"https://profile.example.net:8443/base", "profile.example.net:8443"},
      {"http://profile.example.net/base/x", "profile.example.net"},
      {"https://profile.example.net?x=/y", "profile.example.net"},
      {"https://profile.example.net#frag/x", "profile.example.net"},
      {"https://h.example/p?q=1#f", "h.example"},
      {"profile.example.net/base", "profile.example.net"},
  };
  for (const Case &c : cases) EXPECT_EQ(holepunch_url_host(c.url), c.host) << c.url;
}

TEST_F(Steps, Ps4WakeUpThroughTheProfileAddress) {
  // a url of exactly 127 bytes is used, one of 128 refused
  std::string base = peer_->origin() + "/profile/";
  std::string url127 = base + std::string(127 - base.size(), 'p');
  ASSERT_EQ(url127.size(), 127u);
  peer_->configure([&](psn_fake::ConsolePeerOptions &o) {
    o.profile_url = url127;
    o.online_id = "peer user/1";
    o.custom_data[0] = 7;
  });
  ASSERT_EQ(create(), ROVEND_ERR_SUCCESS) << log_.text();
  rovend_holepunch_session_t *s = session();
  ASSERT_EQ(rovend_holepunch_session_start(s, nullptr, ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS4), ROVEND_ERR_SUCCESS)
      << log_.text();
  EXPECT_EQ(state_of(s) & kStarted, kStarted);
  EXPECT_EQ(s->console_type, ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS4);
  std::string duid;
  for (uint8_t b : s->console_duid) duid += "0123456789abcdef"[b >> 4], duid += "0123456789abcdef"[b & 15];
  EXPECT_EQ(duid, peer_->duid_hex());  // the joining console's id is kept
  EXPECT_EQ(s->custom_data1[0], 7);

  std::string host = psn_fake::host_of(peer_->web());
  auto lookup = peer_->requests_to("GET", "/asm/v1/apps/me/baseUrls/userProfile");
  ASSERT_EQ(lookup.size(), 1u);
  EXPECT_EQ(*lookup[0].header("Host"), host);
  EXPECT_EQ(*lookup[0].header("Connection"), "Keep-Alive");
  EXPECT_EQ(*lookup[0].header("User-Agent"), "RpNetHttpUtilImpl");
  auto wake = peer_->requests_to("POST", url127.substr(peer_->origin().size()));
  ASSERT_EQ(wake.size(), 1u);
  EXPECT_EQ(wake[0].target, url127.substr(peer_->origin().size()) +
                                "/v1/users/peer%20user%2F1/remoteConsole/wakeUp?platform=PS4");
  EXPECT_EQ(*wake[0].header("Host"), host);
  EXPECT_EQ(*wake[0].header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(wake[0].body, R"({"data":{"clientType":"Windows","data1":")" + b64(s->data1, 16) + R"(","data2":")" +
                              b64(s->data2, 16) +
                              R"(","roomId": 0,"protocolVer":"10.0","sessionId":"5e55a0b1-7c2d-4e3f-9a10-0123456789ab"},)"
                              R"("dataTypeSuffix":"remotePlay"})");
  end_session();

  peer_->configure([&](psn_fake::ConsolePeerOptions &o) { o.profile_url = url127 + "p"; });
  ASSERT_EQ(create(), ROVEND_ERR_SUCCESS) << log_.text();
  EXPECT_EQ(rovend_holepunch_session_start(session(), nullptr, ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS4), ROVEND_ERR_UNKNOWN);
  EXPECT_TRUE(log_.has("E http_ps4_session_wakeup: user profile url too long (128 bytes), rejecting")) << log_.text();
  EXPECT_TRUE(log_.has("E rovend_holepunch_session_start: Starting holepunch session for PS4 failed with error 1"));
  EXPECT_EQ(peer_->requests_to("POST", "/profile/").size(), 1u);
}

TEST_F(Steps, Ps4WakeUpFailures) {
  peer_->override_reply([](const test_support::Recorded &r) -> std::optional<test_support::Reply> {
    if (r.method == "POST" && r.path.find("/remoteConsole/wakeUp") != std::string::npos)
      return test_support::Reply{.status = 404};
    return std::nullopt;
  });
  ASSERT_EQ(create(), ROVEND_ERR_SUCCESS) << log_.text();
  EXPECT_EQ(rovend_holepunch_session_start(session(), nullptr, ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS4),
            ROVEND_ERR_HTTP_NONOK);
  EXPECT_TRUE(log_.has("E http_ps4_session_wakeup: Waking up ps4 console failed with HTTP code 404."));
  EXPECT_TRUE(log_.has("E http_ps4_session_wakeup: Please make sure PS4 is registered to your account and on or in "
                       "rest mode."));
  EXPECT_FALSE(state_of(session()) & ROVEND_HOLEPUNCH_STATE_STARTED);
  end_session();

  // an address of another scheme is not fetched
  peer_->configure([](psn_fake::ConsolePeerOptions &o) { o.profile_url = "file:///etc/hostname"; });
  ASSERT_EQ(create(), ROVEND_ERR_SUCCESS) << log_.text();
  EXPECT_EQ(rovend_holepunch_session_start(session(), nullptr, ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS4), ROVEND_ERR_NETWORK);
  EXPECT_TRUE(log_.has("E http_ps4_session_wakeup: Waking up ps4 console failed with CURL error")) << log_.text();
}

TEST_F(Steps, TheTokenGoesToAProfileAddressOnlyOverTls) {
  test_support::ScriptedServer plain;  // http
  plain.reply({.status = 200, .body = "{}"});
  peer_->configure([&](psn_fake::ConsolePeerOptions &o) {
    o.profile_url = plain.origin() + "/p";
    o.join = false;
  });
  ASSERT_EQ(create(), ROVEND_ERR_SUCCESS) << log_.text();
  session()->timings.join_wait_ms = 100;
  EXPECT_EQ(rovend_holepunch_session_start(session(), nullptr, ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS4),
            ROVEND_ERR_HOST_DOWN);
  auto seen = plain.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Authorization"), nullptr);
  EXPECT_EQ(*seen[0].header("Host"), psn_fake::host_of(plain));
  EXPECT_EQ(seen[0].target, "/p/v1/users/peer_user/remoteConsole/wakeUp?platform=PS4");
}

TEST_F(Steps, EndWithoutAnOpenChannelSendsNothingAndWaitsForNothing) {
  peer_->override_reply([](const test_support::Recorded &r) -> std::optional<test_support::Reply> {
    if (r.path == "/np/serveraddr") return test_support::Reply{.status = 500};
    return std::nullopt;
  });
  EXPECT_EQ(create(), ROVEND_ERR_HTTP_NONOK);
  session()->timings.deletion_wait_ms = 10000;
  auto begin = std::chrono::steady_clock::now();
  end_session();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);  // not the deletion wait's 10 s
  EXPECT_TRUE(peer_->requests_to("DELETE", "/").empty());
  EXPECT_FALSE(log_.has("deletion notifications"));
}

TEST_F(Steps, EndLeavesTheSessionAndTheServiceConfirms) {
  ASSERT_EQ(create(), ROVEND_ERR_SUCCESS) << log_.text();
  end_session();
  auto deletes = peer_->requests_to("DELETE", kSessionsPath);
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].target, std::string(kSessionsPath) + "/5e55a0b1-7c2d-4e3f-9a10-0123456789ab/members/me");
  EXPECT_EQ(*deletes[0].header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_TRUE(log_.has("I rovend_holepunch_session_fini: Holepunch session deleted.")) << log_.text();
  EXPECT_TRUE(log_.has("\xE2\x9C\x85" "DELETED"));
  EXPECT_TRUE(peer_->push().wait_closed());  // the notification thread is gone with its connection
}

TEST_F(Steps, AFailingLeaveIsLoggedAndTheEndGoesOn) {
  ASSERT_EQ(create(), ROVEND_ERR_SUCCESS) << log_.text();
  peer_->override_reply([](const test_support::Recorded &r) -> std::optional<test_support::Reply> {
    if (r.method == "DELETE") return test_support::Reply{.status = 500};
    return std::nullopt;
  });
  session()->timings.deletion_wait_ms = 200;
  end_session();
  EXPECT_TRUE(log_.has("E http_send_session_message: Sending holepunch session message failed with HTTP code 500."));
  EXPECT_TRUE(log_.has("E Couldn't remove our holepunch session gracefully from PlayStation servers."));
  EXPECT_TRUE(log_.has("E rovend_holepunch_session_fini: Timed out waiting for holepunch session deletion "
                       "notifications."));
  EXPECT_FALSE(log_.has("DELETED"));
  EXPECT_TRUE(peer_->push().wait_closed());
}
