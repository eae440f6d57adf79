// A crowd of hostile clients for the local page servers' tests: many connections from a few addresses, each holding a
// server's slot in one way, and each opened again whenever the server lets it go (or, for some ways, on its own
// pace). Beside it, a client of another address asks as a page does, and counts the answers it gets.
//
//   test_client::Crowd crowd(port, test_client::Hold::KeptIdle, addresses, keep_alive_request);
//   int got = test_client::count_answers(port, "127.0.0.7", request, "pong", 120);
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace test_client {

enum class Hold {
  Trickle,     // `request` (the first line of one) at once, then one header line a second: the head never ends
  SlowReader,  // `request` whole, with a small receive window; nothing is read; opened again every 9.5 s
  KeptIdle,    // `request` whole (asking for keep-alive), its answer read, then silence
  Churn,       // nothing sent; closed and opened again every 80 ms
  Silent,      // nothing sent; the connections the server let go are opened again once a second
  Watching,    // `request` whole (a stream), everything that comes read as it comes
};

class Crowd {
 public:
  // One connection for each address of `from` (an address may repeat).
  Crowd(std::uint16_t port, Hold hold, std::vector<std::string> from, std::string request = {});
  ~Crowd();
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;

  // Closes every connection; nothing is opened after it returns.
  void stop();
  // Connections opened so far.
  std::uint64_t opened() const { return opened_.load(); }

 private:
  void run(std::uint16_t port, Hold hold, std::vector<std::string> from, std::string request);
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> opened_{0};
  std::thread thread_;
};

// `count` requests, one connection each from `from`, one every `pace`, each read to the server's close (at most 5 s);
// how many answers ended with `ending`.
int count_answers(std::uint16_t port, const char* from, const std::string& request, const std::string& ending,
                  int count, std::chrono::milliseconds pace = std::chrono::milliseconds(20));

}  // namespace test_client
