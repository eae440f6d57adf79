/*
 * Speaks the WebSocket protocol in blocking steps built on asynchronous operations. connect opens
 * the socket, performs the handshake and then trades Hello, Identify and Identified; only after
 * that can request be used. Messages leave through send_json and arrive through wait_for_op, which
 * share the stream, the buffer and the deadline held in Impl. The functions that interpret or
 * build JSON take no connection, so they can be exercised with plain values. Failures come back as
 * results with a text.
 */
#include "obs/client.h"

#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <utility>

#include "base/base64.h"
#include "json/reader.h"
#include "json/writer.h"

namespace obs {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// A screenshot of a 4K source as a data address is several megabytes.
constexpr std::size_t kMaxMessage = std::size_t{64} << 20;

}  // namespace

// The connection and its own event loop: every operation is started asynchronously and the loop is run until it ends,
// so that the stream's expiry bounds connects and reads (a synchronous read would ignore it).
struct ObsClient::Impl {
  // Declared before the stream, which is built on it, so that it is destroyed after the stream.
  asio::io_context ioc{1};
  websocket::stream<beast::tcp_stream> ws{ioc};
  beast::flat_buffer buffer;
  // Copied from the limits in connect, because wait_for_op starts a new deadline from it for each
  // read.
  std::chrono::milliseconds receive{};
  std::uint64_t request_number = 0;

  // Runs the started operation to its end and gives its error code.
  template <class Start>
  beast::error_code run(Start&& start) {
    beast::error_code result;
    bool done = false;
    // The handler writes to locals of this function by reference, so the function has to stay
    // until the operation has completed.
    start([&](beast::error_code ec, auto&&...) {
      result = ec;
      done = true;
    });
    // A context that ran out of work is stopped, and run_one would then return 0 at once.
    // Restarting it lets the next operation progress.
    ioc.restart();
    // One handler at a time, so the loop ends with this operation even if other work is still
    // queued.
    while (!done && ioc.run_one() > 0) {
    }
    return result;
  }
};

ObsClient::ObsClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ObsClient::ObsClient(ObsClient&&) noexcept = default;
ObsClient& ObsClient::operator=(ObsClient&&) noexcept = default;
ObsClient::~ObsClient() {
  // A moved-from client has no Impl and nothing to close.
  if (impl_) {
    beast::error_code ignored;
    // The overload with an error code keeps a failed close from throwing out of the destructor.
    beast::get_lowest_layer(impl_->ws).socket().close(ignored);
  }
}
std::uint64_t ObsClient::last_request() const { return impl_ ? impl_->request_number : 0; }

namespace {

std::array<unsigned char, 32> sha256(std::string_view text) {
  std::array<unsigned char, 32> out{};
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), out.data(), &len, EVP_sha256(), nullptr);
  return out;
}

// A connection can end by a WebSocket close, by the end of the TCP stream or by a reset;
// wait_for_op gives the same message for all three.
bool is_closed(const beast::error_code& ec) {
  return ec == websocket::error::closed || ec == asio::error::eof || ec == asio::error::connection_reset;
}

}  // namespace

std::string auth_string(std::string_view password, std::string_view salt, std::string_view challenge) {
  std::string first(password);
  first.append(salt);
  const auto d1 = sha256(first);
  // The challenge is appended to the Base64 text of the first digest (44 characters for 32 bytes),
  // not to the raw bytes.
  std::string secret = base::base64_encode(std::span<const std::uint8_t>(d1.data(), d1.size()));
  secret.append(challenge);
  const auto d2 = sha256(secret);
  return base::base64_encode(std::span<const std::uint8_t>(d2.data(), d2.size()));
}

base::Status send_json(ObsClient& client, const json::Value& value) {
  auto& c = client.impl();
  const std::string text = json::to_string(value);
  // A deadline stays on the stream after the operation it was set for. Without this, a write long
  // after the last read would fail on that old deadline.
  beast::get_lowest_layer(c.ws).expires_never();
  c.ws.text(true);
  // The write refers to the local text without copying it; that holds because run returns only
  // after the handler was called.
  const auto ec = c.run([&](auto handler) { c.ws.async_write(asio::buffer(text), std::move(handler)); });
  if (ec) return base::Error(ec.message());
  return {};
}

base::Result<std::optional<json::Value>> read_message(std::string_view text, std::uint64_t op) {
  auto parsed = json::parse(text);
  if (!parsed) return base::Error(parsed.error().text());
  const json::Value* code = parsed->find("op");
  if (code == nullptr || code->as_u64() != op) return std::optional<json::Value>();
  const json::Value* d = parsed->find("d");
  // A null value inside the optional means that the operation matched but had no "d"; an empty
  // optional means that it did not match. Callers go on reading only in the second case.
  return std::optional<json::Value>(d != nullptr ? *d : json::Value());
}

base::Result<std::optional<json::Value>> read_request_answer(const json::Value& d, std::string_view id) {
  const json::Value* answer_id = d.find("requestId");
  // Ids are compared as text, so a numeric requestId does not match even when its digits are the
  // same.
  if (answer_id == nullptr || answer_id->as_string() == nullptr || *answer_id->as_string() != id)
    return std::optional<json::Value>();
  const json::Value* status = d.find("requestStatus");
  const json::Value* result = status != nullptr ? status->find("result") : nullptr;
  // Only a boolean true counts as success. A missing status, a missing result or one of another
  // type goes on to the error below.
  if (result != nullptr && result->as_bool() == true) {
    const json::Value* response = d.find("responseData");
    return std::optional<json::Value>(response != nullptr ? *response : json::Value());
  }
  const json::Value* comment = status != nullptr ? status->find("comment") : nullptr;
  if (comment != nullptr && comment->as_string() != nullptr) return base::Error("OBS: " + *comment->as_string());
  return base::Error("OBS: request failed");
}

base::Result<json::Value> identify_for(const json::Value& hello, const std::string& password) {
  json::Value identify = json::Value::object();
  identify.set("rpcVersion", 1);
  // Zero subscribes to no events, so the connection carries little besides answers.
  identify.set("eventSubscriptions", 0);
  // The presence of this member decides whether a password is needed; without it a given password
  // is left unused.
  if (const json::Value* auth = hello.find("authentication")) {
    if (password.empty()) {
      return base::Error("OBS asks for a password: enter the one from OBS → Tools → WebSocket Server Settings");
    }
    auto text_of = [&](std::string_view key) -> std::string {
      const json::Value* v = auth->find(key);
      return v != nullptr && v->as_string() != nullptr ? *v->as_string() : std::string();
    };
    identify.set("authentication", auth_string(password, text_of("salt"), text_of("challenge")));
  }
  return identify;
}

base::Result<json::Value> wait_for_op(ObsClient& client, std::uint64_t op) {
  auto& c = client.impl();
  for (;;) {
    // A read appends to the buffer, so the previous message has to be removed first or the two
    // would be parsed as one text.
    c.buffer.clear();
    // The limit applies to each message, not to the whole wait: a skipped message starts it
    // afresh.
    beast::get_lowest_layer(c.ws).expires_after(c.receive);
    const auto ec = c.run([&](auto handler) { c.ws.async_read(c.buffer, std::move(handler)); });
    if (ec) {
      if (is_closed(ec)) return base::Error("OBS closed the connection");
      return base::Error(ec.message());
    }
    if (!c.ws.got_text()) continue;  // binary messages are not part of the protocol
    const auto data = c.buffer.cdata();
    // The view points into the buffer and is valid until the next clear; what read_message returns
    // is a value of its own.
    auto message = read_message(std::string_view(static_cast<const char*>(data.data()), data.size()), op);
    if (!message) return std::move(message).error();
    if (*message) return std::move(**message);
  }
}

base::Result<json::Value> request(ObsClient& client, std::string_view type, json::Value data) {
  auto& c = client.impl();
  // Incremented before use, so the first request has the id "1".
  const std::string id = std::to_string(++c.request_number);
  json::Value d = json::Value::object();
  d.set("requestType", std::string(type));
  d.set("requestId", id);
  d.set("requestData", std::move(data));
  json::Value message = json::Value::object();
  message.set("op", kOpRequest);
  message.set("d", std::move(d));
  if (auto sent = send_json(client, message); !sent) return std::move(sent).error();
  // An answer to another id is passed over and the wait goes on; an error for this id ends it.
  for (;;) {
    auto answer = wait_for_op(client, kOpRequestResponse);
    if (!answer) return std::move(answer).error();
    auto read = read_request_answer(*answer, id);
    if (!read) return std::move(read).error();
    if (*read) return std::move(**read);
  }
}

base::Result<ObsClient> connect(std::uint16_t port, const std::string& password, const ClientLimits& limits) {
  const std::string address = "127.0.0.1:" + std::to_string(port);
  auto impl = std::make_unique<ObsClient::Impl>();
  impl->receive = limits.receive;
  auto& c = *impl;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);

  // Opened here, close-on-exec, rather than by the connect: child programs inherit nothing of it.
  if (int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); fd >= 0) {
    boost::system::error_code assigned;
    beast::get_lowest_layer(c.ws).socket().assign(tcp::v4(), fd, assigned);
    // The stream owns the descriptor only after a successful assign; otherwise it is closed here
    // and the connect below opens a socket itself.
    if (assigned) ::close(fd);
  }
  beast::get_lowest_layer(c.ws).expires_after(limits.connect);
  auto ec = c.run([&](auto handler) { beast::get_lowest_layer(c.ws).async_connect(endpoint, std::move(handler)); });
  if (ec) {
    return base::Error("OBS isn't answering on port " + std::to_string(port) +
                           " — in OBS, turn on Tools → WebSocket Server Settings → Enable WebSocket server",
                       ec.message());
  }

  // Replaces Beast's smaller default; a message above this limit fails the read.
  c.ws.read_message_max(kMaxMessage);
  // Gives the handshake a deadline of its own instead of what the TCP connect left over.
  beast::get_lowest_layer(c.ws).expires_after(limits.receive);
  ec = c.run([&](auto handler) { c.ws.async_handshake(address, "/", std::move(handler)); });
  if (ec) return base::Error("OBS WebSocket handshake failed: " + ec.message());

  // From here the client owns the connection, so each early return below closes the socket through
  // its destructor.
  ObsClient client(std::move(impl));
  auto hello = wait_for_op(client, kOpHello);
  if (!hello) return std::move(hello).error();

  auto identify = identify_for(*hello, password);
  if (!identify) return std::move(identify).error();
  json::Value message = json::Value::object();
  message.set("op", kOpIdentify);
  message.set("d", std::move(*identify));
  if (auto sent = send_json(client, message); !sent) return std::move(sent).error();
  if (!wait_for_op(client, kOpIdentified)) {
    return base::Error("OBS refused the password (check Tools → WebSocket Server Settings)");
  }
  return client;
}

}  // namespace obs
