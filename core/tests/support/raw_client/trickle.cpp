/*
 * Keeps one connection per address going from a single background thread, which opens, feeds and
 * drains them all in turn. Each pass first reopens empty slots and sends the lines that are due,
 * then polls briefly and closes the slots whose peer has ended. The slots belong to that thread
 * alone; other threads share just the stop flag and the atomic count of connections.
 */
#include "support/raw_client/trickle.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

namespace test_client {

namespace {

using Clock = std::chrono::steady_clock;

int connect_from(std::uint16_t port, const std::string& from) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in b{};
  b.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &b.sin_addr);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, const std::string& bytes) {
  // The send does not block, and a partial one counts as a failure: the caller then drops the
  // connection, so no line is continued from its middle.
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(bytes.size());
}

}  // namespace

Trickle::Trickle(std::uint16_t port, std::vector<std::string> from, std::string first)
    : thread_([this, port, from = std::move(from), first = std::move(first)]() mutable {
        run(port, std::move(from), std::move(first));
      }) {}

Trickle::~Trickle() { stop(); }

void Trickle::stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void Trickle::run(std::uint16_t port, std::vector<std::string> from, std::string first) {
  struct Slot {
    int fd = -1;
    Clock::time_point next;
    int lines = 0;
  };
  std::vector<Slot> slots(from.size());
  std::vector<pollfd> p;
  char scratch[4096];
  while (!stop_.load()) {
    const auto now = Clock::now();
    for (std::size_t i = 0; i < slots.size(); ++i) {
      Slot& s = slots[i];
      if (s.fd < 0) {
        s.fd = connect_from(port, from[i]);
        if (s.fd < 0) continue;
        opened_.fetch_add(1);
        s.lines = 0;
        s.next = now + std::chrono::seconds(1);
        if (!send_all(s.fd, first)) {
          ::close(s.fd);
          s.fd = -1;
        }
      } else if (now >= s.next) {
        // Counted from the previous due time rather than from now, so late passes do not add up to
        // a slower pace.
        s.next += std::chrono::seconds(1);
        if (!send_all(s.fd, "X-Trickle-" + std::to_string(++s.lines) + ": x\r\n")) {
          ::close(s.fd);
          s.fd = -1;
        }
      }
    }
    p.clear();
    // Empty slots go in with fd -1, which poll skips, so p[i] still matches slots[i]. The 20 ms
    // limit also bounds how long stop() waits here and spaces out the retries of refused
    // connections.
    for (const Slot& s : slots) p.push_back({s.fd, POLLIN, 0});
    if (::poll(p.data(), p.size(), 20) <= 0) continue;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (slots[i].fd < 0 || (p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = ::recv(slots[i].fd, scratch, sizeof scratch, MSG_DONTWAIT);
      if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) continue;
      ::close(slots[i].fd);
      slots[i].fd = -1;
    }
  }
  for (const Slot& s : slots) {
    if (s.fd >= 0) ::close(s.fd);
  }
}

}  // namespace test_client
