// A scripted HTTP(S) server on a loopback address, for the tests of the program's network clients.
//
//   test_support::ScriptedServer server;                       // plain http on 127.0.0.1, a free port
//   server.reply({.status = 403, .body = "no"});              // every request gets this answer ...
//   server.handle([](const test_support::Recorded& r) {        // ... or the handler's
//     return test_support::Reply{.status = r.path == "/dl/min.json" ? 404 : 500};
//   });
//   ... client sends to server.origin() + "/translate" ...
//   auto seen = server.requests();                             // method, path, query, headers, body bytes
//
// A server made with a TestCa speaks TLS with a certificate for 127.0.0.1 signed by that CA. Connections are
// answered one at a time, each with "Connection: close", unless the test asks for them to be served side by side.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

// A CA and a server certificate for 127.0.0.1 (and 127.0.0.2 to 127.0.0.9), written into `dir` by the openssl tool.
struct TestCa {
  std::filesystem::path ca_pem, server_pem, server_key;
  bool ok = false;
  explicit TestCa(const std::filesystem::path& dir);
};

// One request as the server read it.
struct Recorded {
  std::string method;
  std::string target;  // as on the request line
  std::string path;    // the target before "?"
  std::string query;   // after "?", without it; empty when there is none
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::string body;    // the body bytes (by Content-Length)

  // The value of the first header of that name (compared without case), or null.
  const std::string* header(std::string_view name) const;
};

// One scripted answer.
struct Reply {
  int status = 200;
  std::string reason = "Scripted";  // the status line's phrase ("" for none); clients must not rely on it
  std::vector<std::pair<std::string, std::string>> headers{};  // besides Content-Length and Connection
  std::string body{};
  std::chrono::milliseconds stall{0};       // wait this long before answering (cut short when the server stops)
  std::optional<std::size_t> close_after{};  // send only this many body bytes (Content-Length stays whole), then close
  bool no_answer = false;                   // close the connection without answering
  bool honour_range = false;                // answer "Range: bytes=N-" with 206 and the body from byte N
  bool no_length = false;                   // send no Content-Length: the body ends when the connection closes
};

class ScriptedServer {
 public:
  // Plain http on `host` (a loopback address, or any address of a network namespace the test made), on `port` or a
  // free one.
  explicit ScriptedServer(std::string host = "127.0.0.1", int port = 0);
  // https with the CA's server certificate.
  explicit ScriptedServer(const TestCa& ca, std::string host = "127.0.0.1");
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  bool ok() const { return listen_fd_ >= 0; }
  int port() const { return port_; }
  // "http://127.0.0.1:{port}" or "https://…", without a trailing "/".
  std::string origin() const;

  // Every request gets this answer from now on.
  void reply(Reply r);
  // Every request gets the handler's answer from now on (called on the server's thread, or on a connection's own
  // thread once they are served side by side). A handler can be running until the server is gone (a client killed
  // mid-request, a late retry), so what it captures by reference is declared before the server.
  void handle(std::function<Reply(const Recorded&)> handler);
  // Each connection accepted from now on is served on a thread of its own, so one that stays idle (a browser opens
  // connections ahead of its requests and may send a request on another) keeps no other waiting. The server ends
  // the connections still open when it goes.
  void serve_side_by_side();

  // The requests read so far, in order.
  std::vector<Recorded> requests() const;
  std::size_t request_count() const;
  // Waits until at least `n` requests were read; false when the time runs out first.
  bool wait_requests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

 private:
  void start(std::string host, int port = 0);
  void serve();
  void serve_one(int fd);

  void* ctx_ = nullptr;  // SSL_CTX for https
  bool tls_ = false;
  std::string host_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::function<Reply(const Recorded&)> handler_;
  std::vector<Recorded> requests_;
  std::thread thread_;
  std::atomic<bool> side_by_side_{false};
  std::vector<std::thread> connections_;  // the connections' threads, side by side; touched by thread_ only
  std::vector<int> open_fds_;             // their sockets still open, under mu_
};

}  // namespace test_support
