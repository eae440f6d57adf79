/*
 * Answers each web request through answer(), which asks the override first, then tries method and
 * path against a chain of branches and ends in 404. Branches that create, start or leave a session
 * send their notifications through push_ before returning the HTTP reply, so a client can see a
 * notification ahead of the answer. mu_ guards the options, the override and the recorded message
 * texts, which the test shares with the web server's thread. The JSON is spliced together as text,
 * with quote() escaping the inserted strings.
 */
#include "support/psn/console_peer.h"

#include <json-c/json.h>
#include <openssl/evp.h>

namespace psn_fake {

namespace {

const char kSessions[] = "/api/sessionManager/v1/remotePlaySessions";

bool starts_with(const std::string &text, const std::string &prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The size check must come first: with a longer suffix the unsigned subtraction would wrap and
// compare() would throw.
bool ends_with(const std::string &text, const std::string &suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string hex(const uint8_t *bytes, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; i++) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

// The result carries its own quotation marks, so callers splice it in without adding any. json-c
// owns the serialized text, hence the copy into out before the object is released.
std::string quote(const std::string &text) {
  json_object *s = json_object_new_string_len(text.data(), static_cast<int>(text.size()));
  std::string out = json_object_to_json_string_ext(s, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
  json_object_put(s);
  return out;
}

test_support::Reply json_reply(const std::string &body) {
  return test_support::Reply{.status = 200, .headers = {{"Content-Type", "application/json"}}, .body = body};
}

}  // namespace

std::string base64(const std::string &bytes) {
  // Four characters for every three bytes begun, plus one for the terminating NUL that
  // EVP_EncodeBlock writes: 16 bytes need 4 * 6 + 1 = 25, and the resize below cuts that to 24.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                          reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

ConsolePeer::ConsolePeer(const test_support::TestCa &ca, ConsolePeerOptions options)
    : ca_file_(ca.ca_pem.string()), options_(std::move(options)), web_(ca) {
  push_ = std::make_unique<PushServer>(PushServerOptions{.cert_chain = ca.server_pem, .key = ca.server_key});
  // Fills only the zero bytes, so an unset id becomes a0, a1 ... bf, and a zero inside a caller's
  // id is replaced too. Ids set later through configure() are taken as they are.
  for (size_t i = 0; i < 32; i++)
    if (options_.duid[i] == 0) options_.duid[i] = static_cast<uint8_t>(0xA0 + i);
  // Installed last because answer() uses push_ and the completed id.
  web_.handle([this](const test_support::Recorded &r) { return answer(r); });
}

ConsolePeer::~ConsolePeer() { web_.handle([](const test_support::Recorded &) { return test_support::Reply{.status = 503}; }); }

// The callback runs with mu_ held, so it must not call members that lock it, such as duid_hex() or
// messages(). A request that has already copied the options keeps the old values.
void ConsolePeer::configure(const std::function<void(ConsolePeerOptions &)> &change) {
  std::lock_guard<std::mutex> lock(mu_);
  change(options_);
}

// The handler is later called under mu_ as well, with the same restriction. Returning nullopt lets
// the normal answer go ahead; an empty function removes the override.
void ConsolePeer::override_reply(
    std::function<std::optional<test_support::Reply>(const test_support::Recorded &)> handler) {
  std::lock_guard<std::mutex> lock(mu_);
  override_ = std::move(handler);
}

std::vector<test_support::Recorded> ConsolePeer::requests_to(const std::string &method,
                                                             const std::string &path_prefix) const {
  std::vector<test_support::Recorded> out;
  for (auto &r : web_.requests())
    if (r.method == method && starts_with(r.path, path_prefix)) out.push_back(r);
  return out;
}

std::vector<std::string> ConsolePeer::messages() const {
  std::lock_guard<std::mutex> lock(mu_);
  return messages_;
}

void ConsolePeer::send_message(const std::string &message_json) {
  push_->send_text(session_message_notification(message_json));
}

std::string ConsolePeer::duid_hex() const {
  std::lock_guard<std::mutex> lock(mu_);
  return hex(options_.duid.data(), 32);
}

// A set text wins; otherwise the 16 bytes are encoded twice, giving 24 and then 32 characters.
// join() makes the same choice from its own copy of the options, so the two must change together.
std::string ConsolePeer::custom_data1() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (!options_.custom_data1.empty()) return options_.custom_data1;
  return base64(base64(std::string(options_.custom_data.begin(), options_.custom_data.end())));
}

std::string ConsolePeer::session_created(const std::string &session_id, const std::string &online_id) {
  return R"({"dataType":"psn:sessionManager:sys:remotePlaySession:created","to":{"onlineId":)" + quote(online_id) +
         R"(},"body":{"data":{"sessionId":)" + quote(session_id) + "}}}";
}

std::string ConsolePeer::member_created(const std::string &duid_hex) {
  return notification("psn:sessionManager:sys:rps:members:created",
                      R"({"data":{"members":[{"deviceUniqueId":)" + quote(duid_hex) + "}]}}");
}

std::string ConsolePeer::custom_data1_updated(const std::string &text) {
  return notification("psn:sessionManager:sys:rps:customData1:updated", R"({"data":{"customData1":)" + quote(text) + "}}");
}

std::string ConsolePeer::member_deleted() {
  return notification("psn:sessionManager:sys:rps:members:deleted", R"({"data":{}})");
}

// Works on the caller's copy without taking mu_. The member is announced before its customData1;
// with join off nothing is pushed, though the request that asked for it still gets its normal
// reply.
void ConsolePeer::join(const ConsolePeerOptions &o) {
  if (!o.join) return;
  std::string duid = o.member_duid.empty() ? hex(o.duid.data(), 32) : o.member_duid;
  std::string custom = o.custom_data1.empty()
                           ? base64(base64(std::string(o.custom_data.begin(), o.custom_data.end())))
                           : o.custom_data1;
  push_->send_text(member_created(duid));
  push_->send_text(custom_data1_updated(custom));
}

test_support::Reply ConsolePeer::answer(const test_support::Recorded &r) {
  ConsolePeerOptions o;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (override_) {
      std::optional<test_support::Reply> reply = override_(r);
      if (reply) return *reply;
    }
    // Copied so that the lock is released before anything is sent; the session message branch
    // locks mu_ again and would deadlock if it were still held.
    o = options_;
  }
  if (r.method == "GET" && r.path == "/np/serveraddr")
    return json_reply(R"({"fqdn":)" + quote(push_->server_name()) + "}");
  if (r.method == "POST" && r.path == kSessions) {
    push_->send_text(session_created(o.session_id, o.online_id));
    // This first member has an id of 64 zeros, the hex length of 32 bytes; the console's own id
    // follows only when join() runs.
    push_->send_text(member_created(std::string(64, '0')));
    return json_reply(R"({"remotePlaySessions":[{"sessionId":)" + quote(o.session_id) +
                      R"(,"members":[{"accountId":)" + o.account_id_json + "}]}]}");
  }
  if (r.method == "GET" && r.path == kSessions) return json_reply(R"({"remotePlaySessions":[]})");
  // The session id in the path is not compared with the option, so a message for any id is
  // recorded.
  if (r.method == "POST" && starts_with(r.path, std::string(kSessions) + "/") && ends_with(r.path, "/sessionMessage")) {
    json_object *body = json_tokener_parse(r.body.c_str());
    json_object *payload = nullptr;
    // payload is borrowed from body, so only body is released, after the text has been copied. A
    // body that does not parse records nothing and still gets 204.
    if (body && json_object_object_get_ex(body, "payload", &payload)) {
      std::string text = json_object_get_string(payload);
      size_t at = text.find("body=");
      std::lock_guard<std::mutex> lock(mu_);
      // Keeps what follows the first "body=", whose length is 5: "a,body={}" is stored as "{}".
      // Without that marker the whole text is kept.
      messages_.push_back(at == std::string::npos ? text : text.substr(at + 5));
    }
    json_object_put(body);
    return test_support::Reply{.status = 204};
  }
  if (r.method == "DELETE" && starts_with(r.path, std::string(kSessions) + "/") && ends_with(r.path, "/members/me")) {
    if (o.confirm_leave) push_->send_text(member_deleted());
    return test_support::Reply{.status = 204};
  }
  if (r.method == "POST" && r.path == "/api/cloudAssistedNavigation/v2/users/me/commands") {
    join(o);
    return json_reply("{}");
  }
  if (r.method == "GET" && r.path == "/api/cloudAssistedNavigation/v2/users/me/clients") return json_reply(o.devices_body);
  if (r.method == "GET" && r.path == "/asm/v1/apps/me/baseUrls/userProfile") {
    std::string url = o.profile_url.empty() ? web_.origin() + "/profile" : o.profile_url;
    return json_reply(R"({"url":)" + quote(url) + "}");
  }
  // Only the end of the path is matched, so the wake-up works below whatever base path the profile
  // lookup handed out, such as "/profile".
  if (r.method == "POST" && ends_with(r.path, "/remoteConsole/wakeUp")) {
    join(o);
    return json_reply("{}");
  }
  return test_support::Reply{.status = 404};
}

}  // namespace psn_fake
