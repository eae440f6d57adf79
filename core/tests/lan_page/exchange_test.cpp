// The exchange over real loopback sockets: a raw client sends heads as they are and sees what the server answers.
#include "lan_page/exchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "json/writer.h"
#include "lan_page/server.h"
#include "support/raw_client/client.h"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_client::RawClient;

// A server on a free loopback port whose one route answers the request it read as JSON, or `body_size` bytes of 'x'.
class EchoServer {
 public:
  // Sets up everything before the thread starts: the limits are in the context and the socket is
  // listening, so a client may connect as soon as the constructor returns. A body_size of 0
  // selects the JSON echo.
  explicit EchoServer(lan_page::Limits limits = {}, std::size_t body_size = 0) : body_size_(body_size) {
    ctx_.limits = limits;
    acceptor_.open(asio::ip::tcp::v4());
    acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    // Port 0 lets the system pick a free port, which is read back after listen() for the clients.
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::jthread([this](std::stop_token st) {
      lan_page::accept_loop(acceptor_, ctx_, [this](std::unique_ptr<lan_page::Connection> c) { serve(*c); }, st);
    });
  }
  // The order matters: the accepting thread is stopped and joined first, so no new connection
  // comes in, and then the open ones are waited for. Their threads are not joined and still use
  // this object and its context.
  ~EchoServer() {
    thread_.request_stop();
    thread_.join();
    wait_idle(20s);
  }
  // Polls the count of open connections every 5 ms. Gives false when the limit passes before the
  // count reaches zero.
  bool wait_idle(std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (ctx_.open.load() != 0) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  std::uint16_t port() const { return port_; }
  lan_page::ServerContext& ctx() { return ctx_; }
  // Atomic because connection threads write these while the test reads them.
  std::atomic<int> replies{0};
  std::atomic<std::int64_t> last_reply_ms{0};

 private:
  // Runs on a connection's thread. When read_request gives no request the function returns without
  // a reply, which the client sees as a close with no bytes.
  void serve(lan_page::Connection& c) {
    auto req = lan_page::read_request(c);
    if (!req) return;
    // Taken after the request is read, so the measured time covers building and sending the reply,
    // not waiting for the client.
    auto start = Clock::now();
    if (body_size_) {
      lan_page::reply(c, "200 OK", "text/plain", std::string(body_size_, 'x'));
    } else {
      json::Object o{{"method", req->method}, {"path", req->path}, {"query", req->query}, {"host", req->host},
                     {"origin", req->origin}, {"ua", req->user_agent}, {"body", req->body}, {"tv", req->tv_header}};
      lan_page::reply(c, "200 OK", "application/json; charset=utf-8", json::to_string(json::Value(std::move(o))));
    }
    // Stored before the count goes up, so a test that has seen the new count also reads the time
    // that belongs to it.
    last_reply_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    ++replies;
  }

  std::size_t body_size_;
  // Declared before the acceptor, which is built on it and must be destroyed first.
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_{io_};
  lan_page::ServerContext ctx_;
  std::uint16_t port_ = 0;
  std::jthread thread_;
};

// The full expected head, in the exact order of the headers. Content-Length counts bytes, so an é
// in the body adds two.
std::string head_for(std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) +
         "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
}

TEST(Exchange, WhatTheClientReceives) {
  struct Case {
    const char* name;
    std::string request;
    const char* answer;  // the JSON of the request as read; nullptr: closed unanswered
  };
  // 600 characters of two bytes each. The expected text keeps 512 characters, which are 1024
  // bytes, so a cut counted in bytes would fail the comparison.
  const std::string ua600 = std::string("User-Agent: ") + [] {
    std::string s;
    for (int i = 0; i < 600; ++i) s += "\xC3\xA9";  // é
    return s;
  }() + "\r\n";
  std::string ua512;
  for (int i = 0; i < 512; ++i) ua512 += "\xC3\xA9";
  // 5 bytes of "GET /", 8176 letters, 9 of " HTTP/1.1" and 2 for the line end make 8192. One more
  // "G" in front gives the 8193 that must be refused.
  const std::string long_line = "GET /" + std::string(8192 - 16, 'a') + " HTTP/1.1\r\n";  // 8192 bytes with "\n"
  // Each padding line is 1009 bytes, far below the line limit, so only the size of the whole head
  // can be the reason for the close.
  std::string big_head = "GET / HTTP/1.1\r\n";
  while (big_head.size() <= 32768) big_head += "X-Pad: " + std::string(1000, 'p') + "\r\n";

  // The rows fix the reading rules. The query starts at the first "?", so /a?b?c gives path /a and
  // query b?c. The later of two Host headers wins. A length of +12 is taken, while -3 and a lone +
  // are ignored and leave the body empty. An x-qrv header sets tv even with no value.
  const Case cases[] = {
      {"query and lookups", "GET /live.json?after=5&x HTTP/1.1\r\nHost: a\r\n\r\n",
       R"({"body":"","host":"a","method":"GET","origin":"","path":"/live.json","query":"after=5&x","tv":false,"ua":""})"},
      {"GET alone", "GET\r\n\r\n",
       R"({"body":"","host":"","method":"GET","origin":"","path":"/","query":"","tv":false,"ua":""})"},
      {"empty request line", "\r\n\r\n",
       R"({"body":"","host":"","method":"","origin":"","path":"/","query":"","tv":false,"ua":""})"},
      {"method kept as sent, Unicode blanks", "pOsT\u3000/a?b?c\tHTTP/1.1\r\n\r\n",
       R"({"body":"","host":"","method":"pOsT","origin":"","path":"/a","query":"b?c","tv":false,"ua":""})"},
      {"length +12", "POST /x HTTP/1.1\r\nContent-Length: +12\r\n\r\nhello world!",
       R"({"body":"hello world!","host":"","method":"POST","origin":"","path":"/x","query":"","tv":false,"ua":""})"},
      {"length 5000 leaves the body unread", "POST /x HTTP/1.1\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'b'),
       R"({"body":"","host":"","method":"POST","origin":"","path":"/x","query":"","tv":false,"ua":""})"},
      {"invalid lengths", "POST /x HTTP/1.1\r\nContent-Length: -3\r\nContent-Length: +\r\n\r\nabc",
       R"({"body":"","host":"","method":"POST","origin":"","path":"/x","query":"","tv":false,"ua":""})"},
      {"two Host headers", "GET / HTTP/1.1\r\nHost: first:1\r\nhost:  second:2 \r\n\r\n",
       R"({"body":"","host":"second:2","method":"GET","origin":"","path":"/","query":"","tv":false,"ua":""})"},
      {"names with blanks and any case", "POST / HTTP/1.1\r\n  Content-Length : 3\r\nORIGIN: http://o\r\nx-qrv:\r\n\r\nabc",
       R"({"body":"abc","host":"","method":"POST","origin":"http://o","path":"/","query":"","tv":true,"ua":""})"},
      {"lines without a colon or a name are skipped", "GET / HTTP/1.1\r\nno colon here\r\n : 5\r\nHost: h\r\n\r\n",
       R"({"body":"","host":"h","method":"GET","origin":"","path":"/","query":"","tv":false,"ua":""})"},
      {"user agent cut to 512 characters", "GET / HTTP/1.1\r\n" + ua600 + "\r\n",
       nullptr},  // filled below
      {"head ends at the end of the stream", "GET /end HTTP/1.1\r\nHost: h",
       R"({"body":"","host":"h","method":"GET","origin":"","path":"/end","query":"","tv":false,"ua":""})"},
      {"a line of 8 KiB", long_line + "\r\n", ""},
      {"a line of 8 KiB + 1", "G" + long_line + "\r\n", nullptr},
      {"a head of 32 KiB + 1", big_head + "\r\n", nullptr},
      {"invalid UTF-8 in the request line", "GET /\xFF HTTP/1.1\r\n\r\n", nullptr},
      {"invalid UTF-8 in a header", "GET / HTTP/1.1\r\nHost: \xC3\r\n\r\n", nullptr},
      {"nothing sent", "", nullptr},
  };
  // One server takes all rows in turn, so a refused request must not keep it from answering the
  // next.
  EchoServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = test_client::exchange(server.port(), c.request);
    // Two rows are picked out by their name, since their answers don't fit in the table; a renamed
    // row would need the same change here. The 8 KiB row is checked by its status line alone.
    std::string_view name = c.name;
    if (name == "user agent cut to 512 characters") {
      std::string body = R"({"body":"","host":"","method":"GET","origin":"","path":"/","query":"","tv":false,"ua":")" +
                         ua512 + R"("})";
      EXPECT_EQ(got, head_for(body) + body);
    } else if (name == "a line of 8 KiB") {
      EXPECT_EQ(got.substr(0, 15), "HTTP/1.1 200 OK");
    } else if (!c.answer) {
      EXPECT_EQ(got, "");
    } else {
      EXPECT_EQ(got, head_for(c.answer) + c.answer);  // the head byte for byte
    }
  }
}

// A connection that sends nothing gives its slot back at the first-byte limit; one that has begun its request is given
// the read time-out for each read.
TEST(Exchange, SilentClientClosedAfterTheFirstByteLimitAndAStalledOneAfterThreeSeconds) {
  EchoServer server;
  // The lower bounds sit 100 ms under the limits of one and three seconds. A single byte is enough
  // to move a client from the first limit to the second.
  struct Case {
    const char* sent;
    std::chrono::milliseconds at_least, below;
  };
  for (const Case& c : {Case{"", 900ms, 2500ms}, Case{"G", 2900ms, 4500ms}}) {
    SCOPED_TRACE(c.sent);
    RawClient client(server.port());
    if (*c.sent) client.send(c.sent);
    auto start = Clock::now();
    bool closed = false;
    // Six seconds is above both upper bounds, so the client's own time-out can't pass for a close
    // by the server in time.
    std::string got = client.read_all(6s, &closed);
    auto waited = Clock::now() - start;
    EXPECT_TRUE(closed);
    EXPECT_EQ(got, "");
    EXPECT_GE(waited, c.at_least);
    EXPECT_LT(waited, c.below);
  }
}

TEST(Exchange, TricklingClientCutAtTheRequestDeadline) {
  EchoServer server;
  RawClient c(server.port());
  auto start = Clock::now();
  // 67 bytes at up to a second each would take over a minute. Each gap is shorter than the
  // three-second read time-out, so only a deadline on the whole request can end this.
  std::string head = "GET / HTTP/1.1\r\nHost: a-very-long-host-name-that-takes-its-time\r\n\r\n";
  bool closed = false;
  for (char ch : head) {
    if (!c.send(std::string_view(&ch, 1))) break;
    // Serves as the pause between two bytes and notices the close at the same time.
    std::string got = c.read_all(1000ms, &closed);
    if (closed) {
      EXPECT_EQ(got, "");
      break;
    }
  }
  auto waited = Clock::now() - start;
  EXPECT_TRUE(closed);
  EXPECT_GE(waited, 4800ms);
  EXPECT_LT(waited, 7000ms);
  EXPECT_EQ(server.replies.load(), 0);
}

TEST(Exchange, AnnouncedBodyNeverSentIsAnsweredEmpty) {
  EchoServer server;
  RawClient c(server.port());
  // Three of the ten announced bytes arrive. After the read time-out the request is still
  // answered, but the partial "abc" is dropped and not passed on as the body.
  c.send("POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
  auto start = Clock::now();
  std::string got = c.read_all(8s);
  EXPECT_GE(Clock::now() - start, 2900ms);
  std::string body = R"({"body":"","host":"","method":"POST","origin":"","path":"/x","query":"","tv":false,"ua":""})";
  EXPECT_EQ(got, head_for(body) + body);
}

TEST(Exchange, ClientThatNeverReadsIsLetGoAtTheWriteStall) {
  lan_page::Limits limits;
  limits.write_stall = 500ms;
  // 64 MiB is far more than the socket buffers take, so the write must block when the client reads
  // nothing.
  EchoServer server(limits, 64 << 20);
  RawClient c(server.port(), 4096);
  c.send("GET / HTTP/1.1\r\n\r\n");
  for (auto end = Clock::now() + 10s; server.replies.load() == 0 && Clock::now() < end;) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(server.wait_idle(10s));  // the connection thread gave its place back
  // Counts that reply() came back, not that the client got the body.
  EXPECT_EQ(server.replies.load(), 1);
  EXPECT_LT(server.last_reply_ms.load(), 5000);
}

TEST(Exchange, ConnectionWhoseThreadCannotStartIsAnsweredBusyAndServingGoesOn) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  lan_page::ServerContext ctx;
  std::atomic<int> calls{0};
  // Stands in for the thread starter: false on the first call, a real thread from the second on.
  // This makes the failure happen without using up the system's threads.
  auto starter = [&](std::function<void()> body) {
    if (calls++ == 0) return false;  // the first thread cannot be started
    return lan_page::start_detached(std::move(body));
  };
  std::jthread loop([&](std::stop_token st) {
    lan_page::accept_loop(
        acceptor, ctx,
        [](std::unique_ptr<lan_page::Connection> c) {
          if (lan_page::read_request(*c)) lan_page::reply(*c, "200 OK", "text/plain", "ok");
        },
        st, starter);
  });
  std::uint16_t port = acceptor.local_endpoint().port();
  EXPECT_EQ(test_client::exchange(port, "GET / HTTP/1.1\r\n\r\n"), lan_page::busy_reply(1s));
  // The place taken for the refused connection must be given back, or each failed start would
  // lower the cap for good.
  for (auto end = Clock::now() + 30s; ctx.open.load() != 0 && Clock::now() < end;) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(ctx.open.load(), 0u);
  std::string got = test_client::exchange(port, "GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(got.substr(got.size() - 4), "\r\nok");
  loop.request_stop();
  // After this nothing new is accepted, but connection threads may still be using ctx, a local
  // variable; the wait that follows keeps it alive until they are done.
  loop.join();
  while (ctx.open.load() != 0) std::this_thread::sleep_for(5ms);
}

// Clients that come faster than they are answered: a waiting connection is taken by a thread that is done with its
// own, under the same cap and share as the accepting thread's. Every request is answered, ok or busy, no more
// connections are served at once than the cap, and every count goes back to nothing.
TEST(Exchange, WaitingConnectionsTakenByDoneThreadsKeepTheCapAndTheShare) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  lan_page::ServerContext ctx;
  // Two addresses with a share of 2 could hold 4 places, one more than the cap of 3, so both
  // limits come into play.
  ctx.max_connections = 3;
  ctx.max_per_peer = 2;
  std::atomic<int> serving{0}, most{0};
  std::jthread loop([&](std::stop_token st) {
    lan_page::accept_loop(
        acceptor, ctx,
        [&](std::unique_ptr<lan_page::Connection> c) {
          int now = ++serving;
          // Raises the recorded maximum to now. When another thread changes it in between, the
          // failed exchange loads the new value into seen, and the loop ends once that is no
          // smaller than now.
          for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
          }
          if (lan_page::read_request(*c)) lan_page::reply(*c, "200 OK", "text/plain", "ok");
          --serving;
        },
        st);
  });
  const std::uint16_t port = acceptor.local_endpoint().port();
  const char* from[] = {"127.0.0.2", "127.0.0.3"};
  std::atomic<int> ok{0}, busy{0}, other{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 8; ++i) {
    clients.emplace_back([&, i] {
      for (int k = 0; k < 25; ++k) {
        // A new connection for each request, since the server closes after its reply.
        RawClient c(port, from[i % 2]);
        c.send("GET / HTTP/1.1\r\n\r\n");
        std::string got = c.read_all(30s);
        if (got.ends_with("\r\nok")) ++ok;
        else if (got == lan_page::busy_reply(1s)) ++busy;
        else ++other;
      }
    });
  }
  for (auto& t : clients) t.join();
  // 8 clients with 25 requests each. A request that was dropped, cut short or answered otherwise
  // would land in other.
  EXPECT_EQ(ok + busy, 200);
  EXPECT_EQ(other, 0);
  // Without this the test would also pass if the server called itself busy every time.
  EXPECT_GT(ok, 0);
  EXPECT_LE(most.load(), 3);
  for (auto end = Clock::now() + 30s; ctx.open.load() != 0 && Clock::now() < end;) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(ctx.open.load(), 0u);
  for (const char* a : from) EXPECT_EQ(ctx.peer_count(a), 0u) << a;
  loop.request_stop();
  loop.join();
}

TEST(Exchange, MutatedHeadsAreAnsweredOrClosed) {
  const std::string base =
      "POST /live.json?after=5 HTTP/1.1\r\nHost: 127.0.0.1:8791\r\nOrigin: http://x\r\nUser-Agent: t\r\n"
      "Content-Length: 4\r\nX-QRV: 1\r\n\r\nbody";
  // Bytes with a meaning in a request head, a zero byte, and three that break UTF-8: a lone
  // continuation byte, a lead byte without its follower, and 0xFF, which is valid nowhere. The
  // array has no terminator, so sizeof is the number of choices.
  const char alphabet[] = {'\r', '\n', ':', ' ', '+', '-', '?', '&', '=', '[', ']', '\0', '\x80', '\xC3', '\xFF', 'a'};
  std::mt19937 rng(57);
  EchoServer server;
  for (int round = 0; round < 300; ++round) {
    std::string s = base;
    int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      // The position may be one past the end, where inserting is allowed; erasing and overwriting
      // check for it and do nothing.
      std::size_t at = rng() % (s.size() + 1);
      switch (rng() % 4) {
        case 0:
          s.insert(at, 1, alphabet[rng() % sizeof alphabet]);
          break;
        case 1:
          if (at < s.size()) s.erase(at, 1 + rng() % 8);
          break;
        case 2:
          if (at < s.size()) s[at] = alphabet[rng() % sizeof alphabet];
          break;
        default:
          // Copies up to 39 bytes from elsewhere in the text, which can double a header or a line
          // end. Six edits erase at most 48 bytes, so the text is never empty and the remainder by
          // its size is defined.
          s.insert(at, s.substr(rng() % s.size(), rng() % 40));
      }
    }
    std::string got = test_client::exchange(server.port(), s);
    // A close without an answer is fine for a broken head, but whatever is answered must be a 200.
    if (!got.empty()) {
      ASSERT_EQ(got.substr(0, 17), "HTTP/1.1 200 OK\r\n") << "round " << round;
    }
  }
}

TEST(Exchange, QueryLookup) {
  struct Case {
    const char* query;
    const char* key;
    const char* value;
  };
  // The first match wins and names are compared with their case. Nothing is decoded: %33 stays as
  // it is and "a+b" does not match "a b". The value starts after the first "=", so k=a=b gives
  // a=b. A key that is missing and one without a value both give "".
  const Case cases[] = {
      {"after=5&x", "after", "5"}, {"after=5&x", "x", ""},     {"a=1&a=2", "a", "1"},
      {"after=%33", "after", "%33"}, {"a+b=1", "a b", ""},     {"=v&k=", "", "v"},
      {"k=a=b", "k", "a=b"},       {"", "k", ""},              {"K=1&k=2", "k", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " / " + c.key);
    EXPECT_EQ(lan_page::query_value(c.query, c.key), c.value);
  }
}

TEST(Exchange, HostCheck) {
  struct Case {
    const char* host;
    bool allowed;
  };
  // Literal addresses and localhost in any case pass, with or without a port; other names do not,
  // not even my-pc.local. An IPv6 address needs its brackets. They are taken off before the check,
  // which is why [localhost]:80 passes too.
  const Case cases[] = {
      {"192.168.1.20:8791", true}, {"192.168.1.20", true},   {"[fe80::1]:8791", true}, {"LOCALHOST:8791", true},
      {"localhost", true},         {"[::1]", true},          {"my-pc.local:8791", false}, {"example", false},
      {"::1", false},              {"", false},              {"[fe80::1", false},      {"192.168.1.300:80", false},
      {"1.2.3:80", false},         {"[localhost]:80", true}, {":8791", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(lan_page::host_allowed(c.host), c.allowed);
  }
}

}  // namespace
