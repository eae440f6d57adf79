// The accept loop of a local page server: one thread per connection, at most a given number at once and at most a
// fair share of them for any one peer address. One thread waits on the listening socket and hands each connection to
// a pooled thread; a pooled thread that is done with its connection takes the next waiting one itself. A connection
// over its peer's share is answered "503 Service Unavailable" with Retry-After at once, never closed silently, and its
// request is read before the close; one that finds every slot taken waits a moment for one (ServerContext). A kept
// connection that ends at its wait closes gently (Connection::close_gently).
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
// closes, its request's head has been read whole, or a second has passed, so that closing them does not reset the
// connection before the answer is read. Added to by any thread that refuses a connection; tended by the accepting
// thread, also between the accepts of a burst.
class Lingering {
 public:
  Lingering() = default;
  ~Lingering();
  Lingering(const Lingering&) = delete;
  Lingering& operator=(const Lingering&) = delete;

  // Takes the descriptor. When the list is full it is tended first; still full, the oldest entry is closed after what
  // has come on it is read.
  void add(int fd, std::chrono::steady_clock::time_point until);
  // Reads what has come, closes those that ended, whose head came whole, or that expired.
  void tend();
  // The descriptors to wait on besides the listener.
  std::vector<int> fds() const;
  std::size_t size() const;

  static constexpr std::size_t kMax = 1024;

 private:
  struct Entry {
    int fd = -1;
    std::chrono::steady_clock::time_point until;
    unsigned ends = 0;  // how far the bytes read so far are into the head's end; 4: its empty line came
  };
  // Reads what is there; true when the entry is done with.
  static bool read_done(Entry& e, bool expired);
  void tend_locked() QV_REQUIRES(mu_);
  void drop(std::size_t i) QV_REQUIRES(mu_);
  mutable base::Mutex mu_;
  std::vector<Entry> entries_ QV_GUARDED_BY(mu_);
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

// What one server keeps for the whole run: its count of open connections, and of those of each peer address, the
// connections waiting for a request's head and those waiting to write an answer. A server short of slots (more than
// half of them taken) lets the slowest heads go first: a head must be whole within Limits::head_when_busy of its
// first byte. A new connection whose request has come whole and that finds every slot taken waits at the door
// (kDoorWait) for a slot, and takes one a held connection gives way to it (give_way_to_new), in this order:
//   1. a kept connection idle between two requests (it closes gently, as at the end of its wait);
//   2. a connection waiting for its head, of the address holding the most slots, the oldest first; one younger than
//      kGiveWayAfter only when its address holds at least two slots more than the newcomer's;
//   3. the slowest of the answers whose last second of waiting moved less than Limits::slow_write_rate.
// The first and the last give way only to a newcomer whose address holds at least two slots fewer than theirs (the
// newcomer counted), so that peers holding near equal shares do not close each other's connections in turn.
// A connection with bytes waiting unread is never asked: the server is behind, not its peer. So no peer holds the
// slots by reading nothing, keeping connections idle or opening and closing them fast.
// Lock order: door_mu before heads_mu_ before peers_mu_.
struct ServerContext final : SlotWatch {
  std::uint64_t max_connections = 64;
  // At most this many of them for one peer address; 0: no share (a server that only this machine reaches, where every
  // client has the same address).
  std::uint64_t max_per_peer = 16;
  Limits limits;
  std::chrono::seconds retry_after{1};  // the 503's Retry-After
  std::atomic<std::uint64_t> open{0};
  std::atomic<std::uint64_t> refused{0};  // connections answered 503, for tests and benchmarks
  std::atomic<std::uint64_t> given_way{0};  // held connections that gave their place to a new connection

  // Counts one more connection of `peer` unless it holds its share already (every peer is counted, also without a
  // share).
  bool take_peer_slot(const std::string& peer);
  void give_peer_slot(const std::string& peer);
  std::uint64_t peer_count(const std::string& peer);

  bool short_of_slots() const override { return open.load(std::memory_order_relaxed) * 2 > max_connections; }
  void reading(Connection& conn) override;
  void done_reading(Connection& conn) override;
  void writing(Connection& conn) override;
  void done_writing(Connection& conn) override;
  void turn_away(int fd) override;
  // Tells the first held connection of the order above to give way to a new connection of `newcomer`; false when
  // none may.
  bool give_way_to_new(const std::string& newcomer);
  static constexpr std::chrono::milliseconds kGiveWayAfter{100};

  // New connections that found every slot taken, held for a moment (kDoorWait): one whose request's head has come
  // whole takes the first place that frees or is given way to it (give_way_to_new) within that time; the others, and
  // those whose time is up, are answered 503. A trickle's new connections, whose heads never come whole at once,
  // never take a place this way. Their peer's slot is held meanwhile. Kept by the accepting thread; a connection
  // thread that is done takes the first whole request at the door itself, in its own place, before any connection
  // still waiting to be accepted.
  struct AtTheDoor {
    int fd = -1;
    std::string peer;
    std::chrono::steady_clock::time_point until;
    bool whole = false;  // its request's head has come
  };
  base::Mutex door_mu;
  std::vector<AtTheDoor> door QV_GUARDED_BY(door_mu);
  std::atomic<std::size_t> at_door{0};  // door.size(), written with it
  static constexpr std::size_t kDoorMax = 64;
  static constexpr std::chrono::milliseconds kDoorWait{200};

  ServerContext() = default;
  ~ServerContext();
  ServerContext(const ServerContext&) = delete;
  ServerContext& operator=(const ServerContext&) = delete;

  Lingering lingering;
  WaitingConnections waiting;

 private:
  base::Mutex peers_mu_;
  std::map<std::string, std::uint64_t> peers_ QV_GUARDED_BY(peers_mu_);
  base::Mutex heads_mu_;
  std::vector<Connection*> heads_ QV_GUARDED_BY(heads_mu_);
  std::vector<Connection*> writers_ QV_GUARDED_BY(heads_mu_);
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

// Accepts connections until `stop` is requested (checked at least every 200 ms). For each one: over the cap (and no
// held connection gives way to it in time, see ServerContext), over its peer's share, or when its thread cannot be
// started, the connection is answered 503 (busy_reply) and the counts given back; otherwise `serve` runs on a thread of
// its own and the counts are given back when it returns. That thread then takes a connection that is already waiting,
// if there is one and none waits at the door, in its own place under the cap and within its peer's share, or answers it
// 503 (ServerContext::waiting); the counts are given back when it finds none. A failed accept is ignored.
void accept_loop(boost::asio::ip::tcp::acceptor& acceptor, ServerContext& ctx,
                 std::function<void(std::unique_ptr<Connection>)> serve, std::stop_token stop = {},
                 ThreadStarter start = start_pooled);

// Answers 503 to every connection waiting at the door (ServerContext::door), for a server that stops listening.
void turn_away_door(ServerContext& ctx);

// One round of the same: waits up to `wait` for a connection (tending the connections answered 503 meanwhile), then
// takes every pending one (the listener is switched to non-blocking accepts) until the accept call reports anything
// else. Returns how many were taken.
using Serve = std::function<void(std::unique_ptr<Connection>)>;
std::size_t accept_pending(boost::asio::ip::tcp::acceptor& acceptor, ServerContext& ctx,
                           const std::shared_ptr<Serve>& serve, std::chrono::milliseconds wait,
                           const ThreadStarter& start = start_pooled);

}  // namespace lan_page
