// A loopback stand-in for the stream-recording program's WebSocket server (protocol 5) on 127.0.0.1 at a free port.
// It says Hello (with or without a password challenge), checks the answer to the challenge and closes the connection
// on a wrong one, says Identified, and answers requests through a responder that a test may replace. It records every
// message it receives, on every connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json/value.h"

namespace obs_test {

class FakeObs {
 public:
  struct Options {
    // Hello carries "authentication" with these members (a missing one is left out).
    bool ask_password = false;
    std::string password;
    std::optional<std::string> salt = std::string("lM1GncleQOaCu9lT1yeUZhFYnqhsLLP1G5lAGo3ixaI=");
    std::optional<std::string> challenge = std::string("+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY=");
    // Accepts the WebSocket but never says Hello.
    bool silent = false;
    // Raw text messages sent after Identify and before Identified.
    std::vector<std::string> before_identified;
  };

  // The raw text messages to send for one request (none: the request goes unanswered); kClose among them closes the
  // connection at that point.
  static constexpr const char* kClose = "<close>";
  using Responder =
      std::function<std::vector<std::string>(const std::string& type, const json::Value& data, const std::string& id)>;

  explicit FakeObs(Options options);
  FakeObs() : FakeObs(Options{}) {}
  ~FakeObs();
  FakeObs(const FakeObs&) = delete;
  FakeObs& operator=(const FakeObs&) = delete;

  std::uint16_t port() const { return port_; }

  // Replaces the default responder (screenshots, input list, video settings below).
  void set_responder(Responder r);
  // The default responder's answers: GetSourceScreenshot gives {"imageData": data_url} (result false, "No source
  // was found by the name of `x`.", when the address is empty); GetInputList gives {"inputs": inputs};
  // GetVideoSettings gives the settings object; other requests fail with the comment "unknown request".
  void set_screenshot(std::string data_url);
  void set_inputs(json::Value inputs);
  void set_video_settings(json::Value settings);

  // Every message received, in order of arrival.
  std::vector<json::Value> received() const;
  // The "d" of every received request of this type.
  std::vector<json::Value> requests(const std::string& type) const;
  // Connections accepted so far.
  int connections() const { return connections_.load(); }

  // A RequestResponse message.
  static std::string response(const std::string& type, const std::string& id, bool ok,
                              std::optional<std::string> comment = std::nullopt,
                              std::optional<json::Value> data = std::nullopt);
  // A data address of a picture: "data:image/jpeg;base64," and the bytes in Base64 (no prefix with `bare`).
  static std::string data_url(const std::vector<std::uint8_t>& bytes, bool bare = false);
  // Base64(SHA-256(Base64(SHA-256(password + salt)) + challenge)), computed here on its own.
  static std::string expected_auth(const std::string& password, const std::string& salt, const std::string& challenge);

 private:
  void accept_loop();
  void session(int fd);
  std::vector<std::string> answer(const std::string& type, const json::Value& data, const std::string& id);

  Options options_;
  std::uint16_t port_ = 0;
  int listen_fd_ = -1;
  std::atomic<int> connections_{0};
  std::atomic<bool> closing_{false};
  mutable std::mutex mutex_;  // guards everything below
  std::vector<int> open_fds_;
  std::vector<std::thread> sessions_;
  std::vector<json::Value> received_;
  Responder responder_;
  std::string screenshot_;
  json::Value inputs_ = json::Value::array();
  json::Value video_ = json::Value::object();
  std::thread acceptor_;
};

}  // namespace obs_test
