// The accept loop of a local page server: one thread per connection, at most a given number at once and at most a
// fair share of them for any one peer address. One thread waits on the listening socket and hands each connection to
// a pooled thread; a pooled thread that is done with its connection takes the next waiting one itself. A connection over either limit is answered "503 Service Unavailable"
// with Retry-After at once, never closed silently.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>

#include "base/detached.h"
#include "base/thread_annotations.h"
#include "lan_page/exchange.h"

namespace lan_page {

// Connections answered 503 whose peer may still be sending its request: they are read and dropped until the peer
// closes or a second has passed, so that closing them does not reset the connection before the answer is read.
// Added to by any thread that refuses a connection; tended by the accepting thread.
class Lingering {
 public:
  Lingering() = default;
  ~Lingering();
  Lingering(const Lingering&) = delete;
  Lingering& operator=(const Lingering&) = delete;

  // Takes the descriptor (it is closed at once when the list is full).
  void add(int fd, std::chrono::steady_clock::time_point until);
  // Reads what has come, closes those that ended or expired.
  void tend();
  // The descriptors to wait on besides the listener.
  std::vector<int> fds() const;

  static constexpr std::size_t kMax = 256;

 private:
  void drop(std::size_t i) QV_REQUIRES(mu_);
  mutable base::Mutex mu_;
  std::vector<int> fds_ QV_GUARDED_BY(mu_);
  std::vector<std::chrono::steady_clock::time_point> until_ QV_GUARDED_BY(mu_);
};

// The listening socket while its accepting thread waits on it, for the connection threads: one that is done with its
// connection takes a connection already waiting itself, rather than the accepting thread waking to hand it to another
// thread. The socket is given out only while it is non-blocking, and taken back before the accepting thread returns.
class WaitingConnections {
 public:
  void open(int listener);
  // Waits for any take in progress; no take reaches the socket after it.
  void close();
  // A waiting connection's descriptor (closed on exec) and its peer's address; -1 when none waits or the socket is
  // not given out.
  int take(sockaddr_storage& from);

 private:
  std::atomic<int> fd_{-1};
  std::atomic<int> takers_{0};
};

// What one server keeps for the whole run: its count of open connections, and of those of each peer address.
struct ServerContext {
  std::uint64_t max_connections = 64;
  // At most this many of them for one peer address; 0: no share (a server that only this machine reaches, where every
  // client has the same address).
  std::uint64_t max_per_peer = 16;
  Limits limits;
  std::chrono::seconds retry_after{1};  // the 503's Retry-After
  std::atomic<std::uint64_t> open{0};
  std::atomic<std::uint64_t> refused{0};  // connections answered 503, for tests and benchmarks

  // Counts one more connection of `peer` unless it holds its share already.
  bool take_peer_slot(const std::string& peer);
  void give_peer_slot(const std::string& peer);
  std::uint64_t peer_count(const std::string& peer);

  Lingering lingering;
  WaitingConnections waiting;

 private:
  base::Mutex peers_mu_;
  std::map<std::string, std::uint64_t> peers_ QV_GUARDED_BY(peers_mu_);
};

// The answer of a connection over a limit.
std::string busy_reply(std::chrono::seconds retry_after);

// Opens `acceptor` for `protocol` with a descriptor that is closed on exec, so that no child program (the web views'
// processes, anything the program starts) holds the server's socket. Boost's own open() does not ask for that.
void open_acceptor(boost::asio::ip::tcp::acceptor& acceptor, const boost::asio::ip::tcp& protocol,
                   boost::system::error_code& ec);

// Starts a thread for one connection; false when it could not be started. Tests inject a refusing one.
using ThreadStarter = std::function<bool(std::function<void()>)>;
// A detached std::thread; false when the system refuses a thread.
using base::start_detached;
// A thread of the process's pool of connection threads: an idle one when there is one, otherwise a new detached
// thread that stays in the pool once its body has returned, and ends after 2 s without work. At most 160 threads (both
// servers' caps, and room for threads just ending a connection); beyond, the body waits for the next thread that is
// done. False when the system refuses a thread. Starting a thread for each connection cost more than answering it.
bool start_pooled(std::function<void()> body);

// Accepts connections until `stop` is requested (checked at least every 200 ms). For each one: over the cap, over its
// peer's share, or when its thread cannot be started, the connection is answered 503 (busy_reply) and the counts given
// back; otherwise `serve` runs on a thread of its own and the counts are given back when it returns. That thread then
// takes a connection that is already waiting, if there is one, in its own place under the cap and within its peer's
// share, or answers it 503 (ServerContext::waiting); the counts are given back when it finds none. A failed
// accept is ignored.
void accept_loop(boost::asio::ip::tcp::acceptor& acceptor, ServerContext& ctx,
                 std::function<void(std::unique_ptr<Connection>)> serve, std::stop_token stop = {},
                 ThreadStarter start = start_pooled);

// One round of the same: waits up to `wait` for a connection (tending the connections answered 503 meanwhile), then
// takes every pending one (the listener is switched to non-blocking accepts) until the accept call reports anything
// else. Returns how many were taken.
using Serve = std::function<void(std::unique_ptr<Connection>)>;
std::size_t accept_pending(boost::asio::ip::tcp::acceptor& acceptor, ServerContext& ctx,
                           const std::shared_ptr<Serve>& serve, std::chrono::milliseconds wait,
                           const ThreadStarter& start = start_pooled);

}  // namespace lan_page
