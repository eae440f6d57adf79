/*
 * Runs a small WebSocket server on its own threads: the constructor binds a port and starts one
 * accepting thread, which starts a further thread for each connection. A connection thread goes
 * through the handshake, then reads a message, asks answer() for the replies and sends them, until
 * the stream reports an error. The answers a test sets, the recorded messages and the open
 * descriptors are shared under mutex_; answer() copies what it needs, so a changed answer applies
 * from the next request on. Shutting down has a fixed order: the accepting thread ends first, then
 * the connections.
 */
#include "fake_obs.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <stdexcept>

#include "json/reader.h"
#include "json/writer.h"

namespace obs_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

std::string b64(const unsigned char* p, std::size_t n) {
  // Base64 gives 4 characters for each started group of 3 bytes, so a 32-byte digest needs 4 * (34
  // / 3) = 44. EVP_EncodeBlock also writes a closing NUL, which falls on the string's own
  // terminator.
  std::string out(4 * ((n + 2) / 3), '\0');
  const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), p, static_cast<int>(n));
  out.resize(static_cast<std::size_t>(len));
  return out;
}

std::string sha256_b64(const std::string& text) {
  unsigned char d[32];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), d, &len, EVP_sha256(), nullptr);
  return b64(d, len);
}

json::Value message(std::uint64_t op, json::Value d) {
  json::Value m = json::Value::object();
  m.set("op", op);
  m.set("d", std::move(d));
  return m;
}

}  // namespace

std::string FakeObs::expected_auth(const std::string& password, const std::string& salt,
                                   const std::string& challenge) {
  // The inner digest enters the outer hash as its 44 Base64 characters, not as 32 raw bytes.
  return sha256_b64(sha256_b64(password + salt) + challenge);
}

std::string FakeObs::data_url(const std::vector<std::uint8_t>& bytes, bool bare) {
  const std::string body = b64(bytes.data(), bytes.size());
  return bare ? body : "data:image/jpeg;base64," + body;
}

std::string FakeObs::response(const std::string& type, const std::string& id, bool ok,
                              std::optional<std::string> comment, std::optional<json::Value> data) {
  json::Value status = json::Value::object();
  status.set("result", ok);
  status.set("code", ok ? 100 : 600);
  if (comment) status.set("comment", *comment);
  json::Value d = json::Value::object();
  d.set("requestType", type);
  d.set("requestId", id);
  d.set("requestStatus", std::move(status));
  if (data) d.set("responseData", std::move(*data));
  return json::to_string(message(7, std::move(d)));
}

FakeObs::FakeObs(Options options) : options_(std::move(options)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    throw std::runtime_error("fake OBS: no listening socket");
  }
  // The bind asked for port 0, so the system picked a free one; only getsockname can tell which,
  // and it answers in network byte order.
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last because the thread uses listen_fd_ at once. A client that connects before it runs
  // waits in the listen queue.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeObs::~FakeObs() {
  // Set before the shutdown: accept4 then fails in the accepting thread, which returns only if it
  // sees this flag and otherwise tries again.
  closing_.store(true);
  ::shutdown(listen_fd_, SHUT_RDWR);
  // Joined before the descriptor is closed, so the thread can't call accept4 on a number that has
  // been given to something else.
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> sessions;
  {
    // No session can be added any more. The shutdowns wake sessions blocked in a read; the threads
    // are moved out and joined without the lock, because each session takes mutex_ before it ends
    // and would otherwise wait forever.
    std::lock_guard lock(mutex_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    sessions.swap(sessions_);
  }
  for (auto& t : sessions) t.join();
}

void FakeObs::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (closing_.load()) return;
      continue;
    }
    std::lock_guard lock(mutex_);
    // Looked at again under the lock: a connection may arrive just as the destructor starts, and
    // it gets no session.
    if (closing_.load()) {
      ::close(fd);
      return;
    }
    connections_.fetch_add(1);
    // The descriptor is listed under the same lock that covers the thread's start, so the session
    // can't try to remove it before it is there.
    open_fds_.push_back(fd);
    sessions_.emplace_back([this, fd] { session(fd); });
  }
}

void FakeObs::session(int fd) {
  asio::io_context ioc;
  asio::ip::tcp::socket socket(ioc);
  socket.assign(asio::ip::tcp::v4(), fd);
  {
    websocket::stream<asio::ip::tcp::socket> ws(std::move(socket));
    // Allows 64 * 1,048,576 = 67,108,864 bytes for one incoming message, where Beast's default is
    // 16 MiB; a longer one fails the read.
    ws.read_message_max(std::size_t{64} << 20);
    beast::error_code ec;
    auto send = [&](const std::string& text) {
      ws.text(true);
      ws.write(asio::buffer(text), ec);
    };
    // Has three outcomes: nothing when the connection failed or closed (ec is set), a null value
    // for text that isn't JSON (not recorded, and the session goes on), or the recorded message.
    auto read = [&]() -> std::optional<json::Value> {
      beast::flat_buffer buffer;
      ws.read(buffer, ec);
      if (ec) return std::nullopt;
      const auto data = buffer.cdata();
      auto v = json::parse(std::string_view(static_cast<const char*>(data.data()), data.size()));
      if (!v) return json::Value();
      std::lock_guard lock(mutex_);
      received_.push_back(*v);
      return *v;
    };
    ws.accept(ec);
    if (!ec && options_.silent) {
      beast::flat_buffer buffer;
      ws.read(buffer, ec);  // until the client goes away
    } else if (!ec) {
      json::Value hello = json::Value::object();
      hello.set("obsWebSocketVersion", "5.1.0");
      hello.set("rpcVersion", 1);
      if (options_.ask_password) {
        json::Value auth = json::Value::object();
        if (options_.challenge) auth.set("challenge", *options_.challenge);
        if (options_.salt) auth.set("salt", *options_.salt);
        hello.set("authentication", std::move(auth));
      }
      send(json::to_string(message(0, std::move(hello))));
      std::optional<json::Value> identify;
      while (!ec && (!identify || (*identify)["op"].as_u64() != 1)) identify = read();
      // Messages other than op 1 were recorded and passed over. The loop ends without an Identify
      // only when ec is set, so a clear ec means that *identify may be read below.
      bool accepted = !ec;
      if (accepted && options_.ask_password) {
        const json::Value* given = (*identify)["d"].find("authentication");
        accepted = given != nullptr && given->as_string() != nullptr &&
                   *given->as_string() == expected_auth(options_.password, options_.salt.value_or(""),
                                                        options_.challenge.value_or(""));
      }
      if (accepted) {
        for (const auto& m : options_.before_identified) send(m);
        json::Value identified = json::Value::object();
        identified.set("negotiatedRpcVersion", 1);
        send(json::to_string(message(2, std::move(identified))));
        while (!ec) {
          auto m = read();
          // An empty result needs no exit of its own: ec is set then, and the loop condition ends
          // the session.
          if (!m || (*m)["op"].as_u64() != 6) continue;
          const json::Value& d = (*m)["d"];
          const std::string* type = d["requestType"].as_string();
          const std::string* id = d["requestId"].as_string();
          for (const auto& out : answer(type ? *type : "", d["requestData"], id ? *id : "")) {
            // Compared by text, not by pointer. Replies after it are dropped, and the next read
            // fails on the closed stream, which ends the outer loop.
            if (out == kClose) {
              ws.close(websocket::close_code::going_away, ec);
              break;
            }
            send(out);
          }
        }
      } else if (!ec) {
        ws.close(websocket::close_reason(static_cast<websocket::close_code>(4009), "Authentication failed."), ec);
      }
    }
    // Failed handshakes and refused passwords end here too. The entry goes while `ws` still
    // exists; its destructor then closes a socket that is still open.
    std::lock_guard lock(mutex_);
    open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  }
}

std::vector<std::string> FakeObs::answer(const std::string& type, const json::Value& data, const std::string& id) {
  Responder responder;
  std::string screenshot;
  json::Value inputs, video;
  {
    std::lock_guard lock(mutex_);
    // Copied so that the responder runs without the lock: it may call received() or a setter,
    // which would deadlock on this non-recursive mutex.
    responder = responder_;
    screenshot = screenshot_;
    inputs = inputs_;
    video = video_;
  }
  if (responder) return responder(type, data, id);
  if (type == "GetSourceScreenshot") {
    if (screenshot.empty()) {
      const std::string* name = data["sourceName"].as_string();
      return {response(type, id, false, "No source was found by the name of `" + (name ? *name : "") + "`.")};
    }
    json::Value d = json::Value::object();
    d.set("imageData", screenshot);
    return {response(type, id, true, std::nullopt, std::move(d))};
  }
  if (type == "GetInputList") {
    json::Value d = json::Value::object();
    d.set("inputs", inputs);
    return {response(type, id, true, std::nullopt, std::move(d))};
  }
  if (type == "GetVideoSettings") return {response(type, id, true, std::nullopt, video)};
  return {response(type, id, false, "unknown request")};
}

void FakeObs::set_responder(Responder r) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(r);
}
void FakeObs::set_screenshot(std::string data_url) {
  std::lock_guard lock(mutex_);
  screenshot_ = std::move(data_url);
}
void FakeObs::set_inputs(json::Value inputs) {
  std::lock_guard lock(mutex_);
  inputs_ = std::move(inputs);
}
void FakeObs::set_video_settings(json::Value settings) {
  std::lock_guard lock(mutex_);
  video_ = std::move(settings);
}

std::vector<json::Value> FakeObs::received() const {
  std::lock_guard lock(mutex_);
  // A copy, so a test can walk through it while sessions go on appending.
  return received_;
}

std::vector<json::Value> FakeObs::requests(const std::string& type) const {
  std::vector<json::Value> out;
  for (const auto& m : received()) {
    // The null check has to come before the dereference, since a client may send a request without
    // a type or with one that is no string.
    if (m["op"].as_u64() == 6 && m["d"]["requestType"].as_string() != nullptr &&
        *m["d"]["requestType"].as_string() == type) {
      out.push_back(m["d"]);
    }
  }
  return out;
}

}  // namespace obs_test
