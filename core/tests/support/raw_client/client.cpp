/*
 * Drives blocking IPv4 sockets on the loopback address, so that a test decides exactly which bytes
 * go out and sees how the server ends the connection. A constructor that fails leaves fd_ at -1,
 * so connected() is to be checked before anything is sent or read. Both read loops run against a
 * steady-clock deadline and keep a failed recv's errno in error_, which error() reports later. The
 * two inode functions look at sockets from outside, through /proc.
 */
#include "support/raw_client/client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace test_client {

using Clock = std::chrono::steady_clock;

RawClient::RawClient(std::uint16_t port, int receive_buffer) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return;
  // Set before connect, because the window scale is settled in the handshake; 0 keeps the system's
  // default.
  if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawClient::RawClient(std::uint16_t port, const char* from) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return;
  // The port stays 0: bind fixes only the source address, and the kernel picks the source port.
  sockaddr_in b{};
  b.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &b.sin_addr);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0 ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

std::vector<unsigned long> socket_inodes(std::uint16_t port) {
  std::vector<unsigned long> out;
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string sl, local, remote, st, queues, timer, retr, uid, timeout;
    unsigned long inode = 0;
    if (!(f >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >> inode)) continue;
    std::size_t colon = local.find(':');
    if (colon == std::string::npos) continue;
    // The local address reads as hex "address:port", so "0100007F:1F90" gives 0x1F90 = 8080. Inode
    // 0 marks entries that no descriptor holds, such as those in TIME_WAIT.
    if (std::stoul(local.substr(colon + 1), nullptr, 16) == port && inode != 0) out.push_back(inode);
  }
  return out;
}

std::vector<unsigned long> child_socket_inodes() {
  std::vector<unsigned long> out;
  // ls lists its own descriptors, so a socket shows up only if it survived the exec, which
  // close-on-exec prevents.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen("ls -l /proc/self/fd 2>/dev/null", "r"), ::pclose);
  if (!pipe) return out;
  std::string text;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) text.append(buf, n);
  for (std::size_t at = text.find("socket:["); at != std::string::npos; at = text.find("socket:[", at + 1)) {
    out.push_back(std::stoul(text.substr(at + 8)));
  }
  return out;
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed peer into
    // an error instead of a SIGPIPE that would end the test.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void RawClient::end_sending() { ::shutdown(fd_, SHUT_WR); }

std::string RawClient::read_until(std::string_view needle, std::chrono::milliseconds limit) {
  std::string out;
  auto end = Clock::now() + limit;
  char buf[65536];
  // An empty needle would be found at once in an empty string, so it is taken to mean reading
  // until the close or the limit.
  while (needle.empty() || out.find(needle) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0) error_ = errno;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::string RawClient::read_all(std::chrono::milliseconds limit, bool* closed) {
  std::string out;
  if (closed) *closed = false;
  auto end = Clock::now() + limit;
  char buf[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return out;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return out;
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0) error_ = errno;
    // A reset counts as closed too, not just an orderly end; only running out of time leaves
    // `closed` false.
    if (n <= 0) {
      if (closed) *closed = true;
      return out;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

int RawClient::error() {
  // Reading SO_ERROR clears it in the kernel, so the value is kept in error_ for later calls.
  if (error_ != 0 || fd_ < 0) return error_;
  int err = 0;
  socklen_t len = sizeof err;
  ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
  if (err != 0) error_ = err;
  return error_;
}

bool RawClient::wait_closed(std::chrono::milliseconds limit) {
  bool closed = false;
  read_all(limit, &closed);
  return closed;
}

std::string exchange(std::uint16_t port, std::string_view request, std::chrono::milliseconds limit) {
  RawClient c(port);
  if (!c.connected()) return "<no connection>";
  c.send(request);
  c.end_sending();
  return c.read_all(limit);
}

}  // namespace test_client
