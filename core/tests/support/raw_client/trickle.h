// A trickle of requests for the local page servers' tests: many connections that each send the first line of a
// request at once and then one header line a second, so that their heads never end while the server keeps them. A
// connection the server lets go (or answers) is opened again at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace test_client {

class Trickle {
 public:
  // One connection for each address of `from` (an address may repeat); `first` is sent on each new connection.
  Trickle(std::uint16_t port, std::vector<std::string> from, std::string first);
  ~Trickle();
  Trickle(const Trickle&) = delete;
  Trickle& operator=(const Trickle&) = delete;

  void stop();
  // Connections opened so far.
  std::uint64_t opened() const { return opened_.load(); }

 private:
  void run(std::uint16_t port, std::vector<std::string> from, std::string first);
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> opened_{0};
  std::thread thread_;
};

}  // namespace test_client
