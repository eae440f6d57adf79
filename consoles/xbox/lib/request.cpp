/*
 * Builds, sends and judges the HTTP requests of the Xbox calls. A caller fills a request, adds a
 * header set and passes it to send_json, which sends it through HttpClient and lets answer_outcome
 * turn the status and bytes into text or an error. A cancel flag, shared with the underlying HTTP
 * client, carries a stop into a running request.
 */
#include "xbox/lib/request.h"

#include <chrono>
#include <mutex>

#include "text/text.h"
#include "text/utf8.h"

namespace xbox::lib {

Result<http::Response> HttpClient::send(const http::Request& request, std::stop_token stop) {
  // The flag outlives a request, so an earlier stop must be cleared. This has to happen before the
  // callback is registered: on a token already stopped the callback runs at once, and a later
  // reset would lose that stop.
  cancel_->store(false);
  if (stop.stop_requested()) return XboxError::stopped();
  std::stop_callback on_stop(stop, [flag = cancel_.get()] { flag->store(true); });
  auto r = client_.send(request);
  // Looked at before the result, so an aborted transfer reads as a stop and not as a network
  // failure.
  if (cancel_->load()) return XboxError::stopped();
  if (!r) return network_error(r.error().text());
  return std::move(*r);
}

Result<HttpClient> new_http_client(const Context& ctx) {
  // On the heap, so the address given to the options stays the same when the HttpClient is moved.
  // HttpClient declares the flag before the client, so the flag is destroyed last.
  auto cancel = std::make_unique<std::atomic<bool>>(false);
  http::Options o;
  o.timeout = std::chrono::seconds(20);
  o.connect_timeout = std::chrono::seconds(15);
  o.ca_file = ctx.ca_file;
  o.cancel = cancel.get();
  auto client = http::Client::make(std::move(o));
  if (!client) return network_error(client.error().text());
  return HttpClient(std::move(cancel), std::move(*client));
}

XboxError network_error(std::string_view description) { return XboxError::msg("network: " + std::string(description)); }

XboxError unexpected_answer(const json::Error& e) { return XboxError::msg("unexpected answer: " + e.text()); }

std::string percent_encode(std::string_view s) { return text::percent_encode(s); }

std::string form_urlencode(const FormPairs& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    // The "=" of the first pair makes the text non-empty even if its key and value are empty. The
    // pairs (a, "b c") and (d, "e&f") give a=b%20c&d=e%26f.
    if (!out.empty()) out += '&';
    out += percent_encode(k);
    out += '=';
    out += percent_encode(v);
  }
  return out;
}

http::Request xbox_live_headers(http::Request request, const Context& ctx) {
  const std::string& origin = ctx.services.web_origin;
  request.headers.push_back({"x-xbl-contract-version", "1"});
  request.headers.push_back({"Cache-Control", "no-cache"});
  request.headers.push_back({"Content-Type", "application/json"});
  request.headers.push_back({"Origin", origin});
  request.headers.push_back({"Referer", origin + "/"});
  return request;
}

http::Request console_service_headers(http::Request request, std::string_view authorization) {
  request.headers.push_back({"Authorization", std::string(authorization)});
  request.headers.push_back({"skillplatform", "RemoteManagement"});
  request.headers.push_back({"x-xbl-contract-version", "4"});
  request.headers.push_back({"x-xbl-client-name", "XboxApp"});
  request.headers.push_back({"x-xbl-client-type", "UWA"});
  request.headers.push_back({"x-xbl-client-version", "39.39.22001.0"});
  request.headers.push_back({"Accept-Language", "en-US"});
  return request;
}

std::string answer_text(std::string_view bytes) {
  if (text::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t pos = 0; pos < bytes.size();) {
    const text::Utf8Char c = text::decode_utf8(bytes, pos);
    if (c.valid) {
      out.append(bytes.substr(pos, c.len));
    } else {
      text::append_utf8(out, text::kReplacement);
    }
    pos += c.len;
  }
  return out;
}

Result<std::string> send_json(HttpClient& client, http::Request request, std::stop_token stop) {
  request.headers.push_back({"Accept", "application/json"});
  auto r = client.send(request, stop);
  if (!r) return std::move(r).error();
  // Checked before the status, so a cut-off body is a network error whatever the status, and no
  // partial text is handed on as an answer.
  if (!r->body_read) return network_error("the answer's body could not be read whole");
  return answer_outcome(r->status, r->final_url, r->body);
}

Result<std::string> answer_outcome(long status, std::string_view final_url, std::string_view body_bytes) {
  std::string body = answer_text(body_bytes);
  if (status >= 200 && status <= 299) return body;
  // A status that doesn't fit 16 bits is stored as 0 rather than wrapped: 65736 would otherwise
  // read as 200.
  const auto code = static_cast<std::uint16_t>(status < 0 || status > 0xFFFF ? 0 : status);
  return XboxError::http(http::url_host(final_url), std::move(body), code);
}

}  // namespace xbox::lib

namespace xbox::transport {

json::Value version_range(std::uint64_t n) {
  json::Value v = json::Value::object();
  v.set("maxVersion", json::Value::u64(n));
  v.set("minVersion", json::Value::u64(1));
  return v;
}

}  // namespace xbox::transport
