// The network test against a fake echo and MTU responder: on loopback, with the console's limits and every time-out,
// and between two network namespaces joined by a veth pair of MTU 1200 where the kernel refuses larger datagrams.
#include "rovend/senkusha.h"
#include "rovend/session.h"

#include "support/fake_console3.h"
#include "support/session_util.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <future>

namespace {

using namespace p3;

struct Result {
  RovendErrorCode err;
  uint32_t in = 0, out = 0;
  uint64_t rtt = 0;
};

Result run_senkusha(TestSession &ts) {
  rovend_senkusha_t sk;
  Result r;
  EXPECT_EQ(rovend_senkusha_init(&sk, ts.s.get()), ROVEND_ERR_SUCCESS);
  r.err = rovend_senkusha_run(&sk, &r.in, &r.out, &r.rtt, ROVEND_INVALID_SOCKET);
  rovend_senkusha_fini(&sk);
  return r;
}

class Senkusha : public testing::Test {
 protected:
  void SetUp() override {
    rovend_lib_init();
    rovend_net_config_reset();
    rovend_net_config()->senkusha_connect_timeout_ms = 2000;
    // a data ack that overtakes its message's entry into the send buffer is only seen after the resend (about
    // 200-300 ms later), so the waits that pass keep some room
    rovend_net_config()->senkusha_timeout_ms = 1500;
    rovend_net_config()->senkusha_ping_timeout_ms = 1000;
  }
  void TearDown() override { rovend_net_config_reset(); }
};

TEST_F(Senkusha, MeasuresRttAndBothMtus) {
  const std::string ip = lo_addr(51);
  SenkushaResponder console(ip, rovend_net_config()->senkusha_port);
  ASSERT_TRUE(console.peer.ok());
  // MTU answers are awaited five round trips: a slower echo gives a loaded machine room to answer the first request
  // (40 ms was missed on two cores shared with a build)
  console.pong_delay_ms = 120;
  TestSession ts(ip);
  ASSERT_TRUE(ts.ok);
  Result r = run_senkusha(ts);
  ASSERT_EQ(r.err, ROVEND_ERR_SUCCESS) << ts.log.text();
  EXPECT_EQ(r.in, 1454u) << "the first request already succeeds";
  EXPECT_EQ(r.out, 1454u);
  EXPECT_GE(r.rtt, 120000u) << "the console answers after 120 ms";
  EXPECT_LT(r.rtt, 1000000u);
  EXPECT_GE(console.mtu_requests.load(), 1);
  // the last MTU message is sent as the test ends: the console may still be reading it
  EXPECT_TRUE(wait_until([&] { return console.final_client_mtu.load() == 1454u; })) << console.final_client_mtu.load();
  EXPECT_TRUE(wait_until([&] { return console.disconnects.load() == 1; }));
  for (const char *line : {"Setting takion versions", "Senkusha successfully set takion version",
                           "Senkusha successfully received bang", "Senkusha enabled echo", "Senkusha disabled echo",
                           "Senkusha determined inbound MTU 1454", "Senkusha received expected Client MTU Command",
                           "Senkusha MTU 1454 out ping attempt 0", "Senkusha determined outbound MTU 1454",
                           "Senkusha sending final Client MTU Command", "Senkusha is disconnecting",
                           "Senkusha closed takion"})
    EXPECT_TRUE(ts.log.has(line)) << line;
  EXPECT_EQ(ts.log.count("Senkusha received Pong, RTT = "), 10u);
  // the out probe is sent as current - 28 bytes
  auto probes = console.peer.packets(3);
  ASSERT_GE(probes.size(), 11u);
  EXPECT_EQ(probes[0].raw.size(), 548u);
  EXPECT_EQ(probes[10].raw.size(), 1426u);
  EXPECT_EQ(std::string(probes[10].raw.begin() + 26, probes[10].raw.begin() + 38), "ROVENDROVEND");
  EXPECT_EQ(probes[3].raw[9], 255) << "codec of a test packet";
  EXPECT_EQ(get32(probes[3].raw.data() + 5) >> 21, 3u) << "unit index = ping number";
}

TEST_F(Senkusha, BinarySearchFindsTheConsolesInboundLimit) {
  const std::string ip = lo_addr(52);
  SenkushaResponder console(ip, rovend_net_config()->senkusha_port);
  console.mtu_in_limit = 1000;
  // every answer that comes must come within five round trips: a slower echo gives a loaded machine room for it (40 ms
  // was missed on two cores shared with a build)
  console.pong_delay_ms = 120;
  TestSession ts(ip);
  Result r = run_senkusha(ts);
  ASSERT_EQ(r.err, ROVEND_ERR_SUCCESS) << ts.log.text();
  EXPECT_EQ(r.in, 1000u);
  // the out test starts at the inbound MTU and searches upwards; the top value itself is not tried again
  EXPECT_EQ(r.out, 1453u);
  EXPECT_TRUE(ts.log.has("Senkusha MTU 1000 out ping attempt 0"));
  EXPECT_TRUE(ts.log.has("Senkusha MTU 1454 timeout"));
  EXPECT_TRUE(ts.log.has("Senkusha MTU 1001 timeout"));
  EXPECT_TRUE(ts.log.has("Senkusha MTU 1000 success"));
  EXPECT_TRUE(ts.log.has("Senkusha starting MTU in test with min 576, max 1454, retries 3, timeout "));
}

TEST_F(Senkusha, NoInboundResponseNarrowsTo576) {
  const std::string ip = lo_addr(53);
  SenkushaResponder console(ip, rovend_net_config()->senkusha_port);
  console.mtu_in_limit = 0;
  TestSession ts(ip);
  Result r = run_senkusha(ts);
  ASSERT_EQ(r.err, ROVEND_ERR_SUCCESS);
  EXPECT_EQ(r.in, 576u);
  EXPECT_TRUE(ts.log.has("Senkusha MTU 577 timeout"));
  EXPECT_EQ(console.mtu_requests.load() % 3, 0) << "three attempts per size";
}

TEST_F(Senkusha, PongsWithAnotherTagAreNotCounted) {
  const std::string ip = lo_addr(54);
  SenkushaResponder console(ip, rovend_net_config()->senkusha_port);
  console.wrong_tags = true;
  rovend_net_config()->senkusha_ping_timeout_ms = 250;  // every one of the ten pings waits it out
  TestSession ts(ip);
  Result r = run_senkusha(ts);
  EXPECT_EQ(r.err, ROVEND_ERR_UNKNOWN);
  // One log line for each wrong pong seen in time; on a loaded machine the last pongs may come after their ping's wait.
  const std::size_t wrong = ts.log.count("Senkusha received Pong with invalid tag");
  EXPECT_GE(wrong, 1u);
  EXPECT_LE(wrong, 10u);
  EXPECT_TRUE(ts.log.has("Senkusha Ping test did not receive a single Pong"));
  EXPECT_TRUE(ts.log.has("Senkusha Ping Test failed"));
  EXPECT_EQ(console.mtu_requests.load(), 0) << "the MTU tests are skipped";
  EXPECT_TRUE(wait_until([&] { return console.disconnects.load() == 1; })) << "the bang came: disconnect";
}

TEST_F(Senkusha, EveryTimeoutFailsTheTest) {
  struct Case {
    const char *name;
    std::function<void(SenkushaResponder &)> setup;
    RovendErrorCode err;
    const char *line;
    int disconnects;
    uint64_t rovend_net_config_t::*waited_out;  // the limit this case runs into: short; the others stay long
    uint64_t short_ms;
  } cases[] = {
      {"no handshake", [](SenkushaResponder &c) { c.peer.answer_handshake = false; }, ROVEND_ERR_TIMEOUT,
       "Senkusha connect timeout", 0, &rovend_net_config_t::senkusha_connect_timeout_ms, 500},
      {"no protocol ack", [](SenkushaResponder &c) { c.answer_protocol_request = false; }, ROVEND_ERR_TIMEOUT,
       "Senkusha set takion version receive timeout", 0, &rovend_net_config_t::senkusha_timeout_ms, 600},
      // the protocol ack that comes first waits under the same limit, so it keeps the fixture's room
      {"no bang", [](SenkushaResponder &c) { c.answer_big = false; }, ROVEND_ERR_TIMEOUT,
       "Senkusha bang receive timeout", 0, &rovend_net_config_t::senkusha_timeout_ms, 1500},
      {"no pongs", [](SenkushaResponder &c) { c.answer_pings = false; }, ROVEND_ERR_UNKNOWN,
       "Senkusha pong receive timeout", 1, &rovend_net_config_t::senkusha_ping_timeout_ms, 100},
      {"no client MTU command", [](SenkushaResponder &c) { c.answer_client_mtu = false; }, ROVEND_ERR_TIMEOUT,
       "Senkusha Client MTU Command from server receive timeout", 1, &rovend_net_config_t::senkusha_timeout_ms,
       1500},
  };
  int host = 60;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // What has to arrive gets a loaded machine's room (a connect or an answer seen late would end the run at the
    // wrong step); only the step the case withholds waits its short limit out.
    rovend_net_config()->senkusha_connect_timeout_ms = 10000;
    rovend_net_config()->senkusha_timeout_ms = 10000;
    rovend_net_config()->senkusha_ping_timeout_ms = 5000;
    rovend_net_config()->*c.waited_out = c.short_ms;
    const std::string ip = lo_addr(host++);
    SenkushaResponder console(ip, rovend_net_config()->senkusha_port);
    c.setup(console);
    TestSession ts(ip);
    Result r = run_senkusha(ts);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(ts.log.has(c.line)) << ts.log.text();
    // the console reads the disconnect on its own thread; one that is not sent is given a moment to show up
    if (c.disconnects > 0) {
      EXPECT_TRUE(wait_until([&] { return console.disconnects.load() == c.disconnects; })) << console.disconnects.load();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(console.disconnects.load(), 0);
    }
    EXPECT_TRUE(ts.log.has("Senkusha closed takion"));
  }
}

TEST(SenkushaMtuTimeout, FiveRoundTripsBetween5And500ms) {
  EXPECT_EQ(senkusha_mtu_timeout_ms(800), 5u);
  EXPECT_EQ(senkusha_mtu_timeout_ms(1000), 5u);
  EXPECT_EQ(senkusha_mtu_timeout_ms(50000), 250u);
  EXPECT_EQ(senkusha_mtu_timeout_ms(100199), 500u);
  EXPECT_EQ(senkusha_mtu_timeout_ms(100200), 500u);
  EXPECT_EQ(senkusha_mtu_timeout_ms(2000000), 500u);
}

// Runs a program (full path) with arguments; its exit status.
int spawn(const std::vector<std::string> &argv) {
  std::vector<char *> args;
  for (auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

struct NetnsResult {
  int stage;  // how far the child got
  int err;
  uint32_t in, out;
  uint64_t rtt;
  int mtu_responses;
};

// The client in one namespace, the console in another, joined by a veth pair of MTU 1200; the console's socket
// and the client's sockets have the don't-fragment option, so the kernel refuses every larger datagram (EMSGSIZE).
TEST_F(Senkusha, VethPairOfMtu1200) {
  if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
#if defined(QV_SANITIZE_THREAD)
  GTEST_SKIP() << "threads in a forked child are not supported by ThreadSanitizer";
#endif
  auto *res = static_cast<NetnsResult *>(
      mmap(nullptr, sizeof(NetnsResult), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(res, MAP_FAILED);
  *res = {};
  const std::string ip_bin = "/usr/sbin/ip";
  const pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNET) != 0) _exit(2);
    res->stage = 1;
    std::promise<pid_t> console_tid;
    std::promise<void> configured, ready, done;
    std::thread console_ns([&] {
      if (unshare(CLONE_NEWNET) != 0) {
        console_tid.set_value(-1);
        return;
      }
      console_tid.set_value(static_cast<pid_t>(syscall(SYS_gettid)));
      configured.get_future().wait();
      spawn({ip_bin, "link", "set", "lo", "up"});
      spawn({ip_bin, "addr", "add", "10.231.0.2/24", "dev", "vb"});
      spawn({ip_bin, "link", "set", "vb", "mtu", "1200", "up"});
      SenkushaResponder console("10.231.0.2", rovend_net_config()->senkusha_port, true);
      console.pong_delay_ms = 120;  // five round trips of room for each answer, as above
      ready.set_value();
      done.get_future().wait();
      res->mtu_responses = console.mtu_responses.load();
    });
    const pid_t tid = console_tid.get_future().get();
    if (tid <= 0) _exit(3);
    spawn({ip_bin, "link", "set", "lo", "up"});
    const bool net_ok = spawn({ip_bin, "link", "add", "va", "type", "veth", "peer", "name", "vb"}) == 0 &&
                        spawn({ip_bin, "link", "set", "vb", "netns", std::to_string(tid)}) == 0 &&
                        spawn({ip_bin, "addr", "add", "10.231.0.1/24", "dev", "va"}) == 0 &&
                        spawn({ip_bin, "link", "set", "va", "mtu", "1200", "up"}) == 0;
    configured.set_value();
    ready.get_future().wait();
    if (net_ok) {
      res->stage = 2;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the veth pair comes up
      TestSession ts("10.231.0.2");
      if (ts.ok) {
        Result r = run_senkusha(ts);
        res->err = r.err;
        res->in = r.in;
        res->out = r.out;
        res->rtt = r.rtt;
        res->stage = 3;
      }
    }
    done.set_value();
    console_ns.join();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) {
    munmap(res, sizeof(NetnsResult));
    GTEST_SKIP() << "no network namespaces here";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(res->stage, 3);
  EXPECT_EQ(res->err, ROVEND_ERR_SUCCESS);
  EXPECT_GE(res->in, 1190u);
  EXPECT_LE(res->in, 1200u);
  EXPECT_GE(res->out, 1190u);
  EXPECT_LE(res->out, 1200u);
  EXPECT_GT(res->mtu_responses, 3);
  RecordProperty("mtu_in", static_cast<int>(res->in));
  RecordProperty("mtu_out", static_cast<int>(res->out));
  munmap(res, sizeof(NetnsResult));
}

}  // namespace
