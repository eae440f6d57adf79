// The LAN page server on real sockets: it follows lan_page and lan_port, reports a port it cannot bind, keeps the live
// lines' off flag in step, and answers through its route chain with the Host check and the connection cap.
#include "lan_page/lan_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "support/deadline.h"
#include "support/ports.h"
#include "support/raw_client/client.h"
#include "support/raw_client/crowd.h"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <class F>
bool eventually(F f, std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  while (!f()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Looks without pausing, so that the state is seen at the moment the server changes it: a reader that comes in
// between two of the server's changes sees what the program shows there.
template <class F>
bool at_first_sight(F f, std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  while (!f()) {
    if (Clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

bool answers(std::uint16_t port) {
  std::string got = test_client::exchange(port, "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  return got.find("pong") != std::string::npos;
}

bool refuses(std::uint16_t port) {
  test_client::RawClient c(port);
  return !c.connected();
}

// The server thread over a settings record, with one route that answers /ping, /big (4 MiB) and /slow (after a long
// wait).
class LanServerTest : public ::testing::Test {
 protected:
  // Called again, the server before is stopped first.
  void start(std::uint16_t port, bool on, lan_page::ThreadStarter starter = lan_page::start_detached,
             lan_page::ServerPauses pauses = {}) {
    if (thread.joinable()) {
      thread.request_stop();
      thread.join();
    }
    settings.update([&](config::Config& c) {
      c.lan_page = on;
      c.lan_port = port;
    });
    if (routes.empty()) routes.push_back([this](const lan_page::LanRequest& req, std::unique_ptr<lan_page::Connection> conn) {
      if (req.path == "/ping") {
        lan_page::reply(*conn, "200 OK", "text/plain", "pong");
        return std::unique_ptr<lan_page::Connection>();
      }
      if (req.path == "/big") {
        static const std::string big(4 << 20, 'x');
        lan_page::reply(*conn, "200 OK", "font/ttf", big);
        return std::unique_ptr<lan_page::Connection>();
      }
      if (req.path == "/slow") {
        while (!release.load()) std::this_thread::sleep_for(5ms);
        lan_page::reply(*conn, "200 OK", "text/plain", "slow");
        return std::unique_ptr<lan_page::Connection>();
      }
      return conn;
    });
    thread = std::jthread([this, starter, pauses](std::stop_token st) {
      lan_page::run_server(
          settings, live, state, ctx,
          [this](std::unique_ptr<lan_page::Connection> c) { lan_page::handle_connection(std::move(c), routes); }, st,
          pauses, starter);
    });
  }
  void TearDown() override {
    release = true;
    if (thread.joinable()) {
      thread.request_stop();
      thread.join();
    }
    eventually([&] { return ctx.open.load() == 0; }, 10s);
  }
  void set(auto f) { settings.update([&](config::Config& c) { f(c); }); }
  // Waits for a whole pass of the server over the settings: the live lines' flag, which every pass copies, flips.
  bool after_a_pass() {
    const bool off = live.off.load();
    set([&](config::Config& c) { c.live_translations = off; });
    return eventually([&] { return live.off.load() != off; }, 10s);
  }

  capture::Guarded<config::Config> settings;
  capture::LiveLines live;
  lan_page::LanServerState state;
  lan_page::ServerContext ctx;
  std::vector<lan_page::Route> routes;
  std::atomic<bool> release{false};
  std::jthread thread;
};

// The pauses say which look at the settings saw a change: one of them is an hour long, so whatever the server
// follows within the test's limits it saw through the other one.
constexpr lan_page::ServerPauses kLooksWhileListening{.listening = 60ms, .idle = 1h};
constexpr lan_page::ServerPauses kLooksWhileOff{.listening = 60ms, .idle = 60ms};

TEST_F(LanServerTest, FollowsTheSwitchAndThePort) {
  std::uint16_t a = test_support::unused_port();
  std::uint16_t b = test_support::unused_port();
  // Off, the switch is looked at after each idle pause.
  start(a, false, lan_page::start_detached, kLooksWhileOff);
  ASSERT_TRUE(after_a_pass());
  EXPECT_FALSE(state.running.load());
  EXPECT_TRUE(refuses(a));
  set([](config::Config& c) { c.lan_page = true; });
  ASSERT_TRUE(eventually([&] { return state.running.load(); }, 10s));
  EXPECT_TRUE(answers(a));

  // While it listens, the port and the switch are looked at between two waits for connections (a server started
  // again, whose idle pause never ends here).
  start(a, true, lan_page::start_detached, kLooksWhileListening);
  ASSERT_TRUE(eventually([&] { return state.running.load() && answers(a); }, 10s));
  set([&](config::Config& c) { c.lan_port = b; });
  ASSERT_TRUE(eventually([&] { return refuses(a); }, 10s));
  EXPECT_TRUE(answers(b));
  EXPECT_TRUE(state.running.load());

  set([](config::Config& c) { c.lan_page = false; });
  ASSERT_TRUE(eventually([&] { return !state.running.load(); }, 10s));
  EXPECT_TRUE(eventually([&] { return refuses(b); }, 10s));
}

TEST_F(LanServerTest, APortHeldByAnotherListener) {
  std::uint16_t port = test_support::unused_port();
  auto other = std::make_unique<asio::io_context>();
  auto holder = std::make_unique<asio::ip::tcp::acceptor>(*other, asio::ip::tcp::endpoint{asio::ip::address_v4::any(), port});
  start(port, true);
  ASSERT_TRUE(eventually([&] { return state.error.get().has_value(); }, 10s));
  EXPECT_FALSE(state.running.load());
  EXPECT_EQ(*state.error.get(), "port " + std::to_string(port) + ": Address already in use");

  // Freed: taken at the next try, and the error is gone by the time the server shows as running.
  holder.reset();
  ASSERT_TRUE(at_first_sight([&] { return state.running.load(); }, 10s));
  EXPECT_FALSE(state.error.get().has_value());
  EXPECT_TRUE(answers(port));

  // Held again while moving back and forth: the error shows only once the old socket is closed and the server no
  // longer counts as running; switched off while failing, the text stays.
  std::uint16_t taken = test_support::unused_port();
  asio::ip::tcp::acceptor again(*other, asio::ip::tcp::endpoint{asio::ip::address_v4::any(), taken});
  set([&](config::Config& c) { c.lan_port = taken; });
  ASSERT_TRUE(at_first_sight([&] { return state.error.get().has_value(); }, 10s));
  EXPECT_FALSE(state.running.load());
  EXPECT_TRUE(refuses(port));
  // The live lines' flag tells when the server has looked at the settings: two flips after the switch-off mean
  // that a whole pass after it has been made.
  set([](config::Config& c) {
    c.lan_page = false;
    c.live_translations = false;
  });
  ASSERT_TRUE(eventually([&] { return live.off.load(); }, 10s));
  set([](config::Config& c) { c.live_translations = true; });
  ASSERT_TRUE(eventually([&] { return !live.off.load(); }, 10s));
  EXPECT_FALSE(state.running.load());
  EXPECT_EQ(*state.error.get(), "port " + std::to_string(taken) + ": Address already in use");
}

TEST_F(LanServerTest, LiveLinesFollowTheSettingAlsoWhileOff) {
  start(test_support::unused_port(), false);
  set([](config::Config& c) { c.live_translations = false; });
  EXPECT_TRUE(eventually([&] { return live.off.load(); }, 10s));
  set([](config::Config& c) {
    c.live_translations = true;
    c.lan_page = true;
  });
  EXPECT_TRUE(eventually([&] { return !live.off.load(); }, 10s));
  ASSERT_TRUE(eventually([&] { return state.running.load(); }, 10s));
  set([](config::Config& c) { c.live_translations = false; });
  EXPECT_TRUE(eventually([&] { return live.off.load(); }, 10s));
}

TEST_F(LanServerTest, RefusalsBeforeAnyRoute) {
  std::uint16_t port = test_support::unused_port();
  start(port, true);
  ASSERT_TRUE(eventually([&] { return state.running.load(); }, 10s));
  struct Case {
    const char* request;
    const char* status;
    const char* body;
  };
  const Case cases[] = {
      {"GET /ping HTTP/1.1\r\nHost: example.com\r\n\r\n", "403 Forbidden", "not allowed"},
      {"GET /ping HTTP/1.1\r\nHost: ::1\r\n\r\n", "403 Forbidden", "not allowed"},
      {"GET /ping HTTP/1.1\r\n\r\n", "403 Forbidden", "not allowed"},
      {"GET /nothing HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", "404 Not Found", "not found"},
      {"GET /ping HTTP/1.1\r\nHost: [::1]:8791\r\n\r\n", "200 OK", "pong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    std::string got = test_client::exchange(port, c.request);
    EXPECT_EQ(got.rfind(std::string("HTTP/1.1 ") + c.status + "\r\n", 0), 0u) << got;
    EXPECT_TRUE(got.ends_with(std::string("\r\n\r\n") + c.body)) << got;
  }
}

// The web views' processes and any program the user starts from the program inherit nothing of the server: neither
// the listening socket nor a connection being answered.
TEST_F(LanServerTest, AChildProgramHoldsNoneOfTheServersSockets) {
  std::uint16_t port = test_support::unused_port();
  start(port, true);
  ASSERT_TRUE(eventually([&] { return state.running.load(); }, 10s));
  test_client::RawClient held(port);
  ASSERT_TRUE(held.send("GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_TRUE(eventually([&] { return ctx.open.load() == 1; }, 10s));
  std::vector<unsigned long> server = test_client::socket_inodes(port);
  ASSERT_GE(server.size(), 2u);  // the listener and the connection
  std::vector<unsigned long> child = test_client::child_socket_inodes();
  ASSERT_FALSE(child.empty());  // the test's own client, which the child does inherit, shows the look works
  for (unsigned long inode : server) EXPECT_EQ(std::count(child.begin(), child.end(), inode), 0) << inode;
  release = true;
  EXPECT_NE(held.read_all(5s).find("slow"), std::string::npos);
}

// Over the cap, the answer is 503 with Retry-After, never a silent close (phones and TVs show that as a network fault).
TEST_F(LanServerTest, TheSixtyFifthConnectionIsAnsweredBusy) {
  std::uint16_t port = test_support::unused_port();
  start(port, true);
  ASSERT_TRUE(eventually([&] { return state.running.load(); }, 10s));
  std::vector<std::unique_ptr<test_client::RawClient>> held;
  for (int i = 0; i < 64; ++i) {
    const std::string from = "127.0.0." + std::to_string(2 + i / 16);  // 16 each: every one within its share
    held.push_back(std::make_unique<test_client::RawClient>(port, from.c_str()));
    ASSERT_TRUE(held.back()->send("GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  }
  ASSERT_TRUE(eventually([&] { return ctx.open.load() == 64; }, 10s));
  test_client::RawClient extra(port, "127.0.0.9");
  extra.send("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  bool closed = false;
  std::string got = extra.read_all(2s, &closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(got,
            "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nRetry-After: 1\r\nContent-Length: 4\r\n"
            "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\nbusy");
  release = true;
  for (auto& c : held) EXPECT_NE(c->read_all(5s).find("slow"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return ctx.open.load() == 0; }, 10s));
  EXPECT_TRUE(answers(port));
}

// One address holds at most a quarter of the slots; the others' requests are answered meanwhile. A connection that
// sends nothing gives its slot back at the first-byte limit.
TEST_F(LanServerTest, OnePeerHoldsNoMoreThanItsShare) {
  std::uint16_t port = test_support::unused_port();
  start(port, true);
  ASSERT_TRUE(eventually([&] { return state.running.load(); }, 10s));
  std::vector<std::unique_ptr<test_client::RawClient>> silent;
  for (int i = 0; i < 70; ++i) silent.push_back(std::make_unique<test_client::RawClient>(port, "127.0.0.2"));
  ASSERT_TRUE(eventually([&] { return ctx.refused.load() == 54; }, 10s));
  EXPECT_EQ(ctx.open.load(), 16u);
  EXPECT_EQ(ctx.peer_count("127.0.0.2"), 16u);
  int busy = 0;
  for (auto& c : silent) {
    std::string got = c->read_until("busy", 200ms);
    busy += got.starts_with("HTTP/1.1 503 Service Unavailable\r\n") && got.ends_with("\r\n\r\nbusy");
  }
  EXPECT_EQ(busy, 54);
  for (int i = 0; i < 20; ++i) {
    std::string got = test_client::exchange(port, "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(got.ends_with("\r\n\r\npong")) << got;
  }
  auto silent_since = Clock::now();
  EXPECT_TRUE(eventually([&] { return ctx.open.load() == 0; }, 30s));
  EXPECT_LT(Clock::now() - silent_since, test_support::deadline_limit(2s));
  EXPECT_EQ(ctx.peer_count("127.0.0.2"), 0u);
}

// A polling page reuses its connection when it asks for keep-alive: answers on one connection, one slot held, and the
// connection let go after the keep-alive wait without a request. A request that does not ask is closed as before.
TEST_F(LanServerTest, KeepAliveWhereTheClientAsksForIt) {
  ctx.limits.keep_alive_idle = 300ms;
  std::uint16_t port = test_support::unused_port();
  start(port, true);
  ASSERT_TRUE(eventually([&] { return state.running.load(); }, 10s));
  test_client::RawClient c(port);
  const std::string ask = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(c.send(ask));
    std::string got = c.read_until("pong", 3s);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << got;
    // The wait is told in whole seconds, rounded down: a client never reuses a connection the server has let go.
    EXPECT_NE(got.find("\r\nConnection: keep-alive\r\nKeep-Alive: timeout=0\r\n\r\npong"), std::string::npos) << got;
    EXPECT_EQ(ctx.open.load(), 1u);
  }
  // Asked to close, or not asked: "Connection: close" and closed.
  ASSERT_TRUE(c.send("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive, close\r\n\r\n"));
  bool closed = false;
  std::string last = c.read_all(3s, &closed);
  EXPECT_TRUE(closed);
  EXPECT_NE(last.find("\r\nConnection: close\r\n\r\npong"), std::string::npos) << last;

  // Kept and then silent: let go after the wait.
  test_client::RawClient idle(port);
  ASSERT_TRUE(idle.send(ask));
  ASSERT_NE(idle.read_until("pong", 3s).find("pong"), std::string::npos);
  auto since = Clock::now();
  EXPECT_TRUE(idle.wait_closed(test_support::deadline_limit(3s, 30s)));
  EXPECT_LT(Clock::now() - since, test_support::deadline_limit(2s));
  EXPECT_TRUE(eventually([&] { return ctx.open.load() == 0; }, 3s));
}

TEST_F(LanServerTest, TricklingClientsAreCutAtTheDeadline) {
  // Every byte comes well within the read time-out; only the whole request's deadline can cut them. Both leave a
  // loaded machine time to accept all 64 before the first silent one is cut.
  ctx.limits.request_deadline = 1500ms;
  ctx.limits.read_timeout = 1200ms;
  ctx.limits.first_byte = 1500ms;
  ctx.max_per_peer = 0;  // all 64 from one address
  std::uint16_t port = test_support::unused_port();
  start(port, true);
  ASSERT_TRUE(eventually([&] { return state.running.load(); }, 10s));
  std::vector<std::unique_ptr<test_client::RawClient>> slow;
  for (int i = 0; i < 64; ++i) slow.push_back(std::make_unique<test_client::RawClient>(port));
  ASSERT_TRUE(eventually([&] { return ctx.open.load() == 64; }, 10s));
  const std::string head = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  auto started = Clock::now();
  for (std::size_t i = 0; i < 30 && ctx.open.load() > 0; ++i) {
    for (auto& c : slow) c->send(head.substr(i, 1));
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(eventually([&] { return ctx.open.load() == 0; }, 30s));
  EXPECT_LT(Clock::now() - started, test_support::deadline_limit(3500ms));
  for (auto& c : slow) EXPECT_TRUE(c->wait_closed(30s));
  EXPECT_TRUE(answers(port));
}

TEST_F(LanServerTest, AConnectionWhoseThreadCannotStartIsAnsweredBusyAndTheServerGoesOn) {
  std::atomic<int> refused{0};
  std::uint16_t port = test_support::unused_port();
  start(port, true, [&](std::function<void()> body) {
    if (refused.fetch_add(1) == 0) return false;
    return lan_page::start_detached(std::move(body));
  });
  ASSERT_TRUE(eventually([&] { return state.running.load(); }, 10s));
  test_client::RawClient first(port);
  first.send("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  bool closed = false;
  EXPECT_TRUE(first.read_all(2s, &closed).starts_with("HTTP/1.1 503 Service Unavailable\r\n"));
  EXPECT_TRUE(closed);
  EXPECT_TRUE(eventually([&] { return ctx.open.load() == 0; }, 10s));
  EXPECT_TRUE(answers(port));
}

}  // namespace

// HEAD is answered with the GET answer's head, its length included, and no body: on a kept connection the next
// answer starts right after that head.
TEST_F(LanServerTest, HeadAnswersTheHeadAlone) {
  std::uint16_t port = test_support::unused_port();
  start(port, true);
  ASSERT_TRUE(eventually([&] { return state.running.load(); }, 10s));
  test_client::RawClient c(port);
  ASSERT_TRUE(c.send("HEAD /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n"));
  const std::string head = c.read_until("\r\n\r\n", 3s);
  EXPECT_EQ(head,
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\nCache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\nConnection: keep-alive\r\nKeep-Alive: timeout=2\r\n\r\n");
  ASSERT_TRUE(c.send("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  bool closed = false;
  const std::string next = c.read_all(3s, &closed);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(next.starts_with("HTTP/1.1 200 OK\r\n")) << next;
  EXPECT_TRUE(next.ends_with("\r\nConnection: close\r\n\r\npong")) << next;
  // Any case of letters is the same method; a 404 has no body either.
  EXPECT_TRUE(test_client::exchange(port, "head /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                  .ends_with("Content-Length: 9\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
                             "Connection: close\r\n\r\n"));
}

// A client that sends its next request on a kept connection just as the server's wait ends gets its answer or a
// clean end of the stream that it can retry on, never a reset, whichever side of the end its request falls.
TEST_F(LanServerTest, AKeptConnectionEndsWithoutAReset) {
  ctx.limits.keep_alive_idle = 200ms;
  std::uint16_t port = test_support::unused_port();
  start(port, true);
  ASSERT_TRUE(eventually([&] { return state.running.load(); }, 10s));
  const std::string ask = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
  int answered = 0;
  int ended = 0;
  for (int offset = 150; offset <= 300; offset += 6) {
    SCOPED_TRACE(offset);
    test_client::RawClient c(port);
    ASSERT_TRUE(c.send(ask));
    ASSERT_NE(c.read_until("pong", 3s).find("pong"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(offset));
    // Sent without looking whether the server's end has come, as a pooled client's request crosses it.
    ASSERT_TRUE(c.send(ask));
    bool closed = false;
    std::string got = c.read_all(3s, &closed);
    if (got.find("pong") != std::string::npos) {
      ++answered;
      continue;
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(got, "");
    ++ended;
    // A reset that follows the end of the stream shows as the socket's error once it has come.
    for (auto end = Clock::now() + 100ms; c.error() == 0 && Clock::now() < end;) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(c.error(), 0) << std::strerror(c.error());
  }
  EXPECT_GT(ended, 0);  // some requests came after the wait
  RecordProperty("answered", answered);
}

// Refused connections whose requests come late, more than ever linger at once in a flood: each one gets its 503 whole
// and a clean end, no reset.
TEST_F(LanServerTest, EveryRefusedConnectionGetsItsAnswerWhole) {
  ctx.max_connections = 1;
  std::uint16_t port = test_support::unused_port();
  start(port, true);
  ASSERT_TRUE(eventually([&] { return state.running.load(); }, 10s));
  test_client::RawClient held(port);
  ASSERT_TRUE(held.send("GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_TRUE(eventually([&] { return ctx.open.load() == 1; }, 10s));
  constexpr int kRefused = 400;
  std::vector<std::unique_ptr<test_client::RawClient>> late;
  for (int i = 0; i < kRefused; ++i) {
    const std::string from = "127.0.1." + std::to_string(1 + i % 200);
    late.push_back(std::make_unique<test_client::RawClient>(port, from.c_str()));
    ASSERT_TRUE(late.back()->connected()) << i;
  }
  // Every one is refused (at the door's end) before any request is sent.
  ASSERT_TRUE(eventually([&] { return ctx.refused.load() == kRefused; }, 20s)) << ctx.refused.load();
  for (auto& c : late) c->send("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  int whole = 0;
  int reset = 0;
  for (auto& c : late) {
    bool closed = false;
    std::string got = c->read_all(5s, &closed);
    whole += closed && got == lan_page::busy_reply(1s);
  }
  // A reset that follows the end of the stream shows as the socket's error once it has come.
  std::this_thread::sleep_for(50ms);
  for (auto& c : late) reset += c->error() != 0;
  EXPECT_EQ(whole, kRefused);
  EXPECT_EQ(reset, 0);
}

// Each way a peer holds its slots, from five addresses, leaves a sixth address that sends its requests at once nearly
// all of its answers: 80 connections (16 an address, the share) hold every slot, and each is opened again when the
// server lets it go.
TEST_F(LanServerTest, ASixthAddressIsAnsweredBesideEachAttack) {
  std::uint16_t port = test_support::unused_port();
  start(port, true);
  ASSERT_TRUE(eventually([&] { return state.running.load(); }, 10s));
  using test_client::Hold;
  struct Row {
    const char* what;
    Hold hold;
    std::size_t connections;
    std::string request;
    std::uint64_t opened;  // the attack is in place once this many connections were opened
    int asked;
    int at_least;
  };
  const std::string head = "Host: 127.0.0.1\r\n";
  const Row rows[] = {
      // Heads that never end: the first ones have been let go and opened again.
      {"trickle", Hold::Trickle, 100, "GET /ping HTTP/1.1\r\n" + head, 150, 120, 110},
      // An answer larger than every buffer between them, read by no one.
      {"slow readers", Hold::SlowReader, 80, "GET /big HTTP/1.1\r\n" + head + "\r\n", 80, 120, 110},
      {"kept idle", Hold::KeptIdle, 80, "GET /ping HTTP/1.1\r\n" + head + "Connection: keep-alive\r\n\r\n", 80, 120,
       110},
      {"churn", Hold::Churn, 80, "", 400, 30, 28},
      {"silent, refilled every second", Hold::Silent, 80, "", 80, 120, 110},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> from;
    for (std::size_t i = 0; i < row.connections; ++i) from.push_back("127.0.0." + std::to_string(2 + i % 5));
    const std::uint64_t gave_way = ctx.given_way.load();
    int answered = 0;
    {
      test_client::Crowd crowd(port, row.hold, from, row.request);
      ASSERT_TRUE(eventually([&] { return ctx.open.load() >= 64 && crowd.opened() >= row.opened; }, 20s))
          << ctx.open.load() << " open, " << crowd.opened() << " opened";
      answered = test_client::count_answers(port, "127.0.0.7", "GET /ping HTTP/1.1\r\n" + head + "\r\n",
                                            "\r\n\r\npong", row.asked);
    }
    std::printf("%s: answered %d of %d (%llu gave way)\n", row.what, answered, row.asked,
                static_cast<unsigned long long>(ctx.given_way.load() - gave_way));
    EXPECT_GE(answered, row.at_least);
    // The crowd gone, its slots come back before the next row.
    ASSERT_TRUE(eventually([&] { return ctx.open.load() == 0; }, 15s)) << ctx.open.load();
  }
}
