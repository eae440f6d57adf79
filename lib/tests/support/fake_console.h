// Test-only fake console pieces: loopback UDP and TCP endpoints, scripted by the tests, plus a helper that runs a
// check inside a network namespace of its own.
#pragma once

#include "rovend/crypto.h"
#include "rovend/netconfig.h"
#include "support/comes_within.h"
#include "support/tcp_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rovend_test {

// A loopback address of its own for each test: 127.23.<build>.<host>, the build octet apart for the two crypto
// back-ends so that their test programs can run side by side with the same fixed ports.
inline int build_index() { return std::string(rovend_crypto_backend_name()) == "mbedtls" ? 1 : 0; }
// The third octet also follows the process, so that test programs of other checkouts (and the other tests of one run,
// each in a process of its own) bind their fixed ports on addresses of their own.
inline int run_octet() {
  static const int octet = static_cast<int>(::getpid() % 127) * 2 + build_index();
  return octet;
}
inline std::string lo_addr(int host) { return "127.23." + std::to_string(run_octet()) + "." + std::to_string(host); }

inline sockaddr_in addr4(const std::string &ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

// Waits until fd is readable; false on timeout.
inline bool wait_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) > 0;
}

inline bool write_all(int fd, const std::string &data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t r = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (r <= 0) return false;
    off += static_cast<size_t>(r);
  }
  return true;
}

// Reads until the text contains marker (returned with everything read so far), or until timeout / close.
inline std::string read_until(int fd, const std::string &marker, int timeout_ms = 3000) {
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (got.find(marker) == std::string::npos) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0 || !wait_readable(fd, left)) break;
    char buf[1024];
    ssize_t r = recv(fd, buf, sizeof(buf), 0);
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

inline std::string read_exact(int fd, size_t n, int timeout_ms = 3000) {
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (got.size() < n) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0 || !wait_readable(fd, left)) break;
    char buf[1024];
    ssize_t r = recv(fd, buf, std::min(sizeof(buf), n - got.size()), 0);
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

// A UDP endpoint on a loopback address.
struct UdpEndpoint {
  int fd = -1;
  sockaddr_in local{};
  UdpEndpoint(const std::string &ip, uint16_t port, bool reuse = false) {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    local = addr4(ip, port);
    ok = bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) == 0;
    socklen_t len = sizeof(local);
    getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len);
  }
  ~UdpEndpoint() { close(fd); }
  bool ok = false;
  uint16_t port() const { return ntohs(local.sin_port); }
  // One datagram, or empty on timeout.
  std::string recv_from(sockaddr_in *from, int timeout_ms = 3000) {
    if (!wait_readable(fd, timeout_ms)) return {};
    char buf[2048];
    socklen_t len = sizeof(*from);
    ssize_t r = recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(from), &len);
    return r > 0 ? std::string(buf, static_cast<size_t>(r)) : std::string();
  }
  void send_to(const std::string &data, const sockaddr_in &to) {
    sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof(to));
  }
};

// Answers "SRCH" datagrams like a console; records every datagram received.
class FakeDiscoveryConsole {
 public:
  FakeDiscoveryConsole(const std::string &ip, uint16_t port) : udp_(ip, port) {
    const int on = 1;
    setsockopt(udp_.fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof(on));
    thread_ = std::thread([this] { run(); });
  }
  ~FakeDiscoveryConsole() {
    stop_ = true;
    thread_.join();
  }
  bool ok() const { return udp_.ok; }
  // The full answer text to send (without the trailing NUL), or empty for silence.
  void set_answer(const std::string &answer) {
    std::lock_guard<std::mutex> g(m_);
    answer_ = answer;
  }
  std::vector<std::string> received() {
    std::lock_guard<std::mutex> g(m_);
    return received_;
  }
  std::vector<sockaddr_in> senders() {
    std::lock_guard<std::mutex> g(m_);
    return senders_;
  }
  // The address each datagram was sent to, in the order of received(): tells a broadcast from a direct request.
  std::vector<std::string> destinations() {
    std::lock_guard<std::mutex> g(m_);
    std::vector<std::string> out;
    for (const in_addr &a : destinations_) {
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &a, text, sizeof(text));
      out.emplace_back(text);
    }
    return out;
  }
  bool wait_received(size_t n, int timeout_ms = rovend_test::kComesWithinMs) {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return received_.size() >= n; });
  }
  // The datagrams of a search may still be on their way here when the search returns: waits until n have come.
  bool wait_arrived(size_t n) { return wait_received(n); }

  static std::string answer(int status, const std::string &id, const std::string &version_proto,
                            const std::string &system_version, const std::string &app_name = "") {
    std::string s = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " Ok" : " Server Standby") + "\n";
    s += "host-id:" + id + "\nhost-type:PS5\nhost-name:Fake-" + id + "\nhost-request-port:997\n";
    s += "device-discovery-protocol-version:" + version_proto + "\nsystem-version:" + system_version + "\n";
    if (!app_name.empty()) s += "running-app-titleid:CUSA00001\nrunning-app-name:" + app_name + "\n";
    return s;
  }

 private:
  void run() {
    while (!stop_) {
      sockaddr_in from{};
      in_addr to{};
      std::string d = recv_with_destination(&from, &to);
      if (d.empty()) continue;
      std::string answer;
      {
        std::lock_guard<std::mutex> g(m_);
        received_.push_back(d);
        senders_.push_back(from);
        destinations_.push_back(to);
        answer = answer_;
      }
      cv_.notify_all();
      if (d.rfind("SRCH", 0) == 0 && !answer.empty()) udp_.send_to(answer, from);
    }
  }
  // One datagram and the address it was sent to, or empty after a short wait.
  std::string recv_with_destination(sockaddr_in *from, in_addr *to) {
    if (!wait_readable(udp_.fd, 20)) return {};
    char buf[2048];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    iovec iov{buf, sizeof(buf)};
    msghdr msg{};
    msg.msg_name = from;
    msg.msg_namelen = sizeof(*from);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    const ssize_t r = recvmsg(udp_.fd, &msg, 0);
    if (r <= 0) return {};
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(c), sizeof(info));
        *to = info.ipi_addr;
      }
    }
    return std::string(buf, static_cast<size_t>(r));
  }
  UdpEndpoint udp_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::condition_variable cv_;
  std::string answer_;
  std::vector<std::string> received_;
  std::vector<sockaddr_in> senders_;
  std::vector<in_addr> destinations_;
  std::thread thread_;
};

// A TCP listener on a loopback address; each accepted connection runs the handler on its own thread.
using FakeTcpConsole = test_support::TcpListener;

// Runs fn in a child process inside a new network namespace with only the loopback interface (up when lo_up).
// Returns fn's result, or -1 when namespaces are not available (not root).
inline int run_in_netns(const std::function<int()> &fn, bool lo_up = true) {
  if (geteuid() != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNET) != 0) _exit(200);
    if (lo_up) {
      int s = socket(AF_INET, SOCK_DGRAM, 0);
      ifreq ifr{};
      strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
      ioctl(s, SIOCGIFFLAGS, &ifr);
      ifr.ifr_flags |= IFF_UP;
      if (ioctl(s, SIOCSIFFLAGS, &ifr) != 0) _exit(201);
      close(s);
    }
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return -2;
  int code = WEXITSTATUS(status);
  return code == 200 ? -1 : code;
}

// Discovery ports: the protocol's own when running as root, else high ones (987 needs root).
inline void use_test_discovery_ports() {
  rovend_net_config_reset();
  if (geteuid() != 0) {
    rovend_net_config()->discovery_port_ps4 = 40987;
    rovend_net_config()->discovery_port_ps5 = 49302;
  }
}

}  // namespace rovend_test

namespace rovend_test {

// A listener whose accept queue is full, so that further connections hang (for connect timeouts).
struct HangingListener {
  int fd = -1;
  std::vector<int> fillers;
  HangingListener(const std::string &ip, uint16_t port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a = addr4(ip, port);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    listen(fd, 0);
    for (int i = 0; i < 8; i++) {
      int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(c, reinterpret_cast<sockaddr *>(&a), sizeof(a));
      fillers.push_back(c);
      pollfd p{c, POLLOUT, 0};
      if (poll(&p, 1, 100) == 0) break;  // this one hangs: the queue is full
    }
  }
  ~HangingListener() {
    for (int c : fillers) close(c);
    close(fd);
  }
};

}  // namespace rovend_test
