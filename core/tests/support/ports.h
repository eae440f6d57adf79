// A TCP port for a server a test starts on a port of its choosing:
//
//   const std::uint16_t port = test_support::unused_port();
//   c.lan_port = port;  // the server binds it a moment later
//
// A port the system hands out (bind to port 0, then let go) is an ephemeral one, and between the let-go and the
// server's bind any outgoing connection on the machine may be given it, which on a busy test machine happens. The
// ports here lie below the ephemeral range (/proc/sys/net/ipv4/ip_local_port_range starts at 32768), where only a
// listener binds, and each is checked free on every address before it is returned.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <random>

namespace test_support {

// A port in 20000-32767 that nothing has bound right now; 0 when none is found in 200 tries.
inline std::uint16_t unused_port() {
  static std::atomic<unsigned> picks{0};
  std::minstd_rand pick(static_cast<unsigned>(::getpid()) * 7919u + picks.fetch_add(1) * 104729u +
                        std::random_device{}());
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto port = static_cast<std::uint16_t>(20000 + pick() % 12768);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (free) return port;
  }
  return 0;
}

}  // namespace test_support
