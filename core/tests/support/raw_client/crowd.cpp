#include "support/raw_client/crowd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "support/raw_client/client.h"

namespace test_client {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int connect_from(std::uint16_t port, const std::string& from, int receive_buffer) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Set before the connection, so that the window offered is small from the start.
  if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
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
  return bytes.empty() ||
         ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(bytes.size());
}

// Closes with a reset: the crowd's own ends leave no port of this machine waiting (TIME_WAIT), which would stand in
// the way of the ports that other tests bind.
void close_hard(int fd) {
  linger now{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  ::close(fd);
}

struct Slot {
  int fd = -1;
  Clock::time_point next;  // when the slot acts on its own next (a line, a close); for Silent, when it opens again
  int lines = 0;
};

}  // namespace

Crowd::Crowd(std::uint16_t port, Hold hold, std::vector<std::string> from, std::string request)
    : thread_([this, port, hold, from = std::move(from), request = std::move(request)]() mutable {
        run(port, hold, std::move(from), std::move(request));
      }) {}

Crowd::~Crowd() { stop(); }

void Crowd::stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void Crowd::run(std::uint16_t port, Hold hold, std::vector<std::string> from, std::string request) {
  std::vector<Slot> slots(from.size());
  std::vector<pollfd> p;
  char scratch[16384];
  const auto started = Clock::now();
  // Silent connections come back on the next whole second of the attack; the others at once after their own close,
  // and 20 ms after the server's (a refused one would otherwise come back thousands of times a second).
  auto close_slot = [&](Slot& s, Clock::time_point now, bool by_server) {
    close_hard(s.fd);
    s.fd = -1;
    s.next = hold == Hold::Silent ? now + (1s - (now - started) % 1s) : by_server ? now + 20ms : now;
  };
  while (!stop_.load()) {
    const auto now = Clock::now();
    for (std::size_t i = 0; i < slots.size(); ++i) {
      Slot& s = slots[i];
      if (s.fd < 0) {
        if (now < s.next) continue;
        s.fd = connect_from(port, from[i], hold == Hold::SlowReader ? 4096 : 0);
        if (s.fd < 0) continue;
        opened_.fetch_add(1);
        s.lines = 0;
        s.next = now + (hold == Hold::Trickle ? 1000ms : hold == Hold::SlowReader ? 9500ms : 80ms);
        const bool sends = hold != Hold::Churn && hold != Hold::Silent;
        if (sends && !send_all(s.fd, request)) close_slot(s, now, true);
      } else if (now >= s.next) {
        if (hold == Hold::Trickle) {
          s.next += 1s;
          if (!send_all(s.fd, "X-Trickle-" + std::to_string(++s.lines) + ": x\r\n")) close_slot(s, now, true);
        } else if (hold == Hold::SlowReader || hold == Hold::Churn) {
          close_slot(s, now, false);
        }
      }
    }
    p.clear();
    // A slow reader reads nothing: only the end of its connection is looked for.
    const short events = hold == Hold::SlowReader ? POLLRDHUP : POLLIN;
    for (const Slot& s : slots) p.push_back({s.fd, events, 0});
    if (::poll(p.data(), p.size(), 10) <= 0) continue;
    const auto after = Clock::now();
    for (std::size_t i = 0; i < slots.size(); ++i) {
      Slot& s = slots[i];
      if (s.fd < 0 || p[i].revents == 0) continue;
      if (hold == Hold::SlowReader) {
        close_slot(s, after, true);
        continue;
      }
      ssize_t n = ::recv(s.fd, scratch, sizeof scratch, MSG_DONTWAIT);
      if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) continue;
      close_slot(s, after, true);
    }
  }
  for (const Slot& s : slots) {
    if (s.fd >= 0) close_hard(s.fd);
  }
}

int count_answers(std::uint16_t port, const char* from, const std::string& request, const std::string& ending,
                  int count, std::chrono::milliseconds pace) {
  int answered = 0;
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_for(pace);  // a page's pace rather than a burst
    RawClient c(port, from);
    if (!c.connected()) continue;
    c.send(request);
    answered += c.read_all(5s).ends_with(ending);
  }
  return answered;
}

}  // namespace test_client
