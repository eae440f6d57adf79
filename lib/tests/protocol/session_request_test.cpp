#include "rovend/base64.h"
#include "rovend/netconfig.h"
#include "rovend/session.h"

#include "support/fake_console.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using namespace rovend_test;

namespace {

struct LogSink {
  std::mutex m;
  std::string all;
  rovend_log_t log;
  LogSink() { rovend_log_init(&log, ROVEND_LOG_ALL, cb, this); }
  static void cb(uint32_t, const char *msg, void *user) {
    auto *self = static_cast<LogSink *>(user);
    std::lock_guard<std::mutex> g(self->m);
    self->all += msg;
    self->all += '\n';
  }
  bool has(const std::string &line) {
    std::lock_guard<std::mutex> g(m);
    return all.find(line + "\n") != std::string::npos;
  }
  std::string text() {
    std::lock_guard<std::mutex> g(m);
    return all;
  }
};

// A session record set up the way the session thread has it when it requests the session.
struct TestSession {
  rovend_session_t s{};
  LogSink log;
  explicit TestSession(const std::vector<std::string> &hosts, RovendTarget target, const char *regist_key) {
    s.log = &log.log;
    s.target = target;
    s.ps5 = rovend_target_is_ps5(target);
    strncpy(s.regist_key, regist_key, sizeof(s.regist_key));
    rovend_mutex_init(&s.state_mutex, true);
    rovend_cond_init(&s.state_cond);
    rovend_stop_pipe_init(&s.stop_pipe);
    addrinfo **tail = &s.addrinfos;
    for (const auto &h : hosts) {
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo *res = nullptr;
      EXPECT_EQ(getaddrinfo(h.c_str(), nullptr, &hints, &res), 0);
      *tail = res;
      while (*tail) tail = &(*tail)->ai_next;
    }
  }
  ~TestSession() {
    freeaddrinfo(s.addrinfos);
    rovend_stop_pipe_fini(&s.stop_pipe);
    rovend_cond_fini(&s.state_cond);
    rovend_mutex_fini(&s.state_mutex);
  }
  RovendErrorCode request(RovendTarget *server_target) {
    rovend_mutex_lock(&s.state_mutex);
    RovendErrorCode err = session_thread_request_session(&s, server_target);
    rovend_mutex_unlock(&s.state_mutex);
    return err;
  }
};

class SessionRequest : public testing::Test {
 protected:
  void SetUp() override {
    rovend_net_config_reset();
    // room for a loaded machine where an answer comes; the tests of silence shorten it
    rovend_net_config()->session_timeout_ms = 3000;
  }
  void TearDown() override { rovend_net_config_reset(); }
};

// A console answering every request with the given text; records the requests.
struct AnsweringConsole {
  std::mutex m;
  std::vector<std::string> requests;
  std::string answer;
  FakeTcpConsole tcp;
  AnsweringConsole(const std::string &ip, std::string text)
      : answer(std::move(text)), tcp(ip, rovend_net_config()->session_port, [this](int fd, int) {
          std::string req = read_until(fd, "\r\n\r\n");
          {
            std::lock_guard<std::mutex> g(m);
            requests.push_back(req);
          }
          write_all(fd, answer);
        }) {}
  std::vector<std::string> got() {
    std::lock_guard<std::mutex> g(m);
    return requests;
  }
};

std::string nonce_b64(const uint8_t *nonce, size_t n) {
  char out[64];
  rovend_base64_encode(nonce, n, out, sizeof(out));
  return out;
}

TEST_F(SessionRequest, NonceStoredAndExactRequestBytes) {
  std::string ip = lo_addr(41);
  uint8_t nonce[16];
  for (int i = 0; i < 16; i++) nonce[i] = static_cast<uint8_t>(0xa0 + i);
  AnsweringConsole console(ip, "HTTP/1.1 200 OK\r\nRP-Nonce: " + nonce_b64(nonce, 16) + "\r\n\r\n");
  ASSERT_TRUE(console.tcp.ok());
  TestSession ts({ip}, ROVEND_TARGET_PS5_1, "abcd1234");
  RovendTarget server = 0;
  ASSERT_EQ(ts.request(&server), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(memcmp(ts.s.nonce, nonce, 16), 0);
  EXPECT_EQ(ts.s.quit_reason, ROVEND_QUIT_REASON_NONE);
  EXPECT_EQ(std::string(ts.s.hostname), ip);
  ASSERT_NE(ts.s.addrinfo_selected, nullptr);
  ASSERT_EQ(console.got().size(), 1u);
  EXPECT_EQ(console.got()[0], "GET /sie/ps5/rp/sess/init HTTP/1.1\r\nHost: " + ip +
                                  ":9295\r\nUser-Agent: remoteplay Windows\r\nConnection: close\r\n"
                                  "Content-Length: 0\r\nRP-Registkey: 6162636431323334\r\nRp-Version: 1.0\r\n\r\n");
  EXPECT_TRUE(ts.log.has("Sending session request"));
  EXPECT_EQ(ts.log.text().find("6162636431323334"), std::string::npos) << "the registration key is never logged";
}

TEST_F(SessionRequest, RefusalReasons) {
  struct Case {
    std::string headers;
    RovendErrorCode result;
    RovendQuitReason quit;
    const char *line;
  } cases[] = {
      {"", ROVEND_ERR_UNKNOWN, ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN, "Reported Application Reason: 0 (unknown)"},
      {"RP-Application-Reason: 80108b10\r\n", ROVEND_ERR_UNKNOWN, ROVEND_QUIT_REASON_SESSION_REQUEST_RP_IN_USE,
       "Reported Application Reason: 0x80108b10 (Remote is already in use)"},
      {"RP-Application-Reason: 80108b15\r\n", ROVEND_ERR_UNKNOWN, ROVEND_QUIT_REASON_SESSION_REQUEST_RP_CRASH,
       "Reported Application Reason: 0x80108b15 (Remote Play on Console crashed)"},
      {"RP-Application-Reason: 80108b02\r\n", ROVEND_ERR_UNKNOWN, ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN,
       "Reported Application Reason: 0x80108b02 (Invalid PSN ID)"},
      {"RP-Application-Reason: 80108b09\r\n", ROVEND_ERR_UNKNOWN, ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN,
       "Reported Application Reason: 0x80108b09 (Regist failed, probably invalid PIN)"},
      {"RP-Application-Reason: 80108bff\r\n", ROVEND_ERR_UNKNOWN, ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN,
       "Reported Application Reason: 0x80108bff (unknown)"},
      // A mismatch reason whose version equals ours is not a fall-back case.
      {"RP-Application-Reason: 80108b11\r\nRP-Version: 10.0\r\n", ROVEND_ERR_VERSION_MISMATCH,
       ROVEND_QUIT_REASON_SESSION_REQUEST_RP_VERSION_MISMATCH,
       "Reported Application Reason: 0x80108b11 (RP-Version mismatch)"},
      {"RP-Nonce: c2hvcnQ=\r\n", ROVEND_ERR_UNKNOWN, ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN, "Nonce invalid"},
  };
  int host = 42;
  for (const Case &c : cases) {
    std::string ip = lo_addr(host++);
    int status = c.headers.rfind("RP-Nonce", 0) == 0 || c.headers.empty() ? 200 : 403;
    AnsweringConsole console(ip, "HTTP/1.1 " + std::to_string(status) + " X\r\n" + c.headers + "\r\n");
    ASSERT_TRUE(console.tcp.ok());
    TestSession ts({ip}, ROVEND_TARGET_PS4_10, "k");
    RovendTarget server = 0;
    EXPECT_EQ(ts.request(&server), c.result) << c.headers;
    EXPECT_EQ(ts.s.quit_reason, c.quit) << c.headers;
    EXPECT_TRUE(ts.log.has(c.line)) << c.headers << "\n" << ts.log.text();
  }
}

TEST_F(SessionRequest, VersionFallBacks) {
  struct Case {
    RovendTarget ours;
    std::string server_version;
    RovendTarget out;
    RovendQuitReason quit;
    const char *line;
  } cases[] = {
      {ROVEND_TARGET_PS4_10, "9.0", ROVEND_TARGET_PS4_9, ROVEND_QUIT_REASON_NONE, "Detected Server RP-Version 9.0"},
      {ROVEND_TARGET_PS4_10, "5.0", ROVEND_TARGET_PS4_9, ROVEND_QUIT_REASON_NONE,
       "Reported Server RP-Version is 5.0. This is probably nonsense, let's try with 9.0"},
      {ROVEND_TARGET_PS4_10, "7.0", ROVEND_TARGET_PS4_UNKNOWN, ROVEND_QUIT_REASON_SESSION_REQUEST_RP_VERSION_MISMATCH,
       "Server RP-Version is unknown"},
      {ROVEND_TARGET_PS5_1, "2.0", ROVEND_TARGET_PS5_UNKNOWN, ROVEND_QUIT_REASON_SESSION_REQUEST_RP_VERSION_MISMATCH,
       "Server RP-Version is unknown"},
  };
  int host = 52;
  for (const Case &c : cases) {
    std::string ip = lo_addr(host++);
    AnsweringConsole console(ip, "HTTP/1.1 403 X\r\nRP-Application-Reason: 80108b11\r\nrp-version: " +
                                     c.server_version + "\r\n\r\n");
    TestSession ts({ip}, c.ours, "k");
    RovendTarget server = 12345;
    EXPECT_EQ(ts.request(&server), ROVEND_ERR_VERSION_MISMATCH);
    EXPECT_EQ(server, c.out) << c.server_version;
    EXPECT_EQ(ts.s.quit_reason, c.quit);
    EXPECT_TRUE(ts.log.has(c.line)) << ts.log.text();
    EXPECT_EQ(rovend_quit_reason_string(ts.s.quit_reason),
              std::string(c.quit ? "RP-Version mismatch" : "Unknown"));
  }

  // The retry with the derived version uses the old path and version text.
  std::string ip = lo_addr(57);
  AnsweringConsole console(ip, "HTTP/1.1 200 OK\r\nRP-Nonce: AAAAAAAAAAAAAAAAAAAAAA==\r\n\r\n");
  TestSession ts({ip}, ROVEND_TARGET_PS4_9, "k");
  ASSERT_EQ(ts.request(nullptr), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(console.got().size(), 1u);
  EXPECT_EQ(console.got()[0].rfind("GET /sce/rp/session HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(console.got()[0].find("\r\nRp-Version: 9.0\r\n"), std::string::npos);
  EXPECT_NE(console.got()[0].find("\r\nRP-Registkey: 6b\r\n"), std::string::npos);
}

TEST_F(SessionRequest, RefusedThenTimedOutAddresses) {
  rovend_net_config()->session_timeout_ms = 300;
  std::string refusing = lo_addr(58), hanging = lo_addr(59);
  HangingListener hang(hanging, rovend_net_config()->session_port);
  TestSession ts({refusing, hanging}, ROVEND_TARGET_PS5_1, "k");
  EXPECT_EQ(ts.request(nullptr), ROVEND_ERR_NETWORK);
  EXPECT_EQ(ts.s.quit_reason, ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN);
  EXPECT_TRUE(ts.log.has("Session request connect failed: Connection Refused"));
  EXPECT_TRUE(ts.log.has("Session request connect failed: Timeout"));
  EXPECT_TRUE(ts.log.has("Session request connect failed eventually."));

  TestSession only_refused({refusing}, ROVEND_TARGET_PS5_1, "k");
  EXPECT_EQ(only_refused.request(nullptr), ROVEND_ERR_NETWORK);
  EXPECT_EQ(only_refused.s.quit_reason, ROVEND_QUIT_REASON_SESSION_REQUEST_CONNECTION_REFUSED);
}

TEST_F(SessionRequest, StopDuringConnect) {
  rovend_net_config()->session_timeout_ms = 30000;
  std::string hanging = lo_addr(60);
  HangingListener hang(hanging, rovend_net_config()->session_port);
  TestSession ts({hanging}, ROVEND_TARGET_PS5_1, "k");
  std::thread stopper([&] {
    usleep(50000);
    rovend_stop_pipe_stop(&ts.s.stop_pipe);
  });
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ts.request(nullptr), ROVEND_ERR_NETWORK);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));  // not the connect's 30 s
  EXPECT_EQ(ts.s.quit_reason, ROVEND_QUIT_REASON_STOPPED);
  EXPECT_TRUE(ts.log.has("Session stopped while connecting for session request"));
}

TEST_F(SessionRequest, InvalidTargetAndSilentConsole) {
  std::string ip = lo_addr(61);
  AnsweringConsole console(ip, "HTTP/1.1 200 OK\r\n\r\n");
  TestSession ts({ip}, ROVEND_TARGET_PS5_UNKNOWN, "k");
  EXPECT_EQ(ts.request(nullptr), ROVEND_ERR_INVALID_DATA);
  EXPECT_EQ(ts.s.quit_reason, ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN);
  EXPECT_TRUE(ts.log.has("Failed to get version for target, probably invalid target value"));

  rovend_net_config()->session_timeout_ms = 300;
  std::string silent_ip = lo_addr(62);
  FakeTcpConsole silent(silent_ip, rovend_net_config()->session_port, [](int fd, int) { read_exact(fd, 100000, 1000); });
  TestSession ts2({silent_ip}, ROVEND_TARGET_PS5_1, "k");
  EXPECT_EQ(ts2.request(nullptr), ROVEND_ERR_NETWORK);
  EXPECT_EQ(ts2.s.quit_reason, ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN);
  EXPECT_TRUE(ts2.log.has("Failed to receive session request response"));
}

TEST(SessionRecord, PresetsAndTexts) {
  rovend_connect_video_profile_t p;
  rovend_connect_video_profile_preset(&p, static_cast<RovendVideoResolutionPreset>(5),
                                      static_cast<RovendVideoFPSPreset>(45));
  EXPECT_EQ(p.width | p.height | p.max_fps | p.bitrate, 0u);
  EXPECT_EQ(p.codec, ROVEND_CODEC_H264);
  rovend_connect_video_profile_preset(&p, ROVEND_VIDEO_RESOLUTION_PRESET_1080p, ROVEND_VIDEO_FPS_PRESET_60);
  EXPECT_EQ(p.width, 1920u);
  EXPECT_EQ(p.height, 1080u);
  EXPECT_EQ(p.bitrate, 15000u);
  EXPECT_EQ(p.max_fps, 60u);
  rovend_connect_video_profile_preset(&p, ROVEND_VIDEO_RESOLUTION_PRESET_540p, ROVEND_VIDEO_FPS_PRESET_30);
  EXPECT_EQ(p.width, 960u);
  EXPECT_EQ(p.bitrate, 6000u);
  EXPECT_STREQ(rovend_quit_reason_string(ROVEND_QUIT_REASON_NONE), "Unknown");
  EXPECT_STREQ(rovend_quit_reason_string(ROVEND_QUIT_REASON_CTRL_CONNECTION_REFUSED), "Connection Refused in Ctrl");
  EXPECT_STREQ(rovend_quit_reason_string(ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_SHUTDOWN),
               "Remote has disconnected from Stream Connection the because Server shut down");
  EXPECT_STREQ(rovend_quit_reason_string(static_cast<RovendQuitReason>(14)), "Unknown");
  EXPECT_STREQ(rovend_quit_reason_string(static_cast<RovendQuitReason>(999)), "Unknown");
  EXPECT_STREQ(rovend_rp_version_string(ROVEND_TARGET_PS5_UNKNOWN), nullptr);
  EXPECT_STREQ(rovend_rp_version_string(ROVEND_TARGET_PS4_8), "8.0");
  EXPECT_EQ(rovend_rp_version_parse("1.0", true), ROVEND_TARGET_PS5_1);
  EXPECT_EQ(rovend_rp_version_parse("10.0", false), ROVEND_TARGET_PS4_10);
  EXPECT_EQ(rovend_rp_version_parse("10.0", true), ROVEND_TARGET_PS5_UNKNOWN);

  rovend_session_t s{};
  rovend_mutex_init(&s.state_mutex, true);
  rovend_cond_init(&s.state_cond);
  rovend_session_set_stream_connection_switch_received(&s);
  EXPECT_TRUE(s.stream_connection_switch_received);
  rovend_event_t e{};
  e.type = ROVEND_EVENT_QUIT;
  rovend_session_send_event(&s, &e);  // no callback set: nothing happens
  int calls = 0;
  s.event_cb = [](rovend_event_t *ev, void *user) {
    if (ev->type == ROVEND_EVENT_QUIT) ++*static_cast<int *>(user);
  };
  s.event_cb_user = &calls;
  rovend_session_send_event(&s, &e);
  EXPECT_EQ(calls, 1);
  rovend_cond_fini(&s.state_cond);
  rovend_mutex_fini(&s.state_mutex);
}

}  // namespace
