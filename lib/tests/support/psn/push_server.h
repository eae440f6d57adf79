// A push-notification server over TLS (Boost.Beast) for the internet-play tests: it takes the WebSocket upgrade on
// any path, records the request's headers, then speaks WebSocket frames itself so that a test can send scripted
// notifications, withhold pongs, close, or refuse the upgrade with an HTTP status.
//
//   psn_fake::PushServer push({.cert_chain = ca.server_pem, .key = ca.server_key});
//   session->ws_fqdn = strdup(push.server_name().c_str());   // "127.0.0.1:<port>"
//   push.wait_open();  push.send_text(R"({"dataType":"..."})");
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace psn_fake {

struct PushServerOptions {
  std::filesystem::path cert_chain;  // PEM: the server's certificate (and whatever chain it serves)
  std::filesystem::path key;
  std::string host = "127.0.0.1";
  int port = 0;
  bool answer_pings = true;
  int refuse_status = 0;  // answer the upgrade with this HTTP status instead (0: accept)
};

class PushServer {
 public:
  explicit PushServer(PushServerOptions options);
  ~PushServer();
  PushServer(const PushServer &) = delete;
  PushServer &operator=(const PushServer &) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  std::string server_name() const;  // "host:port"

  // Waits until a WebSocket is open (an upgrade answered with 101).
  bool wait_open(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits until the open WebSocket's connection has ended.
  bool wait_closed(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits until at least n pings were received.
  bool wait_pings(int n, std::chrono::milliseconds limit = std::chrono::seconds(10));

  // The headers of the last upgrade request, in order.
  std::vector<std::pair<std::string, std::string>> request_headers();
  std::string request_target();
  int tls_handshakes_failed() const { return handshakes_failed_; }
  int upgrades() const { return upgrades_; }

  // Frames to the open WebSocket (sent in order on the server's thread).
  void send_text(const std::string &payload);
  void send_binary(const std::string &payload);
  void send_close();
  // A PONG sent unasked, e.g. the late answer to a ping withheld with answer_pings = false.
  void send_pong();
  void set_answer_pings(bool answer);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  std::atomic<int> handshakes_failed_{0};
  std::atomic<int> upgrades_{0};
  friend struct Impl;
  friend struct Conn;
};

// Notification frames as the push server sends them.
std::string notification(const std::string &data_type, const std::string &body_json = "{}");
// A session message notification carrying message_json as its payload's body.
std::string session_message_notification(const std::string &message_json);
// A session-deleted notification naming session_id (none when empty).
std::string session_deleted_notification(const std::string &session_id);

}  // namespace psn_fake
