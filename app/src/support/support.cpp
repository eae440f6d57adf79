/*
 * Turns support and poll calls into HTTP requests that all pass through send. The public functions
 * build a path or a JSON body, get and post_json wrap it in a request, and send checks the
 * service's base, makes a client and puts the base in front of the path. Errors travel back as
 * base::Error for the caller to show. History and polls check the status before body_json parses
 * the answer, support_replies parses it whatever the status, and mark_reply_seen drops the
 * outcome.
 */
#include "support/support.h"

#include <optional>

#include "http/client.h"
#include "json/reader.h"
#include "json/writer.h"
#include "text/text.h"
#include "text_routines/text_routines.h"

namespace tesmir {

namespace {

bool ok_status(long status) { return status >= 200 && status <= 299; }

// `before` has to end inside an open bracket, as in "(کد "; this adds the number and closes it.
std::string with_status(std::string_view before, long status) {
  return std::string(before) + std::to_string(status) + ")؛ دوباره امتحان کنید.";
}

// The key as it goes into a query: trimmed, then percent-encoded (a well-formed key is unchanged by it).
std::string query_key(std::string_view key) { return tesmir_map::percent_encode(text::trim(key)); }

// A base of this build that names no real host: the build has no support service.
bool placeholder_base(const std::string& base) {
  // Names under ".invalid" are reserved and never resolve. The dot is part of the suffix test, so
  // a host such as "notinvalid" still counts as real.
  const std::string host = http::url_host(base);
  return host.empty() || host == "invalid" || host.ends_with(".invalid");
}

}  // namespace

// An unset base is tested first, because calling an empty std::function throws.
bool has_service(const SupportService& service) { return service.base && !placeholder_base(service.base()); }

namespace {

// One request on a client of its own: the answer; kNoSupportService when the build has no service (nothing is
// sent); kServiceUnreachable with the transport failure's own text as its cause.
base::Result<http::Response> send(const SupportService& service, http::Request req) {
  if (!has_service(service)) return base::Error(std::string(kNoSupportService));
  http::Options options;
  options.ca_file = service.ca_file;
  options.timeout = service.timeout;
  options.cancel = service.cancel;
  auto client = http::Client::make(options);
  // A client that cannot be made returns its own error, not kServiceUnreachable, since no
  // connection was tried.
  if (!client) return client.error();
  // Until here req.url holds just the path and query; the base is asked for again at this point.
  req.url = service.base() + req.url;
  req.timeout = service.timeout;
  auto answer = client->send(req);
  // The user's text goes on the outside and the transport error is kept as its cause.
  if (!answer) return base::Error(std::string(kServiceUnreachable), answer.error());
  return answer;
}

base::Result<http::Response> get(const SupportService& service, std::string path_and_query) {
  http::Request req;
  req.url = std::move(path_and_query);
  return send(service, std::move(req));
}

base::Result<http::Response> post_json(const SupportService& service, std::string path, const json::Value& body) {
  http::Request req;
  req.method = "POST";
  req.url = std::move(path);
  req.headers = {{"Content-Type", "application/json"}};
  req.body = json::to_string(body);
  return send(service, std::move(req));
}

base::Result<json::Value> body_json(const http::Response& r) {
  // A cut-off body can still be valid JSON ("12" left of "123"), so it is refused before parsing.
  if (!r.body_read) return base::Error("error decoding response body: the body was cut off");
  auto v = json::parse(r.body);
  if (!v) return base::Error("error decoding response body: " + v.error().text());
  return std::move(*v);
}

}  // namespace

json::Value support_body(const SupportService& service, const std::string& key, const std::string& message,
                         const std::string& text, const json::Value& diag) {
  return json::Value(json::Object{{"device", json::Value(service.device)},
                                  {"diag", diag},
                                  {"key", json::Value(key)},
                                  {"kind", json::Value("support")},
                                  {"message", json::Value(message)},
                                  {"platform", json::Value("pc")},
                                  {"text", json::Value(text)},
                                  {"v", json::Value(service.version)}});
}

base::Status send_support(const SupportService& service, const std::string& key, const std::string& message,
                          const std::string& text, const json::Value& diag) {
  auto r = post_json(service, "/report", support_body(service, key, message, text, diag));
  if (!r) return r.error();
  if (!ok_status(r->status)) return base::Error(with_status("پیام فرستاده نشد (کد ", r->status));
  return {};
}

base::Result<json::Value> support_history(const SupportService& service, std::string_view key) {
  auto r = get(service, "/replies?key=" + query_key(key) + "&all=1");
  if (!r) return r.error();
  if (!ok_status(r->status)) return base::Error(with_status("تاریخچه نیامد (کد ", r->status));
  return body_json(*r);
}

base::Result<json::Value> support_replies(const SupportService& service, std::string_view key) {
  auto r = get(service, "/replies?key=" + query_key(key));
  if (!r) return r.error();
  // An error status with a JSON body comes back as a normal value, so the caller has to look at
  // the content.
  return body_json(*r);
}

void mark_reply_seen(const SupportService& service, const std::string& key, std::int64_t id) {
  (void)post_json(service, "/reply-seen", json::Value(json::Object{{"id", json::Value(id)}, {"key", json::Value(key)}}));
}

bool vote_sendable(std::string_view vote) {
  if (vote.empty()) return false;
  for (const char c : vote) {
    // Plain ASCII ranges do not depend on the locale, as isalnum would.
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

base::Result<json::Value> fetch_poll(const SupportService& service, std::string_view key, std::string_view vote) {
  // Tested here ahead of the same test in send, so that a poll fails with its own text.
  if (!has_service(service)) return base::Error(std::string(kNoPollService));
  std::string query = "/poll?key=" + query_key(key) + "&v=pc-" + service.version;
  // The vote is added without encoding, which is why it is limited to letters and digits: "a1"
  // gives "&vote=a1", while "a&b", which would start another parameter, is left out.
  if (vote_sendable(vote)) query += "&vote=" + std::string(vote);
  auto r = get(service, std::move(query));
  if (!r) return r.error();
  if (!ok_status(r->status)) return base::Error(with_status("نظرسنجی نیامد (کد ", r->status));
  return body_json(*r);
}

}  // namespace tesmir
