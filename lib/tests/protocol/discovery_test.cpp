#include "rovend/discovery.h"
#include "rovend/discoveryservice.h"
#include "rovend/netconfig.h"

#include "support/fake_console.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

using namespace rovend_test;

namespace {

struct LogLines {
  std::mutex m;
  std::vector<std::string> lines;
  rovend_log_t log;
  LogLines() { rovend_log_init(&log, ROVEND_LOG_ALL, cb, this); }
  static void cb(uint32_t, const char *msg, void *user) {
    auto *self = static_cast<LogLines *>(user);
    std::lock_guard<std::mutex> g(self->m);
    self->lines.emplace_back(msg);
  }
  bool has(const std::string &s) {
    std::lock_guard<std::mutex> g(m);
    for (auto &l : lines)
      if (l == s) return true;
    return false;
  }
};

TEST(Discovery, PacketTexts) {
  char buf[512];
  rovend_discovery_packet_t p{ROVEND_DISCOVERY_CMD_SRCH, ROVEND_DISCOVERY_PROTOCOL_VERSION_PS5, 0};
  int n = rovend_discovery_packet_fmt(buf, sizeof(buf), &p);
  EXPECT_EQ(n, 59);
  EXPECT_STREQ(buf, "SRCH * HTTP/1.1\ndevice-discovery-protocol-version:00030010\n");
  p = {ROVEND_DISCOVERY_CMD_WAKEUP, ROVEND_DISCOVERY_PROTOCOL_VERSION_PS4, 18446744073709551615ull};
  rovend_discovery_packet_fmt(buf, sizeof(buf), &p);
  EXPECT_STREQ(buf,
               "WAKEUP * HTTP/1.1\nclient-type:vr\nauth-type:R\nmodel:w\napp-type:r\nuser-credential:"
               "18446744073709551615\ndevice-discovery-protocol-version:00020020\n");
  p.protocol_version = nullptr;
  EXPECT_EQ(rovend_discovery_packet_fmt(buf, sizeof(buf), &p), -1);
  p = {static_cast<RovendDiscoveryCmd>(7), "x", 0};
  EXPECT_EQ(rovend_discovery_packet_fmt(buf, sizeof(buf), &p), -1);
}

TEST(Discovery, AnswerParsingAndTargets) {
  struct Case {
    int status;
    const char *proto;
    const char *version;
    RovendTarget target;
    const char *state;
  } cases[] = {
      {200, "00030010", "8050000", ROVEND_TARGET_PS5_UNKNOWN, "ready"},
      {200, "00030010", "9000000", ROVEND_TARGET_PS5_1, "ready"},
      {620, "00030010", "7500000", ROVEND_TARGET_PS4_9, "standby"},  // low PS5 values fall through
      {620, "00020020", "7020000", ROVEND_TARGET_PS4_9, "standby"},
      {200, "00020020", "8000000", ROVEND_TARGET_PS4_10, "ready"},
      {200, "00020020", "6510011", ROVEND_TARGET_PS4_8, "ready"},
      {500, "00020020", "abc", ROVEND_TARGET_PS4_UNKNOWN, "unknown"},
  };
  for (const Case &c : cases) {
    std::string text = FakeDiscoveryConsole::answer(c.status, "ABC123", c.proto, c.version, "Game");
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    sockaddr_in from = addr4(lo_addr(9), 987);
    rovend_discovery_host_t host;
    char addr_buf[64];
    ASSERT_EQ(rovend_discovery_srch_response_parse(&host, reinterpret_cast<sockaddr *>(&from), addr_buf,
                                                   sizeof(addr_buf), buf.data(), buf.size() - 1),
              ROVEND_ERR_SUCCESS);
    EXPECT_EQ(rovend_discovery_host_system_version_target(&host), c.target) << c.version;
    EXPECT_STREQ(rovend_discovery_host_state_string(host.state), c.state);
    EXPECT_STREQ(host.host_addr, lo_addr(9).c_str());
    EXPECT_STREQ(host.host_id, "ABC123");
    EXPECT_STREQ(host.running_app_name, "Game");
    EXPECT_EQ(host.host_request_port, 997);
    EXPECT_EQ(rovend_discovery_host_is_ps5(&host), std::string(c.proto) == "00030010");
  }
  rovend_discovery_host_t empty{};
  EXPECT_EQ(rovend_discovery_host_system_version_target(&empty), ROVEND_TARGET_PS4_UNKNOWN);
}

class DiscoveryPorts : public testing::Test {
 protected:
  void SetUp() override { use_test_discovery_ports(); }
  void TearDown() override { rovend_net_config_reset(); }
};

// Two neighbouring UDP ports that nothing on the machine holds at the moment (a fixed pair can be held by this test
// of another checkout or by any program's ephemeral socket): the first as the system picks a free one.
uint16_t free_udp_port_pair() {
  for (int tries = 0; tries < 100; ++tries) {
    const int low = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0), high = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof a;
    bool both = bind(low, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                getsockname(low, reinterpret_cast<sockaddr *>(&a), &len) == 0 && ntohs(a.sin_port) < 65535;
    const uint16_t port = ntohs(a.sin_port);
    if (both) {
      a.sin_port = htons(static_cast<uint16_t>(port + 1));
      both = bind(high, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    close(low);
    close(high);
    if (both) return port;
  }
  return 0;
}

TEST_F(DiscoveryPorts, SecondSocketTakesNextPortAndLogsIt) {
  const uint16_t first = free_udp_port_pair();
  ASSERT_NE(first, 0) << "no two neighbouring free UDP ports";
  rovend_net_config()->discovery_local_first = first;
  rovend_net_config()->discovery_local_last = static_cast<uint16_t>(first + 1);
  LogLines log;
  rovend_discovery_t a, b, c;
  ASSERT_EQ(rovend_discovery_init(&a, &log.log, AF_INET), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(rovend_discovery_init(&b, &log.log, AF_INET), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in *>(&a.local_addr)->sin_port), first);
  EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in *>(&b.local_addr)->sin_port), first + 1);
  EXPECT_TRUE(log.has("Discovery failed to bind port " + std::to_string(first) + ", trying one higher"));
  ASSERT_EQ(rovend_discovery_init(&c, &log.log, AF_INET), ROVEND_ERR_SUCCESS);  // any free port after the range
  EXPECT_TRUE(log.has("Discovery failed to bind port " + std::to_string(first + 1) + ", trying random"));
  EXPECT_EQ(rovend_discovery_init(&c, &log.log, AF_UNIX), ROVEND_ERR_INVALID_DATA);
  rovend_discovery_fini(&a);
  rovend_discovery_fini(&b);
  rovend_discovery_fini(&c);
}

TEST_F(DiscoveryPorts, SendChecksFamilyAndReachesConsole) {
  uint16_t port = rovend_net_config()->discovery_port_ps5;
  FakeDiscoveryConsole console(lo_addr(31), port);
  ASSERT_TRUE(console.ok());
  rovend_discovery_t d;
  ASSERT_EQ(rovend_discovery_init(&d, nullptr, AF_INET), ROVEND_ERR_SUCCESS);
  sockaddr_in6 six{};
  six.sin6_family = AF_INET6;
  six.sin6_addr = in6addr_loopback;
  six.sin6_port = htons(port);
  rovend_discovery_packet_t p{ROVEND_DISCOVERY_CMD_SRCH, ROVEND_DISCOVERY_PROTOCOL_VERSION_PS5, 0};
  EXPECT_EQ(rovend_discovery_send(&d, &p, reinterpret_cast<sockaddr *>(&six), sizeof(six)), ROVEND_ERR_INVALID_DATA);
  sockaddr_in to = addr4(lo_addr(31), port);
  p.protocol_version = nullptr;
  EXPECT_EQ(rovend_discovery_send(&d, &p, reinterpret_cast<sockaddr *>(&to), sizeof(to)), ROVEND_ERR_UNKNOWN);
  std::string long_version(600, '1');
  p.protocol_version = long_version.c_str();
  EXPECT_EQ(rovend_discovery_send(&d, &p, reinterpret_cast<sockaddr *>(&to), sizeof(to)), ROVEND_ERR_BUF_TOO_SMALL);
  p.protocol_version = ROVEND_DISCOVERY_PROTOCOL_VERSION_PS5;
  EXPECT_EQ(rovend_discovery_send(&d, &p, reinterpret_cast<sockaddr *>(&to), sizeof(to)), ROVEND_ERR_SUCCESS);
  ASSERT_TRUE(console.wait_received(1));
  auto got = console.received();
  ASSERT_EQ(got.size(), 1u);  // only the valid send went out
  EXPECT_EQ(got[0].size(), 60u);
  EXPECT_EQ(got[0].back(), '\0');
  rovend_discovery_fini(&d);
}

TEST(Discovery, FailedSendsReportFailureForBothFamilies) {
  // Inside a namespace whose loopback is down every send fails, IPv6 as well as IPv4.
  int r = run_in_netns(
      [] {
        rovend_discovery_t d4, d6;
        if (rovend_discovery_init(&d4, nullptr, AF_INET) != 0 || rovend_discovery_init(&d6, nullptr, AF_INET6) != 0)
          return 10;
        rovend_discovery_packet_t p{ROVEND_DISCOVERY_CMD_SRCH, ROVEND_DISCOVERY_PROTOCOL_VERSION_PS5, 0};
        sockaddr_in to4 = addr4(lo_addr(1), 9302);
        sockaddr_in6 to6{};
        to6.sin6_family = AF_INET6;
        to6.sin6_addr = in6addr_loopback;
        to6.sin6_port = htons(9302);
        int result = 0;
        if (rovend_discovery_send(&d4, &p, reinterpret_cast<sockaddr *>(&to4), sizeof(to4)) != ROVEND_ERR_NETWORK)
          result |= 1;
        if (rovend_discovery_send(&d6, &p, reinterpret_cast<sockaddr *>(&to6), sizeof(to6)) != ROVEND_ERR_NETWORK)
          result |= 2;
        return result;
      },
      false);
  if (r == -1) GTEST_SKIP() << "network namespaces need root";
  EXPECT_EQ(r, 0);
}

struct Seen {
  std::mutex m;
  std::vector<std::string> ids;
  std::vector<std::string> states;
};

void on_host(rovend_discovery_host_t *host, void *user) {
  auto *s = static_cast<Seen *>(user);
  std::lock_guard<std::mutex> g(s->m);
  s->ids.emplace_back(host->host_id ? host->host_id : "");
  s->states.emplace_back(rovend_discovery_host_state_string(host->state));
}

TEST_F(DiscoveryPorts, ReceiveThreadsDeliverAnswers) {
  uint16_t port = rovend_net_config()->discovery_port_ps4;
  FakeDiscoveryConsole console(lo_addr(32), port);
  ASSERT_TRUE(console.ok());
  console.set_answer(FakeDiscoveryConsole::answer(620, "PS4ID", "00020020", "8000000"));
  LogLines log;
  rovend_discovery_t d;
  ASSERT_EQ(rovend_discovery_init(&d, &log.log, AF_INET), ROVEND_ERR_SUCCESS);
  Seen seen;
  rovend_discovery_thread_t t;
  ASSERT_EQ(rovend_discovery_thread_start_oneshot(&t, &d, on_host, &seen), ROVEND_ERR_SUCCESS);
  sockaddr_in to = addr4(lo_addr(32), port);
  rovend_discovery_packet_t p{ROVEND_DISCOVERY_CMD_SRCH, ROVEND_DISCOVERY_PROTOCOL_VERSION_PS4, 0};
  // An invalid answer first, sent straight to the discovery socket, is skipped.
  UdpEndpoint junk(lo_addr(32), 0);
  sockaddr_in local = addr4(lo_addr(1), ntohs(reinterpret_cast<sockaddr_in *>(&d.local_addr)->sin_port));
  junk.send_to("garbage", local);
  ASSERT_EQ(rovend_discovery_send(&d, &p, reinterpret_cast<sockaddr *>(&to), sizeof(to)), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(rovend_discovery_send(&d, &p, reinterpret_cast<sockaddr *>(&to), sizeof(to)), ROVEND_ERR_SUCCESS);
  // The one-shot thread ends by itself after its first host.
  void *ret;
  ASSERT_EQ(rovend_thread_timedjoin(&t.thread, &ret, 3000), ROVEND_ERR_SUCCESS);
  rovend_stop_pipe_fini(&t.stop_pipe);
  {
    std::lock_guard<std::mutex> g(seen.m);
    ASSERT_EQ(seen.ids.size(), 1u);
    EXPECT_EQ(seen.ids[0], "PS4ID");
    EXPECT_EQ(seen.states[0], "standby");
  }
  EXPECT_TRUE(log.has("Discovery Response invalid"));

  // The periodic thread keeps delivering until stopped (the answer to the second search is still queued).
  Seen more;
  ASSERT_EQ(rovend_discovery_thread_start(&t, &d, on_host, &more), ROVEND_ERR_SUCCESS);
  console.set_answer(FakeDiscoveryConsole::answer(200, "PS4ID", "00020020", "8000000"));
  for (int i = 0; i < 3; i++) rovend_discovery_send(&d, &p, reinterpret_cast<sockaddr *>(&to), sizeof(to));
  for (int i = 0; i < 300; i++) {
    {
      std::lock_guard<std::mutex> g(more.m);
      if (more.ids.size() >= 4) break;
    }
    usleep(10000);
  }
  EXPECT_EQ(rovend_discovery_thread_stop(&t), ROVEND_ERR_SUCCESS);
  std::lock_guard<std::mutex> g(more.m);
  EXPECT_EQ(more.ids.size(), 4u);
  EXPECT_EQ(more.states.back(), "ready");
  rovend_discovery_fini(&d);
}

TEST_F(DiscoveryPorts, WakeupSendsOneDatagramFromATemporarySocket) {
  uint16_t first = static_cast<uint16_t>(42303 + 100 * build_index());
  rovend_net_config()->discovery_local_first = first;
  rovend_net_config()->discovery_local_last = static_cast<uint16_t>(first + 16);
  FakeDiscoveryConsole ps5(lo_addr(33), rovend_net_config()->discovery_port_ps5);
  FakeDiscoveryConsole ps4(lo_addr(33), rovend_net_config()->discovery_port_ps4);
  ASSERT_TRUE(ps5.ok());
  ASSERT_TRUE(ps4.ok());
  EXPECT_EQ(rovend_discovery_wakeup(nullptr, nullptr, lo_addr(33).c_str(), 1234567890123ull, true), ROVEND_ERR_SUCCESS);
  ASSERT_TRUE(ps5.wait_received(1));
  auto got = ps5.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0],
            std::string("WAKEUP * HTTP/1.1\nclient-type:vr\nauth-type:R\nmodel:w\napp-type:r\nuser-credential:"
                        "1234567890123\ndevice-discovery-protocol-version:00030010\n") +
                '\0');
  uint16_t from_port = ntohs(ps5.senders()[0].sin_port);
  EXPECT_GE(from_port, first);
  EXPECT_LE(from_port, first + 16);

  // PS4 through a given discovery object.
  rovend_discovery_t d;
  ASSERT_EQ(rovend_discovery_init(&d, nullptr, AF_INET), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(rovend_discovery_wakeup(nullptr, &d, lo_addr(33).c_str(), 42, false), ROVEND_ERR_SUCCESS);
  ASSERT_TRUE(ps4.wait_received(1));
  EXPECT_NE(ps4.received()[0].find("user-credential:42\ndevice-discovery-protocol-version:00020020\n"),
            std::string::npos);
  rovend_discovery_fini(&d);
  EXPECT_EQ(ps5.received().size(), 1u);

  LogLines log;
  EXPECT_EQ(rovend_discovery_wakeup(&log.log, nullptr, "not-an-address.invalid", 1, true), ROVEND_ERR_NETWORK);
  EXPECT_TRUE(log.has("DiscoveryManager failed to getaddrinfo for wakeup"));
}

// Discovery service --------------------------------------------------------------------------------------------

struct ServiceSeen {
  std::mutex m;
  int calls = 0;
  std::vector<std::vector<std::string>> tables;  // ids and app names per call
  static void cb(rovend_discovery_host_t *hosts, size_t count, void *user) {
    auto *s = static_cast<ServiceSeen *>(user);
    std::lock_guard<std::mutex> g(s->m);
    s->calls++;
    std::vector<std::string> t;
    for (size_t i = 0; i < count; i++)
      t.push_back(std::string(hosts[i].host_id) + "/" + (hosts[i].running_app_name ? hosts[i].running_app_name : ""));
    s->tables.push_back(t);
  }
  int count() {
    std::lock_guard<std::mutex> g(m);
    return calls;
  }
  std::vector<std::string> last() {
    std::lock_guard<std::mutex> g(m);
    return tables.empty() ? std::vector<std::string>() : tables.back();
  }
  bool wait_calls(int n, int timeout_ms = 3000) {
    for (int i = 0; i < timeout_ms / 5; i++) {
      if (count() >= n) return true;
      usleep(5000);
    }
    return count() >= n;
  }
};

class DiscoveryService : public DiscoveryPorts {
 protected:
  rovend_discovery_service_options_t options(const std::string &ip, ServiceSeen *seen) {
    send_addr_ = {};
    auto a = addr4(ip, 0);
    memcpy(&send_addr_, &a, sizeof(a));
    rovend_discovery_service_options_t o{};
    o.hosts_max = 2;
    o.host_drop_pings = 3;
    o.ping_ms = ROVEND_WAIT_FOREVER;  // cycles are stepped by the test
    o.ping_initial_ms = ROVEND_WAIT_FOREVER;
    o.send_addr = &send_addr_;
    o.send_addr_size = sizeof(sockaddr_in);
    o.cb = ServiceSeen::cb;
    o.cb_user = seen;
    return o;
  }
  sockaddr_storage send_addr_;
};

TEST_F(DiscoveryService, FirstCycleAtOnceWithZeroInitialDelay) {
  FakeDiscoveryConsole ps4(lo_addr(34), rovend_net_config()->discovery_port_ps4);
  FakeDiscoveryConsole ps5(lo_addr(34), rovend_net_config()->discovery_port_ps5);
  ps5.set_answer(FakeDiscoveryConsole::answer(200, "P5", "00030010", "9000000"));
  ServiceSeen seen;
  auto o = options(lo_addr(34), &seen);
  o.ping_initial_ms = 0;
  o.ping_ms = 50;
  rovend_discovery_service_t s;
  ASSERT_EQ(rovend_discovery_service_init(&s, &o, nullptr), ROVEND_ERR_SUCCESS);
  EXPECT_TRUE(ps4.wait_received(1));
  EXPECT_TRUE(ps5.wait_received(3));  // cycles repeat every ping_ms
  EXPECT_TRUE(seen.wait_calls(1));
  rovend_discovery_service_fini(&s);
  EXPECT_EQ(ps4.received()[0], std::string("SRCH * HTTP/1.1\ndevice-discovery-protocol-version:00020020\n") + '\0');
  EXPECT_EQ(ps5.received()[0], std::string("SRCH * HTTP/1.1\ndevice-discovery-protocol-version:00030010\n") + '\0');
  EXPECT_EQ(seen.last(), std::vector<std::string>{"P5/"});
}

TEST_F(DiscoveryService, DropAfterMissedCyclesAndChangeRules) {
  uint16_t p5 = rovend_net_config()->discovery_port_ps5;
  FakeDiscoveryConsole a(lo_addr(35), p5);
  FakeDiscoveryConsole b(lo_addr(36), p5);
  FakeDiscoveryConsole c(lo_addr(37), p5);
  ServiceSeen seen;
  auto o = options(lo_addr(35), &seen);
  LogLines log;
  rovend_discovery_service_t s;
  ASSERT_EQ(rovend_discovery_service_init(&s, &o, &log.log), ROVEND_ERR_SUCCESS);
  sockaddr_in local = addr4(lo_addr(1), ntohs(reinterpret_cast<sockaddr_in *>(&s.discovery.local_addr)->sin_port));
  auto answer = [&](const std::string &ip, const std::string &text) {
    UdpEndpoint from(ip, 0);
    from.send_to(text, local);
  };

  // Cycle 1: two consoles answer.
  rovend_discovery_service_ping_cycle(&s);
  answer(lo_addr(35), FakeDiscoveryConsole::answer(200, "A", "00030010", "9000000", "One"));
  ASSERT_TRUE(seen.wait_calls(1));
  answer(lo_addr(36), FakeDiscoveryConsole::answer(200, "B", "00030010", "9000000"));
  ASSERT_TRUE(seen.wait_calls(2));
  EXPECT_EQ(seen.last(), (std::vector<std::string>{"A/One", "B/"}));
  // A full table ignores a third console.
  answer(lo_addr(37), FakeDiscoveryConsole::answer(200, "C", "00030010", "9000000"));
  // An unchanged answer does not call back; a changed app name does.
  answer(lo_addr(35), FakeDiscoveryConsole::answer(200, "A", "00030010", "9000000", "One"));
  answer(lo_addr(35), FakeDiscoveryConsole::answer(200, "A", "00030010", "9000000", "Two"));
  ASSERT_TRUE(seen.wait_calls(3));
  usleep(50000);
  EXPECT_EQ(seen.count(), 3);
  EXPECT_EQ(seen.last(), (std::vector<std::string>{"A/Two", "B/"}));
  EXPECT_TRUE(log.has("Discovery Service received new host, but no space available"));
  // An answer without an id is ignored.
  answer(lo_addr(37), "HTTP/1.1 200 Ok\nhost-name:x\n");
  for (int i = 0; i < 300 && !log.has("Discovery Service received host without id"); i++) usleep(10000);

  // Cycles 2-4 without answers keep both; the start of cycle 5 drops both, with one callback.
  for (int i = 0; i < 3; i++) rovend_discovery_service_ping_cycle(&s);
  EXPECT_EQ(seen.count(), 3);
  rovend_discovery_service_ping_cycle(&s);
  EXPECT_EQ(seen.count(), 4);
  EXPECT_TRUE(seen.last().empty());
  EXPECT_TRUE(log.has("Discovery Service: Host with id A is no longer available"));
  EXPECT_TRUE(log.has("Discovery Service: Host with id B is no longer available"));
  rovend_discovery_service_fini(&s);
}

TEST_F(DiscoveryService, UnresolvableHostIsRetriedAndNothingIsSent) {
  FakeDiscoveryConsole ps4(lo_addr(38), rovend_net_config()->discovery_port_ps4);
  ServiceSeen seen;
  auto o = options(lo_addr(38), &seen);
  o.send_host = "no-such-console.invalid";
  LogLines log;
  rovend_discovery_service_t s;
  ASSERT_EQ(rovend_discovery_service_init(&s, &o, &log.log), ROVEND_ERR_SUCCESS);
  rovend_discovery_service_ping_cycle(&s);
  rovend_discovery_service_ping_cycle(&s);
  EXPECT_NE(s.options.send_host, nullptr);
  EXPECT_TRUE(log.has("getaddrinfo failed"));
  usleep(50000);
  EXPECT_TRUE(ps4.received().empty());
  rovend_discovery_service_fini(&s);

  // A resolvable name is resolved once and replaces the address.
  std::string host = lo_addr(38);
  o.send_host = host.c_str();
  ASSERT_EQ(rovend_discovery_service_init(&s, &o, &log.log), ROVEND_ERR_SUCCESS);
  rovend_discovery_service_ping_cycle(&s);
  EXPECT_EQ(s.options.send_host, nullptr);
  EXPECT_TRUE(ps4.wait_received(1));
  rovend_discovery_service_fini(&s);
}

TEST(DiscoveryServiceNetns, BroadcastGoesToTheExtraAddresses) {
  int r = run_in_netns([] {
    use_test_discovery_ports();
    UdpEndpoint any("0.0.0.0", rovend_net_config()->discovery_port_ps4);
    if (!any.ok) return 10;
    int on = 1;
    setsockopt(any.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    sockaddr_storage send_addr{}, extra{};
    auto b = addr4("255.255.255.255", 0);
    memcpy(&send_addr, &b, sizeof(b));
    auto lo = addr4("127.255.255.255", 0);
    memcpy(&extra, &lo, sizeof(lo));
    rovend_discovery_service_options_t o{};
    o.hosts_max = 4;
    o.host_drop_pings = 3;
    o.ping_ms = o.ping_initial_ms = ROVEND_WAIT_FOREVER;
    o.send_addr = &send_addr;
    o.send_addr_size = sizeof(sockaddr_in);
    o.broadcast_addrs = &extra;
    o.broadcast_num = 1;
    rovend_discovery_service_t s;
    if (rovend_discovery_service_init(&s, &o, nullptr) != 0) return 11;
    rovend_discovery_service_ping_cycle(&s);
    sockaddr_in from{};
    std::string got = any.recv_from(&from, 2000);
    rovend_discovery_service_fini(&s);
    return got.rfind("SRCH * HTTP/1.1\ndevice-discovery-protocol-version:00020020\n", 0) == 0 ? 0 : 12;
  });
  if (r == -1) GTEST_SKIP() << "network namespaces need root";
  EXPECT_EQ(r, 0);
}

}  // namespace
