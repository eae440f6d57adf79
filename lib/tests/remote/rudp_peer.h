// A scripted RUDP peer: one end of a connected loopback UDP pair, the other end handed to the code under test; or
// the console's own unconnected socket, answering whoever sent it the last RUDP datagram.
#pragma once

#include "rovend/netconfig.h"
#include "rovend/rudp.h"
#include "support/log_capture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace rudp_test {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes &b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline uint16_t get16(const Bytes &b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

// One message with the header this side's peer would send: flags 0xC, the fixed value, type, data.
inline Bytes rudp_msg(uint16_t type, const Bytes &data, uint16_t flags = 0xC000) {
  Bytes b;
  put16(b, static_cast<uint16_t>(flags | (8 + data.size())));
  for (uint8_t x : {0x24, 0x4F, 0x24, 0x4F}) b.push_back(x);
  put16(b, type);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

inline Bytes concat(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Data of a console message: its counter, then the rest.
inline Bytes counted(uint16_t counter, const Bytes &rest = {}) {
  Bytes b;
  put16(b, counter);
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

class Peer {
 public:
  Peer() {
    a_ = bound();
    b_ = bound();
    connect_to(a_, b_);
    connect_to(b_, a_);
  }
  // Takes fd, an unconnected bound socket.
  explicit Peer(int fd) : b_(fd), adopted_(true) {}
  ~Peer() {
    if (a_ >= 0) close(a_);
    close(b_);
  }
  Peer(const Peer &) = delete;
  Peer &operator=(const Peer &) = delete;
  // The end for the code under test; the caller owns it from here on.
  int take_local() {
    int fd = a_;
    a_ = -1;
    return fd;
  }
  void send(const Bytes &b) {
    ssize_t n;
    if (adopted_) {
      std::lock_guard<std::mutex> g(from_m_);
      n = sendto(b_, b.data(), b.size(), 0, reinterpret_cast<const sockaddr *>(&from_), sizeof(from_));
    } else {
      n = ::send(b_, b.data(), b.size(), 0);
    }
    ASSERT_EQ(n, static_cast<ssize_t>(b.size()));
  }
  // The next datagram, or nothing after ms.
  std::optional<Bytes> recv(int ms = 10000) {
    pollfd p{b_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return std::nullopt;
    Bytes b(4096);
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    ssize_t n = recvfrom(b_, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&from), &len);
    if (n < 0) return std::nullopt;
    b.resize(static_cast<size_t>(n));
    // (a late punch probe is no RUDP datagram: it does not move the answers)
    static const uint8_t kMagic[4] = {0x24, 0x4F, 0x24, 0x4F};
    if (adopted_ && n >= 8 && memcmp(b.data() + 2, kMagic, 4) == 0) {
      std::lock_guard<std::mutex> g(from_m_);
      from_ = from;
    }
    return b;
  }
  bool quiet(int ms = 0) { return !recv(ms).has_value(); }

 private:
  static int bound() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
    return fd;
  }
  static void connect_to(int fd, int other) {
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    getsockname(other, reinterpret_cast<sockaddr *>(&sa), &len);
    connect(fd, reinterpret_cast<sockaddr *>(&sa), len);
  }
  int a_ = -1;
  int b_ = -1;
  const bool adopted_ = false;
  std::mutex from_m_;
  sockaddr_in from_{};  // (adopted) where answers go
};

struct RudpDeleter {
  void operator()(rovend_rudp_t *r) const { rovend_rudp_fini(r); }
};
using Rudp = std::unique_ptr<rovend_rudp_t, RudpDeleter>;

inline Rudp make_rudp(Peer &peer, rovend_log_t *log) {
  int fd = peer.take_local();
  return Rudp(rovend_rudp_init(&fd, log));
}

// Short waits for the tests; restored by the fixture's end.
struct ShortRudpTimes {
  ShortRudpTimes() {
    auto *c = rovend_net_config();
    // The library's own wait per try: an answer can take longer than 100 ms on a loaded machine, and a try sent
    // again reaches the fake as one more message (tests count them).
    c->rudp_try_ms = 1000;
    c->rudp_resend_wait_ms = 5;
    c->rudp_resend_ms = 20;
  }
  ~ShortRudpTimes() { rovend_net_config_reset(); }
};

}  // namespace rudp_test
