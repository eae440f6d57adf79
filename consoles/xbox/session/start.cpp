/*
 * Brings a console from listed to a provisioned streaming session and returns the session's
 * keep-alive interval in seconds. One Start object carries the state of a single call: run signs
 * in, fills the caller's slot with a HomeApi, wakes the console if it sleeps, asks for a session,
 * and polls its state until it is provisioned, connecting once on the way. The stop token goes
 * into the requests and waits, so a stop can end the start at any of them. Errors pass through
 * start_home_session last, where known tokens are cut from their texts.
 */
#include "xbox/session/start.h"

#include <chrono>
#include <utility>
#include <vector>

#include "xbox/auth/stream_login.h"
#include "base/uuid.h"
#include "http/client.h"
#include "json/reader.h"
#include "json/writer.h"
#include "xbox/lib/request.h"

namespace xbox::session {

namespace {

using namespace std::chrono_literals;

// The first pair times the wait for a woken console: 45 s with 3 s before each look allows at most
// 15 looks, fewer when the list is slow to answer. The 90 s and 1 s do the same for the session
// state.
constexpr auto kReadyLimit = 45s;
constexpr auto kListWait = 3s;
constexpr auto kStateLimit = 90s;
constexpr auto kPollWait = 1s;
constexpr std::string_view kTransferPurpose = "PURPOSE_XBOX_CLOUD_CONSOLE_TRANSFER_TOKEN";

// The tokens of the account that a start handles; every text the start hands out has them cut out, whatever a
// service echoed back in an answer.
class Secrets {
 public:
  // An empty string is found at every position, so scrub would insert its marker without end.
  void add(std::string s) {
    if (!s.empty()) list_.push_back(std::move(s));
  }
  std::string scrub(std::string text) const {
    for (const std::string& s : list_) {
      // The search goes on behind the marker, so a token that also occurs inside the marker can't
      // match again. With the token XYZ, "a=XYZ&b=XYZ" is hit at 2, searched on from 10, and ends
      // as "a=[hidden]&b=[hidden]".
      for (std::size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + kHidden.size())) {
        text.replace(at, s.size(), kHidden);
      }
    }
    return text;
  }
  // Covers the three texts named here; another text field in XboxError would need its own line.
  XboxError scrub(XboxError e) const {
    e.body = scrub(std::move(e.body));
    e.what = scrub(std::move(e.what));
    if (e.message) e.message = scrub(std::move(*e.message));
    return e;
  }

 private:
  static constexpr std::string_view kHidden = "[hidden]";
  std::vector<std::string> list_;
};

// Holds references to the caller's objects, so it must not outlive the call that makes it. It is
// filled by position, so the member order has to match the initializer in start_home_session.
struct Start {
  auth::XboxAuth& auth;
  const Context& ctx;
  std::optional<home::HomeApi>& slot;
  std::string_view console_id;
  SessionProgress& progress;
  std::stop_token stop;
  Secrets secrets;

  // Valid only once run has filled the slot.
  home::HomeApi& api() { return *slot; }

  // Whether the console is listed and awake; a failed list counts as not yet (a stop is passed on).
  Result<bool> listed_awake() {
    auto list = home::list_consoles(api(), stop);
    if (!list) {
      if (list.error().is(XboxError::Kind::Stopped)) return std::move(list).error();
      return false;
    }
    // A console that has dropped out of the list counts as not awake, so the wait goes on.
    for (const home::HomeConsole& c : *list) {
      if (c.id == console_id) return !c.is_asleep();
    }
    return false;
  }

  // Success means only that the command was answered; whether the console is up is for
  // wake_and_wait to find out.
  Status wake() {
    const ServiceSettings& s = ctx.services;
    if (auto missing = require(s.console_command_address, "console_command_address")) return *missing;
    auto xsts = auth::xbox_live_tokens(auth, s.web_api_relying_party, stop);
    if (!xsts) return std::move(xsts).error();
    auto client = lib::new_http_client(ctx);
    if (!client) return std::move(client).error();
    http::Request req = lib::request("POST", s.console_command_address + "/commands");
    req.headers.push_back({"Content-Type", "application/json"});
    req = lib::console_service_headers(std::move(req), "XBL3.0 x=" + xsts->uhs + ";" + xsts->token);
    req.body = json::to_string(wake_object(console_id));
    auto answer = lib::send_json(*client, std::move(req), stop);
    if (!answer) return std::move(answer).error();
    return {};
  }

  // The wake and the wait for the console, which never fail the start (only a stop ends it).
  Status wake_and_wait() {
    progress.phase(0);
    // A failed wake is only noted, and the list is still watched in case the console comes up
    // anyway.
    if (auto woken = wake(); !woken) {
      if (woken.error().is(XboxError::Kind::Stopped)) return std::move(woken).error();
      secrets.add(auth.token().refresh_token);  // the wake's grant may have rotated it
      progress.note(2, secrets.scrub("wake: " + woken.error().text()));
    }
    const Instant deadline = ctx.clock.now() + kReadyLimit;
    // Running out of time is not an error: phase 1 is reported as usual, and the play request
    // shows whether the console can be used.
    while (ctx.clock.now() < deadline) {
      if (!ctx.clock.wait(kListWait, stop)) return XboxError::stopped();
      auto awake = listed_awake();
      if (!awake) return std::move(awake).error();
      if (*awake) break;
    }
    progress.phase(1);
    return {};
  }

  // Trades the account's refresh token for an access token of the transfer scope and posts that to
  // the session as its user token.
  Status connect(const std::string& path) {
    const ServiceSettings& s = ctx.services;
    if (auto missing = require(s.account_sign_in_address, "account_sign_in_address")) return *missing;
    if (auto missing = require(s.purpose_address, "purpose_address")) return *missing;
    auto access = auth::refresh_access_token(auth, stop);
    if (!access) return std::move(access).error();
    // Read after the refresh above, which may have replaced the token; an earlier copy could be
    // stale.
    const std::string refresh = auth.token().refresh_token;
    secrets.add(refresh);
    auto client = lib::new_http_client(ctx);
    if (!client) return std::move(client).error();
    http::Request req = lib::request("POST", s.account_sign_in_address + "/oauth20_token.srf");
    req.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    req.body = lib::form_urlencode({{"client_id", s.client_id},
                                    {"scope", "service::" + s.purpose_address + std::string(kTransferPurpose)},
                                    {"grant_type", "refresh_token"},
                                    {"refresh_token", refresh}});
    auto text = lib::send_json(*client, std::move(req), stop);
    if (!text) return std::move(text).error();
    auto answer = auth::read_token_answer(*text);
    if (!answer) {
      // whatever tokens the unreadable answer holds stay out of the error's description
      if (auto doc = json::parse(*text)) {
        for (const char* name : {"access_token", "refresh_token"}) {
          if (const json::Value* v = doc->find(name); v != nullptr && v->is_string()) secrets.add(v->str());
        }
      }
      return lib::unexpected_answer(answer.error());
    }
    // the answer's own refresh token is neither stored nor handed on
    secrets.add(answer->access_token);
    if (answer->refresh_token) secrets.add(*answer->refresh_token);
    json::Value body = json::Value::object();
    body.set("userToken", answer->access_token);
    auto sent = home::send(api(), path + "/connect", body, stop);
    if (!sent) return std::move(sent).error();
    return {};
  }

  Status poll_until_provisioned(const std::string& path) {
    // The state may still read "ReadyToConnect" on later polls, and connecting again would spend
    // another token grant.
    bool connected = false;
    const Instant deadline = ctx.clock.now() + kStateLimit;
    for (;;) {
      auto text = home::get(api(), path + "/state", stop);
      if (!text) return std::move(text).error();
      auto doc = json::parse(*text);
      if (!doc) return lib::unexpected_answer(doc.error());
      const json::Value* state_member = doc->find("state");
      // A missing or non-text state becomes empty, matches no case below and so means "poll
      // again".
      const std::string state = state_member != nullptr && state_member->is_string() ? state_member->str() : "";
      if (state == "Failed") {
        std::optional<std::string> message;
        const json::Value* details = doc->find("errorDetails");
        const json::Value* m = details != nullptr ? details->find("message") : nullptr;
        // An empty message is treated as none.
        if (m != nullptr && m->is_string() && !m->str().empty()) message = m->str();
        return XboxError::session_failed(std::move(message));
      }
      if (state == "Provisioned") return {};
      if (state == "ReadyToConnect" && !connected) {
        if (auto c = connect(path); !c) return c;
        connected = true;
      }
      if (!ctx.clock.wait(kPollWait, stop)) return XboxError::stopped();
      // The deadline is tested after the wait, so the state is read at least once. Time spent in
      // connect counts too, as the deadline is set before the loop.
      if (ctx.clock.now() > deadline) return XboxError::console_not_ready();
    }
  }

  Result<std::uint32_t> configuration(const std::string& path) {
    auto text = home::get(api(), path + "/configuration", stop);
    if (!text) {
      if (text.error().is(XboxError::Kind::Stopped)) return std::move(text).error();
      // The session is already provisioned here, so a failed read falls back to the default; only
      // a stop is passed on.
      return kDefaultKeepAlive;
    }
    return keep_alive_of(*text);
  }

  // The order is fixed by what each step hands on: the token for the login, the login for the
  // HomeApi, and the HomeApi for each later request.
  Result<std::uint32_t> run(std::uint32_t resolution, std::int32_t tz_offset_minutes) {
    const ServiceSettings& s = ctx.services;
    auto xsts = auth::xbox_live_tokens(auth, s.stream_relying_party, stop);
    if (!xsts) return std::move(xsts).error();
    auto client = lib::new_http_client(ctx);
    if (!client) return std::move(client).error();
    auto login = auth::stream_login(*client, ctx, xsts->token, stop);
    if (!login) return std::move(login).error();
    auto made = home::HomeApi::make(auth.shared_context(), std::move(*login), resolution);
    if (!made) return std::move(made).error();
    slot.reset();
    // From here the slot stays filled even if a later step fails, so the caller can still reach
    // the HomeApi.
    slot.emplace(std::move(*made));

    auto list = home::list_consoles(api(), stop);
    if (!list) return std::move(list).error();
    // Points into `list`, which therefore has to stay alive and unchanged while `chosen` is used.
    const home::HomeConsole* chosen = nullptr;
    for (const home::HomeConsole& c : *list) {
      if (c.id == console_id) {
        chosen = &c;
        break;
      }
    }
    if (chosen == nullptr) return XboxError::console_gone();
    if (chosen->is_asleep()) {
      if (auto w = wake_and_wait(); !w) return std::move(w).error();
    } else {
      // An awake console skips phase 0.
      progress.phase(1);
    }

    auto played = home::send(api(), "v5/sessions/home/play", play_object(console_id, resolution, tz_offset_minutes),
                             stop);
    if (!played) return std::move(played).error();
    auto doc = json::parse(*played);
    if (!doc) return lib::unexpected_answer(doc.error());
    const json::Value* session_path = doc->find("sessionPath");
    if (session_path == nullptr || !session_path->is_string()) return XboxError::msg("Remote Play gave no session");
    // Leading slashes are cut to match the relative form of the play path: "/v5/sessions/home/abc"
    // becomes "v5/sessions/home/abc", ready for "/state" to be added.
    std::string_view path = session_path->str();
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    // Stored before polling, so the slot knows the session even when provisioning fails or is
    // stopped.
    api().session_path = std::string(path);
    const std::string kept = *api().session_path;

    if (auto p = poll_until_provisioned(kept); !p) return std::move(p).error();
    return configuration(kept);
  }
};

}  // namespace

// Each call makes a new session id, so two wakes never share a body.
json::Value wake_object(std::string_view console_id) {
  json::Value o = json::Value::object();
  o.set("command", "WakeUp");
  o.set("destination", "Xbox");
  o.set("linkedXboxId", console_id);
  o.set("parameters", json::Value::array());
  o.set("sessionId", base::new_uuid_v4());
  o.set("sourceId", "com.microsoft.smartglass");
  o.set("type", "Power");
  return o;
}

json::Value play_object(std::string_view console_id, std::uint32_t resolution, std::int32_t tz_offset_minutes) {
  json::Value settings = json::Value::object();
  settings.set("enableTextToSpeech", false);
  settings.set("highContrast", 0);
  settings.set("locale", "en-US");
  settings.set("nanoVersion", "V3;WebrtcTransport.dll");
  // The one place where the resolution enters the request: 1080 and above gives "windows", 720
  // gives "android".
  settings.set("osName", resolution >= 1080 ? "windows" : "android");
  settings.set("sdkType", "web");
  settings.set("timezoneOffsetMinutes", tz_offset_minutes);
  settings.set("useIceConnection", false);
  json::Value o = json::Value::object();
  o.set("clientSessionId", "");
  o.set("fallbackRegionNames", json::Value::array());
  o.set("serverId", console_id);
  o.set("settings", std::move(settings));
  o.set("systemUpdateGroup", "");
  o.set("titleId", "");
  return o;
}

std::uint32_t keep_alive_of(std::string_view configuration_text) {
  auto doc = json::parse(configuration_text);
  if (!doc) return kDefaultKeepAlive;
  const json::Value* v = doc->find("keepAlivePulseInSeconds");
  // A missing value or one that isn't an unsigned integer gives the default, which isn't clamped.
  if (v == nullptr || !v->is_u64()) return kDefaultKeepAlive;
  const std::uint64_t n = v->get_u64();
  // Clamped to 5 through 300 before narrowing: 2 gives 5, 30 stays, 900 gives 300. Narrowing first
  // would turn 4294967301 into 5 instead of 300.
  return static_cast<std::uint32_t>(n < 5 ? 5 : n > 300 ? 300 : n);
}

Result<std::uint32_t> start_home_session(const std::shared_ptr<auth::XboxAuth>& auth,
                                         std::optional<home::HomeApi>& slot, std::string_view console_id,
                                         SessionProgress& progress, std::uint32_t resolution,
                                         std::int32_t tz_offset_minutes, std::stop_token stop) {
  if (!auth) return XboxError::not_signed_in();
  Start start{*auth, auth->context(), slot, console_id, progress, std::move(stop), {}};
  // Added before the run, because a grant may replace this token while an answer can still echo
  // the old one.
  start.secrets.add(auth->token().refresh_token);
  auto r = start.run(resolution, tz_offset_minutes);
  if (r) return r;
  start.secrets.add(auth->token().refresh_token);  // a grant during the start may have rotated it
  return start.secrets.scrub(std::move(r).error());
}

}  // namespace xbox::session
