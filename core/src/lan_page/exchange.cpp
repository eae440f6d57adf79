#include "lan_page/exchange.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <boost/asio/ip/tcp.hpp>

#include "text/text.h"
#include "text/utf8.h"

namespace lan_page {

namespace asio = boost::asio;
using boost::system::error_code;

Connection::Connection(std::unique_ptr<asio::io_context> io, asio::ip::tcp::socket socket, Limits limits)
    : limits_(limits),
      started_(Clock::now()) {
  error_code ec;
  if (socket.is_open()) fd_ = socket.release(ec);
  if (ec) fd_ = -1;
  io.reset();
}

Connection::Connection(int fd, Limits limits) : fd_(fd), limits_(limits), started_(Clock::now()) {}

Connection::~Connection() {
  if (kept_ && fd_ >= 0 && on_kept_) {
    on_kept_(release());
    return;
  }
  close();
}

bool Connection::is_open() const { return fd_ >= 0; }

namespace {

// Waits until the socket is ready for `events` or the deadline passes; true when ready (or in error, which the next
// call reports).
bool wait_for(int fd, short events, Connection::Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Connection::Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return true;
  }
}

}  // namespace

void Connection::close() {
  if (fd_ < 0) return;
  // A head that gave way gets the answer of a refused connection; a kept connection between two requests, or an
  // answer cut short, ends as below.
  if (gave_way() && !gave_way_writing_ && watch_ && (!gentle_close_ || head_started())) {
    watch_->turn_away(std::exchange(fd_, -1));
    return;
  }
  if (gentle_close_) {
    // The peer learns of the end from the FIN; bytes it sent meanwhile are read, so the close resets nothing.
    ::shutdown(fd_, SHUT_WR);
    const auto end = Clock::now() + limits_.closing_drain;
    char scratch[4096];
    for (;;) {
      ssize_t n = ::recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT);
      if (n > 0) continue;
      if (n == 0) break;
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait_for(fd_, POLLIN, end)) break;
    }
  } else {
    ::shutdown(fd_, SHUT_RDWR);
  }
  ::close(fd_);
  fd_ = -1;
}

bool Connection::give_way_head() {
  int state = kWaiting;
  if (!head_wait_.compare_exchange_strong(state, kGivenWay)) return false;
  give_way(false);
  return true;
}

void Connection::give_way(bool writing) {
  gave_way_writing_ = writing;
  gave_way_.store(true, std::memory_order_release);
  if (fd_ < 0) return;
  // A kept connection between two requests starts its gentle close: the peer's answer to the end wakes the wait, and
  // the drain that follows reads a request that crossed it (the wait looks at gave_way() every 200 ms besides).
  const bool idle = !writing && gentle_close_ && !head_started();
  ::shutdown(fd_, writing ? SHUT_RDWR : idle ? SHUT_WR : SHUT_RD);
}

bool Connection::write_reply(std::string_view head, std::string_view body) {
  if (!write_all(head)) return false;
  return head_only_ || body.empty() || write_all(body);
}

void Connection::set_no_delay() {
  if (fd_ < 0) return;
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int Connection::release() { return std::exchange(fd_, -1); }


Connection::Read Connection::read_some(std::span<char> buf, std::size_t& got, Clock::time_point deadline) {
  got = 0;
  if (fd_ < 0) return Read::Failed;
  int fd = fd_;
  // What has come already is read without a wait first.
  for (bool first = true;; first = false) {
    if (!first && !wait_for(fd, POLLIN, deadline)) return Read::TimedOut;
    ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n > 0) {
      got = static_cast<std::size_t>(n);
      return Read::Data;
    }
    if (n == 0) return Read::End;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return Read::Failed;
  }
}

namespace {

// A write's wait for its socket, counted among the server's writers while it lasts. Each whole second of it tells
// whether it moved less than the slow rate.
class WritingWait {
 public:
  WritingWait(SlotWatch* watch, Connection& conn, std::atomic<bool>& slow, std::atomic<std::uint64_t>& rate)
      : watch_(watch),
        conn_(conn),
        slow_(slow),
        rate_(rate) {}
  ~WritingWait() {
    if (counted_) watch_->done_writing(conn_);
  }
  WritingWait(const WritingWait&) = delete;
  WritingWait& operator=(const WritingWait&) = delete;

  // The socket's buffer is full: the wait (re)starts being counted.
  void waiting() {
    if (counted_ || !watch_) return;
    counted_ = true;
    window_ = Connection::Clock::now();
    moved_ = 0;
    slow_.store(false, std::memory_order_relaxed);
    watch_->writing(conn_);
  }
  void moved(std::size_t n) {
    moved_ += n;
    look();
  }
  void look() {
    if (!counted_) return;
    const auto now = Connection::Clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - window_).count();
    if (ms < 1000) return;
    const std::uint64_t per_second = moved_ * 1000 / static_cast<std::uint64_t>(ms);
    rate_.store(per_second, std::memory_order_relaxed);
    slow_.store(per_second < conn_.limits().slow_write_rate, std::memory_order_relaxed);
    window_ = now;
    moved_ = 0;
  }

 private:
  SlotWatch* watch_;
  Connection& conn_;
  std::atomic<bool>& slow_;
  std::atomic<std::uint64_t>& rate_;
  bool counted_ = false;
  Connection::Clock::time_point window_{};
  std::uint64_t moved_ = 0;
};

}  // namespace

bool Connection::write_all(std::string_view bytes) {
  if (fd_ < 0) return false;
  int fd = fd_;
  bool wait = false;  // the socket is written at once; it is waited on only once its buffer is full
  WritingWait counted(watch_, *this, write_slow_, write_rate_);
  // The stall limit restarts whenever a byte moves.
  auto stall_end = Clock::now() + limits_.write_stall;
  while (!bytes.empty()) {
    if (gave_way()) return false;
    if (wait) {
      counted.waiting();
      // Watched, the wait is cut into steps so that the rate is looked at again.
      const auto step = watch_ ? std::min(stall_end, Clock::now() + std::chrono::milliseconds(250)) : stall_end;
      if (!wait_for(fd, POLLOUT, step)) {
        if (Clock::now() >= stall_end) return false;
        counted.look();
        continue;
      }
    }
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      wait = false;
      stall_end = Clock::now() + limits_.write_stall;
      counted.moved(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      return false;
    } else {
      wait = true;
    }
  }
  return true;
}

bool Connection::peer_left(std::chrono::milliseconds wait) {
  if (fd_ < 0) return true;
  int fd = fd_;
  pollfd p{fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
  int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, wait.count())));
  if (r < 0) return errno != EINTR;
  if (r == 0) return false;
  if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return true;
  // The peer's end of the stream: nothing more comes from a client that has closed, and one that only stopped sending
  // has nothing left to ask of a stream either.
  if (p.revents & POLLRDHUP) return true;
  char scratch[512];
  ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
  if (n == 0) return true;
  if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
  return false;
}

namespace {

constexpr std::size_t kBufferSize = 8192;
constexpr std::size_t kMaxBody = 4096;
constexpr std::size_t kMaxUserAgent = 512;  // characters

enum class LineRead { Line, End, Failed };

// The head reader: one 8192-byte buffer, lines up to and including "\n", with the line, head and time limits.
class HeadReader {
 public:
  explicit HeadReader(Connection& c) : c_(c) {}

  LineRead line(std::string& out) {
    out.clear();
    for (;;) {
      if (pos_ == len_) {
        switch (fill()) {
          case Fill::Data:
            break;
          case Fill::End:
            return out.empty() ? LineRead::End : LineRead::Line;
          case Fill::TimedOut:
          case Fill::Failed:
            return LineRead::Failed;
        }
      }
      const char* start = buf_.data() + pos_;
      const char* nl = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
      std::size_t take = nl ? static_cast<std::size_t>(nl - start) + 1 : len_ - pos_;
      out.append(start, take);
      pos_ += take;
      if (out.size() > c_.limits().max_line) return LineRead::Failed;
      head_ += take;
      if (head_ > c_.limits().max_head) return LineRead::Failed;
      if (nl) return LineRead::Line;
    }
  }

  // Whether every byte read from the socket has been taken.
  bool drained() const { return pos_ == len_; }
  // The head is whole: the rules for slow heads no longer apply.
  void head_done() { in_head_ = false; }

  enum class Body { Read, Missing, Failed };
  // Exactly n bytes from what is buffered and then the socket.
  Body body(std::size_t n, std::string& out) {
    out.clear();
    while (out.size() < n) {
      if (pos_ == len_) {
        Fill f = fill();
        if (f == Fill::End || f == Fill::Failed) return Body::Missing;
        if (f == Fill::TimedOut) return past_deadline_ ? Body::Failed : Body::Missing;
      }
      std::size_t take = std::min(n - out.size(), len_ - pos_);
      out.append(buf_.data() + pos_, take);
      pos_ += take;
    }
    return Body::Read;
  }

 private:
  enum class Fill { Data, End, TimedOut, Failed };

  Fill fill() {
    const auto now = Connection::Clock::now();
    const auto request_end = c_.started() + c_.limits().request_deadline;
    auto read_end = now + c_.limits().read_timeout;
    if (!got_any_) read_end = std::min(read_end, c_.started() + c_.limits().first_byte);
    SlotWatch* watch = c_.slot_watch();
    std::size_t got = 0;
    pos_ = len_ = 0;
    // While the head waits for its peer, the server may ask it to give way.
    struct HeadWait {
      Connection& c;
      const bool on;
      bool ended = false;
      bool end() {
        ended = true;
        return !on || c.head_wait_ends();
      }
      ~HeadWait() {
        if (!ended) end();
      }
    } head_wait{c_, in_head_};
    if (in_head_) c_.head_wait_begins();
    for (;;) {
      if (c_.gave_way()) return Fill::Failed;
      auto end = std::min(request_end, read_end);
      bool busy_bound = false;
      // A server short of slots lets a slow head go: it must be whole within a second of its first byte.
      if (in_head_ && got_any_ && watch && watch->short_of_slots() &&
          first_byte_at_ + c_.limits().head_when_busy < end) {
        end = first_byte_at_ + c_.limits().head_when_busy;
        busy_bound = true;
      }
      past_deadline_ = request_end <= read_end || busy_bound;
      // Watched, the wait is cut into steps so that the server's need is looked at again.
      const auto step = watch && in_head_ ? std::min(end, Connection::Clock::now() + std::chrono::milliseconds(200)) : end;
      switch (c_.read_some(buf_, got, step)) {
        case Connection::Read::Data:
          if (!head_wait.end() || c_.gave_way()) return Fill::Failed;
          len_ = got;
          if (!got_any_) {
            first_byte_at_ = Connection::Clock::now();
            if (in_head_) c_.note_head_started();
          }
          got_any_ = true;
          return Fill::Data;
        case Connection::Read::End:
          return c_.gave_way() ? Fill::Failed : Fill::End;
        case Connection::Read::TimedOut:
          if (Connection::Clock::now() >= end) return Fill::TimedOut;
          continue;
        case Connection::Read::Failed:
          return Fill::Failed;
      }
      return Fill::Failed;
    }
  }

  Connection& c_;
  std::array<char, kBufferSize> buf_{};
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  std::size_t head_ = 0;
  bool got_any_ = false;        // a byte of the request has come
  bool in_head_ = true;         // the head is still being read
  Connection::Clock::time_point first_byte_at_{};
  bool past_deadline_ = false;  // the last wait was bounded by the request deadline, not the read time-out
};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

// The first `n` characters of a valid UTF-8 text.
std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  std::size_t count = 0;
  while (i < s.size() && count < n) {
    i += text::decode_utf8(s, i).len;
    ++count;
  }
  return std::string(s.substr(0, i));
}

}  // namespace

bool is_dictionary_name(std::string_view name) {
  if (name.size() > 11) return false;
  for (char ch : name) {
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-')) return false;
  }
  return true;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(ch - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

namespace {

// Counts a connection among the server's head readers while its head is read.
class ReadingHead {
 public:
  explicit ReadingHead(Connection& conn) : conn_(conn) {
    conn_.set_head_since(Connection::Clock::now());
    if (SlotWatch* w = conn_.slot_watch()) w->reading(conn_);
  }
  ~ReadingHead() { done(); }
  ReadingHead(const ReadingHead&) = delete;
  ReadingHead& operator=(const ReadingHead&) = delete;
  void done() {
    if (SlotWatch* w = std::exchange(watch_, nullptr)) w->done_reading(conn_);
  }

 private:
  Connection& conn_;
  SlotWatch* watch_ = conn_.slot_watch();
};

}  // namespace

std::optional<LanRequest> read_request(Connection& conn) {
  conn.set_head_only(false);
  ReadingHead reading(conn);
  HeadReader in(conn);
  std::string line;
  if (in.line(line) != LineRead::Line || !text::is_valid_utf8(line)) return std::nullopt;
  LanRequest req;
  std::vector<std::string_view> tokens = text::split_whitespace(line);
  if (!tokens.empty()) req.method = std::string(tokens[0]);
  conn.set_head_only(ascii_lower(req.method) == "head");
  std::string_view target = tokens.size() > 1 ? tokens[1] : std::string_view("/");
  if (std::size_t q = target.find('?'); q != std::string_view::npos) {
    req.path = std::string(target.substr(0, q));
    req.query = std::string(target.substr(q + 1));
  } else {
    req.path = std::string(target);
  }

  std::optional<std::uint64_t> length;
  bool keep_alive = false;
  bool close = false;
  for (;;) {
    LineRead r = in.line(line);
    if (r == LineRead::Failed) return std::nullopt;
    if (r == LineRead::End) break;
    if (!text::is_valid_utf8(line)) return std::nullopt;
    if (text::trim(line).empty()) break;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = ascii_lower(text::trim(std::string_view(line).substr(0, colon)));
    if (name.empty()) continue;
    std::string_view value = text::trim(std::string_view(line).substr(colon + 1));
    if (name == "host") {
      req.host = std::string(value);
    } else if (name == "origin") {
      req.origin = std::string(value);
    } else if (name == "user-agent") {
      req.user_agent = first_chars(value, kMaxUserAgent);
    } else if (name == "x-qrv") {
      req.tv_header = true;
    } else if (name == "content-length") {
      length = parse_unsigned(value);
    } else if (name == "connection") {
      std::string tokens = ascii_lower(value);
      std::replace(tokens.begin(), tokens.end(), ',', ' ');
      for (std::string_view token : text::split_whitespace(tokens)) {
        if (token == "keep-alive") keep_alive = true;
        if (token == "close") close = true;
      }
    }
  }

  in.head_done();
  reading.done();
  if (conn.gave_way()) return std::nullopt;

  if (length && *length >= 1 && *length <= kMaxBody) {
    switch (in.body(static_cast<std::size_t>(*length), req.body)) {
      case HeadReader::Body::Read:
        break;
      case HeadReader::Body::Missing:
        req.body.clear();
        break;
      case HeadReader::Body::Failed:
        return std::nullopt;
    }
  }
  req.keep_alive = keep_alive && !close;
  // A body left unread or bytes of a next request already read would be lost to the next exchange: closed instead.
  const bool body_read = !length || *length == 0 || req.body.size() == *length;
  conn.allow_keep_alive(req.keep_alive && body_read && in.drained());
  return req;
}

void reply(Connection& conn, std::string_view status, std::string_view content_type, std::string_view body) {
  reply(conn, status, content_type, body, {});
}

void reply(Connection& conn, std::string_view status, std::string_view content_type, std::string_view body,
           std::string_view extra_headers) {
  // The bytes of an answer are put together in a buffer each connection thread keeps, so that a thread answering
  // one poll after another allocates nothing for them; a buffer grown for a large answer is let go afterwards.
  thread_local std::string head;
  constexpr std::size_t kKeptBuffer = 16384;
  head.clear();
  const std::size_t inline_body = body.size() <= 65536 ? body.size() : 0;
  head.reserve(160 + status.size() + content_type.size() + extra_headers.size() + inline_body);
  head.append("HTTP/1.1 ").append(status).append("\r\n");
  head.append("Content-Type: ").append(content_type).append("\r\n");
  head.append(extra_headers);
  head.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  const bool keep = conn.keep_alive_allowed();
  head.append("Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n");
  if (keep) {
    // The wait the client is told is the one the server keeps, so a client does not reuse a connection it has closed.
    const auto wait = std::chrono::duration_cast<std::chrono::seconds>(conn.limits().keep_alive_idle).count();
    head.append("Connection: keep-alive\r\nKeep-Alive: timeout=").append(std::to_string(wait)).append("\r\n\r\n");
  } else {
    head.append("Connection: close\r\n\r\n");
  }
  // An answer that the close follows is held back until that close, so that its last bytes and the end of the stream
  // leave together: the client wakes once to a whole answer, rather than to the bytes and again, after this thread
  // has had its turn on the processor again, to the end.
  if (!keep && conn.native_handle() >= 0) {
    int one = 1;
    ::setsockopt(conn.native_handle(), IPPROTO_TCP, TCP_CORK, &one, sizeof one);
  }
  // A small answer leaves in one write; a large one as two, without copying the body.
  bool written = false;
  if (conn.head_only()) {
    written = conn.write_all(head);
  } else if (body.size() <= 65536) {
    head.append(body);
    written = conn.write_all(head);
  } else if (conn.write_all(head)) {
    written = conn.write_all(body);
  }
  if (head.capacity() > kKeptBuffer) std::string().swap(head);
  if (keep && written) {
    conn.keep_after_reply();  // handed back for the next request when the route lets it go
    conn.allow_keep_alive(false);
    return;
  }
  conn.close();
}

bool method_allowed(std::string_view method, std::string_view allowed) {
  if (method.empty()) return true;
  while (!allowed.empty()) {
    std::size_t comma = allowed.find(',');
    if (ascii_lower(text::trim(allowed.substr(0, comma))) == ascii_lower(method)) return true;
    if (comma == std::string_view::npos) break;
    allowed.remove_prefix(comma + 1);
  }
  return false;
}

void reply_method_not_allowed(Connection& conn, std::string_view allowed) {
  reply(conn, "405 Method Not Allowed", "text/plain", "method not allowed", "Allow: " + std::string(allowed) + "\r\n");
}

std::string query_value(std::string_view query, std::string_view key) {
  while (true) {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    if (std::size_t eq = piece.find('='); eq != std::string_view::npos && piece.substr(0, eq) == key) {
      return std::string(piece.substr(eq + 1));
    }
    if (amp == std::string_view::npos) return {};
    query.remove_prefix(amp + 1);
  }
}

bool host_allowed(std::string_view value) {
  std::string host;
  if (!value.empty() && value.front() == '[') {
    std::size_t close = value.find(']');
    if (close != std::string_view::npos) host = std::string(value.substr(1, close - 1));
  } else {
    std::size_t colon = value.rfind(':');
    host = std::string(colon == std::string_view::npos ? value : value.substr(0, colon));
  }
  if (host.empty()) return false;
  if (ascii_lower(host) == "localhost") return true;
  unsigned char addr[16];
  return inet_pton(AF_INET, host.c_str(), addr) == 1 || inet_pton(AF_INET6, host.c_str(), addr) == 1;
}

}  // namespace lan_page
