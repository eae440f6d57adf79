// A TCP listener on a loopback address for the fake consoles: accepts on a thread of its own and runs the handler for
// each connection on another thread, closing the connection when the handler returns. Going out of scope stops
// accepting and waits for every handler, so a handler that waits for its peer must also watch its owner's stop flag.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

class TcpListener {
 public:
  // index: the connection's number in the order of acceptance, from 0
  using Handler = std::function<void(int fd, int index)>;
  TcpListener(const std::string &ip, uint16_t port, Handler handler) : handler_(std::move(handler)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    ok_ = bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 && listen(fd_, 8) == 0;
    thread_ = std::thread([this] { run(); });
  }
  ~TcpListener() {
    stop_ = true;
    thread_.join();
    for (auto &t : conns_) t.join();
    close(fd_);
  }
  TcpListener(const TcpListener &) = delete;
  TcpListener &operator=(const TcpListener &) = delete;

  // Whether the address could be bound and listened on.
  bool ok() const { return ok_; }
  int accepted() const { return accepted_; }

 private:
  void run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      int index = accepted_++;
      conns_.emplace_back([this, c, index] {
        handler_(c, index);
        close(c);
      });
    }
  }

  int fd_ = -1;
  bool ok_ = false;
  Handler handler_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::vector<std::thread> conns_;
  std::thread thread_;
};

}  // namespace test_support
