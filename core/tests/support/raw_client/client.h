// A raw TCP client for the local page servers' tests: no HTTP of its own, so heads can be malformed on purpose.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test_client {

class RawClient {
 public:
  // Connects to 127.0.0.1:port; connected() says whether it worked.
  explicit RawClient(std::uint16_t port, int receive_buffer = 0);
  // Connects from the loopback address `from` (for example "127.0.0.2"), as another machine would.
  RawClient(std::uint16_t port, const char* from);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(std::string_view bytes);
  void end_sending();  // shutdown of the sending side
  // Everything until the server closes or `limit` passes; `closed` tells which.
  std::string read_all(std::chrono::milliseconds limit, bool* closed = nullptr);
  // Waits up to `limit` for the server to close the connection (the bytes read are dropped); true when it closed.
  bool wait_closed(std::chrono::milliseconds limit);
  // Reads until `needle` has been seen (or the limit passes / the server closes); returns what was read.
  std::string read_until(std::string_view needle, std::chrono::milliseconds limit);
  int fd() const { return fd_; }
  // The error a read met (ECONNRESET after a reset), or else the socket's pending one (EPIPE for a reset that came
  // after the server's end of the stream); 0 when the connection has ended cleanly so far.
  int error();

 private:
  int fd_ = -1;
  int error_ = 0;
};

// The inodes of the TCP sockets of this machine whose local port is `port` (listening or connected), from
// /proc/net/tcp.
std::vector<unsigned long> socket_inodes(std::uint16_t port);
// The inodes of the sockets that a child program started now holds (the test's own descriptors that it inherits).
std::vector<unsigned long> child_socket_inodes();

// Sends `request` on a new connection, closes the sending side and returns everything the server answers.
std::string exchange(std::uint16_t port, std::string_view request,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

}  // namespace test_client
