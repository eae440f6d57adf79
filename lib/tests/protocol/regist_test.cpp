#include "rovend/base64.h"
#include "rovend/keys.h"
#include "rovend/netconfig.h"
#include "rovend/regist.h"
#include "rovend/rpcrypt.h"

#include "support/fake_console.h"
#include "support/regist_console.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using namespace rovend_test;

namespace {

struct Outcome {
  std::mutex m;
  std::condition_variable cv;
  int calls = 0;
  RovendRegistEventType type = ROVEND_REGIST_EVENT_TYPE_FINISHED_FAILED;
  rovend_registered_host_t host{};
  std::string log;
  rovend_log_t logger;
  Outcome() { rovend_log_init(&logger, ROVEND_LOG_ALL, log_cb, this); }
  static void log_cb(uint32_t, const char *msg, void *user) {
    auto *o = static_cast<Outcome *>(user);
    std::lock_guard<std::mutex> g(o->m);
    o->log += msg;
    o->log += '\n';
  }
  static void cb(rovend_regist_event_t *event, void *user) {
    auto *o = static_cast<Outcome *>(user);
    std::lock_guard<std::mutex> g(o->m);
    o->calls++;
    o->type = event->type;
    if (event->registered_host) o->host = *event->registered_host;
    o->cv.notify_all();
  }
  bool has(const std::string &line) {
    std::lock_guard<std::mutex> g(m);
    return log.find(line + "\n") != std::string::npos;
  }
};

class Regist : public testing::Test {
 protected:
  void SetUp() override {
    std::string text = read_file(fixture_path("synthetic_keys.txt"));
    ASSERT_EQ(rovend_keys_load_text(text.data(), text.size(), nullptr), ROVEND_ERR_SUCCESS);
    rovend_net_config_reset();
    // room for a loaded machine where an answer comes; the test of a silent console shortens it
    rovend_net_config()->regist_timeout_ms = 3000;
    rovend_net_config()->regist_pause_ms = 5;
  }
  void TearDown() override {
    rovend_net_config_reset();
    rovend_keys_clear();
  }

  rovend_regist_info_t info(const std::string &host, RovendTarget target) {
    host_ = host;
    rovend_regist_info_t i{};
    i.target = target;
    i.host = host_.c_str();
    i.pin = 12345678;
    i.console_pin = 4321;
    for (int b = 0; b < 8; b++) i.psn_account_id[b] = static_cast<uint8_t>(b + 1);
    return i;
  }

  // Runs a registration to its end; returns the number of callbacks.
  int run(Outcome &o, const rovend_regist_info_t &i, int stop_after_ms = -1) {
    rovend_regist_t regist;
    EXPECT_EQ(rovend_regist_start(&regist, &o.logger, &i, Outcome::cb, &o), ROVEND_ERR_SUCCESS);
    if (stop_after_ms >= 0) {
      usleep(static_cast<useconds_t>(stop_after_ms) * 1000);
      rovend_regist_stop(&regist);
    }
    rovend_regist_fini(&regist);
    usleep(10000);
    std::lock_guard<std::mutex> g(o.m);
    return o.calls;
  }
  std::string host_;
};

std::string ps5_body(const std::string &nickname = "My-PS5") {
  return "AP-Ssid: ssid\r\nPS5-Mac: 0A1b2C3d4E5f\r\nPS5-RegistKey: 3132616263643334\r\nRP-KeyType: 0x10\r\n"
         "RP-Key: 00112233445566778899AABBCCDDEEFF\r\nPS5-Nickname: " +
         nickname + "\r\nRP-SupportCmd: 3\r\nX-Other: y\r\n";
}

TEST_F(Regist, SuccessReportsKeysOnce) {
  std::string ip = lo_addr(71);
  FakeRegistConsole console(ip, true, 12345678);
  console.body = ps5_body();
  Outcome o;
  ASSERT_EQ(run(o, info(ip, ROVEND_TARGET_PS5_1)), 1);
  ASSERT_EQ(o.type, ROVEND_REGIST_EVENT_TYPE_FINISHED_SUCCESS) << o.log;
  EXPECT_EQ(to_hex(o.host.server_mac, 6), "0a1b2c3d4e5f");
  EXPECT_EQ(std::string(o.host.rp_regist_key, 8), "12abcd34");
  EXPECT_EQ(o.host.rp_regist_key[8], 0);
  EXPECT_EQ(to_hex(o.host.rp_key, 16), "00112233445566778899aabbccddeeff");
  EXPECT_EQ(o.host.rp_key_type, 16u);
  EXPECT_STREQ(o.host.server_nickname, "My-PS5");
  EXPECT_STREQ(o.host.ap_ssid, "ssid");
  EXPECT_EQ(o.host.console_pin, 4321u);
  EXPECT_EQ(o.host.target, ROVEND_TARGET_PS5_1);
  EXPECT_TRUE(o.has("RP-Support Cmd: 3"));
  EXPECT_TRUE(o.has("Regist received unknown key X-Other in response payload"));
  EXPECT_EQ(o.log.find("0011223344"), std::string::npos) << "keys are never logged";

  std::lock_guard<std::mutex> g(console.m);
  EXPECT_EQ(console.request_header,
            "POST /sie/ps5/rp/sess/rgst HTTP/1.1\r\n HTTP/1.1\r\nHOST: 192.168.50.7\r\nUser-Agent: remoteplay Windows\r\n"
            "Connection: close\r\nContent-Length: " +
                std::to_string(480 + console.request_inner.size()) + "\r\nRP-Version: 1.0\r\n\r\n");
  EXPECT_EQ(console.request_inner,
            "Client-Type: " + std::string(rovend_keys()->client_type) + "\r\nNp-AccountId: AQIDBAUGBwg=\r\n");
}

TEST_F(Regist, LongNicknameIsDroppedWithoutFailing) {
  std::string ip = lo_addr(72);
  FakeRegistConsole console(ip, true, 12345678);
  console.body = ps5_body(std::string(32, 'n'));
  Outcome o;
  ASSERT_EQ(run(o, info(ip, ROVEND_TARGET_PS5_1)), 1);
  EXPECT_EQ(o.type, ROVEND_REGIST_EVENT_TYPE_FINISHED_SUCCESS);
  EXPECT_STREQ(o.host.server_nickname, "");
  EXPECT_TRUE(o.has("Regist value for PS5-Nickname in response is too long"));
}

TEST_F(Regist, AnswerFaultsFailOnce) {
  struct Case {
    bool ps5;
    std::string body;
    std::string status;
    bool content_length;
    const char *line;
  } cases[] = {
      // A PS4 answer without its Mac line.
      {false, "PS4-RegistKey: 3132\r\nRP-Key: 00112233445566778899aabbccddeeff\r\n", "HTTP/1.1 200 OK\r\n", true,
       "Regist response is missing MAC Adress (or it was invalid)"},
      {true, "PS5-Mac: 0a1b2c3d4e5f\r\nPS5-RegistKey: 313\r\nRP-Key: 00112233445566778899aabbccddeeff\r\n",
       "HTTP/1.1 200 OK\r\n", true, "Regist received invalid RegistKey in response"},
      {true, "PS5-Mac: 0a1b2c3d4e5f\r\nPS5-RegistKey: 3132\r\nRP-Key: 0011\r\n", "HTTP/1.1 200 OK\r\n", true,
       "Regist response is missing key (or it was invalid)"},
      {true, ps5_body(), "HTTP/1.1 200 OK\r\n", false,
       "Regist response does not contain or contains invalid Content-Length"},
      {true, ps5_body(), "HTTP/1.1 403 Forbidden\r\nRP-Application-Reason: 80108b09\r\n", true,
       "Reported Application Reason: 0x80108b09 (Regist failed, probably invalid PIN)"},
  };
  int host = 73;
  for (const Case &c : cases) {
    std::string ip = lo_addr(host++);
    FakeRegistConsole console(ip, c.ps5, 12345678);
    console.body = c.body;
    console.status_line = c.status;
    console.send_content_length = c.content_length;
    Outcome o;
    ASSERT_EQ(run(o, info(ip, c.ps5 ? ROVEND_TARGET_PS5_1 : ROVEND_TARGET_PS4_10)), 1);
    EXPECT_EQ(o.type, ROVEND_REGIST_EVENT_TYPE_FINISHED_FAILED);
    EXPECT_TRUE(o.has(c.line)) << o.log;
    EXPECT_TRUE(o.has("Regist eventually failed")) << o.log;
  }
}

TEST_F(Regist, RefusedRequestConnection) {
  std::string ip = lo_addr(80);
  FakeRegistConsole console(ip, false, 1, /*with_tcp=*/false);
  Outcome o;
  ASSERT_EQ(run(o, info(ip, ROVEND_TARGET_PS4_10)), 1);
  EXPECT_EQ(o.type, ROVEND_REGIST_EVENT_TYPE_FINISHED_FAILED);
  EXPECT_TRUE(o.has("Regist connect failed: 7")) << o.log;
  EXPECT_TRUE(o.has("Regist eventually failed to connect for request"));
}

TEST_F(Regist, RefusedSearchAndSilentConsole) {
  Outcome refused;
  ASSERT_EQ(run(refused, info(lo_addr(81), ROVEND_TARGET_PS5_1)), 1);  // nothing listens: ICMP port unreachable
  EXPECT_EQ(refused.type, ROVEND_REGIST_EVENT_TYPE_FINISHED_FAILED);
  EXPECT_TRUE(refused.has("The console refused the registration search, keep its Link Device (PS5) or Add Device "
                          "(PS4) screen with the code open while registering"))
      << refused.log;

  rovend_net_config()->regist_timeout_ms = 500;
  UdpEndpoint silent(lo_addr(82), rovend_net_config()->session_port);
  Outcome timed_out;
  ASSERT_EQ(run(timed_out, info(lo_addr(82), ROVEND_TARGET_PS5_1)), 1);
  EXPECT_EQ(timed_out.type, ROVEND_REGIST_EVENT_TYPE_FINISHED_FAILED);
  EXPECT_TRUE(timed_out.has("Regist timed out waiting for search response"));
}

TEST_F(Regist, StopDuringSearchReportsCanceledOnce) {
  rovend_net_config()->regist_timeout_ms = 30000;
  UdpEndpoint silent(lo_addr(83), rovend_net_config()->session_port);
  Outcome o;
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(run(o, info(lo_addr(83), ROVEND_TARGET_PS5_1), 50), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));  // not the search's 30 s
  EXPECT_EQ(o.type, ROVEND_REGIST_EVENT_TYPE_FINISHED_CANCELED);
  EXPECT_TRUE(o.has("Regist canceled"));
}

TEST_F(Regist, StartChecksItsArguments) {
  rovend_regist_t regist;
  Outcome o;
  rovend_regist_info_t i = info(lo_addr(84), ROVEND_TARGET_PS5_1);
  i.broadcast = true;  // without the chosen console's address
  EXPECT_EQ(rovend_regist_start(&regist, &o.logger, &i, Outcome::cb, &o), ROVEND_ERR_INVALID_DATA);
  EXPECT_EQ(o.calls, 0);
}

TEST_F(Regist, PayloadLayout) {
  uint8_t ambassador[16];
  for (int i = 0; i < 16; i++) ambassador[i] = static_cast<uint8_t>(i * 7);
  uint8_t buf[1024];
  size_t size = sizeof(buf);
  rovend_rpcrypt_t crypt;
  ASSERT_EQ(rovend_regist_request_payload_format(ROVEND_TARGET_PS4_10, ambassador, buf, &size, &crypt, nullptr,
                                                 nullptr, 1),
            ROVEND_ERR_INVALID_DATA);  // the account id is required
  uint8_t account[8] = {};
  size = 479;
  EXPECT_EQ(rovend_regist_request_payload_format(ROVEND_TARGET_PS4_10, ambassador, buf, &size, &crypt, nullptr,
                                                 account, 1),
            ROVEND_ERR_BUF_TOO_SMALL);
  size = 500;
  EXPECT_EQ(rovend_regist_request_payload_format(ROVEND_TARGET_PS4_10, ambassador, buf, &size, &crypt, nullptr,
                                                 account, 1),
            ROVEND_ERR_BUF_TOO_SMALL);

  // Pre-10 with an online id: aeropause at 284-299, the online id text after the 480 bytes.
  size = sizeof(buf);
  ASSERT_EQ(rovend_regist_request_payload_format(ROVEND_TARGET_PS4_8, ambassador, buf, &size, &crypt, "someone",
                                                 nullptr, 4711),
            ROVEND_ERR_SUCCESS);
  uint8_t aero[16];
  rovend_rpcrypt_aeropause_ps4_pre10(aero, ambassador);
  EXPECT_EQ(memcmp(buf + 284, aero, 16), 0);
  EXPECT_EQ(buf[283], 'A');
  EXPECT_EQ(buf[300], 'A');
  std::string inner(reinterpret_cast<char *>(buf) + 480, size - 480);
  rovend_rpcrypt_decrypt(&crypt, 0, reinterpret_cast<uint8_t *>(inner.data()), reinterpret_cast<uint8_t *>(inner.data()),
                         inner.size());
  EXPECT_EQ(inner, "Client-Type: Windows\r\nNp-Online-Id: someone\r\n");
  EXPECT_EQ(crypt.target, ROVEND_TARGET_PS4_9);
}

TEST(RegistNetns, BroadcastSearchRegistersOnlyTheChosenConsole) {
  // Two network namespaces joined by a veth pair: the client on 10.77.0.1, two consoles on 10.77.0.2 and .3.
  int r = run_in_netns([] {
    int ready[2], go[2], serving[2];
    if (pipe(ready) != 0 || pipe(go) != 0 || pipe(serving) != 0) return 20;
    pid_t console_pid = fork();
    if (console_pid == 0) {
      if (unshare(CLONE_NEWNET) != 0) _exit(21);
      char c = 1;
      if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(22);
      if (system("ip link set lo up && ip addr add 10.77.0.2/24 brd + dev vc && ip addr add 10.77.0.3/24 dev vc && "
                 "ip link set vc up") != 0)
        _exit(23);
      std::string text = read_file(fixture_path("synthetic_keys.txt"));
      rovend_keys_load_text(text.data(), text.size(), nullptr);
      int rc;
      {
        // The first console to answer is not the chosen one; it has no TCP side at all.
        FakeRegistConsole other("10.77.0.3", true, 1, false, "10.77.0.255");
        usleep(20000);
        FakeRegistConsole chosen("10.77.0.2", true, 24681357, true, "10.77.0.255");
        chosen.body = ps5_body();
        chosen.reply_delay_ms = 200;
        if (write(serving[1], &c, 1) != 1) _exit(25);
        sleep(3);
        std::lock_guard<std::mutex> g(chosen.m);
        rc = chosen.request_header.empty() ? 24 : 0;
      }
      _exit(rc);
    }
    char c;
    if (read(ready[0], &c, 1) != 1) return 25;
    std::string cmd = "ip link add vk type veth peer name vc netns " + std::to_string(console_pid) +
                      " && ip addr add 10.77.0.1/24 brd + dev vk && ip link set vk up";
    if (system(cmd.c_str()) != 0) return 26;
    if (write(go[1], &c, 1) != 1 || read(serving[0], &c, 1) != 1) return 27;
    usleep(100000);  // links settle

    std::string text = read_file(fixture_path("synthetic_keys.txt"));
    rovend_keys_load_text(text.data(), text.size(), nullptr);
    rovend_net_config()->regist_timeout_ms = 2000;
    rovend_net_config()->regist_pause_ms = 5;
    Outcome o;
    rovend_regist_info_t i{};
    i.target = ROVEND_TARGET_PS5_1;
    i.host = "10.77.0.255";
    i.broadcast = true;
    i.broadcast_console_addr = "10.77.0.2";
    i.pin = 24681357;
    rovend_regist_t regist;
    if (rovend_regist_start(&regist, &o.logger, &i, Outcome::cb, &o) != 0) return 28;
    rovend_regist_fini(&regist);
    int status = 0;
    waitpid(console_pid, &status, 0);
    if (o.calls != 1 || o.type != ROVEND_REGIST_EVENT_TYPE_FINISHED_SUCCESS) {
      fprintf(stderr, "%s", o.log.c_str());
      return 29;
    }
    if (o.log.find("Regist ignored search response from 10.77.0.3") == std::string::npos) return 30;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 31;
  });
  if (r == -1) GTEST_SKIP() << "network namespaces need root";
  EXPECT_EQ(r, 0);
}

}  // namespace
