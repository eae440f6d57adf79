// The one request path of the Xbox calls.
//
//   auto client = xbox::lib::new_http_client(*ctx);            // 20 s a request, 15 s to connect
//   if (!client) return client.error();
//   http::Request req{.method = "POST", .url = ctx->services.xsts_address + "/xsts/authorize"};
//   req = xbox::lib::xbox_live_headers(std::move(req), *ctx);
//   req.body = json::to_string(body);
//   xbox::Result<std::string> text = xbox::lib::send_json(*client, std::move(req), stop);
//
// A call sends each request once. A stop token triggered before or during a request ends it with `Stopped`: the
// transfer is aborted through the client's cancel flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/client.h"
#include "json/error.h"
#include "json/value.h"
#include "xbox/lib/context.h"
#include "xbox/lib/error.h"

namespace xbox::lib {

// An HTTP client of the Xbox calls: the program's one client with the Xbox limits, and the cancel flag that a call's
// stop token sets. One thread at a time.
class HttpClient {
 public:
  HttpClient(std::unique_ptr<std::atomic<bool>> cancel, http::Client client)
      : cancel_(std::move(cancel)), client_(std::move(client)) {}

  // Sends as it is (no header added). Transport failures become the network error; a stop, `Stopped`.
  Result<http::Response> send(const http::Request& request, std::stop_token stop);

 private:
  std::unique_ptr<std::atomic<bool>> cancel_;
  http::Client client_;
};

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// A request of that method and address, with nothing else set yet.
inline http::Request request(std::string method, std::string url) {
  http::Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  return r;
}

// A client with a 20 s limit for a whole request and 15 s for the connection, trusting the context's anchors.
Result<HttpClient> new_http_client(const Context& ctx);

// "network: {description}".
XboxError network_error(std::string_view description);
// "unexpected answer: {the reader's text}".
XboxError unexpected_answer(const json::Error& e);

// Every byte outside A-Z a-z 0-9 "-" "." "_" "~" as "%XX" (upper-case hex).
std::string percent_encode(std::string_view s);
// "k=v&k=v" with keys and values percent-encoded, in the given order.
std::string form_urlencode(const FormPairs& pairs);
// The five fixed headers of the Xbox Live token requests (contract version, no cache, JSON, Origin, Referer).
http::Request xbox_live_headers(http::Request request, const Context& ctx);

// The headers of the console services (commands and control): "Authorization" with the Xbox Live value, then the
// remote-management skill, contract 4 and the client's name, type and version, and "Accept-Language" "en-US".
http::Request console_service_headers(http::Request request, std::string_view authorization);

// The body bytes as text: each malformed UTF-8 sequence becomes one U+FFFD.
std::string answer_text(std::string_view bytes);

// The outcome of an answer that came: the text of a 2xx answer, else `Http` with the host of `final_url`.
Result<std::string> answer_outcome(long status, std::string_view final_url, std::string_view body_bytes);

// Adds "Accept: application/json", sends, and gives the answer text of a 2xx answer; another status is `Http` with
// the final address's host and the whole text.
Result<std::string> send_json(HttpClient& client, http::Request request, std::stop_token stop);

}  // namespace xbox::lib

namespace xbox::transport {

// {"maxVersion": n, "minVersion": 1}.
json::Value version_range(std::uint64_t n);

}  // namespace xbox::transport
