/*
 * Serves the preview page and its data over HTTP on the loopback address. run_server opens the
 * listener and hands each connection to serve_connection, which checks the Host header and the
 * method before it picks a route. The state document and the assets are answered in one go, while
 * frame_poll and mjpeg_stream stay on their connection's thread and look at the capture slots
 * again and again. The routes share the capture state and the context, whose stream count limits
 * how many threads the streams can hold.
 */
#include "obs_page/server.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include <boost/asio/ip/tcp.hpp>

#include "json/value.h"
#include "json/writer.h"

namespace obs_page {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// The first piece with the prefix decides, even when its number is unreadable: "x=1&after=7" gives
// 7, but "after=x&after=5" gives 0.
std::uint64_t after_value(std::string_view query) {
  while (true) {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    if (piece.starts_with("after=")) return lan_page::parse_unsigned(piece.substr(6)).value_or(0);
    if (amp == std::string_view::npos) return 0;
    query.remove_prefix(amp + 1);
  }
}

void reply_asset(const PageHost& host, lan_page::Connection& conn, std::string_view name) {
  if (std::optional<Asset> a = host.asset(name)) {
    lan_page::reply(conn, "200 OK", a->type, a->bytes);
  } else {
    lan_page::reply(conn, "404 Not Found", "text/plain", "not found");
  }
}

std::string state_json(const Server& s) {
  json::Value doc = live::build_view(s.settings, *s.capture.shared, s.ctx.stamp);
  // Overwritten only when the setting is off; otherwise the value from the live view stays.
  if (!s.settings.with([](const config::Config& c) { return c.obs_overlays; })) doc["overlays"] = false;
  doc["status"] = s.capture.status.get();
  if (capture::FramePtr f = capture::latest_frame(s.capture)) {
    // The sequence number is cut to its low 32 bits, so after 0xFFFFFFFF the page sees 0. It can
    // tell that the frame changed, but not count on ever larger numbers.
    doc["frame"] = json::Array{json::Value::u64(f->w), json::Value::u64(f->h), json::Value::u64(f->seq & 0xFFFFFFFFu)};
  } else {
    doc["frame"] = nullptr;
  }
  json::Value raw;
  if (capture::FramePtr full = s.capture.full.get()) raw = json::Array{json::Value::u64(full->w), json::Value::u64(full->h)};
  doc["preview"] = json::Object{{"clients", json::Value::u64(s.capture.full_picture_clients.load())},
                                {"paused", s.capture.full_picture_hold.load()},
                                {"raw", std::move(raw)},
                                {"jpeg_seq", json::Value::u64(s.capture.page_seq.load())}};
  return json::to_string(doc);
}

namespace {

// Header lines for the one listed origin that equals the request's, each ended by CRLF so that the
// block, or the empty string, fits in the middle of a reply head. The allow header can name only a
// single origin, hence the echo, and Vary keeps a cache from handing that answer to another
// origin.
std::string cors_block(const Server& s, std::string_view origin) {
  for (const std::string& o : s.host.origins()) {
    // A request without an origin must not match an empty entry in the host's list.
    if (!o.empty() && o == origin) {
      return "Access-Control-Allow-Origin: " + o +
             "\r\nVary: Origin\r\nAccess-Control-Expose-Headers: X-Seq, X-Width, X-Height, X-Matrix, X-Range\r\n";
    }
  }
  return {};
}

void frame_poll(const Server& s, lan_page::Connection& conn, const lan_page::LanRequest& req) {
  std::uint64_t after = after_value(req.query);
  std::string cors = cors_block(s, req.origin);
  auto start = Clock::now();
  for (;;) {
    // Noted again on each pass, so the demand time stays fresh through the whole wait and not just
    // at its start.
    capture::note_full_picture_demand(s.capture, s.ctx.now_ms());
    capture::Numbered<capture::BytesPtr> jpeg = s.capture.preview_jpeg.get();
    capture::Numbered<capture::RawPtr> raw = s.capture.raw.get();
    // The newer slot wins and a tie goes to the JPEG: raw 12 against JPEG 9 sends raw, raw 9
    // against JPEG 12 sends the JPEG. This relies on both slots drawing their numbers from one
    // sequence.
    bool use_raw = raw.value && (!jpeg.value || raw.seq > jpeg.seq);
    bool use_jpeg = jpeg.value && !use_raw;
    std::uint64_t seq = use_raw ? raw.seq : jpeg.seq;
    // Tested for a different number, not a larger one: a client that still holds 500 when the
    // numbering has begun again at 3 gets its picture at once.
    if ((use_raw || use_jpeg) && seq != after) {
      conn.set_no_delay();
      std::string head;
      std::string_view bytes;
      if (use_raw) {
        const capture::RawFrame& f = *raw.value;
        // The view copies nothing, so `raw` has to stay in scope until write_reply has returned.
        // The same goes for `jpeg` in the other branch.
        bytes = std::string_view(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
        head = "HTTP/1.1 200 OK\r\nContent-Type: application/x-yuy2\r\nContent-Length: " + std::to_string(bytes.size()) +
               "\r\nX-Seq: " + std::to_string(seq) + "\r\nX-Width: " + std::to_string(f.width) +
               "\r\nX-Height: " + std::to_string(f.height) + "\r\nX-Matrix: " + (f.bt709 ? "709" : "601") +
               "\r\nX-Range: " + (f.full_range ? "full" : "limited") + "\r\nCache-Control: no-store\r\n" + cors +
               "Connection: close\r\n\r\n";
      } else {
        bytes = std::string_view(reinterpret_cast<const char*>(jpeg.value->data()), jpeg.value->size());
        head = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(bytes.size()) +
               "\r\nX-Seq: " + std::to_string(seq) + "\r\nCache-Control: no-store\r\n" + cors +
               "Connection: close\r\n\r\n";
      }
      conn.write_reply(head, bytes);
      break;
    }
    // Checked after the slots, so even a window of zero looks once. The 204 tells the client to
    // keep its picture and ask again.
    if (Clock::now() - start >= s.ctx.poll_window) {
      conn.write_all("HTTP/1.1 204 No Content\r\nCache-Control: no-store\r\n" + cors +
                     "Content-Length: 0\r\nConnection: close\r\n\r\n");
      break;
    }
    std::this_thread::sleep_for(s.ctx.poll_step);
  }
  conn.close();
}

void mjpeg_stream(const Server& s, lan_page::Connection& conn) {
  static constexpr std::string_view kHead =
      "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\nCache-Control: no-store\r\n"
      "Connection: close\r\n\r\n";
  // The stream's slot is counted for as long as it runs.
  struct Share {
    std::atomic<std::uint64_t>& n;
    // fetch_add returns the count before this stream: 47 takes the last slot, 48 is refused. A
    // refused stream has been counted too, which is why the destructor subtracts in both cases.
    // `n` must be declared first, as this initialiser uses it.
    const bool taken = n.fetch_add(1) < kStreamShare;
    ~Share() { n.fetch_sub(1); }
  } share{s.ctx.streams};
  if (!share.taken) {
    conn.write_all(lan_page::busy_reply(s.ctx.server.retry_after));
    return conn.close();
  }
  // These exits come before the viewer count is raised, so they have nothing to undo.
  if (!conn.write_all(kHead) || conn.head_only()) return conn.close();
  conn.set_no_delay();
  // From here on the loop may only be left by `break`: a `return` would skip the fetch_sub below
  // and leave a viewer counted for good.
  s.capture.full_picture_clients.fetch_add(1);
  auto last_sent = Clock::now();
  std::optional<std::uint64_t> last_seq;
  for (;;) {
    capture::Numbered<capture::BytesPtr> jpeg = s.capture.preview_jpeg.get();
    // The empty last_seq differs from every number, so the first picture goes out without delay.
    bool send = jpeg.value && (last_seq != jpeg.seq || Clock::now() - last_sent >= s.ctx.stream_repeat);
    if (!send) {
      // Waiting on the socket rather than sleeping: a client that leaves while there is no picture (none picked yet,
      // the game window gone) frees its thread and its slot at once.
      if (conn.peer_left(s.ctx.stream_step)) break;
      continue;
    }
    last_seq = jpeg.seq;
    last_sent = Clock::now();
    std::string part = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.value->size()) +
                       "\r\n\r\n";
    std::string_view bytes(reinterpret_cast<const char*>(jpeg.value->data()), jpeg.value->size());
    // The part's length covers the JPEG alone; the closing line break belongs to the next
    // boundary. While pictures flow, a failed write is what shows that the client has left.
    if (!conn.write_all(part) || !conn.write_all(bytes) || !conn.write_all("\r\n")) break;
  }
  s.capture.full_picture_clients.fetch_sub(1);
  conn.close();
}

}  // namespace

void serve_connection(const Server& s, lan_page::Connection& conn, std::uint16_t port) {
  std::optional<lan_page::LanRequest> req = lan_page::read_request(conn);
  if (!req) return conn.close();
  const std::string p = std::to_string(port);
  if (req->host != "127.0.0.1:" + p && req->host != "localhost:" + p && req->host != "[::1]:" + p) {
    return lan_page::reply(conn, "403 Forbidden", "text/plain", "not allowed");
  }
  // Every route here only reads.
  static constexpr std::string_view kMethods = "GET, HEAD";
  if (!lan_page::method_allowed(req->method, kMethods)) return lan_page::reply_method_not_allowed(conn, kMethods);
  const std::string& path = req->path;
  if (path == "/" || path == "/obs") return reply_asset(s.host, conn, "obs.html");
  if (path == "/favicon.ico") return reply_asset(s.host, conn, "logo.png");
  if (path == "/state") return lan_page::reply(conn, "200 OK", "application/json; charset=utf-8", state_json(s));
  if (path == "/preview" || path == "/preview.jpg") return frame_poll(s, conn, *req);
  if (path == "/preview.mjpg") return mjpeg_stream(s, conn);
  // Asset names come only from the embedded set: no path ever reaches the file system.
  if (path.find("..") != std::string::npos) return lan_page::reply(conn, "404 Not Found", "text/plain", "not found");
  // Assets are looked up without leading slashes, so "//logo.png" finds "logo.png".
  std::string_view name = path;
  while (name.starts_with('/')) name.remove_prefix(1);
  reply_asset(s.host, conn, name);
}

void run_server(const Server& s, std::stop_token stop) {
  std::uint16_t port = s.settings.with([](const config::Config& c) { return c.obs_page_port; });
  asio::io_context io(1);
  asio::ip::tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"), port);
  lan_page::open_acceptor(acceptor, at.protocol(), ec);
  // Each step runs only if the one before it succeeded, so `ec` keeps the first error for the
  // message. The reuse option has to be set before the bind to affect it.
  if (!ec) acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(at, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::fprintf(stderr, "OBS page: port %u unavailable: %s\n", static_cast<unsigned>(port), ec.message().c_str());
    return;
  }
  // With a setting of 0 the system picks the port, so the real one is read back from the socket;
  // the Host check compares against it.
  std::uint16_t bound = acceptor.local_endpoint().port();
  if (s.ctx.on_listening) s.ctx.on_listening(bound);
  // The handler copies `s`, but that copies references only: host, settings, capture and context
  // must outlive every connection.
  lan_page::accept_loop(
      acceptor, s.ctx.server,
      [s, bound](std::unique_ptr<lan_page::Connection> conn) { serve_connection(s, *conn, bound); }, stop);
}

}  // namespace obs_page
