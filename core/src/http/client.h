// The program's one HTTP client: blocking requests over http and https with libcurl.
//
//   auto client = http::Client::make({.user_agent = "tesmir-pc/0.1", .timeout = std::chrono::seconds(20)});
//   if (!client) return client.error();
//   http::Request req{.method = "POST", .url = base + "/translate", .headers = {{"Content-Type", "application/json"}},
//                     .body = text};
//   base::Result<http::Response> r = client->send(req);   // an error is a transport failure; any status is an answer
//
// Certificate checks are always on; an extra trust-anchor file can be named. Only http and https are spoken, for the
// request and for every redirect it follows. A client is used by one thread at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace http {

struct Header {
  std::string name;
  std::string value;
  friend bool operator==(const Header&, const Header&) = default;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers{};                       // sent in this order, after the client's own
  std::string body{};                                  // sent when not empty, or always for POST and PUT
  std::optional<std::chrono::milliseconds> timeout{};  // the whole exchange; the client's limit when absent
  std::optional<std::uint64_t> max_body{};             // send(): the body cap; the client's when absent
};

struct Response {
  long status = 0;
  std::vector<Header> headers;  // of the final answer, in the order they came
  std::string body;             // the bytes of the body; empty when it could not be read whole
  bool body_read = true;        // false when the body broke off, ran over the cap or the time limit
  std::string final_url;        // the address that gave this answer, after any redirects

  // The first header of that name (compared without case), or null.
  const std::string* header(std::string_view name) const;
};

struct Options {
  std::string user_agent;
  std::chrono::milliseconds timeout{20'000};   // for each request, unless the request names its own
  std::string ca_file;                         // extra trust anchors (PEM) besides the system's; empty: none
  bool https_only = false;                     // refuse plain http, for the request and its redirects
  std::uint64_t max_body = 64ull << 20;        // bytes of a body kept by send(); a longer one is not read
  const std::atomic<bool>* cancel = nullptr;   // when set and true, a running request stops as a transport failure
  std::optional<std::chrono::milliseconds> connect_timeout;  // the connection alone; libcurl's default when absent
  bool follow_redirects = true;                // false: a redirect is the answer
  bool env_proxy = true;                       // false: no proxy, whatever http_proxy and the like say
};

// What a streamed download did.
struct Download {
  long status = 0;
  std::uint64_t written = 0;  // body bytes written to the file by this call
  bool resumed = false;       // the server answered the range (206): the bytes were appended after the offset
};

// One piece of a body as it arrives (at most kPieceBytes) and the length the answer announced (0 when it announced
// none). An error stops the transfer and becomes the request's error.
using PieceSink = std::function<base::Status(std::span<const char> piece, std::uint64_t announced)>;
inline constexpr std::size_t kPieceBytes = 64 * 1024;

class Client {
 public:
  // A client with these options; fails only when libcurl cannot make a handle.
  static base::Result<Client> make(Options options);

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  const Options& options() const noexcept { return options_; }

  // Sends the request and reads the answer. The error is the transport failure's text (no connection, TLS, time
  // limit, a refused scheme, a header name or value holding CR, LF or another control character: nothing is sent);
  // an answer of any status is a value.
  base::Result<Response> send(const Request& request);

  // Sends the request and streams a 2xx answer's body into `file`. With `offset` above 0 the request asks for
  // "Range: bytes={offset}-": a 206 answer is written after the first `offset` bytes of the file (which is cut
  // there), a 200 answer replaces the file. An answer of another status leaves the file untouched. The file is
  // flushed to the disk before the call returns. Transport failures and a body over `max_bytes` are errors; the
  // bytes written until then stay in the file.
  // Sends the request and hands the body of a 2xx answer to `sink` piece by piece, as it arrives; the returned
  // answer carries the status and headers, its body empty. The body of another status is read and dropped. A
  // transport failure, a body broken off and the sink's error are errors. When `head` is given it receives the
  // status and headers of the answer's head also when an error follows (status 0 when no head came).
  base::Result<Response> send_pieces(const Request& request, const PieceSink& sink, Response* head = nullptr);

  base::Result<Download> download(const Request& request, const std::filesystem::path& file,
                                  std::uint64_t offset = 0, std::uint64_t max_bytes = UINT64_MAX);

  // Opens a connection to the address's host ahead of the first request, so that request finds it ready: the name
  // is looked up, the connection made and, for https, the TLS handshake done with the client's checks; no request
  // is sent. Over HTTP/2 the connection stays in the client and its next request to that origin goes over it; over
  // HTTP/1.1 libcurl drops a connection whose transfer stopped before its request, and only its name look-up stays
  // cached for the next one. An error when no connection could be made (the transport failure's text), or
  // when `cancel` (in place of the client's own flag) turned true meanwhile. Bounded by the client's time limit.
  base::Status warm_up(std::string_view url, const std::atomic<bool>* cancel = nullptr);

 private:
  struct Impl;
  Client(Options options, std::unique_ptr<Impl> impl);

  Options options_;
  std::unique_ptr<Impl> impl_;
};

// The host of an absolute address ("example.com" of "https://example.com:8443/a"), or "" when it has none or does
// not parse.
std::string url_host(std::string_view url);

// The scheme (lower case) and host of an absolute address of a scheme libcurl knows ("https", "http", "ftp", …), or
// libcurl's text of why it does not parse ("Bad scheme" for an empty one).
struct UrlParts {
  std::string scheme;
  std::string host;  // "" when the address has none
};
base::Result<UrlParts> parse_url(std::string_view url);

// The standard reason phrase of a status ("Forbidden" for 403), or "" when it has none.
std::string_view reason_phrase(long status) noexcept;

}  // namespace http
