/*
 * Accepts TLS connections, answers the WebSocket upgrade and exchanges hand-built frames, all on
 * one thread that runs the io_context. A Conn goes through handshake, HTTP request and reply, then
 * a read loop that feeds parse(); the shared pointers in its pending callbacks keep it alive. The
 * connection upgraded last is the current one, and the send methods write to it. Test threads do
 * not touch connections directly: they post work to the io_context, and they wait on a condition
 * variable over state guarded by the mutex.
 */
#include "support/psn/push_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>
#include <deque>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

namespace psn_fake {

namespace {

// The WebSocket handshake's proof: the client's key plus the protocol's fixed GUID, hashed with
// SHA-1 and base64-encoded. The 20-byte digest becomes 28 characters, well within the buffer.
std::string accept_key(const std::string &key) {
  std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char *>(text.data()), text.size(), digest);
  unsigned char out[64];
  int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char *>(out), static_cast<size_t>(n));
}

// Builds one final, unmasked frame, as a server sends it. Lengths under 126 fit in the second
// byte; a 300-byte payload is announced as 126, 01, 2C, and from 65536 on the length takes eight
// bytes.
std::string frame(uint8_t opcode, const std::string &payload) {
  std::string f;
  f += static_cast<char>(0x80 | opcode);
  size_t n = payload.size();
  if (n < 126) {
    f += static_cast<char>(n);
  } else if (n < 65536) {
    f += static_cast<char>(126);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xFF);
  } else {
    f += static_cast<char>(127);
    for (int i = 7; i >= 0; i--) f += static_cast<char>((static_cast<uint64_t>(n) >> (8 * i)) & 0xFF);
  }
  return f + payload;
}

// Quotes and backslashes are escaped so that JSON can be carried inside a JSON string: {"a":1}
// becomes "{\"a\":1}".
std::string json_string(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// One accepted connection; all of it runs on the server's thread.
struct Conn : std::enable_shared_from_this<Conn> {
  Conn(tcp::socket socket, ssl::context &ctx, PushServer::Impl *impl) : stream(std::move(socket), ctx), impl(impl) {}
  beast::ssl_stream<tcp::socket> stream;
  PushServer::Impl *impl;
  beast::flat_buffer http_buffer;
  http::request<http::string_body> request;
  std::string in;  // received frame bytes not yet parsed
  // The front element is the buffer being written; the rest wait their turn.
  std::deque<std::string> out;
  // True from the 101 reply until end().
  bool open = false;
  // Asks write_next() to end the connection once the queue has drained.
  bool closing = false;
  // Keeps a close frame from being sent twice, whichever side began the closing.
  bool sent_close = false;
  char read_buf[4096];

  void start();
  void read_frames();
  void parse();
  void write(std::string bytes);
  void write_next();
  void end();
};

struct PushServer::Impl {
  PushServer *owner;
  PushServerOptions options;
  asio::io_context ioc;
  ssl::context ctx{ssl::context::tls_server};
  tcp::acceptor acceptor{ioc};
  std::thread thread;
  std::mutex mutex;
  std::condition_variable cv;
  // This field and target, is_open, pings and answer_pings are shared with the test's threads and
  // need the mutex.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string target;
  bool is_open = false;
  int pings = 0;
  bool answer_pings = true;
  // Used on the server's thread only, so it needs no lock.
  std::shared_ptr<Conn> current;

  void accept() {
    acceptor.async_accept([this](const beast::error_code &ec, tcp::socket socket) {
      // Closing the acceptor completes the pending accept with an error, which ends the chain
      // here.
      if (ec) return;
      auto c = std::make_shared<Conn>(std::move(socket), ctx, this);
      c->start();
      accept();
    });
  }
  void notify() {
    std::lock_guard<std::mutex> lock(mutex);
    cv.notify_all();
  }
};

void Conn::start() {
  auto self = shared_from_this();
  stream.async_handshake(ssl::stream_base::server, [self](const beast::error_code &ec) {
    if (ec) {
      self->impl->owner->handshakes_failed_++;
      return;
    }
    http::async_read(self->stream, self->http_buffer, self->request, [self](const beast::error_code &ec2, size_t) {
      if (ec2) return;
      PushServer::Impl *impl = self->impl;
      {
        std::lock_guard<std::mutex> lock(impl->mutex);
        // Replaced on each request, also on one that is about to be refused.
        impl->headers.clear();
        for (const auto &f : self->request)
          impl->headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        impl->target = std::string(self->request.target());
      }
      if (impl->options.refuse_status) {
        std::string res = "HTTP/1.1 " + std::to_string(impl->options.refuse_status) +
                          " Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        self->write(res);
        // The write completes later on this same thread, so its handler sees this flag and calls
        // end(). As open was never set, end() would do nothing without it.
        self->closing = true;
        return;
      }
      std::string key(self->request["Sec-WebSocket-Key"]);
      std::string res =
          "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          "Sec-WebSocket-Accept: " + accept_key(key) + "\r\nSec-WebSocket-Protocol: np-pushpacket\r\n\r\n";
      self->write(res);
      self->open = true;
      // A newer upgrade takes the place of an earlier connection; end() of the earlier one then
      // leaves is_open alone.
      impl->current = self;
      impl->owner->upgrades_++;
      {
        std::lock_guard<std::mutex> lock(impl->mutex);
        impl->is_open = true;
      }
      impl->cv.notify_all();
      // bytes the HTTP reader already took belong to the frames
      auto data = self->http_buffer.data();
      self->in.assign(static_cast<const char *>(data.data()), data.size());
      // Parsed before the first read, because a whole frame may already be in these bytes and no
      // further data need follow.
      self->parse();
      self->read_frames();
    });
  });
}

void Conn::read_frames() {
  auto self = shared_from_this();
  stream.async_read_some(asio::buffer(read_buf), [self](const beast::error_code &ec, size_t n) {
    if (ec) {
      self->end();
      return;
    }
    self->in.append(self->read_buf, n);
    self->parse();
    // parse() may have ended the connection, in which case no new read is started.
    if (self->open) self->read_frames();
  });
}

// Handles each complete frame in the buffer. An incomplete one is left untouched and parsed again
// from its start when more bytes arrive.
void Conn::parse() {
  for (;;) {
    if (in.size() < 2) return;
    auto b = reinterpret_cast<const uint8_t *>(in.data());
    uint8_t opcode = b[0] & 0x0F;
    bool masked = b[1] & 0x80;
    uint64_t len = b[1] & 0x7F;
    size_t pos = 2;
    // For a masked 300-byte text the header is 81 FE 01 2C: the length comes from bytes 2 and 3,
    // the mask from 4 to 7, and the payload starts at 8, so 308 bytes are needed.
    if (len == 126) {
      if (in.size() < 4) return;
      len = (uint64_t(b[2]) << 8) | b[3];
      pos = 4;
    } else if (len == 127) {
      if (in.size() < 10) return;
      len = 0;
      for (int i = 0; i < 8; i++) len = (len << 8) | b[2 + i];
      pos = 10;
    }
    // Left at zero for an unmasked frame, which makes the XOR below change nothing.
    uint8_t mask[4] = {};
    if (masked) {
      if (in.size() < pos + 4) return;
      memcpy(mask, b + pos, 4);
      pos += 4;
    }
    if (in.size() < pos + len) return;
    std::string payload = in.substr(pos, len);
    for (size_t i = 0; i < payload.size(); i++) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
    // This invalidates b, so opcode and payload were copied out before. Frames other than ping and
    // close are simply consumed.
    in.erase(0, pos + len);
    if (opcode == 0x9) {
      bool answer;
      {
        std::lock_guard<std::mutex> lock(impl->mutex);
        // Counted whether or not a pong follows, so wait_pings() also works while answers are
        // withheld.
        impl->pings++;
        answer = impl->answer_pings;
      }
      impl->cv.notify_all();
      if (answer) write(frame(0xA, payload));
    } else if (opcode == 0x8) {
      // answer a close of the client; either way end with a TLS shutdown once the writes are out
      closing = true;
      if (!sent_close) {
        sent_close = true;
        // Only the two-byte status code is echoed, not the reason text. The connection ends when
        // this write completes, because closing is already set.
        write(frame(0x8, payload.substr(0, 2)));
      } else if (out.empty()) {
        // The client has answered our close and nothing is queued. With writes still pending,
        // write_next() ends the connection instead.
        end();
      }
      return;
    }
  }
}

void Conn::write(std::string bytes) {
  out.push_back(std::move(bytes));
  // A stream takes one async_write at a time. Size 1 means it was idle; otherwise the completion
  // handler gets to the new entry later.
  if (out.size() == 1) write_next();
}

void Conn::write_next() {
  auto self = shared_from_this();
  // The buffer refers to the front string, so that stays in the queue until the write is done.
  // Appending to the deque does not move it.
  asio::async_write(stream, asio::buffer(out.front()), [self](const beast::error_code &ec, size_t) {
    if (ec) {
      self->end();
      return;
    }
    self->out.pop_front();
    if (!self->out.empty()) {
      self->write_next();
    } else if (self->closing) {
      self->end();
    }
  });
}

void Conn::end() {
  // Reads and writes can both fail and call this. The flags are cleared below, so a second call
  // returns here.
  if (!open && !closing) return;
  bool was_open = open;
  bool graceful = closing;
  open = false;
  closing = false;
  auto self = shared_from_this();
  auto finish = [self] {
    beast::error_code ignored;
    self->stream.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    self->stream.next_layer().close(ignored);
  };
  // A closed acceptor means the server is being destroyed and the io_context is about to stop, so
  // an asynchronous TLS shutdown could not be relied on to finish.
  if (graceful && !impl->acceptor.is_open()) graceful = false;
  if (graceful)
    stream.async_shutdown([finish](const beast::error_code &) { finish(); });
  else
    finish();
  if (was_open && impl->current.get() == this) {
    {
      std::lock_guard<std::mutex> lock(impl->mutex);
      impl->is_open = false;
    }
    impl->cv.notify_all();
    // This may drop the last outside reference; self keeps the object alive until the function
    // returns.
    impl->current.reset();
  }
}

// A failed step that returns early leaves port_ at 0, so ok() is false, and no thread is started.
PushServer::PushServer(PushServerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->owner = this;
  impl_->options = options;
  impl_->answer_pings = options.answer_pings;
  beast::error_code ec;
  impl_->ctx.use_certificate_chain_file(options.cert_chain.string(), ec);
  if (ec) return;
  impl_->ctx.use_private_key_file(options.key.string(), ssl::context::pem, ec);
  if (ec) return;
  tcp::endpoint ep(asio::ip::make_address(options.host, ec), static_cast<unsigned short>(options.port));
  if (ec) return;
  impl_->acceptor.open(ep.protocol(), ec);
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  impl_->acceptor.bind(ep, ec);
  if (ec) return;
  impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return;
  // Read back because options.port may be 0, which lets the system choose.
  port_ = impl_->acceptor.local_endpoint().port();
  // Queued before the thread starts, since run() returns at once when there is no work.
  impl_->accept();
  impl_->thread = std::thread([this] { impl_->ioc.run(); });
}

PushServer::~PushServer() {
  if (impl_->thread.joinable()) {
    // Posted because the acceptor and current belong to the server's thread. The acceptor is
    // closed first so that end() takes the immediate path, and the join keeps impl_ alive until
    // the thread is done.
    asio::post(impl_->ioc, [this] {
      beast::error_code ignored;
      impl_->acceptor.close(ignored);
      if (impl_->current) impl_->current->end();
      impl_->ioc.stop();
    });
    impl_->thread.join();
  }
}

std::string PushServer::server_name() const { return impl_->options.host + ":" + std::to_string(port_); }

bool PushServer::wait_open(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // The predicate is tested before waiting, so an already open WebSocket returns true at once;
  // running out of time returns false.
  return impl_->cv.wait_for(lock, limit, [&] { return impl_->is_open; });
}

bool PushServer::wait_closed(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // Also true at once when no WebSocket has been opened yet.
  return impl_->cv.wait_for(lock, limit, [&] { return !impl_->is_open; });
}

bool PushServer::wait_pings(int n, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // The count runs over all connections and is not reset between them.
  return impl_->cv.wait_for(lock, limit, [&] { return impl_->pings >= n; });
}

std::vector<std::pair<std::string, std::string>> PushServer::request_headers() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->headers;
}

std::string PushServer::request_target() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->target;
}

void PushServer::send_text(const std::string &payload) {
  // The payload is captured by value, as this call returns before the frame is written. Without a
  // current connection it is dropped.
  asio::post(impl_->ioc, [this, payload] {
    if (impl_->current) impl_->current->write(frame(0x1, payload));
  });
}

void PushServer::send_binary(const std::string &payload) {
  asio::post(impl_->ioc, [this, payload] {
    if (impl_->current) impl_->current->write(frame(0x2, payload));
  });
}

void PushServer::send_pong() {
  asio::post(impl_->ioc, [this] {
    if (impl_->current) impl_->current->write(frame(0xA, ""));
  });
}

void PushServer::send_close() {
  asio::post(impl_->ioc, [this] {
    if (impl_->current) {
      // Set first, so that parse() takes the client's close as the answer to this one and does not
      // reply again. The connection stays up until that answer comes or a read or write fails.
      impl_->current->sent_close = true;
      // 03 E8 is 1000 in network order, the WebSocket status for a normal closure.
      impl_->current->write(frame(0x8, std::string("\x03\xE8", 2)));
    }
  });
}

void PushServer::set_answer_pings(bool answer) {
  // Locked because parse() reads the flag on the server's thread. It affects pings parsed from
  // then on; those already withheld stay unanswered.
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->answer_pings = answer;
}

// body_json is inserted as it stands and so must be valid JSON, while data_type must need no
// escaping.
std::string notification(const std::string &data_type, const std::string &body_json) {
  return "{\"dataType\":\"" + data_type + "\",\"body\":" + body_json + "}";
}

std::string session_message_notification(const std::string &message_json) {
  // The payload is a string, not an object: the message follows a short text header and is escaped
  // together with it.
  return notification("psn:sessionManager:sys:rps:sessionMessage:created",
                      "{\"data\":{\"sessionMessage\":{\"payload\":" +
                          json_string("ver=1.0, type=text, body=" + message_json) + "}}}");
}

std::string session_deleted_notification(const std::string &session_id) {
  std::string data = session_id.empty() ? "{}" : "{\"sessionId\":\"" + session_id + "\"}";
  return notification("psn:sessionManager:sys:remotePlaySession:deleted", "{\"data\":" + data + "}");
}

}  // namespace psn_fake
