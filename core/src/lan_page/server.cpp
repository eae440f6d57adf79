#include "lan_page/server.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace lan_page {

namespace asio = boost::asio;

void open_acceptor(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp& protocol, boost::system::error_code& ec) {
  int fd = ::socket(protocol.family(), SOCK_STREAM | SOCK_CLOEXEC, protocol.protocol());
  if (fd < 0) {
    ec.assign(errno, boost::system::system_category());
    return;
  }
  acceptor.assign(protocol, fd, ec);
  if (ec) ::close(fd);
}

namespace {

class ThreadPool {
 public:
  // Both servers' connections at once, with room for threads that are just ending their connection.
  static constexpr std::size_t kMaxThreads = 160;

  bool run(std::function<void()> body) {
    {
      base::MutexLock lock(mu_);
      work_.push_back(std::move(body));
      if (idle_ < work_.size()) {
        if (threads_ >= kMaxThreads) return true;  // taken by the next thread that is done with its connection
        try {
          std::thread([this] { serve(); }).detach();
          ++threads_;
          return true;
        } catch (const std::system_error&) {
          work_.pop_back();
          return false;
        }
      }
    }
    cv_.notify_one();
    return true;
  }

 private:
  void serve() {
    for (;;) {
      std::function<void()> body;
      {
        base::MutexLock lock(mu_);
        while (work_.empty()) {
          ++idle_;
          bool timed_out = cv_.wait_for(mu_, std::chrono::seconds(2)) == std::cv_status::timeout;
          --idle_;
          if (timed_out && work_.empty()) {
            --threads_;
            return;
          }
        }
        body = std::move(work_.front());
        work_.pop_front();
      }
      body();
      body = nullptr;  // what the body held is let go before the wait
    }
  }

  base::Mutex mu_;
  std::condition_variable_any cv_;
  std::deque<std::function<void()>> work_ QV_GUARDED_BY(mu_);
  std::size_t idle_ QV_GUARDED_BY(mu_) = 0;     // threads waiting for work
  std::size_t threads_ QV_GUARDED_BY(mu_) = 0;  // threads of the pool
};

}  // namespace

bool start_pooled(std::function<void()> body) {
  static auto* pool = new ThreadPool();  // never destroyed: its threads may outlive any owner
  return pool->run(std::move(body));
}

Lingering::~Lingering() {
  base::MutexLock lock(mu_);
  for (const Entry& e : entries_) ::close(e.fd);
}

std::vector<int> Lingering::fds() const {
  base::MutexLock lock(mu_);
  std::vector<int> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) out.push_back(e.fd);
  return out;
}

std::size_t Lingering::size() const {
  base::MutexLock lock(mu_);
  return entries_.size();
}

bool Lingering::read_done(Entry& e, bool expired) {
  char scratch[4096];
  // A few reads at most: a peer that keeps sending is cut at its time like any other.
  for (int k = 0; k < 4; ++k) {
    ssize_t n = ::recv(e.fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n > 0) {
      for (ssize_t i = 0; i < n && e.ends < 4; ++i) {
        const char ch = scratch[i];
        // A line ends in "\n" (with or without its "\r"); an empty line ends the head.
        if (ch == '\n') {
          e.ends = e.ends >= 2 ? 4 : 2;
        } else {
          e.ends = ch == '\r' ? (e.ends == 2 ? 3 : 1) : 0;
        }
      }
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return true;
    // Nothing more for now: a whole head read leaves nothing that a close would reset.
    return expired || e.ends == 4;
  }
  return expired;
}

void Lingering::add(int fd, std::chrono::steady_clock::time_point until) {
  base::MutexLock lock(mu_);
  if (entries_.size() >= kMax) tend_locked();
  if (entries_.size() >= kMax) {
    std::size_t oldest = 0;
    for (std::size_t i = 1; i < entries_.size(); ++i) {
      if (entries_[i].until < entries_[oldest].until) oldest = i;
    }
    read_done(entries_[oldest], true);
    drop(oldest);
  }
  entries_.push_back({fd, until, 0});
}

void Lingering::drop(std::size_t i) {
  ::close(entries_[i].fd);
  entries_[i] = entries_.back();
  entries_.pop_back();
}

void Lingering::tend() {
  base::MutexLock lock(mu_);
  tend_locked();
}

void Lingering::tend_locked() {
  auto now = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < entries_.size();) {
    if (read_done(entries_[i], now >= entries_[i].until)) {
      drop(i);
    } else {
      ++i;
    }
  }
}

void WaitingConnections::open(int listener) { fd_.store(listener); }

void WaitingConnections::close() {
  fd_.store(-1);
  // A take that counted itself before the store may still use the socket: it is a non-blocking accept, done soon.
  while (takers_.load() != 0) std::this_thread::yield();
}

int WaitingConnections::take(sockaddr_storage& from) {
  takers_.fetch_add(1);
  int listener = fd_.load();
  int fd = -1;
  if (listener >= 0) {
    socklen_t from_len = sizeof from;
    fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &from_len, SOCK_CLOEXEC);
  }
  takers_.fetch_sub(1);
  return fd;
}

bool ServerContext::take_peer_slot(const std::string& peer) {
  base::MutexLock lock(peers_mu_);
  std::uint64_t& n = peers_[peer];
  if (max_per_peer != 0 && n >= max_per_peer) return false;
  ++n;
  return true;
}

void ServerContext::give_peer_slot(const std::string& peer) {
  base::MutexLock lock(peers_mu_);
  auto it = peers_.find(peer);
  if (it == peers_.end()) return;
  if (--it->second == 0) peers_.erase(it);
}

namespace {

void drop_from(std::vector<Connection*>& list, Connection& conn) {
  auto it = std::find(list.begin(), list.end(), &conn);
  if (it == list.end()) return;
  *it = list.back();
  list.pop_back();
}

// Whether bytes wait unread on the connection's socket.
bool has_unread(const Connection& c) {
  int unread = 0;
  return ::ioctl(c.native_handle(), FIONREAD, &unread) == 0 && unread > 0;
}

// A held connection that may give way, with what orders it among the others (ServerContext's order).
struct Candidate {
  Connection* conn = nullptr;
  bool writing = false;
  int rank = 3;  // 0: kept and idle; 1: waiting for its head; 2: a slow answer; 3: none
  std::uint64_t peer_slots = 0;
  std::chrono::steady_clock::time_point since{};
  std::uint64_t rate = 0;

  bool before(const Candidate& o) const {
    if (rank != o.rank) return rank < o.rank;
    if (rank == 2) return rate < o.rate;
    if (peer_slots != o.peer_slots) return peer_slots > o.peer_slots;
    return since < o.since;
  }
};

}  // namespace

void ServerContext::reading(Connection& conn) {
  base::MutexLock lock(heads_mu_);
  heads_.push_back(&conn);
}

void ServerContext::done_reading(Connection& conn) {
  base::MutexLock lock(heads_mu_);
  drop_from(heads_, conn);
}

void ServerContext::writing(Connection& conn) {
  base::MutexLock lock(heads_mu_);
  writers_.push_back(&conn);
}

void ServerContext::done_writing(Connection& conn) {
  base::MutexLock lock(heads_mu_);
  drop_from(writers_, conn);
}

bool ServerContext::give_way_to_new(const std::string& newcomer) {
  base::MutexLock lock(heads_mu_);
  const auto now = std::chrono::steady_clock::now();
  const std::uint64_t mine = peer_count(newcomer);
  // A head whose reader stopped waiting for its peer just now is passed over, and the next one asked.
  std::vector<Connection*> busy;
  for (int tries = 0; tries < 4; ++tries) {
    Candidate pick;
    for (Connection* c : heads_) {
      // Bytes that wait unread mean the server is behind, not the client (and a kept connection's next request is
      // coming): such a connection is not held by its peer, nor one whose reader does not wait for its peer.
      if (!c->head_waiting() || has_unread(*c) || std::find(busy.begin(), busy.end(), c) != busy.end()) continue;
      Candidate k{c, false, 1, peer_count(c->peer()), c->head_since(), 0};
      if (c->closes_gently() && !c->head_started()) {
        if (k.peer_slots < mine + 2) continue;  // else peers with near equal shares would close each other's in turn
        k.rank = 0;
      } else if (now - c->head_since() < kGiveWayAfter && k.peer_slots < mine + 2) {
        continue;  // a young head, its request perhaps on its way, of an address that holds no more than its due
      }
      if (k.before(pick)) pick = k;
    }
    for (Connection* c : writers_) {
      if (!c->write_slow()) continue;
      Candidate k{c, true, 2, peer_count(c->peer()), {}, c->write_rate()};
      if (k.peer_slots < mine + 2) continue;
      if (k.before(pick)) pick = k;
    }
    if (!pick.conn) return false;
    // The connection still waits (it leaves its list under this lock before its descriptor can close).
    if (pick.writing) {
      pick.conn->give_way(true);
    } else if (!pick.conn->give_way_head()) {
      busy.push_back(pick.conn);
      continue;
    }
    drop_from(pick.writing ? writers_ : heads_, *pick.conn);
    given_way.fetch_add(1);
    return true;
  }
  return false;
}

ServerContext::~ServerContext() {
  base::MutexLock lock(door_mu);
  for (const AtTheDoor& d : door) ::close(d.fd);
}

std::uint64_t ServerContext::peer_count(const std::string& peer) {
  base::MutexLock lock(peers_mu_);
  auto it = peers_.find(peer);
  return it == peers_.end() ? 0 : it->second;
}

std::string busy_reply(std::chrono::seconds retry_after) {
  return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nRetry-After: " +
         std::to_string(retry_after.count()) +
         "\r\nContent-Length: 4\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: "
         "close\r\n\r\nbusy";
}

namespace {

// Waits until the listener has a connection to take, or `wait` has passed; the connections answered 503 are tended
// whenever one of them has something to read, and once at the end. A connection at the door that sends something
// ends the wait as well.
bool wait_readable(asio::ip::tcp::acceptor& acceptor, ServerContext& ctx, std::chrono::milliseconds wait) {
  const std::vector<int> lingering_fds = ctx.lingering.fds();
  std::vector<pollfd> p;
  p.push_back({acceptor.native_handle(), POLLIN, 0});
  bool at_door = false;
  {
    base::MutexLock lock(ctx.door_mu);
    at_door = !ctx.door.empty();
    for (const ServerContext::AtTheDoor& d : ctx.door) {
      if (!d.whole) p.push_back({d.fd, POLLIN, 0});  // a whole one stays readable while it waits for a place
    }
  }
  for (int fd : lingering_fds) p.push_back({fd, POLLIN, 0});
  // With connections lingering, the wait is short enough to close them near their time, and shorter with some at
  // the door.
  long long ms = wait.count();
  if (!lingering_fds.empty()) ms = std::min<long long>(ms, 100);
  if (at_door) ms = std::min<long long>(ms, 20);
  int r = ::poll(p.data(), p.size(), static_cast<int>(ms));
  if (!lingering_fds.empty()) ctx.lingering.tend();
  return r > 0 && (p[0].revents & POLLIN) != 0;
}

// Whether the request's head has come whole on a socket (looked at without taking it); nothing when the peer has
// closed or failed.
std::optional<bool> head_arrived(int fd) {
  char buf[8192];
  ssize_t n = ::recv(fd, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) return std::nullopt;
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
    return std::nullopt;
  }
  std::string_view got(buf, static_cast<std::size_t>(n));
  return got.find("\n\r\n") != std::string_view::npos || got.find("\n\n") != std::string_view::npos;
}

// The peer's address as text; empty when it cannot be told.
std::string peer_text(const sockaddr_storage& a) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, buf, sizeof buf);
  } else if (a.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, buf, sizeof buf);
  }
  return buf;
}

// Answers 503 and leaves the connection to linger until its peer has closed.
void refuse(ServerContext& ctx, int fd) {
  const std::string busy = busy_reply(ctx.retry_after);
  // A new connection's send buffer takes the whole answer at once.
  (void)::send(fd, busy.data(), busy.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  ctx.refused.fetch_add(1);  // counted once answered: who sees the count can read the answer
  ctx.lingering.add(fd, std::chrono::steady_clock::now() + std::chrono::seconds(1));
}

}  // namespace

void ServerContext::turn_away(int fd) { refuse(*this, fd); }

namespace {

std::unique_ptr<Connection> new_connection(ServerContext& ctx, int fd, const Limits& limits, const std::string& peer) {
  auto conn = std::make_unique<Connection>(fd, limits);
  conn->watch_slots(&ctx);
  conn->set_peer(peer);
  return conn;
}

// Counts a new connection in, or answers it 503 when its peer holds its share. When the server is full, the
// connection waits at the door (ServerContext::door), or is answered 503 when the door is full too.
std::unique_ptr<Connection> admit(ServerContext& ctx, int fd, const std::string& peer) {
  if (!ctx.take_peer_slot(peer)) {
    refuse(ctx, fd);
    return nullptr;
  }
  if (ctx.open.fetch_add(1) >= ctx.max_connections) {
    ctx.open.fetch_sub(1);
    base::MutexLock lock(ctx.door_mu);
    if (ctx.door.size() < ServerContext::kDoorMax) {
      ctx.door.push_back({fd, peer, std::chrono::steady_clock::now() + ServerContext::kDoorWait});
      ctx.at_door.store(ctx.door.size());
    } else {
      ctx.give_peer_slot(peer);
      refuse(ctx, fd);
    }
    return nullptr;
  }
  // The accepted socket starts in blocking mode; the connection waits on it with its own deadlines.
  return new_connection(ctx, fd, ctx.limits, peer);
}

// The connections at the door whose head has come: each takes a free place, or one a held connection gives way to it.
// A place given way is lent above the cap until the connection that gave it ends, soon; the loan is bounded, so that
// connections coming faster than the held ones end cannot outrun them. A whole request that finds neither waits on
// until its time is up. The ones whose time is up, or whose peer has gone, are answered 503.
void tend_door(ServerContext& ctx, const std::function<void(std::unique_ptr<Connection>, const std::string&)>& launch) {
  base::MutexLock lock(ctx.door_mu);
  const auto now = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < ctx.door.size();) {
    ServerContext::AtTheDoor& d = ctx.door[i];
    std::optional<bool> arrived = d.whole ? std::optional<bool>(true) : head_arrived(d.fd);
    bool placed = false;
    if (arrived == true) {
      d.whole = true;
      const std::uint64_t before = ctx.open.fetch_add(1);
      placed = before < ctx.max_connections ||
               (before < ctx.max_connections + ctx.max_connections / 4 && ctx.give_way_to_new(d.peer));
      if (!placed) ctx.open.fetch_sub(1);
    }
    if (!placed && arrived.has_value() && now < d.until) {
      ++i;
      continue;
    }
    ServerContext::AtTheDoor at = std::move(d);
    ctx.door[i] = std::move(ctx.door.back());
    ctx.door.pop_back();
    if (placed) {
      launch(new_connection(ctx, at.fd, ctx.limits, at.peer), at.peer);
      continue;
    }
    ctx.give_peer_slot(at.peer);
    refuse(ctx, at.fd);
  }
  ctx.at_door.store(ctx.door.size());
}

// Serves an admitted connection, and again for as long as its peer keeps it, its slots still held; the next request's
// first byte must come within the keep-alive wait.
void serve_kept(ServerContext& ctx, const Serve& serve, std::unique_ptr<Connection> next, const std::string& peer) {
  while (next) {
    // A connection that some route kept past its return is closed when it goes, as without keep-alive.
    struct Kept {
      base::Mutex m;
      int fd QV_GUARDED_BY(m) = -1;
      bool late QV_GUARDED_BY(m) = false;
    };
    auto held = std::make_shared<Kept>();
    next->offer_keep_alive([held](int fd) {
      base::MutexLock lock(held->m);
      if (held->late) ::close(fd);
      else held->fd = fd;
    });
    try {
      serve(std::move(next));
    } catch (...) {
    }
    int kept = -1;
    {
      base::MutexLock lock(held->m);
      held->late = true;
      kept = held->fd;
    }
    if (kept < 0) break;
    Limits again = ctx.limits;
    again.first_byte = ctx.limits.keep_alive_idle;
    next = new_connection(ctx, kept, again, peer);
    // Its client may send its next request just as the wait ends: the close must not reset it.
    next->close_gently(true);
  }
}

// The first connection at the door whose request has come whole, with its peer's slot; nothing when none has.
std::unique_ptr<Connection> take_from_door(ServerContext& ctx, std::string& peer) {
  if (ctx.at_door.load() == 0) return nullptr;
  base::MutexLock lock(ctx.door_mu);
  for (std::size_t i = 0; i < ctx.door.size(); ++i) {
    ServerContext::AtTheDoor& d = ctx.door[i];
    if (!d.whole && head_arrived(d.fd) != true) continue;
    ServerContext::AtTheDoor at = std::move(d);
    ctx.door.erase(ctx.door.begin() + static_cast<std::ptrdiff_t>(i));
    ctx.at_door.store(ctx.door.size());
    peer = std::move(at.peer);
    return new_connection(ctx, at.fd, ctx.limits, peer);
  }
  return nullptr;
}

// A connection for this thread to serve in the place under the cap that it holds already: a whole request at the
// door first, else one that waits to be accepted; nothing when none waits, or when the place is one lent above the
// cap. The ones over their peer's share are answered 503 on the way, as the accepting thread answers them.
std::unique_ptr<Connection> take_waiting(ServerContext& ctx, std::string& peer) {
  if (ctx.open.load() > ctx.max_connections) return nullptr;
  if (std::unique_ptr<Connection> at_door = take_from_door(ctx, peer)) return at_door;
  for (int tries = 0; tries < 16; ++tries) {
    sockaddr_storage from{};
    int fd = ctx.waiting.take(from);
    if (fd < 0) return nullptr;
    peer = peer_text(from);
    if (ctx.take_peer_slot(peer)) return new_connection(ctx, fd, ctx.limits, peer);
    refuse(ctx, fd);
  }
  return nullptr;
}

}  // namespace

std::size_t accept_pending(asio::ip::tcp::acceptor& acceptor, ServerContext& ctx, const std::shared_ptr<Serve>& serve,
                           std::chrono::milliseconds wait, const ThreadStarter& start) {
  boost::system::error_code ec;
  acceptor.non_blocking(true, ec);
  // The connection threads take waiting connections from the socket only while this thread is here and it is
  // non-blocking: a take never waits, and none outlives the socket.
  if (!ec) ctx.waiting.open(acceptor.native_handle());
  struct Close {
    WaitingConnections& waiting;
    ~Close() { waiting.close(); }
  } close_waiting{ctx.waiting};
  // Starts the thread of an admitted connection, which holds its place under the cap and its peer's slot.
  auto launch = [&](std::unique_ptr<Connection> admitted, const std::string& peer) {
    auto conn = std::make_shared<std::unique_ptr<Connection>>(std::move(admitted));
    bool started = start([&ctx, conn, serve, peer] {
      // The counts are given back however the handler ends; a handler that throws ends only its own connection. The
      // place under the cap goes to each connection this thread takes after the first, and is given back last: once
      // the open count is down, the thread touches the context no more.
      struct GiveBack {
        ServerContext& ctx;
        ~GiveBack() { ctx.open.fetch_sub(1); }
      } give_back{ctx};
      std::unique_ptr<Connection> next = std::move(*conn);
      std::string from = peer;
      while (next) {
        {
          struct GivePeer {
            ServerContext& ctx;
            const std::string& peer;
            ~GivePeer() { ctx.give_peer_slot(peer); }
          } give_peer{ctx, from};
          serve_kept(ctx, *serve, std::move(next), from);
        }
        // Done: a connection already waiting is served on this thread rather than woken for on another.
        next = take_waiting(ctx, from);
      }
    });
    if (!started) {
      // The connection is still unread and unanswered: it gets the busy answer too.
      int raw = (*conn)->release();
      conn->reset();
      ctx.give_peer_slot(peer);
      ctx.open.fetch_sub(1);
      refuse(ctx, raw);
    }
  };
  const bool ready = wait_readable(acceptor, ctx, wait);
  if (ctx.at_door.load() != 0) tend_door(ctx, launch);
  if (!ready) return 0;
  std::size_t taken = 0;
  for (;;) {
    // accept4 rather than Boost's accept: the connection's descriptor is closed on exec as well.
    sockaddr_storage from{};
    socklen_t from_len = sizeof from;
    int fd = ::accept4(acceptor.native_handle(), reinterpret_cast<sockaddr*>(&from), &from_len, SOCK_CLOEXEC);
    if (fd < 0) break;  // normally: nothing more is pending
    // In a burst the refused connections are tended on the way, so that their list does not fill.
    if (++taken % 32 == 0) ctx.lingering.tend();
    std::string peer = peer_text(from);
    if (std::unique_ptr<Connection> admitted = admit(ctx, fd, peer)) launch(std::move(admitted), peer);
  }
  if (ctx.at_door.load() != 0) tend_door(ctx, launch);
  return taken;
}

void turn_away_door(ServerContext& ctx) {
  base::MutexLock lock(ctx.door_mu);
  for (const ServerContext::AtTheDoor& d : ctx.door) {
    ctx.give_peer_slot(d.peer);
    refuse(ctx, d.fd);
  }
  ctx.door.clear();
  ctx.at_door.store(0);
}

void accept_loop(asio::ip::tcp::acceptor& acceptor, ServerContext& ctx,
                 std::function<void(std::unique_ptr<Connection>)> serve, std::stop_token stop, ThreadStarter start) {
  auto shared_serve = std::make_shared<Serve>(std::move(serve));
  while (!stop.stop_requested()) accept_pending(acceptor, ctx, shared_serve, std::chrono::milliseconds(200), start);
  turn_away_door(ctx);
}

}  // namespace lan_page
