// One connection to the stream-recording program's WebSocket interface (protocol 5) on 127.0.0.1: the opening with
// its optional password challenge, one JSON message sent, a wait for one operation code, and one request run to its
// answer. Blocking: every call returns with an answer, an error or a time-out. A client belongs to the thread that
// opened it; dropping it closes the TCP connection at once (no WebSocket close handshake).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"

namespace obs {

// Operation codes of the protocol.
inline constexpr std::uint64_t kOpHello = 0;
inline constexpr std::uint64_t kOpIdentify = 1;
inline constexpr std::uint64_t kOpIdentified = 2;
inline constexpr std::uint64_t kOpRequest = 6;
inline constexpr std::uint64_t kOpRequestResponse = 7;

// The time limits of a connection: the TCP connect, and every read (the opening's included). Writes have none.
struct ClientLimits {
  std::chrono::milliseconds connect = std::chrono::seconds(2);
  std::chrono::milliseconds receive = std::chrono::seconds(5);
};

class ObsClient {
 public:
  struct Impl;
  explicit ObsClient(std::unique_ptr<Impl> impl);
  ObsClient(ObsClient&&) noexcept;
  ObsClient& operator=(ObsClient&&) noexcept;
  ~ObsClient();

  Impl& impl() { return *impl_; }
  // The id of the last request (0 before the first).
  std::uint64_t last_request() const;

 private:
  std::unique_ptr<Impl> impl_;
};

// Opens and identifies a connection to 127.0.0.1:port. The password is used only when the program asks for one; it
// goes to the program only as its digests and never into an error text.
base::Result<ObsClient> connect(std::uint16_t port, const std::string& password, const ClientLimits& limits = {});

// Writes the value as compact JSON into one text message.
base::Status send_json(ObsClient& client, const json::Value& value);

// Reads messages until one with operation code `op` arrives and gives a copy of its "d" (null when it has none).
base::Result<json::Value> wait_for_op(ObsClient& client, std::uint64_t op);

// Sends one request ("1", "2", ... as its id) and gives the "responseData" of its answer (null when it has none).
base::Result<json::Value> request(ObsClient& client, std::string_view type, json::Value data);

// The readers of what the program sends, apart from the connection.
// One text message: its "d" (null when it has none) when its "op" is `op`, nothing when it is another operation's
// (or has no number "op"); an error when it is not JSON.
base::Result<std::optional<json::Value>> read_message(std::string_view text, std::uint64_t op);
// A RequestResponse's "d" for the request `id`: nothing when it answers another request; its "responseData" (null
// when it has none) when the request succeeded; otherwise an error with the program's comment.
base::Result<std::optional<json::Value>> read_request_answer(const json::Value& d, std::string_view id);
// The Identify message's "d" answering a Hello's "d": with the answer to its password challenge when it has one
// (an error when there is no password to answer with).
base::Result<json::Value> identify_for(const json::Value& hello, const std::string& password);

// The answer to the password challenge: Base64(SHA-256(Base64(SHA-256(password + salt)) + challenge)).
std::string auth_string(std::string_view password, std::string_view salt, std::string_view challenge);

}  // namespace obs
