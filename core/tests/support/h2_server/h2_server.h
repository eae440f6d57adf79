// A loopback HTTPS stand-in speaking HTTP/2, run by Node (h2_server.mjs), for tests of connections opened ahead of
// a request: it counts the connections it accepted and the requests it read.
//
//   test_support::TestCa ca(dir);
//   test_support::H2Server server(ca, R"({"ok":true})");   // every request gets 200 and this JSON
//   ... client.warm_up(server.origin()); client.send(...) ...
//   EXPECT_EQ(server.connections(), 1u);
//
// A handshake delay holds each accepted connection that long before its TLS handshake begins (with
// `first_connection_only`, only the first one: a service that stalled once).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/http_server/server.h"

namespace test_support {

class H2Server {
 public:
  explicit H2Server(const TestCa& ca, std::string reply_body = "{}",
                    std::chrono::milliseconds handshake_delay = std::chrono::milliseconds(0),
                    std::string host = "127.0.0.1", bool first_connection_only = false);
  ~H2Server();  // closes the server's standard input and waits for it to end
  H2Server(const H2Server&) = delete;
  H2Server& operator=(const H2Server&) = delete;

  bool ok() const { return port_ > 0; }
  // "https://{host}:{port}", without a trailing "/".
  std::string origin() const;

  // The connections accepted, those whose TLS handshake is done, and the requests read ("POST /translate 2.0"), so
  // far. They are read from the server's output on a thread of their own, so they can trail an answer the client
  // already has: wait for the count expected before reading them.
  std::size_t accepted() const;
  std::size_t connections() const;
  std::vector<std::string> requests() const;
  // Wait until at least `n` connections accepted, handshakes done or requests were seen; false when the time runs
  // out first.
  bool wait_accepted(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  bool wait_connections(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  bool wait_requests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // Waits until at least `n` HTTP/2 connections have had the server's settings written to them. Until then the
  // client's socket may hold nothing after the handshake but the TLS session tickets, and libcurl (7.88) takes a
  // connection holding only those for a dead one and opens another: a first request sent at once after a warm-up can
  // meet that, one sent a moment later never does.
  bool wait_settled(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

 private:
  void read_lines();

  std::string host_;
  int port_ = 0;
  pid_t pid_ = -1;
  int to_child_ = -1;    // the server's standard input
  int from_child_ = -1;  // its standard output
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool port_known_ = false;
  std::size_t accepted_ = 0;
  std::size_t connections_ = 0;
  std::size_t settled_ = 0;
  std::vector<std::string> requests_;
  std::thread reader_;
};

}  // namespace test_support
