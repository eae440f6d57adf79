// The exchange that the local page servers share: one request per connection, read into a LanRequest; one reply; then
// the connection is closed, unless the request asked for keep-alive and the server offers it (a polling page then
// reuses its connection; the next request must come within 2 s). No chunked transfer, no percent-decoding.
//
//   auto req = lan_page::read_request(conn);
//   if (!req) return;                                   // unreadable: close unanswered (the Connection's destructor)
//   if (!lan_page::host_allowed(req->host)) return lan_page::reply(conn, "403 Forbidden", "text/plain", "not allowed");
//
// Limits: the first byte of the request must come within 1 s of the connection's start (a connection that sends
// nothing gives its slot back soon); each read waits at most 3 s; each request or header line is at most 8 KiB, the
// head at most 32 KiB, and the head and body must arrive within 5 s of the connection's start; a write that moves no
// byte for 10 s ends the connection. Over a limit the request reads as nothing and the connection closes without a
// reply. A server short of slots (SlotWatch) asks more: a head must then be whole within 1 s of its first byte, and a
// connection waiting for its head (a kept one between two requests too) or writing an answer that moves less than
// 16 KiB a second may be told to give way to a new one.
//
// A HEAD request is answered with the head its GET would have (Content-Length included) and no body.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace lan_page {

struct Limits {
  std::chrono::milliseconds first_byte{1000};         // the request's first byte, from the connection's start
  std::chrono::milliseconds read_timeout{3000};       // one read call
  std::chrono::milliseconds request_deadline{5000};   // the whole request, head and body
  std::chrono::milliseconds write_stall{10000};       // a write that moves no byte
  std::size_t max_line = 8192;                        // one request or header line, with its "\n"
  std::size_t max_head = 32768;                       // the request line and every header line
  std::chrono::milliseconds keep_alive_idle{2000};    // a kept connection's wait for its next request
  std::chrono::milliseconds head_when_busy{1000};     // the head, from its first byte, while the server is short of slots
  std::chrono::milliseconds closing_drain{500};       // a kept connection's close: the wait for the peer's end
  std::uint64_t slow_write_rate = 16384;              // bytes a second under which a waiting write is slow
};

class Connection;

// What a server tells its connections, and learns of them: whether it is short of slots, which connections wait for
// a request's head and which wait to write an answer (so that one can be told to give way; see ServerContext), and
// what becomes of a connection that gave way while reading its head (it is answered as a refused one is).
class SlotWatch {
 public:
  virtual bool short_of_slots() const = 0;
  virtual void reading(Connection& conn) = 0;
  virtual void done_reading(Connection& conn) = 0;
  virtual void writing(Connection& conn) = 0;
  virtual void done_writing(Connection& conn) = 0;
  // Takes the descriptor of a connection that gave way with its request unanswered.
  virtual void turn_away(int fd) = 0;

 protected:
  ~SlotWatch() = default;
};

// One accepted connection, used by one thread; reads and writes wait on the socket with their deadlines. Closed when
// destroyed.
class Connection {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes the socket's descriptor; the context is not needed after that.
  Connection(std::unique_ptr<boost::asio::io_context> io, boost::asio::ip::tcp::socket socket, Limits limits = {});
  // Takes an accepted socket's descriptor.
  Connection(int fd, Limits limits = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  enum class Read { Data, End, TimedOut, Failed };
  // Reads what is there (at least one byte) into `buf`, waiting until `deadline`.
  Read read_some(std::span<char> buf, std::size_t& got, Clock::time_point deadline);
  // Writes every byte; false when the peer is gone, no byte moved for the write-stall limit, or the connection gave
  // way. While it waits for the socket, the server's watch counts it among the writers, and each second of the wait
  // tells whether it moved less than Limits::slow_write_rate (write_slow).
  bool write_all(std::string_view bytes);
  // Waits up to `wait` for a sign that the peer has left (its end of the stream, a reset, an error) and says whether
  // it has. Bytes the peer sends meanwhile are read and dropped. A long-lived reply that writes nothing for a while
  // (a stream with no picture yet) waits here instead of sleeping, so it learns of a gone client in that time.
  bool peer_left(std::chrono::milliseconds wait);
  void set_no_delay();
  void close();
  bool is_open() const;

  // Gives up the descriptor, which the caller then closes; the connection counts as closed.
  int release();

  // A HEAD request: the answers write their head only (write_reply, reply()).
  bool head_only() const { return head_only_; }
  void set_head_only(bool head_only) { head_only_ = head_only; }
  // Writes an answer's head and, unless the request was HEAD, its body; false when a write failed.
  bool write_reply(std::string_view head, std::string_view body);

  // A connection that ends without an answer at the end of a wait (a kept connection waiting for its next request)
  // closes gently: its write side is shut down and what the peer sends is read and dropped until the peer closes or
  // Limits::closing_drain has passed, so that a request that crossed the close gets a clean end rather than a reset.
  void close_gently(bool gently) { gentle_close_ = gently; }
  bool closes_gently() const { return gentle_close_; }

  // The server's watch over its slots; none for a connection outside a server.
  void watch_slots(SlotWatch* watch) { watch_ = watch; }
  SlotWatch* slot_watch() const { return watch_; }
  // The peer's address as the server counts it.
  const std::string& peer() const { return peer_; }
  void set_peer(std::string peer) { peer_ = std::move(peer); }
  // When the head being read began (its wait for the first byte included); set by read_request, as is whether a byte
  // of it has come (read by the server's accepting thread too).
  Clock::time_point head_since() const { return head_since_; }
  void set_head_since(Clock::time_point at) {
    head_since_ = at;
    head_started_.store(false, std::memory_order_relaxed);
  }
  bool head_started() const { return head_started_.load(std::memory_order_relaxed); }
  void note_head_started() { head_started_.store(true, std::memory_order_relaxed); }
  // Whether the last whole second of a write's wait moved less than Limits::slow_write_rate, and how many bytes it
  // moved; read by the server's accepting thread.
  bool write_slow() const { return write_slow_.load(std::memory_order_relaxed); }
  std::uint64_t write_rate() const { return write_rate_.load(std::memory_order_relaxed); }
  // Told by another thread, under the watch's lock, while this connection waits for its head or to write: the head
  // reads as failed, or the write fails. The socket is shut down, which ends a wait on it: its reading side only for
  // a head, so that the refusal can still be written; its writing side only for a kept connection between two
  // requests, whose gentle close it begins. A head given way is answered 503 when the connection closes
  // (SlotWatch::turn_away).
  void give_way(bool writing);
  bool gave_way() const {
    return gave_way_.load(std::memory_order_acquire) || head_wait_.load(std::memory_order_acquire) == kGivenWay;
  }
  // The head reader's wait for bytes from its peer. Only while it lasts may a head give way (give_way_head): a head
  // whose bytes have come is the server's work, not its peer's. head_wait_ends is false when it gave way meanwhile.
  void head_wait_begins() { head_wait_.store(kWaiting, std::memory_order_release); }
  bool head_wait_ends() {
    int state = kWaiting;
    return head_wait_.compare_exchange_strong(state, kReading) || state != kGivenWay;
  }
  bool head_waiting() const { return head_wait_.load(std::memory_order_acquire) == kWaiting; }
  // give_way(false) for a head whose reader still waits for its peer; false (and nothing done) when it no longer does.
  bool give_way_head();

  // Keep-alive. The server offers it (`on_kept`, told the descriptor instead of closing it); read_request allows it
  // for a request that asked for it and left no byte unread; reply() then answers "Connection: keep-alive", and
  // when that whole answer was written the connection is handed back rather than closed when it goes.
  void offer_keep_alive(std::function<void(int fd)> on_kept) { on_kept_ = std::move(on_kept); }
  void allow_keep_alive(bool allowed) { keep_alive_allowed_ = allowed && on_kept_ != nullptr; }
  bool keep_alive_allowed() const { return keep_alive_allowed_ && fd_ >= 0; }
  void keep_after_reply() { kept_ = true; }

  const Limits& limits() const { return limits_; }
  Clock::time_point started() const { return started_; }
  int native_handle() const { return fd_; }

 private:
  int fd_ = -1;
  std::function<void(int)> on_kept_;
  bool keep_alive_allowed_ = false;
  bool kept_ = false;
  bool head_only_ = false;
  bool gentle_close_ = false;
  SlotWatch* watch_ = nullptr;
  std::string peer_;
  Clock::time_point head_since_{};
  std::atomic<bool> head_started_{false};
  std::atomic<bool> write_slow_{false};
  std::atomic<std::uint64_t> write_rate_{0};
  std::atomic<bool> gave_way_{false};
  bool gave_way_writing_ = false;  // set with gave_way_, read after it
  static constexpr int kReading = 0, kWaiting = 1, kGivenWay = 2;
  std::atomic<int> head_wait_{kReading};
  Limits limits_;
  Clock::time_point started_;
};

// The request head as read; texts are UTF-8.
struct LanRequest {
  std::string method;      // first token of the request line as sent; empty when the line has none
  std::string path;        // second token up to its first "?"; "/" when there is no second token
  std::string query;       // after the first "?" of the second token
  std::string host;        // last Host header, trimmed
  std::string origin;      // last Origin header, trimmed
  std::string user_agent;  // last User-Agent header, trimmed, at most 512 characters
  std::string body;        // Content-Length bytes when 1..4096 and they came; otherwise empty
  bool tv_header = false;  // an X-QRV header was present
  bool keep_alive = false;  // a Connection header asked for keep-alive (and none for close)
};

// The request, or nothing when it cannot be read (time-out, closed connection, invalid UTF-8, a limit): the caller then
// closes the connection without writing anything.
std::optional<LanRequest> read_request(Connection& conn);

// Writes the reply head (status, content type, length, no-store, nosniff, close) and the body (none for HEAD), then
// closes the connection; for a kept connection the head says "Connection: keep-alive" with "Keep-Alive: timeout=<the
// wait for the next request, in whole seconds>", and the connection is handed back once it goes. Write errors are
// ignored.
void reply(Connection& conn, std::string_view status, std::string_view content_type, std::string_view body);
// The same with more header lines, each ending in "\r\n", written after the content type's.
void reply(Connection& conn, std::string_view status, std::string_view content_type, std::string_view body,
           std::string_view extra_headers);

// Whether a method is one of `allowed` (a list such as "GET, HEAD, POST"), in any case of letters (the routes
// themselves still take their actions only for the exact method). A request with an empty method (a blank request
// line) counts as allowed, as it has always been answered as a GET.
bool method_allowed(std::string_view method, std::string_view allowed);
// "405 Method Not Allowed" with "Allow: <allowed>", text/plain "method not allowed".
void reply_method_not_allowed(Connection& conn, std::string_view allowed);

// The raw value of the first "key=value" piece of the query whose key is `key`; empty when none.
std::string query_value(std::string_view query, std::string_view key);

// Whether a Host header names this machine by "localhost" or by an IP address.
bool host_allowed(std::string_view value);

// An unsigned decimal with one optional leading "+", as Content-Length and the frame poll's `after` read it; nothing
// for an empty value, a lone sign, a "-", any other character or a value over 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view s);

// Whether `name` can be the name of an interface-language file as the page servers serve them ("fa", "zh-Hant"): at
// most 11 letters, digits and "-". The empty name passes; a server that wants one says so itself.
bool is_dictionary_name(std::string_view name);

}  // namespace lan_page
