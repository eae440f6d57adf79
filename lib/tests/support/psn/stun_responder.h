// A scripted STUN server on one UDP address: each binding request is handed to a script that writes the answer
// (nothing when it returns an empty text), so tests can give answers a real server never sends.
//
//   psn_fake::StunResponder stun([](const psn_fake::StunRequest &r) { return psn_fake::stun_xor_answer(r, r.from); });
//   rovend_holepunch_stun_server_t server{host, stun.port()};
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace psn_fake {

struct StunRequest {
  std::string bytes;  // as received
  sockaddr_in from{};
  int index = 0;  // 0 for the first request this responder got
  std::string txid() const { return bytes.size() >= 20 ? bytes.substr(8, 12) : std::string(12, '\0'); }
};

inline std::string be16_text(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

// A binding success answer with the given attributes (type, value; padding added), for the request's transaction.
inline std::string stun_answer(const StunRequest& r, const std::vector<std::pair<uint16_t, std::string>>& attrs,
                               uint16_t type = 0x0101, uint32_t cookie = 0x2112A442) {
  std::string body;
  for (auto& [t, v] : attrs) {
    body += be16_text(t) + be16_text(static_cast<uint16_t>(v.size())) + v;
    body.append((4 - v.size() % 4) % 4, '\0');
  }
  std::string out = be16_text(type) + be16_text(static_cast<uint16_t>(body.size()));
  out += {static_cast<char>(cookie >> 24), static_cast<char>(cookie >> 16), static_cast<char>(cookie >> 8),
          static_cast<char>(cookie)};
  return out + r.txid() + body;
}

// The value of an IPv4 (XOR-)MAPPED-ADDRESS.
inline std::string stun_ipv4_value(const std::string& addr, uint16_t port, bool xored) {
  in_addr a{};
  inet_pton(AF_INET, addr.c_str(), &a);
  std::string ip(reinterpret_cast<const char*>(&a), 4);
  if (xored) {
    port ^= 0x2112;
    const char cookie[4] = {0x21, 0x12, static_cast<char>(0xA4), 0x42};
    for (int i = 0; i < 4; i++) ip[i] ^= cookie[i];
  }
  return std::string("\0\x01", 2) + be16_text(port) + ip;
}

// The usual answer: XOR-MAPPED-ADDRESS with the given address and port.
inline std::string stun_xor_answer(const StunRequest& r, const std::string& addr, uint16_t port) {
  return stun_answer(r, {{0x0020, stun_ipv4_value(addr, port, true)}});
}

class StunResponder {
 public:
  using Script = std::function<std::string(const StunRequest&)>;
  explicit StunResponder(Script script, const std::string& host = "127.0.0.1", uint16_t port = 0)
      : script_(std::move(script)) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    socklen_t len = sizeof(a);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (ok_) thread_ = std::thread([this] { run(); });
  }
  ~StunResponder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  StunResponder(const StunResponder&) = delete;
  StunResponder& operator=(const StunResponder&) = delete;

  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }
  int requests() const { return count_; }

 private:
  void run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buf[512];
      StunRequest r;
      socklen_t len = sizeof(r.from);
      ssize_t n = recvfrom(fd_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&r.from), &len);
      if (n <= 0) continue;
      r.bytes.assign(buf, static_cast<size_t>(n));
      r.index = count_;
      std::string answer = script_(r);
      count_++;
      if (!answer.empty()) sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&r.from), len);
    }
  }

  Script script_;
  int fd_ = -1;
  bool ok_ = false;
  uint16_t port_ = 0;
  std::atomic<int> count_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The source of a request as text and port.
inline std::string addr_of(const sockaddr_in& a) {
  char t[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &a.sin_addr, t, sizeof(t));
  return t;
}
inline uint16_t port_of(const sockaddr_in& a) { return ntohs(a.sin_port); }

}  // namespace psn_fake
